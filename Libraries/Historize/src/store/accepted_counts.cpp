#include "historize/accepted_counts.h"

namespace VexoChronovault {

void AcceptedCounts::accept(const std::string& symbol, EntryCounts accepted)
{
    std::lock_guard<std::mutex> lock(mutex);
    counts[symbol] = accepted;
}

void AcceptedCounts::forget(const std::string& symbol)
{
    std::lock_guard<std::mutex> lock(mutex);
    counts.erase(symbol);
}

void AcceptedCounts::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    counts.clear();
}

std::optional<EntryCounts> AcceptedCounts::for_entry(const std::string& symbol, const VexoSrv::Value& entry) const
{
    if (const std::optional<EntryCounts> own = entry_counts(entry)) {
        return own;
    }
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = counts.find(symbol);
    if (found == counts.end()) {
        return std::nullopt;
    }
    return found->second;
}

} // namespace VexoChronovault

/*
 * Holds, per symbol, the settings last accepted and the sequence number they came with, in one map
 * that each AcceptedCounts method touches under the same mutex. Changes enter through accept or
 * refuse; lookups return copies and fall back on the configuration entry where the map has nothing
 * to say.
 */
#include "historize/accepted_counts.h"

#include "historize/historize_symbol_data.h"

namespace VexoChronovault {

void apply_settings(HistorizeSymbolData& data, const AcceptedEntry& entry)
{
    data.max_entries = entry.counts.max_entries;
    data.row_limit = entry.counts.row_limit;
    data.recording_enabled = entry.recording_enabled;
}

// An older change that arrives late loses: with sequence 7 stored, sequence 5 returns false and
// changes nothing, while 7 again or 8 replaces the entry.
bool AcceptedCounts::accept(const std::string& symbol, const AcceptedEntry& entry, uint64_t sequence)
{
    std::lock_guard<std::mutex> lock(mutex);
    Accepted& current = accepted[symbol];
    if (current.sequence > sequence) {
        return false;
    }
    current = Accepted{entry, sequence};
    return true;
}

void AcceptedCounts::refuse(const std::string& symbol)
{
    // Leaves what was accepted, and its sequence: a change accepted after a
    // later one was refused is still the one in force.
    std::lock_guard<std::mutex> lock(mutex);
    // emplace does nothing for a known symbol; an unknown one gets a row without an entry, which
    // in_force tells apart from no row at all.
    accepted.emplace(symbol, Accepted{});
}

void AcceptedCounts::switch_off(const std::string& symbol)
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = accepted.find(symbol);
    if (found != accepted.end() && found->second.entry) {
        found->second.entry->recording_enabled = false;
    }
}

void AcceptedCounts::forget(const std::string& symbol)
{
    std::lock_guard<std::mutex> lock(mutex);
    accepted.erase(symbol);
}

void AcceptedCounts::clear()
{
    std::lock_guard<std::mutex> lock(mutex);
    accepted.clear();
}

std::optional<AcceptedEntry> AcceptedCounts::entry(const std::string& symbol) const
{
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = accepted.find(symbol);
    if (found == accepted.end()) {
        return std::nullopt;
    }
    return found->second.entry;
}

std::optional<AcceptedEntry> AcceptedCounts::in_force(const std::string& symbol, const VexoSrv::Value& entry) const
{
    {
        // The lock covers just the map lookup; the configuration entry is parsed after it is
        // released.
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = accepted.find(symbol);
        if (found != accepted.end()) {
            return found->second.entry;  // nothing when its only change was refused
        }
    }
    const std::optional<int64_t> interval = interval_ms(entry["interval"]);
    const std::optional<EntryCounts> counts = entry_counts(entry);
    if (!interval || !counts) {
        return std::nullopt;
    }
    return AcceptedEntry{*counts, *interval, entry["recordingEnabled"].get_bool()};
}

// Unlike in_force, a symbol whose only change was refused still gets the counts of its
// configuration entry here.
std::optional<EntryCounts> AcceptedCounts::for_entry(const std::string& symbol, const VexoSrv::Value& entry) const
{
    if (const std::optional<AcceptedEntry> last = this->entry(symbol)) {
        return last->counts;
    }
    return entry_counts(entry);
}

} // namespace VexoChronovault

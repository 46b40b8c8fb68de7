#pragma once
// The counts of each historizedSymbolList entry as last accepted in this
// process. An entry whose counts are refused keeps recording with the counts
// it had; the requests (a trend line's row limit, the recording time of the
// diagnostics) read those same counts instead of the refused ones.
//
// Thread safety: every member may be called from any thread; one mutex of its
// own, held for the single access and never while calling out.

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "historize/entry_settings.h"

namespace VexoChronovault {

class AcceptedCounts {
public:
    void accept(const std::string& symbol, EntryCounts counts);
    void forget(const std::string& symbol);
    void clear();

    // The counts a request uses for the entry of `symbol`: the entry's own
    // when it has both, else those last accepted for the symbol; nothing
    // when the symbol never had any in this process (it is then treated as
    // not historized).
    std::optional<EntryCounts> for_entry(const std::string& symbol, const VexoSrv::Value& entry) const;

private:
    mutable std::mutex mutex;
    std::map<std::string, EntryCounts> counts;  // guarded by mutex
};

} // namespace VexoChronovault

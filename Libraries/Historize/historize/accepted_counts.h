#pragma once
// The settings of each historizedSymbolList entry as last accepted in this
// process: its counts, its interval and whether it records. The host keeps a
// value the extension answered with a refusal (267, 269); the entry keeps
// recording with what it had until its next accepted change, and the
// requests (a trend line's row limit, the recording time of the diagnostics)
// read those same counts instead of the refused ones.
//
// Thread safety: every member may be called from any thread; one mutex of its
// own, held for the single access and never while calling out.

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "historize/entry_settings.h"

namespace VexoChronovault {

struct AcceptedEntry {
    EntryCounts counts;
    int64_t interval_ms = 0;
    bool recording_enabled = false;
};

struct HistorizeSymbolData;

// Puts the accepted counts and recordingEnabled into a loop's record of the symbol.
void apply_settings(HistorizeSymbolData& data, const AcceptedEntry& entry);

class AcceptedCounts {
public:
    // Accepts the settings a change read, unless a change that read the
    // entry later was accepted first (two changes waiting for one lock end
    // in any order); `sequence` grows with every change read. False when
    // the settings were superseded.
    bool accept(const std::string& symbol, const AcceptedEntry& entry, uint64_t sequence);
    // A change of the entry was refused: when none was ever accepted, the
    // entry takes no part in recording until one is.
    void refuse(const std::string& symbol);
    // The extension switched the entry's recording off itself.
    void switch_off(const std::string& symbol);
    void forget(const std::string& symbol);
    void clear();

    // The settings last accepted for the symbol; nothing when it never had
    // any in this process.
    std::optional<AcceptedEntry> entry(const std::string& symbol) const;

    // The settings the loops record a symbol with: those last accepted, or
    // for an entry no change named in this process those of the entry;
    // nothing when its only change was refused, or when the entry's are no
    // valid settings. One look, so that a change in between cannot mix
    // the two.
    std::optional<AcceptedEntry> in_force(const std::string& symbol, const VexoSrv::Value& entry) const;
    // The counts a request uses for the entry of `symbol`: those last
    // accepted, else the entry's own when it has both; nothing when neither
    // (it is then treated as not historized).
    std::optional<EntryCounts> for_entry(const std::string& symbol, const VexoSrv::Value& entry) const;

private:
    struct Accepted {
        std::optional<AcceptedEntry> entry;  // nothing: only refused so far
        uint64_t sequence = 0;
    };
    mutable std::mutex mutex;
    std::map<std::string, Accepted> accepted;  // guarded by mutex
};

} // namespace VexoChronovault

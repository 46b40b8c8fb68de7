#pragma once
// The settings of one store loop. A plain value: every re-armed timer callback
// of the loop carries its own copy.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "VexoSrvExtData.h"
#include "chronovault/tick_schedule.h"

namespace VexoChronovault {

// The answers of one tick that a lock conflict or the write gap after a
// COMMIT kept from the database, in the order they are recorded, with the
// time they were read.
struct HeldTick {
    VexoSrv::CommandGroup answers;
    VexoSrv::Timestamp read_time;
    size_t next = 0;  // the first answer not recorded yet
    // Handed over by a loop that found its symbol recording when it was
    // read: recorded whatever the taking loop's record of the symbol says.
    // That record starts afresh (a new interval, an entry added back) or
    // took a switch up later, and knows nothing of the state it was read in.
    bool read_while_recording = false;
};

// A loop's readings held in memory while another connection's lock refuses
// its writes or the write gap lasts, oldest first; recorded, in order,
// before any newer reading.
// Only the loop's own ticks touch it, one at a time (a shutdown once the
// loop's timer is gone).
struct HeldReadings {
    std::deque<HeldTick> ticks;
    int64_t readings = 0;  // answers not recorded yet, in all ticks
    bool empty() const { return ticks.empty(); }
};

struct LoopData {
    int64_t interval = 0;            // milliseconds between two reads
    std::string domain;              // symbol domain shared by all symbols of the loop
    bool enable_backup = false;      // the extension's enableBackup
    int32_t config_generation = 0;   // the extension's config_generation as last seen
    bool store_error_logged = false; // MSG_DATABASE_STORE_ERROR logged for this loop
    TickSchedule schedule;           // due time of the next read
    int64_t last_read_ms = 0;        // the time the loop's last read was dated by (read_time_after)
    // The armed tick only writes the readings held, before the read due at
    // schedule.due_ms: a loop read seldom would keep them for an interval.
    bool writes_held_only = false;
    // Shared by the copies of one loop's callbacks; a loop of another domain
    // or interval starts with none.
    std::shared_ptr<HeldReadings> held;
};

} // namespace VexoChronovault

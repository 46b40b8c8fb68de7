#pragma once
// When a store loop's next tick falls due. A loop keeps its configured rate:
// each tick is due one interval after the previous due time, not one interval
// after the previous tick's work ended, so the time the work takes does not
// stretch the sampling period. A tick that fell due while the previous one
// (or a COMMIT holding the connection) still worked runs as soon as the loop
// is free, as long as the loop is no more than the catch-up limit behind;
// only a longer lag skips the due times passed and lands on the next
// multiple of the interval still ahead.
//
// A plain value carried in LoopData; every time is a steady-clock reading in
// milliseconds given by the caller, so tests drive it without waiting.

#include <cstdint>
#include <functional>

#include "VexoSrvExtData.h"

namespace VexoChronovault {

struct TickSchedule {
    // The catch-up limit is the longer of a second and a few intervals.
    static constexpr int64_t catch_up_floor_ms = 1000;
    static constexpr int64_t catch_up_intervals = 3;
    static int64_t catch_up_limit_ms(int64_t interval_ms);

    // The due time of the tick now armed; 0 before the first arm.
    int64_t due_ms = 0;
    // An overrun was logged and no tick has been on time since (a tick run
    // late to catch up does not end the run).
    bool overrun_logged = false;

    struct Next {
        int64_t delay_ms = 0;  // from `now_ms` to the next due time
        int64_t skipped = 0;   // due times skipped: the loop fell too far behind
        bool log_overrun = false;  // the first skip since a tick was on time
    };

    // Arms the tick after the one that was due at due_ms.
    Next advance(int64_t interval_ms, int64_t now_ms);
    // Arms a tick `delay_ms` from now and counts the following ticks from it
    // (the first arm of a loop, the long wait after a symbol not yet mapped).
    Next restart(int64_t delay_ms, int64_t now_ms);
};

// Milliseconds of the steady clock the loops are timed by.
int64_t steady_now_ms();

// The time a loop's read is dated by: `clock`'s, but never the millisecond
// of the loop's read before (`previous_ms`). Ticks that catch up run back to
// back, several within one millisecond, and a record's time has no finer
// unit: two readings of a symbol dated alike leave their order in the ring
// to their record ids, which an overwrite in place keeps from the oldest
// record, so the ring would drop the newer of the two first and store them
// out of order. The read waits for the next millisecond instead, a few at
// the most: a clock set back is taken as it is.
VexoSrv::Timestamp read_time_after(int64_t previous_ms, const std::function<VexoSrv::Timestamp()>& clock);

} // namespace VexoChronovault

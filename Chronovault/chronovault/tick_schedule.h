#pragma once
// When a store loop's next tick falls due. A loop keeps its configured rate:
// each tick is due one interval after the previous due time, not one interval
// after the previous tick's work ended, so the time the work takes does not
// stretch the sampling period. A tick whose work overran one or more due
// times skips them (never runs them back to back) and lands on the next
// multiple of the interval still ahead.
//
// A plain value carried in LoopData; every time is a steady-clock reading in
// milliseconds given by the caller, so tests drive it without waiting.

#include <cstdint>

namespace VexoChronovault {

struct TickSchedule {
    // The due time of the tick now armed; 0 before the first arm.
    int64_t due_ms = 0;
    // An overrun was logged and no tick has been on time since.
    bool overrun_logged = false;

    struct Next {
        int64_t delay_ms = 0;  // from `now_ms` to the next due time
        int64_t skipped = 0;   // due times passed while the last tick worked
        bool log_overrun = false;  // the first overrun since a tick was on time
    };

    // Arms the tick after the one that was due at due_ms.
    Next advance(int64_t interval_ms, int64_t now_ms);
    // Arms a tick `delay_ms` from now and counts the following ticks from it
    // (the first arm of a loop, the long wait after a symbol not yet mapped).
    Next restart(int64_t delay_ms, int64_t now_ms);
};

// Milliseconds of the steady clock the loops are timed by.
int64_t steady_now_ms();

} // namespace VexoChronovault

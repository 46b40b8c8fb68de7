#include "chronovault/tick_schedule.h"

#include <chrono>

namespace VexoChronovault {

TickSchedule::Next TickSchedule::advance(int64_t interval_ms, int64_t now_ms)
{
    if (due_ms == 0 || interval_ms <= 0) {
        return restart(interval_ms, now_ms);
    }
    // The next due time is the first multiple of the interval after the
    // previous due time that is not in the past; the ones passed while the
    // work ran are skipped.
    const int64_t elapsed = now_ms - due_ms;
    const int64_t periods = elapsed <= interval_ms ? 1 : (elapsed + interval_ms - 1) / interval_ms;
    Next next;
    next.skipped = periods - 1;
    const int64_t due = due_ms + periods * interval_ms;
    due_ms = due;
    next.delay_ms = due - now_ms;
    // One log line per run of overrunning ticks, not one per tick.
    next.log_overrun = next.skipped > 0 && !overrun_logged;
    overrun_logged = next.skipped > 0;
    return next;
}

TickSchedule::Next TickSchedule::restart(int64_t delay_ms, int64_t now_ms)
{
    due_ms = now_ms + delay_ms;
    Next next;
    next.delay_ms = delay_ms;
    return next;
}

int64_t steady_now_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace VexoChronovault

#include "chronovault/tick_schedule.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace VexoChronovault {

int64_t TickSchedule::catch_up_limit_ms(int64_t interval_ms)
{
    return std::max(catch_up_floor_ms, catch_up_intervals * interval_ms);
}

TickSchedule::Next TickSchedule::advance(int64_t interval_ms, int64_t now_ms)
{
    if (due_ms == 0 || interval_ms <= 0) {
        return restart(interval_ms, now_ms);
    }
    // The next tick is due one interval after the previous due time. When
    // the work (or a COMMIT that held the connection) made it overdue by no
    // more than the catch-up limit, it runs at once: each reading keeps its
    // own read time, so a late tick is honest data and a skipped one is a
    // reading lost. Beyond the limit the due times passed are skipped and the
    // tick lands on the first multiple of the interval still ahead.
    const int64_t next_due = due_ms + interval_ms;
    Next next;
    if (now_ms - next_due <= catch_up_limit_ms(interval_ms)) {
        due_ms = next_due;
        next.delay_ms = std::max<int64_t>(0, next_due - now_ms);
        if (now_ms <= next_due) {
            overrun_logged = false;  // on time: a run of overruns has ended
        }
        return next;
    }
    const int64_t periods = (now_ms - due_ms + interval_ms - 1) / interval_ms;
    next.skipped = periods - 1;
    due_ms += periods * interval_ms;
    next.delay_ms = due_ms - now_ms;
    // One log line per run of overruns, not one per tick.
    next.log_overrun = !overrun_logged;
    overrun_logged = true;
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

VexoSrv::Timestamp read_time_after(int64_t previous_ms, const std::function<VexoSrv::Timestamp()>& clock)
{
    constexpr int longest_wait_ms = 3;
    VexoSrv::Timestamp now = clock();
    for (int waited = 0; now.milliseconds() == previous_ms && waited < longest_wait_ms; ++waited) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now = clock();
    }
    return now;
}

} // namespace VexoChronovault

#pragma once
// How late a plain sleeping thread of the test's own process wakes while a
// test runs: the scheduling slip a busy machine adds to every thread, the
// extension's loops included. A check that times the loops allows the slip
// seen around the moment it judges on top of its own limit, and names both
// when it fails. A stall of the extension itself (a tick that sleeps or
// waits under a lock) leaves this thread on time, so the check still fails.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace CoreTest {

class SchedulingSlip {
public:
    // Times are milliseconds of the system clock, as VexoSrv::Timestamp
    // gives them.
    static int64_t now_ms()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    SchedulingSlip() : sleeper([this] { sleep_on(); }) {}
    ~SchedulingSlip() { stop(); }
    SchedulingSlip(const SchedulingSlip&) = delete;
    SchedulingSlip& operator=(const SchedulingSlip&) = delete;

    // The latest a sleep that overlapped [from_ms, to_ms] woke past its time.
    int64_t worst_between(int64_t from_ms, int64_t to_ms) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        int64_t worst = 0;
        for (const LateWake& wake : late) {
            if (wake.slept_ms <= to_ms && wake.woke_ms >= from_ms) {
                worst = std::max(worst, wake.late_ms);
            }
        }
        return worst;
    }

    int64_t worst() const { return worst_between(INT64_MIN, INT64_MAX); }

    // Ends the measure; what was seen stays to be asked.
    void stop()
    {
        stopping = true;
        if (sleeper.joinable()) {
            sleeper.join();
        }
    }

    // "1000 ms and a sleeping thread's slip of 40 ms": a limit as a check
    // applied it.
    static std::string limit_text(int64_t own_ms, int64_t slip_ms)
    {
        return std::to_string(own_ms) + " ms and a sleeping thread's slip of " + std::to_string(slip_ms) + " ms";
    }

private:
    // Short enough that a stall of the loops' length is seen whole; a
    // wake-up costs microseconds.
    static constexpr std::chrono::milliseconds step{5};
    // Wake-ups later than this are kept; the rest are the machine's
    // ordinary timer granularity.
    static constexpr int64_t kept_from_ms = 2;

    struct LateWake {
        int64_t slept_ms;
        int64_t woke_ms;
        int64_t late_ms;
    };

    void sleep_on()
    {
        while (!stopping) {
            const int64_t slept = now_ms();
            const auto due = std::chrono::steady_clock::now() + step;
            std::this_thread::sleep_until(due);
            const int64_t late_ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - due).count();
            if (late_ms >= kept_from_ms) {
                std::lock_guard<std::mutex> lock(mutex);
                late.push_back({slept, now_ms(), late_ms});
            }
        }
    }

    std::atomic<bool> stopping{false};
    // Guarded by mutex.
    mutable std::mutex mutex;
    std::vector<LateWake> late;
    std::thread sleeper;  // last: starts once the members above exist
};

} // namespace CoreTest

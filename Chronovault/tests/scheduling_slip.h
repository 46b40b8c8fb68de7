#pragma once
// How late a plain sleeping thread of the test's own process wakes while a
// test runs: the scheduling slip a busy machine adds to every thread, the
// extension's loops included. A check that times the loops allows the slip
// seen around the moment it judges on top of its own limit, and names both
// when it fails. A stall of the extension itself (a tick that sleeps or
// waits under a lock) leaves this thread on time, so the check still fails.
//
// The disk is measured the same way: a second thread commits a row to a
// small database of its own in the test's folder, synced as the extension's
// file is (a persistent journal, synchronous FULL), and times each COMMIT.
// A machine whose disk another process keeps busy holds such syncs up for
// hundreds of milliseconds, and with them the extension's COMMIT and every
// unit behind it; a check allows the longest COMMIT seen around the moment
// it judges too. The extension's own stalls leave that thread's COMMITs as
// quick as ever.

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chronovault/tick_schedule.h"
#include "testhost/log_collector.h"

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

    SchedulingSlip() : sleeper([this] { sleep_on(); }), syncer([this] { sync_on(); }) {}
    ~SchedulingSlip() { stop(); }
    SchedulingSlip(const SchedulingSlip&) = delete;
    SchedulingSlip& operator=(const SchedulingSlip&) = delete;

    // The latest a sleep that overlapped [from_ms, to_ms] woke past its time.
    int64_t worst_between(int64_t from_ms, int64_t to_ms) const { return largest_between(late, from_ms, to_ms); }

    int64_t worst() const { return worst_between(INT64_MIN, INT64_MAX); }

    // The longest a COMMIT of the syncing thread that overlapped [from_ms,
    // to_ms] took.
    int64_t longest_sync_between(int64_t from_ms, int64_t to_ms) const
    {
        return largest_between(slow_syncs, from_ms, to_ms);
    }

    int64_t longest_sync() const { return longest_sync_between(INT64_MIN, INT64_MAX); }

    // What a check allows on top of its own limit for [from_ms, to_ms]: the
    // slip seen meanwhile, and the longest COMMIT of the syncing thread from
    // a second before: the extension's COMMIT a loop waits for may have
    // begun that long before the first reading. The thread's COMMIT begins
    // up to a step after a stall did and sees that much less of it: a COMMIT
    // held up is allowed with the step.
    struct Allowance {
        int64_t slip_ms = 0;
        int64_t sync_ms = 0;  // as measured; 0: no COMMIT held up
        int64_t total() const { return slip_ms + (sync_ms > 0 ? sync_ms + sync_step.count() : 0); }
    };
    Allowance allowance_between(int64_t from_ms, int64_t to_ms) const
    {
        return {worst_between(from_ms, to_ms), longest_sync_between(from_ms - sync_lookback_ms, to_ms)};
    }

    // The worst of both over the whole measure, for a check that cannot
    // tell when what it counts began.
    Allowance allowance() const { return {worst(), longest_sync()}; }

    // Ends the measure; what was seen stays to be asked.
    void stop()
    {
        stopping = true;
        if (sleeper.joinable()) {
            sleeper.join();
        }
        if (syncer.joinable()) {
            syncer.join();
        }
    }

    // "1000 ms and a sleeping thread's slip of 40 ms": a limit as a check
    // applied it.
    static std::string limit_text(int64_t own_ms, int64_t slip_ms)
    {
        return std::to_string(own_ms) + " ms and a sleeping thread's slip of " + std::to_string(slip_ms) + " ms";
    }

    // "323 ms, a sleeping thread's slip of 4 ms and a synced COMMIT of 250 ms
    // beside the run with its step of 10 ms".
    static std::string limit_text(int64_t own_ms, const Allowance& allowance)
    {
        return std::to_string(own_ms) + " ms, " + measure_text(allowance);
    }

    // "a sleeping thread's slip of 4 ms and a synced COMMIT of 250 ms beside
    // the run with its step of 10 ms": what was measured.
    static std::string measure_text(const Allowance& allowance)
    {
        const std::string sync = allowance.sync_ms > 0 ? "a synced COMMIT of " + std::to_string(allowance.sync_ms) +
                                                             " ms beside the run with its step of " +
                                                             std::to_string(sync_step.count()) + " ms"
                                                       : "no synced COMMIT beside the run held up";
        return "a sleeping thread's slip of " + std::to_string(allowance.slip_ms) + " ms and " + sync;
    }

private:
    // Short enough that a stall of the loops' length is seen whole; a
    // wake-up costs microseconds.
    static constexpr std::chrono::milliseconds step{5};
    // Wake-ups later than this are kept; the rest are the machine's
    // ordinary timer granularity.
    static constexpr int64_t kept_from_ms = 2;

    // What one sleep or one COMMIT of a measuring thread saw: from when to
    // when it lasted, and how late it woke or how long it took.
    struct Measured {
        int64_t from_ms;
        int64_t to_ms;
        int64_t ms;
    };

    // The most any measure that overlapped [from_ms, to_ms] saw.
    int64_t largest_between(const std::vector<Measured>& measures, int64_t from_ms, int64_t to_ms) const
    {
        std::lock_guard<std::mutex> lock(mutex);
        int64_t largest = 0;
        for (const Measured& measure : measures) {
            if (measure.from_ms <= to_ms && measure.to_ms >= from_ms) {
                largest = std::max(largest, measure.ms);
            }
        }
        return largest;
    }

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

    // Often enough that a stall of the disk finds a COMMIT waiting in it
    // within a few milliseconds of its start, seldom enough that these syncs
    // are no load of their own.
    static constexpr std::chrono::milliseconds sync_step{10};
    static constexpr int64_t sync_lookback_ms = 1000;
    // COMMITs quicker than this are a disk at ease.
    static constexpr int64_t sync_kept_from_ms = 5;


    static std::string sync_file_name()
    {
        static std::atomic<int> made{0};
        const std::string name = "sync_measure_" + std::to_string(made.fetch_add(1)) + "_" +
                                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
        return (std::filesystem::current_path() / name).string();
    }

    void sync_on()
    {
        sqlite3* db = nullptr;
        const bool opened =
            sqlite3_open(sync_path.c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "PRAGMA journal_mode=PERSIST; PRAGMA synchronous=FULL; CREATE TABLE IF NOT EXISTS t(n)",
                         nullptr, nullptr, nullptr) == SQLITE_OK;
        while (opened && !stopping) {
            const int64_t began = now_ms();
            const auto started = std::chrono::steady_clock::now();
            if (sqlite3_exec(db, "INSERT INTO t VALUES (1)", nullptr, nullptr, nullptr) != SQLITE_OK) {
                break;  // measured no more: nothing more is allowed for the disk
            }
            const int64_t took = std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count();
            if (took >= sync_kept_from_ms) {
                std::lock_guard<std::mutex> lock(mutex);
                slow_syncs.push_back({began, now_ms(), took});
            }
            std::this_thread::sleep_for(sync_step);
        }
        sqlite3_close(db);
        std::error_code ignored;
        std::filesystem::remove(sync_path, ignored);
        std::filesystem::remove(sync_path + "-journal", ignored);
    }

    std::atomic<bool> stopping{false};
    // Guarded by mutex.
    mutable std::mutex mutex;
    std::vector<Measured> late;
    std::vector<Measured> slow_syncs;
    // In the folder the test works in when the measure starts, on the disk
    // of the test's database; removed when the measure ends.
    const std::string sync_path = sync_file_name();
    std::thread sleeper;  // last: start once the members above exist
    std::thread syncer;
};

// A MSG_TICK_OVERRUN of a loop ("PLC1_250": its server domain and
// interval), `what` ("into the lock") from `from_ms`, where the test gave
// the loop no cause to fall behind: only a machine that held the run up
// for the loop's whole catch-up limit explains it, and the failure names
// the measure.
inline void expect_overrun_explained(const VexoTestHost::LogEntry& line, const SchedulingSlip& slip, const char* what,
                                     int64_t from_ms)
{
    const std::string loop = line.parameter(0);
    const int64_t interval_ms = std::stoll(loop.substr(loop.rfind('_') + 1));
    const int64_t behind_ms = VexoChronovault::TickSchedule::catch_up_limit_ms(interval_ms);
    const int64_t at = line.time_raised.milliseconds();
    const SchedulingSlip::Allowance beside = slip.allowance_between(at - behind_ms, at);
    EXPECT_GE(beside.total(), behind_ms)
        << "MSG_TICK_OVERRUN " << loop << " " << line.parameter(1) << " " << at - from_ms << " ms " << what
        << ": the loop fell over " << behind_ms << " ms behind, where the machine explains " << beside.total()
        << " ms (" << SchedulingSlip::measure_text(beside) << ")";
}

} // namespace CoreTest

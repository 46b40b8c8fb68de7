// When a store loop's ticks fall due: at multiples of the interval from the
// first arm, whatever the work of a tick takes; a tick overdue by a short lag
// runs at once, while the ticks a long lag passed are skipped and logged once
// per run of overruns.

#include <algorithm>
#include <thread>

#include "chronovault/tick_schedule.h"
#include "end_to_end_fixture.h"

using namespace EndToEnd;
using VexoChronovault::TickSchedule;

namespace {

// One re-arm: the steady time the previous tick ended and what it must give.
struct Step {
    int64_t now_ms;
    int64_t delay_ms;
    int64_t skipped;
    bool logged;
};

struct ScheduleCase {
    const char* name;
    int64_t interval_ms;
    std::vector<Step> steps;  // the first arm is at 1000 ms
};

} // namespace

TEST(TickSchedule, TicksFallDueAtIntervalMultiplesShortLagsCatchUpLongOnesSkipAndLogOnce)
{
    // The catch-up limit is a second at 100 ms and three intervals at 1000 ms.
    const ScheduleCase cases[] = {
        {"work shorter than the interval keeps the period",
         100,
         {{1030, 70, 0, false}, {1160, 40, 0, false}, {1299, 1, 0, false}}},
        {"a tick that ends exactly at the next due time runs it at once",
         100,
         {{1100, 0, 0, false}, {1200, 0, 0, false}}},
        {"a short lag runs the overdue ticks at once, one after the other",
         100,
         {{1050, 50, 0, false},
          {1350, 0, 0, false},    // due 1200: overdue, run at once
          {1360, 0, 0, false},    // due 1300
          {1365, 35, 0, false}}}, // due 1400: caught up
        {"a lag beyond a second skips the due times passed and logs once per run",
         100,
         {{2550, 50, 15, true},   // due 1100 to 2500 passed
          {3700, 0, 0, false},    // due 2700, a second late: caught up, still the same run
          {4900, 0, 21, false},   // due 2800 to 4800 skipped: not logged again
          {4950, 50, 0, false},   // due 5000: on time again
          {6200, 0, 11, true}}},  // a new run of overruns is logged again
        {"a long interval catches up three intervals",
         1000,
         {{2001, 0, 0, false},    // due 2000
          {5500, 0, 0, false},    // due 3000, 2500 ms late
          {8100, 900, 5, true}}}, // due 4000 is 4100 ms late: 4000 to 8000 skipped
    };
    for (const ScheduleCase& c : cases) {
        TickSchedule schedule;
        const TickSchedule::Next first = schedule.advance(c.interval_ms, 1000 - c.interval_ms);
        EXPECT_EQ(first.delay_ms, c.interval_ms) << c.name;
        for (const Step& step : c.steps) {
            const TickSchedule::Next next = schedule.advance(c.interval_ms, step.now_ms);
            EXPECT_EQ(next.delay_ms, step.delay_ms) << c.name << " at " << step.now_ms;
            EXPECT_EQ(next.skipped, step.skipped) << c.name << " at " << step.now_ms;
            EXPECT_EQ(next.log_overrun, step.logged) << c.name << " at " << step.now_ms;
            EXPECT_EQ((schedule.due_ms - 1000) % c.interval_ms, 0) << c.name << " at " << step.now_ms;
        }
    }
}

TEST(TickSchedule, ARestartCountsTheFollowingTicksFromItsOwnDueTime)
{
    TickSchedule schedule;
    schedule.advance(100, 0);                    // due 100
    EXPECT_EQ(schedule.restart(5000, 130).delay_ms, 5000);  // the wait after a symbol not yet mapped
    const TickSchedule::Next next = schedule.advance(100, 5140);
    EXPECT_EQ(next.delay_ms, 90);
    EXPECT_EQ(schedule.due_ms, 5230);
    EXPECT_EQ(next.skipped, 0);
}

namespace {

class TickTiming : public PluginRun {
protected:
    // Records `symbol` at `interval_ms` with reads that take `read_ms(read)`
    // each, and returns the read times of its first `reads` raw records.
    std::vector<int64_t> record_with_slow_reads(const std::string& symbol, int64_t interval_ms,
                                                std::function<int64_t(uint64_t)> read_ms, size_t reads)
    {
        start();
        const VexoSrv::ResultPair added = historize(symbol, interval_ms, 100000, [read_ms](uint64_t read) {
            std::this_thread::sleep_for(std::chrono::milliseconds(read_ms(read)));
            return VexoSrv::Value(static_cast<double>(read));
        });
        EXPECT_EQ(added, VexoSrv::ErrorValue::SUCCESS);
        EXPECT_TRUE(records_reach(symbol, static_cast<int64_t>(reads)));
        host.shutdown();
        std::vector<int64_t> times = read_times(symbol);
        EXPECT_GE(times.size(), reads);
        return times;
    }
};

int64_t median_step(const std::vector<int64_t>& times)
{
    std::vector<int64_t> steps;
    for (size_t i = 1; i < times.size(); ++i) {
        steps.push_back(times[i] - times[i - 1]);
    }
    std::sort(steps.begin(), steps.end());
    return steps.empty() ? 0 : steps[steps.size() / 2];
}

// Read times are whole milliseconds of the wall clock, the due times of the
// steady clock: a span may come out a little short of its floor.
constexpr int64_t clock_slack_ms = 10;

} // namespace

// Reads that take 100 ms of a 200 ms interval: the loop still reads every
// 200 ms. A loop that waited the interval after its work would leave no gap
// shorter than 300 ms, however loaded the machine; at the interval's rate
// only a tick late by most of the reading time gives a gap that long.
TEST_F(TickTiming, SlowReadsDoNotStretchThePeriod)
{
    const std::vector<int64_t> times = record_with_slow_reads("Slow", 200, [](uint64_t) { return 100; }, 16);
    EXPECT_LT(median_step(times), 280) << "the loop reads at the end of its work plus the interval";
    EXPECT_GE(shortest_span(times, 2), 200 - clock_slack_ms) << "two reads within one interval";
}

// The first read takes 1500 ms at 100 ms, longer than a second: the due
// times it passes are skipped, not read back to back, and the overrun is
// logged once. The stall is the loop's first tick, so no earlier overrun can
// have opened the run of overruns it belongs to.
TEST_F(TickTiming, ALongOverrunSkipsTicksAndIsLoggedOnce)
{
    constexpr int64_t stall_ms = 1500;
    const std::vector<int64_t> times =
        record_with_slow_reads("Stalling", 100, [](uint64_t read) { return read == 0 ? stall_ms : 0; }, 12);
    // The first read after the stall falls due at a multiple of the interval
    // after its end, each later one an interval after the one before: missed
    // ticks run back to back would come sooner.
    for (size_t i = 1; i < 6 && i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[0], stall_ms + static_cast<int64_t>(i - 1) * 100 - clock_slack_ms)
            << "read " << i << " came before its due time";
    }
    // The stall is one run of overruns: one line for its skipped ticks, not
    // one per tick (a slow commit elsewhere may add a line).
    size_t stall_lines = 0;
    for (const auto& logged : host.log().entries("MSG_TICK_OVERRUN")) {
        EXPECT_EQ(logged.severity, VexoSrv::Severity::Warning);
        EXPECT_EQ(logged.parameter(0), "PLC1_100");
        stall_lines += std::stoll(logged.parameter(1)) >= 10 ? 1 : 0;
    }
    EXPECT_EQ(stall_lines, 1u);
}

// The first read takes 400 ms at 100 ms, as a long COMMIT holding the
// connection does: the loop is well within its catch-up limit, so the due
// times it passed are read as soon as it is free and no tick is skipped. Only
// a lag beyond the limit (a second here) skips, which skips ten ticks at
// least; the old rule skipped the stall's three.
TEST_F(TickTiming, AShortLagLosesNoTick)
{
    const std::vector<int64_t> times =
        record_with_slow_reads("Lagging", 100, [](uint64_t read) { return read == 0 ? 400 : 0; }, 12);
    constexpr int64_t limit_ticks = 10;  // a second at 100 ms
    for (const auto& logged : host.log().entries("MSG_TICK_OVERRUN")) {
        EXPECT_GE(std::stoll(logged.parameter(1)), limit_ticks) << "a tick within the catch-up limit was skipped";
    }
    EXPECT_GE(times.size(), 12u);
}

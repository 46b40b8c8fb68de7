// Time-unit windows: ticks per unit, due codes, folding and the aggregates of
// whole cycles, the latter checked against an independent model
// (window_model.py) rather than numbers taken from the code.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iomanip>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>

#include "VexoSrvExtData.h"
#include "historize/record_time_unit.h"

using namespace VexoChronovault;

namespace {

VexoSrv::Command read_ok(const VexoSrv::Value& value)
{
    VexoSrv::Command command("S");
    command.set_read_value(value);
    return command;
}

VexoSrv::Command read_failed(VexoSrv::ErrorValue result)
{
    VexoSrv::Command command("S");
    command.set_result(result);
    command.set_extension_result(7);
    return command;
}

VexoSrv::Timestamp at_ms(int64_t ms)
{
    return VexoSrv::Timestamp::from_milliseconds(ms);
}

} // namespace

TEST(RecordTicks, TicksPerUnitFollowTheInterval)
{
    struct Case {
        int64_t interval;
        int64_t second, minute, hour, day;
    };
    const Case cases[] = {
        {200, 5, 300, 18000, 432000},
        {333, 3, 180, 10810, 259459},
        {334, 0, 179, 10778, 258682},
        {1000, 0, 60, 3600, 86400},
        {12000, 0, 5, 300, 7200},
        {25000, 0, 2, 144, 3456},
        {30000, 0, 2, 120, 2880},
        {30001, 0, 0, 119, 2879},
        {1800000, 0, 0, 2, 48},
        {1800001, 0, 0, 0, 47},
        {43200000, 0, 0, 0, 2},
        {43200001, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        RecordTicks ticks;
        ticks.set_ticks(c.interval);
        EXPECT_EQ(ticks["SECOND"], c.second) << c.interval;
        EXPECT_EQ(ticks["MINUTE"], c.minute) << c.interval;
        EXPECT_EQ(ticks["HOUR"], c.hour) << c.interval;
        EXPECT_EQ(ticks["DAY"], c.day) << c.interval;
    }
}

TEST(RecordTicks, NonPositiveIntervalLeavesTheMapEmpty)
{
    for (int64_t interval : {0, -1, -1000}) {
        RecordTicks ticks;
        ticks.set_ticks(interval);
        EXPECT_TRUE(ticks.empty()) << interval;
    }
}

TEST(RecordTimeUnit, DueGroupsAreListedInOrderUntilMaxEntries)
{
    // At 200 ms every unit's due count is its ticks - 1.
    const int64_t day = 432000;
    struct Case {
        int64_t second, minute, hour, dayc;
        int32_t max_entries;
        std::vector<Filter> expected;
    };
    const std::vector<Filter> all = {RAW_DATA,       SECOND_MAXIMUM, SECOND_MINIMUM, MINUTE_AVERAGE,
                                     MINUTE_MAXIMUM, MINUTE_MINIMUM, HOUR_AVERAGE,   HOUR_MAXIMUM,
                                     HOUR_MINIMUM,   DAY_AVERAGE,    DAY_MAXIMUM,    DAY_MINIMUM};
    const Case cases[] = {
        {4, 299, 17999, 431999, 100, all},
        {4, 299, 17999, 431999, 2, {RAW_DATA, SECOND_MAXIMUM, SECOND_MINIMUM}},
        {4, 299, 17999, 431999, 4,
         {RAW_DATA, SECOND_MAXIMUM, SECOND_MINIMUM, MINUTE_AVERAGE, MINUTE_MAXIMUM, MINUTE_MINIMUM}},
        {4, 299, 17999, 431999, 1, {RAW_DATA}},
        {3, 299, 0, 0, 100, {RAW_DATA, MINUTE_AVERAGE, MINUTE_MAXIMUM, MINUTE_MINIMUM}},
        {0, 0, 0, 0, 100, {RAW_DATA}},
    };
    for (const Case& c : cases) {
        RecordData data;
        RecordTimeUnit unit(data);
        unit.add_time_unit(day, {c.second, c.minute, c.hour, c.dayc}, c.max_entries);
        EXPECT_EQ(unit.filters, c.expected) << c.max_entries << " " << c.second;
    }
}

TEST(RecordTimeUnit, UnitsWithTwoTicksBelowThresholdAreNeverListed)
{
    // 25000 ms: MINUTE has 2 ticks, but fewer than 4320 day ticks.
    RecordData data;
    data.ticks.set_ticks(25000);
    for (int64_t count = 0; count < 3; ++count) {
        RecordTimeUnit unit(data);
        unit.add_time_unit(data.ticks["DAY"], {0, count, 0, 0}, 100);
        EXPECT_EQ(unit.filters, std::vector<Filter>{RAW_DATA}) << count;
    }
}

TEST(RecordTimeUnit, PrefixNamesTheUnitOfACode)
{
    const std::pair<Filter, const char*> cases[] = {
        {RAW_DATA, "INVALID"}, {SECOND_MINIMUM, "SECOND"}, {SECOND_MAXIMUM, "SECOND"},
        {MINUTE_AVERAGE, "MINUTE"}, {MINUTE_MAXIMUM, "MINUTE"}, {HOUR_MINIMUM, "HOUR"},
        {DAY_AVERAGE, "DAY"}, {DAY_MAXIMUM, "DAY"}, {static_cast<Filter>(12), "INVALID"},
    };
    for (const auto& [filter, unit] : cases)
        EXPECT_EQ(RecordTimeUnit::get_prefix(filter), unit) << filter;
}

// The handle a symbol's record keeps reaches that symbol's windows of the
// RecordData it was set by, and only while the name is the same: a copy of
// the loop's state, state replaced by assignment, or a renamed record finds
// its own windows by name again, never another loop's (or freed) ones.
TEST(RecordData, WindowsHandleReachesOnlyTheWindowsItWasSetFor)
{
    RecordData loop;
    WindowsHandle handle;
    loop.own_windows("S", handle)->second[0].count = 2;
    EXPECT_EQ(loop.own_windows("S", handle), loop.windows.find("S"));

    RecordData moved = std::move(loop);
    EXPECT_EQ(moved.own_windows("S", handle)->second[0].count, 2) << "a move carries the windows along";
    EXPECT_EQ(moved.windows.size(), 1u);

    RecordData copy = moved;
    copy.window(0, "S").count = 5;
    EXPECT_EQ(copy.own_windows("S", handle)->second[0].count, 5) << "a copy's own windows";
    EXPECT_EQ(moved.own_windows("S", handle)->second[0].count, 2);

    copy.own_windows("S", handle);
    copy = moved;  // the windows the handle pointed at are gone
    EXPECT_EQ(copy.own_windows("S", handle), copy.windows.find("S"));
    EXPECT_EQ(copy.own_windows("S", handle)->second[0].count, 2);

    const auto renamed = moved.own_windows("T", handle);
    EXPECT_EQ(renamed->first, "T");
    EXPECT_EQ(renamed->second[0].count, 0);
    EXPECT_EQ(moved.window(0, "S").count, 2) << "the old name's windows stay as they were";
    const auto elsewhere = loop.own_windows("T", handle);
    EXPECT_EQ(elsewhere, loop.windows.find("T")) << "moved-from state is another loop's";
}

// Folding: the first value starts a window, a flag marks it without freezing
// its extremes, a failed read freezes the window.
TEST(HistorizeTimeSpan, FoldingFollowsValuesFlagsAndFailures)
{
    const std::pair<std::string, int64_t> minute{"MINUTE", 5};
    RecordData data;
    data.ticks["MINUTE"] = 5;
    HistorizeTimeSpan& w = data.window("MINUTE", "S");
    EXPECT_EQ(w.max, std::numeric_limits<double>::lowest());

    auto fold = [&](VexoSrv::Value v, int64_t ms, RecordingFlags flags = NO_FLAG) {
        create_min_max_avg(data, RAW_DATA, v, "S", minute, flags, read_ok(v), at_ms(ms));
        reset_min_max(data, v, "S", "MINUTE");
    };

    fold(-4.0, 1000);
    EXPECT_EQ(w.min, -4.0);
    EXPECT_EQ(w.max, -4.0);
    fold(-2.0, 2000);
    fold(-8.0, 3000);
    EXPECT_EQ(w.max, -2.0);  // an all-negative window has a true maximum
    EXPECT_EQ(w.max_timestamp, at_ms(2000));
    EXPECT_EQ(w.min, -8.0);
    EXPECT_EQ(w.min_timestamp, at_ms(3000));

    // A flagged value takes the maximum even when smaller, and the minimum
    // when it is below it, as any value does.
    fold(-10.0, 4000, START);
    EXPECT_EQ(w.max, -10.0);
    EXPECT_EQ(w.max_timestamp, at_ms(4000));
    EXPECT_EQ(w.flags, START);
    EXPECT_EQ(w.min, -10.0);
    EXPECT_EQ(w.min_timestamp, at_ms(4000));
    fold(100.0, 5000);
    EXPECT_EQ(w.max, 100.0) << "a flagged window still takes a larger maximum";
    EXPECT_EQ(w.max_timestamp, at_ms(5000));
    EXPECT_EQ(w.flags, START) << "an unflagged value keeps the window's flag";
    EXPECT_DOUBLE_EQ(w.avg, (-4.0 - 2.0 - 8.0 - 10.0 + 100.0) / 5);
    EXPECT_EQ(w.count, 0);  // five ticks: the window restarts

    // A flagged first value starts both ends; later values still move them,
    // and a second flagged value is no new mark.
    fold(3.0, 6000, START);
    EXPECT_EQ(w.min, 3.0);
    EXPECT_EQ(w.max, 3.0);
    EXPECT_EQ(w.flags, START);
    fold(9.0, 7000);
    EXPECT_EQ(w.max, 9.0);
    fold(1.0, 8000, START);
    EXPECT_EQ(w.max, 9.0);
    EXPECT_EQ(w.min, 1.0);
    EXPECT_EQ(w.min_timestamp, at_ms(8000));
    EXPECT_EQ(w.flags, START);

    // A failed read in the middle puts the window into the failed state.
    VexoSrv::Value null_value;
    create_min_max_avg(data, RAW_DATA, null_value, "S", minute, NO_FLAG,
                       read_failed(VexoSrv::ErrorValue::SYMBOL_NOT_MAPPED), at_ms(9000));
    reset_min_max(data, null_value, "S", "MINUTE");
    EXPECT_EQ(w.result, 0) << "a flagged window does not take a failure over";
    fold(2.0, 10000);
    EXPECT_EQ(w.count, 0);

    fold(5.0, 11000);
    create_min_max_avg(data, RAW_DATA, null_value, "S", minute, NO_FLAG,
                       read_failed(VexoSrv::ErrorValue::SYMBOL_NOT_MAPPED), at_ms(12000));
    reset_min_max(data, null_value, "S", "MINUTE");
    EXPECT_EQ(w.result, 513);
    EXPECT_EQ(w.extension_result, 7);
    fold(-50.0, 13000);
    EXPECT_NE(w.min, -50.0);
    EXPECT_EQ(w.result, 513);
    fold(1.0, 14000);
    fold(1.0, 15000);
    fold(4.0, 16000);  // the next cycle starts clean
    EXPECT_EQ(w.result, 0);
    EXPECT_EQ(w.min, 4.0);
}

TEST(HistorizeTimeSpan, AggregateCodesAndOtherTypesDoNotFold)
{
    const std::pair<std::string, int64_t> minute{"MINUTE", 5};
    RecordData data;
    HistorizeTimeSpan& w = data.window("MINUTE", "S");
    create_min_max_avg(data, MINUTE_AVERAGE, VexoSrv::Value(4.0), "S", minute, NO_FLAG, read_ok(4.0), at_ms(1));
    EXPECT_EQ(w.avg, 0);
    create_min_max_avg(data, RAW_DATA, VexoSrv::Value(4.0), "S", {"MINUTE", 0}, NO_FLAG, read_ok(4.0), at_ms(1));
    EXPECT_EQ(w.avg, 0) << "a unit with 0 ticks accumulates nothing";
    EXPECT_EQ(w.count, 0);
}

// The windows of a structured symbol's members restart with the symbol's.
TEST(HistorizeTimeSpan, MemberWindowsFollowTheSymbolCycle)
{
    const std::pair<std::string, int64_t> minute{"MINUTE", 3};
    RecordData data;
    data.ticks["MINUTE"] = 3;
    const std::vector<double> values = {1, 2, 3, 10, 20, 30};
    std::vector<double> member_means;
    // Motor2, whose name merely extends Motor's, keeps a cycle of its own,
    // one tick behind: after every tick its count must be its own.
    int64_t motor2_count = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        VexoSrv::Value v(values[i]);
        create_min_max_avg(data, RAW_DATA, v, "Motor::speed", minute, NO_FLAG, read_ok(v), at_ms(i));
        create_min_max_avg(data, RAW_DATA, v, "Motor2", minute, NO_FLAG, read_ok(v), at_ms(i));
        if (data.window("MINUTE", "Motor").count == 2)
            member_means.push_back(data.window("MINUTE", "Motor::speed").avg);
        reset_min_max(data, VexoSrv::Value(), "Motor", "MINUTE");
        if (i > 0) {
            reset_min_max(data, VexoSrv::Value(), "Motor2", "MINUTE");
            motor2_count = (motor2_count + 1) % minute.second;
        }
        EXPECT_EQ(data.window("MINUTE", "Motor2").count, motor2_count)
            << "after tick " << i << ": another symbol's window is not a member";
    }
    ASSERT_EQ(member_means.size(), 2u);
    EXPECT_DOUBLE_EQ(member_means[0], 2.0);
    EXPECT_DOUBLE_EQ(member_means[1], 20.0);
}

namespace {

struct Aggregate {
    std::string unit;
    int64_t due = 0;
    double min = 0;
    int64_t min_time = 0;
    double max = 0;
    int64_t max_time = 0;
    std::optional<double> mean;
};

std::vector<Aggregate> parse_aggregates(std::istream& in)
{
    std::vector<Aggregate> result;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        Aggregate a;
        std::string mean;
        fields >> a.unit >> a.due >> a.min >> a.min_time >> a.max >> a.max_time >> mean;
        if (mean != "-")
            a.mean = std::stod(mean);
        result.push_back(a);
    }
    return result;
}

// What the store produces when a loop records the samples tick by tick: the
// due codes, the raw fold, the aggregates read from the windows on the due
// tick (what the value and record rows receive), then the tick is counted.
// `started`: the first sample carries the Start flag, as the first read after
// a start does, so the first window of every unit is a flagged one.
std::vector<Aggregate> store_aggregates(int64_t interval, const std::vector<std::pair<int64_t, double>>& samples,
                                        bool started = false)
{
    RecordData data;
    data.ticks.set_ticks(interval);
    std::vector<Aggregate> result;
    for (const auto& [ms, x] : samples) {
        VexoSrv::Value value(x);
        const VexoSrv::Command command = read_ok(value);
        RecordTimeUnit unit(data);
        unit.add_time_unit(data.ticks["DAY"],
                           {data.window("SECOND", "S").count, data.window("MINUTE", "S").count,
                            data.window("HOUR", "S").count, data.window("DAY", "S").count},
                           1000);
        const RecordingFlags flags = started && ms == samples.front().first ? START : NO_FLAG;
        for (const AggregateLevel& level : AGGREGATE_LEVELS)
            create_min_max_avg(data, RAW_DATA, value, "S", {level.unit, data.ticks[level.unit]}, flags, command,
                               at_ms(ms));
        for (Filter filter : unit.filters) {
            if (filter == RAW_DATA)
                continue;
            const std::string name = RecordTimeUnit::get_prefix(filter);
            if (result.empty() || result.back().unit != name || result.back().due != ms)
                result.push_back(Aggregate{name, ms, 0, 0, 0, 0, std::nullopt});
            Aggregate& a = result.back();
            const HistorizeTimeSpan& w = data.window(name, "S");
            const RecordTarget target = record_target(data, filter, "S", ms);
            if (filter == SECOND_MINIMUM || filter == MINUTE_MINIMUM || filter == HOUR_MINIMUM ||
                filter == DAY_MINIMUM) {
                a.min = w.min;
                a.min_time = target.updated_ms;
            } else if (filter == SECOND_MAXIMUM || filter == MINUTE_MAXIMUM || filter == HOUR_MAXIMUM ||
                       filter == DAY_MAXIMUM) {
                a.max = w.max;
                a.max_time = target.updated_ms;
            } else {
                a.mean = w.avg;
                EXPECT_EQ(target.updated_ms, ms);
            }
        }
        for (const AggregateLevel& level : AGGREGATE_LEVELS)
            reset_min_max(data, value, "S", level.unit);
    }
    return result;
}

using Samples = std::vector<std::pair<int64_t, double>>;

// The reference model's aggregates for every case, from one run of the script.
std::vector<std::vector<Aggregate>> model_aggregates(const std::vector<std::pair<int64_t, Samples>>& cases)
{
    const std::string input = ::testing::TempDir() + "window_model_input_" + std::to_string(::getpid()) + ".txt";
    {
        std::ofstream out(input);
        for (size_t i = 0; i < cases.size(); ++i) {
            if (i > 0)
                out << "---\n";
            out << cases[i].first << "\n";
            for (const auto& [ms, x] : cases[i].second)
                out << ms << " " << std::setprecision(17) << x << "\n";
        }
    }
    const std::string command = std::string("python3 ") + HISTORIZE_TEST_DIR + "/window_model.py < " + input;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string text;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    if (pclose(pipe) != 0)
        ADD_FAILURE() << "window_model.py failed";
    std::remove(input.c_str());
    std::vector<std::vector<Aggregate>> result;
    size_t start = 0;
    while (true) {
        const size_t end = text.find("---\n", start);
        std::istringstream block(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        result.push_back(parse_aggregates(block));
        if (end == std::string::npos)
            break;
        start = end + 4;
    }
    return result;
}

bool have_python()
{
    return std::system("python3 -c 0 > /dev/null 2>&1") == 0;
}

} // namespace

TEST(TimeUnitCycle, AggregatesMatchTheReferenceModel)
{
    if (!have_python())
        GTEST_SKIP() << "python3 is not available";
    struct Case {
        int64_t interval;
        size_t samples;
        std::function<double(size_t)> value;
        bool started = false;  // the first read is flagged: the first windows carry the flag
    };
    const Case cases[] = {
        {200, 40, [](size_t i) { return static_cast<double>(i + 1); }},
        {200, 37, [](size_t i) { return -1.5 - static_cast<double>((i * 7) % 5); }},  // all negative
        {334, 400, [](size_t i) { return std::sin(static_cast<double>(i) / 9.0) * 100.0; }},
        {12000, 23, [](size_t i) { return static_cast<double>(i + 1); }},
        {25000, 30, [](size_t i) { return static_cast<double>(i); }},  // MINUTE has 2 ticks, never listed
        {30000, 250, [](size_t i) { return static_cast<double>((i * 37) % 101) - 50.0; }},
        {43200000, 5, [](size_t i) { return static_cast<double>(10 - i); }},
        {200, 40, [](size_t i) { return static_cast<double>((i * 13) % 17) - 8.0; }, true},
        {334, 400, [](size_t i) { return std::sin(static_cast<double>(i) / 9.0) * 100.0; }, true},
        {43200000, 5, [](size_t i) { return static_cast<double>(i % 3); }, true},
    };
    std::vector<std::pair<int64_t, Samples>> inputs;
    std::vector<bool> started;
    for (const Case& c : cases) {
        started.push_back(c.started);
        Samples samples;
        for (size_t i = 0; i < c.samples; ++i)
            samples.emplace_back(static_cast<int64_t>(i + 1) * c.interval, c.value(i));
        inputs.emplace_back(c.interval, samples);
    }
    const std::vector<std::vector<Aggregate>> expected_all = model_aggregates(inputs);
    ASSERT_EQ(expected_all.size(), inputs.size());
    for (size_t k = 0; k < inputs.size(); ++k) {
        const int64_t interval = inputs[k].first;
        const std::vector<Aggregate>& expected = expected_all[k];
        const std::vector<Aggregate> actual = store_aggregates(interval, inputs[k].second, started[k]);
        ASSERT_EQ(actual.size(), expected.size()) << "interval " << interval;
        for (size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE("interval " + std::to_string(interval) + (started[k] ? " started" : "") + " window " +
                         std::to_string(i));
            EXPECT_EQ(actual[i].unit, expected[i].unit);
            EXPECT_EQ(actual[i].due, expected[i].due);
            EXPECT_DOUBLE_EQ(actual[i].min, expected[i].min);
            EXPECT_EQ(actual[i].min_time, expected[i].min_time);
            EXPECT_DOUBLE_EQ(actual[i].max, expected[i].max);
            EXPECT_EQ(actual[i].max_time, expected[i].max_time);
            ASSERT_EQ(actual[i].mean.has_value(), expected[i].mean.has_value());
            if (expected[i].mean) {
                EXPECT_NEAR(*actual[i].mean, *expected[i].mean, 1e-6 * (1 + std::abs(*expected[i].mean)));
            }
        }
    }
}

// A minute of 5 ticks over 1, 2, 3, ...: the mean of each whole unit.
TEST(TimeUnitCycle, AverageIsTheMeanOfTheUnit)
{
    std::vector<std::pair<int64_t, double>> samples;
    for (int i = 1; i <= 10; ++i)
        samples.emplace_back(i * 12000, i);
    const std::vector<Aggregate> aggregates = store_aggregates(12000, samples);
    ASSERT_EQ(aggregates.size(), 2u);
    EXPECT_DOUBLE_EQ(*aggregates[0].mean, 3.0);
    EXPECT_DOUBLE_EQ(*aggregates[1].mean, 8.0);
    EXPECT_EQ(aggregates[1].min_time, 6 * 12000);
    EXPECT_EQ(aggregates[1].max_time, 10 * 12000);
}

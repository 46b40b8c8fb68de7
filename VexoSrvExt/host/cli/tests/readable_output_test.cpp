// What vexo-host shows a person: times, spans and sizes in words, the ticks
// and layout of the trend chart, the one-line answer summaries, the log
// lines and the command-line faults.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include <rapidjson/document.h>

#include "answer_summary.h"
#include "arguments.h"
#include "chart_scale.h"
#include "echoing_host.h"
#include "readable_text.h"
#include "scenario_runner.h"
#include "trend_svg.h"
#include "value_json.h"

using VexoSrv::Timespan;
using VexoSrv::Timestamp;
using VexoSrv::Value;
using VexoSrv::ValueType;

namespace {

// 2026-12-14 22:50:01.123 UTC
constexpr int64_t demo_start = 1797288601123;

Value point(int64_t ms, double y)
{
    // One good reading in the form the trend-line answer uses: x is the time and y the value.
    Value p(ValueType::Map);
    p.insert("x", Value(Timestamp::from_milliseconds(ms)));
    p.insert("y", Value(y));
    return p;
}

Value error_point(int64_t ms, int result)
{
    // There is no y here: the error entry in its place is what marks the reading as failed, and
    // the number is the result of the read.
    Value p(ValueType::Map);
    p.insert("x", Value(Timestamp::from_milliseconds(ms)));
    p.insert("error", Value(result));
    return p;
}

// A trend-line answer of a sine between -10 and 10 over 10 s, a speed from 0
// to 100 and a counter with one failed read.
Value demo_answer()
{
    Value answer(ValueType::Map);
    Value& axes = answer.insert("axesData", Value(ValueType::Vector));
    Value& sine = axes.push_back(Value(ValueType::Vector));
    Value& speed = axes.push_back(Value(ValueType::Vector));
    Value& counter = axes.push_back(Value(ValueType::Vector));
    // 101 points, 100 ms apart. The argument i / 6.0 makes one period about 37.7 points, so the 10
    // s hold more than two full swings and come close to both -10 and 10.
    for (int i = 0; i <= 100; ++i) sine.push_back(point(demo_start + 100 * i, 10 * std::sin(i / 6.0)));
    // The integer division i / 8 makes a sawtooth: i = 7 gives 87.5, i = 8 falls back to 0 and i =
    // 20 ends at 50. The value 100 is never reached, so the tick "100" that the chart test looks
    // for has to come from rounding the axis outwards.
    for (int i = 0; i <= 20; ++i) speed.push_back(point(demo_start + 500 * i, (i * 12.5) - 100 * (i / 8)));
    // Eleven readings one second apart, of which number 4 failed. The summary test expects them as
    // "11 points (1 read errors)", so the failed one is counted among the points.
    for (int i = 0; i <= 10; ++i)
        counter.push_back(i == 4 ? error_point(demo_start + 1000 * i, 4101) : point(demo_start + 1000 * i, i));
    return answer;
}

// Runs a script that does nothing; the status is 0 only when the shell finds python3 and it
// starts.
bool has_python() { return std::system("python3 -c 0 > /dev/null 2>&1") == 0; }

// Runs a Python check over a file; its output, or "" when it printed nothing.
std::string python_check(const std::string& script, const std::string& file)
{
    // The script stands between single quotes for the shell, so it must not contain one itself.
    // Standard error is joined in, so a Python traceback counts as output and fails the caller's
    // comparison with "".
    const std::string command = "python3 -c '" + script + "' " + file + " 2>&1";
    // The deleter is pclose and not fclose, because a stream from popen must also wait for its
    // child. It is not called when popen gave null.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string output;
    char buffer[512];
    while (pipe && fgets(buffer, sizeof buffer, pipe.get()) != nullptr) output += buffer;
    return output;
}

} // namespace

TEST(ReadableText, TimesSpansAndSizesInWords)
{
    // Python's datetime gives the same texts; times before 1970 read as on
    // any other day, on every platform.
    const std::pair<int64_t, const char*> times[] = {
        {demo_start, "2026-12-14 22:50:01.123"},  {-1, "1969-12-31 23:59:59.999"},
        {-2'208'988'800'001, "1899-12-31 23:59:59.999"}, {-62'135'596'800'000, "0001-01-01 00:00:00.000"},
        {951'782'400'000, "2000-02-29 00:00:00.000"},   {253'402'300'799'999, "9999-12-31 23:59:59.999"},
    };
    // The value -1 needs division that rounds down: cutting towards zero would leave 1970-01-01
    // with a negative time of day instead of the last millisecond of 1969.
    for (const auto& [ms, text] : times) EXPECT_EQ(VexoHost::date_time_text(ms), text) << ms;
    // The second argument is the number of decimals. Digits are cut and not rounded: 59.999 s
    // reads 59.9, where rounding would give 60.0.
    EXPECT_EQ(VexoHost::clock_text(-1, 1), "23:59:59.9");
    EXPECT_EQ(VexoHost::clock_text(demo_start, 1), "22:50:01.1");

    // 10'000'000 ms are 10 000 s, that is 2 h, 46 min and 40 s. 90'061'000 ms are one day, one
    // hour, one minute and one second, and the text leaves the second out.
    const std::pair<int64_t, const char*> spans[] = {
        {850, "850 ms"},        {9900, "9.9 s"},         {125'000, "2 min 5 s"},
        {10'000'000, "2 h 46 min 40 s"}, {90'061'000, "1 d 1 h 1 min"}, {-1500, "-1.5 s"},
    };
    for (const auto& [ms, text] : spans) EXPECT_EQ(VexoHost::duration_text(ms), text) << ms;

    // The units are powers of 1024: 237'568 / 1024 is exactly 232, and 1.3e9 / 1024^3 is about
    // 1.21. Below 1024 the number stands without a decimal.
    const std::pair<double, const char*> sizes[] = {
        {512, "512 bytes"}, {237'568, "232.0 KiB"}, {28'206'899, "26.9 MiB"}, {1.3e9, "1.2 GiB"}};
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(VexoHost::bytes_text(bytes), text) << bytes;
}

TEST(ChartScale, TimeTicksFallOnRoundClockTimes)
{
    // `most` is the largest number of ticks allowed, and `step_ms` the step that must be chosen
    // under that limit.
    struct Case {
        int64_t span_ms;
        int most;
        int64_t step_ms;
        const char* first_label;
    };
    // In the first case the range runs from 22:50:01.123 to 22:50:11.023. Steps of 1 s would give
    // ten ticks, from :02 to :11, one more than the nine allowed, so the step is 2 s and the first
    // even second is :02. The weekly ticks count whole weeks from 1970-01-01, a Thursday, which
    // makes 12-17 the first one after the start.
    const Case cases[] = {
        {9'900, 9, 2'000, "22:50:02"},
        {500, 5, 100, "22:50:01.2"},
        {3 * 3'600'000, 9, 30 * 60'000, "23:00"},
        {30LL * 86'400'000, 9, 7LL * 86'400'000, "12-17"},
    };
    for (const Case& c : cases) {
        const VexoHost::TimeTicks ticks = VexoHost::time_ticks(demo_start, demo_start + c.span_ms, c.most);
        EXPECT_EQ(ticks.step_ms, c.step_ms) << c.span_ms;
        // Ends the test here if there are no ticks, since front() and back() are called on the
        // list below.
        ASSERT_FALSE(ticks.at_ms.empty()) << c.span_ms;
        EXPECT_LE(ticks.at_ms.size(), static_cast<size_t>(c.most)) << c.span_ms;
        EXPECT_GE(ticks.at_ms.front(), demo_start);
        EXPECT_LE(ticks.at_ms.back(), demo_start + c.span_ms);
        EXPECT_EQ(ticks.label(ticks.at_ms.front()), c.first_label) << c.span_ms;
    }
}

TEST(ChartScale, ValueTicksAreRoundAndCoverTheRange)
{
    // `low` and `high` are the data's range. The axis ends are the ticks that enclose it, and the
    // second label shows how many decimals the step calls for.
    struct Case {
        double low, high;
        double step, axis_low, axis_high;
        const char* second_label;
    };
    // -9.98 to 9.99 with step 5 widens to -10 and 10, which gives five ticks. The small and large
    // ranges also fix that labels are written out in full, without an exponent.
    const Case cases[] = {
        {-9.98, 9.99, 5, -10, 10, "-5"},
        {0, 100, 20, 0, 100, "20"},
        {60.1, 69.8, 2, 60, 70, "62"},
        {0.01, 0.07, 0.01, 0.01, 0.07, "0.02"},
        {0.1, 0.5, 0.1, 0.1, 0.5, "0.2"},
        {0.3, 0.7, 0.1, 0.3, 0.7, "0.4"},  // 3 * 0.1 is just above 0.3
        {-0.7, -0.3, 0.1, -0.7, -0.3, "-0.6"},
        {1.15, 1.45, 0.05, 1.15, 1.45, "1.2"},
        {5, 5, 0.2, 4.4, 5.6, "4.6"},  // one value: widened around it
        {2e-7, 9e-7, 2e-7, 2e-7, 1e-6, "0.0000004"},
        {3e12, 7e12, 1e12, 3e12, 7e12, "4000000000000"},
    };
    for (const Case& c : cases) {
        const VexoHost::ValueTicks ticks = VexoHost::value_ticks(c.low, c.high, 6);
        // The step and the axis ends are compared with the few units of rounding that
        // EXPECT_DOUBLE_EQ allows; the ticks themselves must match their labels exactly, further
        // down.
        EXPECT_DOUBLE_EQ(ticks.step, c.step) << c.low << " " << c.high;
        EXPECT_DOUBLE_EQ(ticks.low, c.axis_low) << c.low;
        EXPECT_DOUBLE_EQ(ticks.high, c.axis_high) << c.high;
        EXPECT_LE(ticks.low, c.low);
        EXPECT_GE(ticks.high, c.high);
        ASSERT_GE(ticks.at.size(), 2u);
        // One more than the 6 asked for: 0.01 to 0.07 in steps of 0.01 are six intervals and
        // therefore seven ticks.
        EXPECT_LE(ticks.at.size(), 7u);
        EXPECT_EQ(ticks.label(ticks.at[1]), c.second_label) << c.low;
        // Each tick is exactly the number its label reads, the ends included.
        for (double at : ticks.at) EXPECT_EQ(at, std::strtod(ticks.label(at).c_str(), nullptr)) << c.low;
        // The axis begins and ends on a tick, so no part of it lies beyond the last label.
        EXPECT_EQ(ticks.at.front(), ticks.low);
        EXPECT_EQ(ticks.at.back(), ticks.high);
    }
}

TEST(TrendChart, SharesOneValueAxisOnlyWhenTheRangesAreAlike)
{
    using Ranges = std::vector<std::pair<double, double>>;
    EXPECT_TRUE(VexoHost::ranges_share_an_axis(Ranges{{-10, 10}, {-8, 9}}));
    // The second range fills 40 of the 100 units of the first and still shares its axis.
    EXPECT_TRUE(VexoHost::ranges_share_an_axis(Ranges{{0, 100}, {20, 60}}));
    // These ranges overlap, yet on a common axis from -10 to 100 the first would fill only 20 of
    // 110 units and look nearly flat.
    EXPECT_FALSE(VexoHost::ranges_share_an_axis(Ranges{{-10, 10}, {0, 100}}));
    EXPECT_FALSE(VexoHost::ranges_share_an_axis(Ranges{{0, 1}, {1000, 1001}}));
    // One constant series has a range of width 0, and this must still count as sharing.
    EXPECT_TRUE(VexoHost::ranges_share_an_axis(Ranges{{3, 3}}));
}

// The chart read back by Python's XML parser: clock times under the time
// axis, a value axis per series with ticks and its caption inside the
// picture, every curve inside the plot and the legend wholly below it.
TEST(TrendChart, ClockTicksValueAxesAndALegendOutsideThePlot)
{
    if (!has_python())
        GTEST_SKIP() << "python3 is not available to read the chart back";
    const std::string svg = VexoHost::trend_svg(demo_answer(), {"Sine", "Machine::speed", "Counter"});
    const std::string file = testing::TempDir() + "trend_chart_test.svg";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Python opens the file.
    std::ofstream(file) << svg;

    // The script prints only what deviates. It finds the plot by the stroke colour of its
    // rectangle, #999, so that colour must stay unique to it among the rectangles drawn before it.
    // A caption's width is estimated at 7 units per character, and curve points may lie 0.01
    // outside the plot to allow for rounded coordinates.
    const std::string script = R"(
import re, sys, xml.etree.ElementTree as ET
ns = "{http://www.w3.org/2000/svg}"
root = ET.parse(sys.argv[1]).getroot()
width = float(root.get("width"))
plot = [r for r in root.iter(ns + "rect") if r.get("stroke") == "#999"][0]
left, top = float(plot.get("x")), float(plot.get("y"))
right, bottom = left + float(plot.get("width")), top + float(plot.get("height"))
texts = [(t.text or "", float(t.get("x")), float(t.get("y"))) for t in root.iter(ns + "text")]
clock = [t for t in texts if re.fullmatch(r"\d\d:\d\d:\d\d", t[0]) and t[2] > bottom]
if len(clock) < 4: print("clock ticks:", clock)
for name in ("Sine", "Machine::speed", "Counter"):
    legend = [t for t in texts if t[0].startswith(name + " (")]
    if len(legend) != 1 or legend[0][2] <= bottom + 30: print("legend", name, legend)
    caption = [t for t in texts if t[0] == name and t[2] < top]
    if len(caption) != 1 or caption[0][1] < 0 or caption[0][1] + 7 * len(name) > width:
        print("axis caption", name, caption)
if not any(t[0].startswith("read error") and t[2] > bottom for t in texts): print("no error legend")
for tick in ("-10", "10", "100"):
    if not any(t[0] == tick and (t[1] < left or t[1] > right) for t in texts): print("no value tick", tick)
for line in root.iter(ns + "polyline"):
    for pair in line.get("points").split():
        x, y = map(float, pair.split(","))
        if not (left - 0.01 <= x <= right + 0.01 and top - 0.01 <= y <= bottom + 0.01): print("outside", x, y)
)";
    EXPECT_EQ(python_check(script, file), "");
}

// Where reads failed nothing was read: each line stops before a failed read
// and starts again after it, and a value alone between two failures is a dot.
TEST(TrendChart, LinesBreakAtFailedReads)
{
    // 200 points (too many for a dot on each), reads 50, 51, 120 and 122 failed.
    Value answer(ValueType::Map);
    Value& axis = answer.insert("axesData", Value(ValueType::Vector)).push_back(Value(ValueType::Vector));
    // 50 and 51 are neighbours and must make one gap, not two. 120 and 122 leave reading 121 with
    // no neighbour to draw a line to.
    const std::vector<int> failed = {50, 51, 120, 122};
    for (int i = 0; i < 200; ++i) {
        const bool error = std::find(failed.begin(), failed.end(), i) != failed.end();
        axis.push_back(error ? error_point(demo_start + 100 * i, 4101) : point(demo_start + 100 * i, i % 7));
    }
    const std::string svg = VexoHost::trend_svg(answer, {"Counter"});

    // Each line's points, by their x; the failed reads' x from their red dots.
    std::vector<std::vector<double>> lines;
    // [^>]* keeps the match inside one tag, and the group takes the whole list of points.
    const std::regex polyline("<polyline [^>]*points=\"([^\"]*)\"");
    // The iterator refers to both svg and the regex, so each has to be a named object that
    // outlives the loop.
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), polyline); m != std::sregex_iterator(); ++m) {
        std::vector<double> xs;
        std::istringstream points((*m)[1].str());
        // The points are "x,y" pairs parted by blanks; only the part before the comma is kept.
        for (std::string pair; points >> pair;) xs.push_back(std::stod(pair.substr(0, pair.find(','))));
        lines.push_back(xs);
    }
    std::vector<double> error_xs, dot_xs;
    // Expects the attributes in the order cx, cy, r. Writing them in another order in the chart
    // would leave both lists empty.
    const std::regex circle("<circle cx=\"([^\"]*)\" cy=\"[^\"]*\" r=\"([^\"]*)\"");
    // The radius tells the two kinds of dot apart: 3.5 marks a failed read, and any other radius a
    // value. It is compared as text, so "3.50" would count as a value.
    for (auto m = std::sregex_iterator(svg.begin(), svg.end(), circle); m != std::sregex_iterator(); ++m)
        ((*m)[2].str() == "3.5" ? error_xs : dot_xs).push_back(std::stod((*m)[1].str()));

    // The lines hold 50, 68 and 77 points. With the lone reading 121 and the four failures that
    // makes all 200. The test ends here on another count because the lines are indexed next.
    ASSERT_EQ(lines.size(), 3u) << "reads 0-49, 52-119, 123-199";
    EXPECT_EQ(lines[0].size(), 50u);
    EXPECT_EQ(lines[1].size(), 68u);
    EXPECT_EQ(lines[2].size(), 77u);
    ASSERT_EQ(error_xs.size(), failed.size() + 1) << "four failed reads and the legend's dot";
    // Uses the first four red dots only, so it relies on the failures being drawn before the
    // legend's dot.
    for (const auto& line : lines)
        for (size_t i = 0; i < failed.size(); ++i)
            EXPECT_FALSE(line.front() < error_xs[i] && error_xs[i] < line.back()) << "a line passes over a failure";
    EXPECT_EQ(dot_xs.size(), 1u) << "read 121 alone between failures";
}

TEST(AnswerSummary, OneLinePerCommandWithUnitsAndTheFailureNamed)
{
    VexoSrv::Command window("GetTrendLineWindow");
    window.set_mapping("GetTrendLineWindow");
    window.read_value() = Value(ValueType::Map);
    window.read_value().insert("xAxisStart", Value(Timestamp::from_milliseconds(demo_start)));
    // 9.9 s after 22:50:01.123 is 22:50:11.023. Both ends fall on the same day, so the summary
    // gives the date once.
    window.read_value().insert("xAxisEnd", Value(Timestamp::from_milliseconds(demo_start + 9'900)));

    VexoSrv::Command data("GetTrendLineData");
    data.set_mapping("GetTrendLineData");
    data.read_value() = demo_answer();

    VexoSrv::Command diagnostics("Diagnostics");
    diagnostics.set_mapping("Diagnostics");
    // The reference is bound to the result of the assignment, so the inserts below go straight
    // into the command's read value.
    Value& figures = diagnostics.read_value() = Value(ValueType::Struct);
    figures.insert("databaseSize", Value(237'568.0));
    figures.insert("numEntries", Value(142));
    figures.insert("numEntriesLifetime", Value(150.0));
    figures.insert("recordingTime", Value(Timespan::from_milliseconds(10'000'000)));
    Value& per_symbol = figures.insert("estimatedDatabaseSizePerSymbol", Value(ValueType::Struct));
    // The estimates are bytes: 2'390'000 / 1024^2 is 2.28 and reads 2.3 MiB, 22'550'000 gives 21.5
    // MiB, and the total of 24'940'000 gives 23.8 MiB.
    per_symbol.insert("Counter", Value(2'390'000.0));
    per_symbol.insert("Sine", Value(22'550'000.0));
    figures.insert("estimatedDatabaseSize", Value(24'940'000.0));

    VexoSrv::Command unknown("Diagnosis");
    unknown.set_mapping("Diagnosis");
    unknown.set_extension_result(10);

    VexoSrv::CommandGroup group("VexoChronovault");
    // The same diagnostics command goes in twice, at index 2 before the failure and at index 4
    // after it, so the two lines can be compared.
    for (const VexoSrv::Command& command : {window, data, diagnostics, unknown, diagnostics}) group.add(command);
    group[4].read_value() = Value();  // left untouched after the failure

    // Takes the place of the plug-in's own naming of codes, so the test needs no loaded plug-in.
    const VexoHost::ErrorNamer name_of = [](uint32_t code) {
        return code == 10 ? "INVALID_CMD" : code == 23 ? "MISSING_HISTORIZE_SYMBOL" : "?";
    };
    VexoHost::fill_empty_result_texts(group, name_of);
    EXPECT_EQ(std::string(group[3].result_string()),
              "INVALID_CMD: no request named \"Diagnosis\"; the plug-in answers GetTrendLineData "
              "GetTrendLineWindow Diagnostics DeleteDatabaseEntries");
    EXPECT_EQ(group[3].extension_result(), 10u) << "the code stays";
    EXPECT_EQ(group[0].result_string(), nullptr) << "a success keeps its text";

    // One list of labels per command, in the order of the group; only the trend-line data at index
    // 1 has axes to name.
    const std::vector<std::string> lines =
        VexoHost::summarize_group(group, {{}, {"Sine", "Machine::speed", "Counter"}, {}, {}, {}}, name_of);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "GetTrendLineWindow: window 2026-12-14 22:50:01.123 to 22:50:11.023 UTC (9.9 s)");
    EXPECT_EQ(lines[1], "GetTrendLineData: Sine 101 points, Machine::speed 21 points, Counter 11 points (1 read errors)");
    EXPECT_EQ(lines[2], "Diagnostics: database file 232.0 KiB, 142 entries, 150 value rows written in its life, "
                        "recording time 2 h 46 min 40 s, estimated full size 23.8 MiB "
                        "(Counter 2.3 MiB, Sine 21.5 MiB)");
    // rfind with position 0 tests only whether the line starts with this text, as the list of
    // known requests follows it.
    EXPECT_EQ(lines[3].rfind("Diagnosis: failed with 10 INVALID_CMD: no request named", 0), 0u) << lines[3];
    EXPECT_EQ(lines[4], "Diagnostics: not handled (an earlier command of the group failed)");

    // A failure with a text of the plug-in's own gets the code's name in front.
    VexoSrv::CommandGroup missing("VexoChronovault");
    // add() returns the command inside the group, so the settings below change the group itself.
    VexoSrv::Command& unconfigured = missing.add(VexoSrv::Command("GetTrendLineData"));
    unconfigured.set_mapping("GetTrendLineData");
    unconfigured.set_extension_result(23);
    unconfigured.set_result_string("Nope");
    VexoHost::fill_empty_result_texts(missing, name_of);
    EXPECT_EQ(VexoHost::summarize_group(missing, {{"Nope"}}, name_of),
              std::vector<std::string>{"GetTrendLineData: failed with 23 MISSING_HISTORIZE_SYMBOL: Nope"});
}

// The answers file marks the commands after a failure as not handled: their
// zero results and null value are no answer.
TEST(AnswerSummary, TheAnswersFileMarksCommandsLeftUnhandled)
{
    VexoSrv::CommandGroup group("VexoChronovault");
    for (const char* name : {"Diagnostics", "Diagnosis", "Diagnostics", "GetTrendLineWindow"})
        group.add(VexoSrv::Command(name)).set_mapping(name);
    group[0].read_value() = Value(ValueType::Struct);
    group[1].set_extension_result(10);
    // The failing command itself counts as handled, because the plug-in did answer it; only those
    // after it do not.
    EXPECT_EQ(VexoHost::handled_commands(group), (std::vector<bool>{true, true, false, false}));

    const std::string json = VexoHost::answer_json(3, group);
    rapidjson::Document answer;
    answer.Parse(json.c_str());
    ASSERT_FALSE(answer.HasParseError()) << json;
    EXPECT_EQ(answer["step"].GetUint(), 3u);
    const auto& commands = answer["commands"];
    ASSERT_EQ(commands.Size(), 4u);
    for (rapidjson::SizeType i = 0; i < commands.Size(); ++i) {
        ASSERT_TRUE(commands[i].HasMember("handled")) << i;
        // Index 0 succeeded and index 1 failed, so these two are handled and 2 and 3 are not.
        EXPECT_EQ(commands[i]["handled"].GetBool(), i < 2) << i;
    }
    EXPECT_EQ(commands[1]["extensionResult"].GetUint(), 10u);

    // A group without failure has every command handled.
    VexoSrv::CommandGroup fine("VexoChronovault");
    fine.add(VexoSrv::Command("Diagnostics")).set_mapping("Diagnostics");
    fine.add(VexoSrv::Command("Diagnostics")).set_mapping("Diagnostics");
    EXPECT_EQ(VexoHost::handled_commands(fine), (std::vector<bool>{true, true}));
}

// A command fails when the plug-in gives an error code or the host a result
// other than SUCCESS; either way the plug-in leaves the commands after it.
TEST(AnswerSummary, AFailureOfTheHostOrThePluginLeavesTheLaterCommandsUnhandled)
{
    struct Case {
        const char* label;
        VexoSrv::ErrorValue host_result;
        uint32_t extension_result;
        const char* line;
    };
    // Each case sets just one of the two results to a failure, so neither check can hide behind
    // the other.
    const Case cases[] = {
        {"the plug-in's error code", VexoSrv::ErrorValue::SUCCESS, 10, "Diagnosis: failed with 10 INVALID_CMD"},
        {"the host's result alone", VexoSrv::ErrorValue::INVALID_PARAMETER, 0,
         "Diagnosis: failed with 0 (host result 269)"},
    };
    const VexoHost::ErrorNamer name_of = [](uint32_t code) { return code == 10 ? "INVALID_CMD" : "?"; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VexoSrv::CommandGroup group("VexoChronovault");
        for (const char* name : {"Diagnostics", "Diagnosis", "Diagnostics"})
            group.add(VexoSrv::Command(name)).set_mapping(name);
        group[1].set_result(c.host_result);
        group[1].set_extension_result(c.extension_result);
        EXPECT_EQ(VexoHost::handled_commands(group), (std::vector<bool>{true, true, false}));
        // fill_empty_result_texts is not called here, so the expected lines end after the code and
        // carry no explanation.
        const std::vector<std::string> lines = VexoHost::summarize_group(group, {{}, {}, {}}, name_of);
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], c.line);
        EXPECT_EQ(lines[2], "Diagnostics: not handled (an earlier command of the group failed)");
    }
}

// The plug-in's failures that stem from a name in the request leave the text
// empty; the summary names what the request named.
TEST(AnswerSummary, FailuresNameTheSymbolOrAxisTheRequestNamed)
{
    struct Case {
        const char* command;
        const char* write_json;
        uint32_t code;
        const char* text;
    };
    // In the third case "Sine" is left out of the text: it names neither a member nor an element,
    // so it cannot be the axis at fault. In the last case no axis qualifies, and the bare name of
    // the code remains.
    const Case cases[] = {
        {"DeleteDatabaseEntries", R"({"symbolName": "Sine2", "disableRecording": false})", 11,
         "SYMBOL_NOT_FOUND: no entry \"Sine2\" in historizedSymbolList"},
        {"GetTrendLineData", R"({"yAxes": [{"symbol": "Sine"}, {"symbol": "Machine::spede"}]})", 24,
         "INVALID_SUBSYMBOL: the axis \"Machine::spede\" names a member that its symbol does not have or whose "
         "values were never recorded"},
        {"GetTrendLineWindow", R"({"yAxes": [{"symbol": "Machine::a"}, {"symbol": "Sine"}, {"symbol": "Arm[2]"}]})",
         24,
         "INVALID_SUBSYMBOL: one of the axes \"Machine::a\", \"Arm[2]\" name a member that its symbol does not "
         "have or whose values were never recorded"},
        {"GetTrendLineData", R"({"yAxes": [{"symbol": "Sine"}]})", 24, "INVALID_SUBSYMBOL"},
    };
    const VexoHost::ErrorNamer name_of = [](uint32_t code) {
        return code == 11 ? "SYMBOL_NOT_FOUND" : code == 24 ? "INVALID_SUBSYMBOL" : "?";
    };
    for (const Case& c : cases) {
        // The write value is given as JSON and converted by read_value, so each case reads like a
        // request in a scenario file.
        rapidjson::Document write;
        write.Parse(c.write_json);
        VexoSrv::CommandGroup group("VexoChronovault");
        VexoSrv::Command& command = group.add(VexoSrv::Command(c.command));
        command.set_mapping(c.command);
        command.write_value() = VexoHost::read_value(write);
        command.set_extension_result(c.code);
        VexoHost::fill_empty_result_texts(group, name_of);
        EXPECT_EQ(std::string(group[0].result_string()), c.text);
        // A failed command shows its text and no points, so one empty list of labels is enough.
        EXPECT_EQ(VexoHost::summarize_group(group, {{}}, name_of),
                  std::vector<std::string>{std::string(c.command) + ": failed with " + std::to_string(c.code) + " " +
                                           c.text});
    }
}

TEST(LogLines, SeverityByNameThenKeyAndParameters)
{
    VexoSrv::Message message;
    message.set_name("MSG_HISTORIZE_START");
    message.set_domain("VexoChronovault");
    message.set_severity(VexoSrv::Severity::Warning);
    message.set_time_raised(Timestamp::from_milliseconds(demo_start));
    // The keys "0" and "1" are the positions of the parameters, and the line prints their values
    // in that order.
    Value parameters(ValueType::Map);
    parameters.insert("0", Value("Sine"));
    parameters.insert("1", Value(100));
    message.set_parameters(parameters);
    EXPECT_EQ(VexoHost::log_line(message, "VexoChronovault"), "22:50:01.123 Warning MSG_HISTORIZE_START Sine 100");
    // "Info" is filled up to the seven letters of "Warning", so that the message keys stand in one
    // column. The domain now differs from the reader's own and appears in brackets.
    message.set_severity(VexoSrv::Severity::Info);
    EXPECT_EQ(VexoHost::log_line(message, "Other"),
              "22:50:01.123 Info    MSG_HISTORIZE_START [VexoChronovault] Sine 100");
}

TEST(Arguments, EachFaultSaysWhatIsWrong)
{
    // The expected faults are listed in the order they must be reported; only the start of each is
    // given.
    struct Case {
        std::vector<const char*> args;
        std::vector<std::string> fault_starts;
    };
    // A trailing --workdir gives three faults: its value is missing, so the directory is still
    // unset, and no scenario is named. --help alone gives none, although everything else is
    // missing.
    const Case cases[] = {
        {{}, {"missing --plugin <library>", "missing --workdir <dir>", "missing <scenario.json>"}},
        {{"--plugin", "p.so", "s.json"}, {"missing --workdir <dir>"}},
        {{"--workdir", "w", "s.json"}, {"missing --plugin <library>"}},
        {{"--plugin", "p.so", "--workdir"}, {"--workdir needs a value", "missing --workdir", "missing <scenario.json>"}},
        {{"--plugin", "p.so", "--workdir", "w", "--verbose", "s.json"}, {"unknown option --verbose"}},
        {{"--plugin", "p.so", "--workdir", "w", "a.json", "b.json"}, {"one scenario file only"}},
        {{"--plugin", "p.so", "--workdir", "w", "s.json"}, {}},
        {{"--help"}, {}},
    };
    for (const Case& c : cases) {
        // The first word is the program's name, as in main, and must not be taken for an argument.
        std::vector<const char*> argv = {"vexo-host"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        VexoHost::Arguments args;
        const std::vector<std::string> faults =
            VexoHost::parse_arguments(static_cast<int>(argv.size()), argv.data(), args);
        // The counts must agree before the loop, which uses the index of a fault for both lists.
        ASSERT_EQ(faults.size(), c.fault_starts.size()) << (faults.empty() ? "" : faults.front());
        for (size_t i = 0; i < faults.size(); ++i) EXPECT_EQ(faults[i].rfind(c.fault_starts[i], 0), 0u) << faults[i];
    }
}

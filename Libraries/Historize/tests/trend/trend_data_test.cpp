// "GetTrendLineData": the choice of the aggregation level, the reduction of
// the rows to the extremes of each bucket, the raw points beside the window,
// sub-symbols, a cross-check against an independent model, and the plans of
// the per-axis statements.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include "helper/query.h"
#include "historize/historize_request.h"
#include "trend_fixture.h"

using namespace trend_test;

namespace {

// Stores rows, sends a request through get_data and compares the answer as text, with one list per
// axis and one string such as "x=10 y=2 flags=Stop" per point. Values are often chosen so that a
// point reveals the row or level it came from. A symbol needs both a row limit at the host and a
// symboldata row in the store before it can be read. Most tests share the fixture's store, while
// data_of_rows and the model check use stores of their own. The last test asks SQLite only for its
// query plans and reads no points.
const VexoSrv::Value first("First");
const VexoSrv::Value latest("Latest");

using Points = std::vector<std::string>;

class TrendData : public ::testing::Test {
protected:
    // Does both halves of the setup and returns the id that the row helpers need. The default
    // limit is far above the row counts of the tests that use it, so a limit matters only where a
    // test passes one.
    int32_t symbol(const std::string& name, int32_t row_limit = 100000)
    {
        host.configure_symbol(name, row_limit);
        return store.add_symbol(name);
    }

    // Exceptions of get_data pass through to the caller, which data_error relies on. The lists
    // come in the order of the requested axes.
    std::vector<Points> data(const VexoSrv::Value& write)
    {
        VexoSrv::Command command("GetTrendLineData");
        command.set_write_value(write);
        VexoChronovault::get_data(store.db(), context, command, &host, no_counts);
        return axes_text(command.read_value());
    }

    // The answer from a store of its own that holds only these rows.
    std::vector<Points> data_of_rows(const std::vector<Row>& rows, int32_t width, int32_t row_limit = 1000)
    {
        // The cases of a table reuse the same times, so each needs an empty store, or its rows
        // would mix with those of the case before.
        HistorizeDb fresh;
        FakeHost fresh_host;
        fresh_host.configure_symbol("R", row_limit);
        fresh.add_rows(fresh.add_symbol("R"), rows);
        VexoSrv::Command command("GetTrendLineData");
        command.set_write_value(request(first, latest, {"R"}, width));
        VexoChronovault::get_data(fresh.db(), context, command, &fresh_host, no_counts);
        return axes_text(command.read_value());
    }

    int32_t data_error(const VexoSrv::Value& write)
    {
        return error_of([&] { data(write); });
    }

    HistorizeDb store;
    FakeHost host;
    VexoSrv::Context context{"VexoChronovault"};
};

// Rows of one filter code at 0, step, 2 * step, ... with the given values.
std::vector<Row> series(int32_t filter, int64_t step, const std::vector<double>& values)
{
    std::vector<Row> rows;
    for (size_t i = 0; i < values.size(); ++i)
        rows.push_back({static_cast<int64_t>(i) * step, values[i], 0, 0, filter});
    return rows;
}

// count rows of a level, alternating its minimum and maximum code; the value
// is the code, so a point tells which level it was read from.
void add_level(HistorizeDb& store, int32_t symbol_id, std::vector<int32_t> codes, int count, int64_t offset)
{
    std::vector<Row> rows;
    for (int i = 0; i < count; ++i) {
        // With two codes the rows alternate, minimum first; with one code, as for raw rows, each
        // row gets it.
        const int32_t code = codes[static_cast<size_t>(i) % codes.size()];
        // The step is a whole number of milliseconds: 600 rows are 1666 apart, and with offset 5
        // the last one is at 5 + 599 * 1666 = 997939. In the level test that is the newest row of
        // all, so First to Latest covers every level completely.
        rows.push_back({offset + i * (1000000 / count), static_cast<double>(code), 0, 0, code});
    }
    store.add_rows(symbol_id, rows);
}

TEST_F(TrendData, LevelSuitsTheDisplayWidthAndTheRowLimit)
{
    // 2 day, 6 hour, 30 minute, 120 second and 600 raw rows in the window.
    struct Case {
        int32_t width;
        int32_t row_limit;
        std::set<double> level;  // codes of the level read
        bool reduced;
        size_t points;  // when not reduced
    };
    // The results match a walk from coarse to fine that stops at the first level with at least
    // width rows. Width 5 passes day (2 rows) and takes hour (6); width 100 passes minute (30) and
    // takes second (120). If no level is that full, the finest one within the row limit is read.
    // Rows are reduced only when they outnumber a positive width, so width 2 returns both day rows
    // unchanged, while width 0 and -5 return them without any reduction.
    const std::set<double> day{10, 11}, hour{7, 8}, minute{4, 5}, second{1, 2}, raw{0};
    const Case cases[] = {
        {2, 1000, day, false, 2},
        {5, 1000, hour, true, 0},
        {100, 1000, second, true, 0},
        {1000, 1000, raw, false, 600},
        {1000, 500, second, false, 120},  // raw exceeds the limit: the best level so far
        {1000, 20, hour, false, 6},       // minute exceeds the limit
        {1000, 1, day, false, 2},         // "DAY" is exempt from the limit
        {0, 1000, day, false, 2},
        {-5, 1000, day, false, 2},
        {2147483647, 1000, raw, false, 600},
        {1, 1000, day, true, 0},  // half the width is 0: one bucket
    };
    // Added without the symbol helper because the row limit differs from case to case and is
    // configured in the loop.
    const int32_t id = store.add_symbol("L");
    add_level(store, id, {DAY_MIN, DAY_MAX}, 2, 1);
    add_level(store, id, {HOUR_MIN, HOUR_MAX}, 6, 2);
    add_level(store, id, {MINUTE_MIN, MINUTE_MAX}, 30, 3);
    add_level(store, id, {SECOND_MIN, SECOND_MAX}, 120, 4);
    add_level(store, id, {RAW}, 600, 5);
    for (const Case& c : cases) {
        host.configure_symbol("L", c.row_limit);
        const std::vector<Points> axes = data(request(first, latest, {"L"}, c.width));
        ASSERT_EQ(axes.size(), 1u);
        const std::string name = "width " + std::to_string(c.width) + ", limit " + std::to_string(c.row_limit);
        for (const std::string& point : axes[0]) {
            // add_level stored the filter code as the value, so the number after "y=" identifies
            // the level.
            const double y = std::atof(point.substr(point.find("y=") + 2).c_str());
            EXPECT_TRUE(c.level.count(y)) << name << ": " << point;
        }
        if (c.reduced) {
            EXPECT_GE(axes[0].size(), 1u) << name;
            // A bucket gives up to two points, its minimum and its maximum, and there are half as
            // many buckets as the width. Width 1 still has one bucket, hence the lower bound of 2.
            EXPECT_LE(axes[0].size(), static_cast<size_t>(std::max(c.width, 2))) << name;
        } else {
            EXPECT_EQ(axes[0].size(), c.points) << name;
        }
    }
}

TEST_F(TrendData, NoLevelWithinTheRowLimit)
{
    // With a limit of 0 the three hour rows are too many, and the day level, which has no limit,
    // is empty. Rows do exist, so the error is UNABLE_TO_OPTIMIZE and not NODATA_FOUND.
    const int32_t id = symbol("H", 0);
    store.add_rows(id, series(HOUR_MIN, 10, {1, 2, 3}));
    EXPECT_EQ(data_error(request(first, latest, {"H"}, 100)), VexoChronovault::UNABLE_TO_OPTIMIZE);
}

TEST_F(TrendData, WidthZeroReadsTheDayLevelEvenWhenItIsEmpty)
{
    const int32_t id = symbol("R");
    store.add_rows(id, series(RAW, 10, {1, 2, 3}));
    // Width 0 does not move on to a finer level, so the three raw rows go unread. At width 10 the
    // same rows are found.
    EXPECT_EQ(data_error(request(first, latest, {"R"}, 0)), VexoChronovault::NODATA_FOUND);
    EXPECT_EQ(data(request(first, latest, {"R"}, 10))[0].size(), 3u);
}

// Each case stores rows of one level (times 0, 10, 20, ... unless given) and
// reads them back at a width smaller than their count.
TEST_F(TrendData, BucketsKeepExtremesErrorsAndFlags)
{
    // A bucket normally gives its minimum and maximum in order of time. An error row takes the
    // place of the values gathered with it. A Start or Stop row is itself a point and splits its
    // bucket: the extremes before it are written first, and gathering begins again after it. In
    // the Stop case, 10 and 20 are the extremes before the flag at 30, and 40 and 50 are those
    // after it.
    struct Case {
        const char* name;
        std::vector<Row> rows;
        int32_t width;
        Points points;
    };
    // The rows go in as day minimums, so the day level already has enough rows for the small
    // widths and is the one read.
    const auto day = [](int64_t t, double v, int32_t result = 0, int32_t flag = 0) {
        return Row{t, v, result, flag, DAY_MIN};
    };
    // In the first case, width 4 gives 2 buckets and b = 10 / 2 = 5, so a bucket takes 6 rows.
    // Times 0 to 50 hold 3, 1, 4, 1, 5, 9: the 1 occurs at 10 and 30 and the later one wins, and
    // the 9 is at 50. The remaining rows 2, 6, 5, 3 give 2 at 60 and 6 at 70.
    const Case cases[] = {
        {"buckets of b + 1 rows; ties go to the later row",
         series(DAY_MIN, 10, {3, 1, 4, 1, 5, 9, 2, 6, 5, 3}),
         4,
         {"x=30 y=1", "x=50 y=9", "x=60 y=2", "x=70 y=6"}},
        {"width 1 is one bucket", series(DAY_MIN, 10, {2, 7, 1, 8, 3}), 1, {"x=20 y=1", "x=30 y=8"}},
        {"an error row stands for its bucket",
         {day(0, 1), day(10, 0, 5), day(20, 3), day(30, 4)},
         2,
         {"x=10 error=5"}},
        {"a Stop row keeps the extremes before it",
         {day(0, 5), day(10, 1), day(20, 9), day(30, 4, 0, 2), day(40, 6), day(50, 7)},
         2,
         {"x=10 y=1", "x=20 y=9", "x=30 y=4 flags=Stop", "x=40 y=6", "x=50 y=7"}},
        {"an error and then a Start row",
         {day(0, 1), day(10, 0, 7), day(20, 3, 0, 1), day(30, 8)},
         2,
         {"x=10 error=7", "x=20 y=3 flags=Start", "x=30 y=8"}},
        {"a failed read flagged Start is one point",
         {day(0, 1), day(10, 0, 7, 1), day(20, 3), day(30, 8)},
         2,
         {"x=0 y=1", "x=10 error=7 flags=Start", "x=20 y=3", "x=30 y=8"}},
        {"minimum and maximum at the same time: maximum first",
         {day(0, 1), {0, 5, 0, 0, DAY_MAX}, day(10, 2), {10, 4, 0, 0, DAY_MAX}},
         2,
         {"x=0 y=5", "x=0 y=1"}},
        {"a bucket of one data row gives one point",
         {day(0, 1), day(10, 2, 0, 2), day(20, 3)},
         2,
         {"x=0 y=1", "x=10 y=2 flags=Stop", "x=20 y=3"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(data_of_rows(c.rows, c.width), std::vector<Points>{c.points}) << c.name;
}

TEST_F(TrendData, UnreducedRowsKeepEveryPointWithItsFlags)
{
    // The width of 100 exceeds the three rows, so nothing is reduced. The failed read at 10 stays
    // in the answer and shows its result in place of a value.
    const int32_t id = symbol("U");
    store.add_rows(id, {{0, 1.5, 0, 1}, {10, 0, 3}, {20, 2.5, 0, 2}});
    EXPECT_EQ(data(request(first, latest, {"U"}, 100)),
              (std::vector<Points>{{"x=0 y=1.5 flags=Start", "x=10 error=3", "x=20 y=2.5 flags=Stop"}}));
}

TEST_F(TrendData, AReadingIsAnsweredOnce)
{
    // A window whose minimum and maximum come from one read stores two rows
    // of the same time and value; the first window of a recording flags one.
    struct Case {
        const char* name;
        std::vector<Row> rows;
        int32_t width;
        int32_t row_limit;
        Points points;
    };
    // The code comes before the flag here, unlike the field order of Row.
    const auto second = [](int64_t t, double v, int32_t code, int32_t flag = 0) {
        return Row{t, v, 0, flag, code};
    };
    // Eight raw rows against a row limit of 6 force the second level, which has exactly 6 rows and
    // so still fits. The raw rows lie 5 ms apart, so a point at x=5 would reveal that the wrong
    // level was read.
    std::vector<Row> unreduced = series(RAW, 5, {1, 1, 2, 2, 3, 3, 3, 3});
    for (const Row& row : {second(0, 1, SECOND_MIN, 1), second(0, 1, SECOND_MAX), second(10, 2, SECOND_MIN),
                           second(10, 2, SECOND_MAX), second(20, 3, SECOND_MIN), second(20, 4, SECOND_MAX)})
        unreduced.push_back(row);
    // Rows of the same time, value and result become one point. If only one of them has a flag,
    // the point keeps it; two different flags or two different results stay two points. In the
    // reduced case, 6 rows at width 4 make buckets of 6 / 2 + 1 = 4 rows, so the pair at 30 is
    // split: it is the maximum of the first bucket and the minimum of the second, yet is answered
    // once.
    const Case cases[] = {
        {"unreduced, the raw rows over the row limit",
         unreduced,
         100,
         6,
         {"x=0 y=1 flags=Start", "x=10 y=2", "x=20 y=3", "x=20 y=4"}},
        {"reduced, the two rows in neighbouring buckets",
         {second(0, 1, SECOND_MIN), second(10, 4, SECOND_MAX), second(20, 2, SECOND_MIN), second(30, 5, SECOND_MIN),
          second(30, 5, SECOND_MAX), second(40, 6, SECOND_MAX)},
         4,
         1000,
         {"x=0 y=1", "x=30 y=5", "x=40 y=6"}},
        {"a flag of the repeat is kept",
         {{0, 7, 0, 0, RAW}, {0, 7, 0, 2, RAW}, {10, 0, 258, 0, RAW}, {10, 0, 258, 0, RAW}},
         100,
         1000,
         {"x=0 y=7 flags=Stop", "x=10 error=258"}},
        {"different flags are two points",
         {{0, 7, 0, 1, RAW}, {0, 7, 0, 2, RAW}},
         100,
         1000,
         {"x=0 y=7 flags=Start", "x=0 y=7 flags=Stop"}},
        {"failed reads of one time with different results are two points",
         {{10, 0, 258, 0, RAW}, {10, 0, 259, 0, RAW}},
         100,
         1000,
         {"x=10 error=258", "x=10 error=259"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(data_of_rows(c.rows, c.width, c.row_limit), std::vector<Points>{c.points}) << c.name;
}

TEST_F(TrendData, RawPointsBesideTheWindow)
{
    // Raw rows every 100 ms, day rows inside [300, 700]; the day level is read
    // (it has rows enough for the width) and the neighbours are raw rows.
    const int32_t id = symbol("N", 3);
    std::vector<Row> rows = series(RAW, 100, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    // Raw values are the time divided by 100 and the day values are 30 and 70, so each point shows
    // its origin: y=2 at 200 can only be a raw neighbour, and y=30 at 300 only a day row.
    rows.push_back({300, 30, 0, 0, DAY_MIN});
    rows.push_back({700, 70, 0, 0, DAY_MAX});
    store.add_rows(id, rows);
    struct Case {
        const char* name;
        VexoSrv::Value start;
        VexoSrv::Value end;
        Points points;
    };
    // The raw rows next to the window 250 to 750 are at 200 and 800. First and Latest begin or end
    // at the outermost record, so nothing lies beyond that side. The span of 500 before 750 starts
    // at 250 and therefore gives the same points as the first case.
    const Case cases[] = {
        {"both ends times", at_ms(250), at_ms(750), {"x=200 y=2", "x=300 y=30", "x=700 y=70", "x=800 y=8"}},
        {"First", first, at_ms(750), {"x=300 y=30", "x=700 y=70", "x=800 y=8"}},
        {"Latest", at_ms(250), latest, {"x=200 y=2", "x=300 y=30", "x=700 y=70"}},
        {"span back from a time", span_ms(500), at_ms(750), {"x=200 y=2", "x=300 y=30", "x=700 y=70", "x=800 y=8"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(data(request(c.start, c.end, {"N"}, 1)), std::vector<Points>{c.points}) << c.name;
}

TEST_F(TrendData, AxisWithoutRowsIsEmptyAndDoesNotFailTheRequest)
{
    store.add_rows(symbol("A"), series(RAW, 100, {1, 2, 3}));
    store.add_rows(symbol("B"), series(RAW, 100, {4}));  // only before the window
    symbol("C");                                          // never recorded
    // "A" has rows at 100 and 200 in the window and gains the one at 0 as its neighbour. "B" has
    // only a row before the window, and a neighbour alone does not make an axis, so its list is
    // empty. The lists keep the requested order B, A, C.
    const std::vector<Points> axes = data(request(at_ms(50), at_ms(250), {"B", "A", "C"}, 100));
    EXPECT_EQ(axes, (std::vector<Points>{{}, {"x=0 y=1", "x=100 y=2", "x=200 y=3"}, {}}));
    // A symbol never recorded is still checked against the server.
    EXPECT_EQ(host.checked_symbols, (std::vector<std::string>{"B", "A", "C"}));
    // The request as a whole fails only when no axis has data.
    EXPECT_EQ(data_error(request(at_ms(50), at_ms(250), {"B", "C"}, 100)), VexoChronovault::NODATA_FOUND);
}

TEST_F(TrendData, SubSymbolReadsItsMemberRows)
{
    const int32_t id = symbol("T");
    const int64_t root = store.add_structure("T", 7, "");
    const int64_t a = store.add_structure("a", 3, "T::a", root);
    const int64_t b = store.add_structure("b", 3, "T::b", root);
    // Each tree is one record with a value for both members. The values of b are ten times those
    // of a, so a row taken from the wrong member would show.
    for (int i = 1; i <= 3; ++i)
        store.add_tree(id, i * 100, RAW, {{a, i}, {b, i * 10}});
    EXPECT_EQ(data(request(first, latest, {"T::a", "T::b"}, 100)),
              (std::vector<Points>{{"x=100 y=1", "x=200 y=2", "x=300 y=3"}, {"x=100 y=10", "x=200 y=20", "x=300 y=30"}}));
    // The window holds only the tree at 200. The points at 100 and 300 are its neighbours, which
    // must also come from the rows of "T::b".
    EXPECT_EQ(data(request(at_ms(150), at_ms(250), {"T::b"}, 100)),
              (std::vector<Points>{{"x=100 y=10", "x=200 y=20", "x=300 y=30"}}));
}

// Recording flags every row of a symbol's first tree Start; the shutdown
// flags only the root row of its newest tree Stop. A member's chart must stop
// there too, in every way a point reaches it.
TEST_F(TrendData, SubSymbolShowsTheStopFlagOfItsRoot)
{
    const int32_t id = symbol("T");
    const int64_t root = store.add_structure("T", 7, "");
    const int64_t a = store.add_structure("a", 3, "T::a", root);
    // Two runs: 100 to 300, then 400 to 500.
    for (int i = 1; i <= 5; ++i) {
        // Flag 1 is Start and flag 2 is Stop. The trees at 100 and 400 begin the two runs.
        const int32_t flag = i == 1 || i == 4 ? 1 : 0;
        // add_tree returns the id of the root's value row. The update below therefore puts Stop on
        // the root alone, while the row of member a keeps flag 0.
        const int64_t tree = store.add_tree(id, i * 100, RAW, {{a, i}}, 0, flag);
        if (i == 3 || i == 5)
            store.execute("UPDATE value SET flag = 2 WHERE id = " + std::to_string(tree));
    }
    struct Case {
        const char* name;
        VexoSrv::Value start, end;
        int32_t width;
        Points points;
    };
    // At width 2 the five rows fall into one bucket, but flagged rows are points of their own and
    // the 200 between two of them is a lone row, so none is dropped. The window 350 to 450 holds
    // only 400; the Stop flags at 300 and 500 have to arrive through the neighbouring points.
    const Case cases[] = {
        {"every row", first, latest, 100,
         {"x=100 y=1 flags=Start", "x=200 y=2", "x=300 y=3 flags=Stop", "x=400 y=4 flags=Start",
          "x=500 y=5 flags=Stop"}},
        {"reduced to a narrow display", first, latest, 2,
         {"x=100 y=1 flags=Start", "x=200 y=2", "x=300 y=3 flags=Stop", "x=400 y=4 flags=Start",
          "x=500 y=5 flags=Stop"}},
        {"the points beside the window", at_ms(350), at_ms(450), 100,
         {"x=300 y=3 flags=Stop", "x=400 y=4 flags=Start", "x=500 y=5 flags=Stop"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(data(request(c.start, c.end, {"T::a"}, c.width)), std::vector<Points>{c.points}) << c.name;
}

// ---- cross-check against the independent model in trend_model.py

// The model's answers to the cases, one list of lines per case.
std::vector<Points> run_model(const std::string& db_path, const std::string& cases)
{
    // The pipe below is opened for reading only, so the cases reach the script through a file
    // redirected to its standard input.
    const std::string cases_path = db_path + ".cases";
    if (FILE* out = std::fopen(cases_path.c_str(), "w")) {
        std::fputs(cases.c_str(), out);
        std::fclose(out);
    }
    const std::string command = TREND_MODEL_PYTHON " " TREND_MODEL_SCRIPT " " + db_path + " P < " + cases_path;
    // pclose is the deleter, so the child is waited for when the pointer goes out of scope. If
    // popen fails, the pointer is null, the deleter is not called and the loop does not start.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    // Starts with one open list, and each "--" line closes it and opens the next. After the last
    // case an empty list is left over, which the pop_back below removes. Without any output the
    // result is empty, and the caller's size check fails.
    std::vector<Points> answers(1);
    std::array<char, 256> buffer{};
    while (pipe && fgets(buffer.data(), buffer.size(), pipe.get())) {
        std::string line = buffer.data();
        // For a line that is only a newline the search finds nothing, and npos + 1 wraps to 0. The
        // whole text is erased and the line is then skipped as empty.
        line.erase(line.find_last_not_of('\n') + 1);
        if (line == "--")
            answers.emplace_back();
        else if (!line.empty())
            answers.back().push_back(line);
    }
    answers.pop_back();
    std::remove(cases_path.c_str());
    return answers;
}

// Writes an end the way the script reads it: First and Latest as words, a time as milliseconds.
// Spans are not covered, so the cases of the comparison use none.
std::string end_argument(const VexoSrv::Value& end)
{
    return end.type() == VexoSrv::ValueType::String ? end.get_string()
                                                     : std::to_string(end.get_timestamp().milliseconds());
}

TEST_F(TrendData, MatchesTheIndependentModel)
{
    // An empty interpreter path means that the model cannot be run.
    if (std::string(TREND_MODEL_PYTHON).empty())
        GTEST_SKIP() << "python3 is not available";
    // A store in a file, because the model runs as a process of its own and opens the database by
    // its path.
    HistorizeDb file_store(std::string(VEXO_BINARY_DIR) + "/trend_model_fixture.db");
    const int32_t id = file_store.add_symbol("P");
    // 3000 raw rows every 10 ms with scattered failed reads and flags, and
    // aggregate rows of every level.
    std::vector<Row> rows;
    uint32_t seed = 12345;
    // A fixed seed with unsigned arithmetic, which wraps in a defined way, gives the same rows on
    // every run. The order of the calls is part of the data: an added or moved call changes all
    // rows after it.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int i = 0; i < 3000; ++i) {
        const int64_t t = i * 10;
        // Values from 0 to 249.75 in quarters. A double holds these exactly, so both sides can be
        // compared as text without differences in rounding.
        const double value = static_cast<double>(next() % 1000) / 4.0;
        const int32_t result = next() % 97 == 0 ? 258 : 0;
        // The second draw happens only when the first one hits, and it then chooses between Start
        // and Stop.
        const int32_t flag = next() % 151 == 0 ? 1 + static_cast<int32_t>(next() % 2) : 0;
        rows.push_back({t, value, result, flag, RAW});
        if (i % 10 == 3)
            rows.push_back({t + 1, value - 1, 0, 0, i % 20 == 3 ? SECOND_MIN : SECOND_MAX});
        // A second of one reading: its minimum and maximum rows agree.
        if (i % 100 == 5) {
            rows.push_back({t + 1, value, 0, i % 200 == 5 ? 1 : 0, SECOND_MIN});
            rows.push_back({t + 1, value, 0, 0, SECOND_MAX});
        }
        // Unlike most second rows, a minute maximum takes over the flag of its raw row, so flags
        // also occur at this level. Minute minimums stay without one.
        if (i % 60 == 7)
            rows.push_back({t + 2, value - 2, 0, i % 120 == 7 ? 0 : flag, i % 120 == 7 ? MINUTE_MIN : MINUTE_MAX});
        if (i % 600 == 11)
            rows.push_back({t + 3, value - 3, 0, 0, i % 1200 == 11 ? HOUR_MIN : HOUR_MAX});
    }
    file_store.add_rows(id, rows);

    struct Case {
        VexoSrv::Value start;
        VexoSrv::Value end;
        int32_t width;
        int32_t row_limit;
    };
    // The store holds 5 hour, 50 minute, 360 second and 3000 raw rows, and the cases aim at the
    // steps between them. Width 2000 takes raw, but with a limit of 1000 it falls back to second.
    // Width 400 with a limit of 250 falls back to minute, because 360 is too many. A limit of 2
    // rules out even the 5 hour rows. The window from -100 begins before the first record.
    const Case cases[] = {
        {first, latest, 50, 100000},    {first, latest, 7, 100000},     {first, latest, 1, 100000},
        {first, latest, 2000, 100000},  {first, latest, 2000, 1000},    {first, latest, 400, 250},
        {at_ms(5000), at_ms(20000), 100, 100000}, {at_ms(5000), at_ms(20000), 3, 100000},
        {at_ms(-100), at_ms(45), 1000, 100000},   {first, latest, 0, 100000},
        {first, latest, 10000, 2},
    };
    std::string model_cases;
    for (const Case& c : cases)
        model_cases += end_argument(c.start) + " " + end_argument(c.end) + " " + std::to_string(c.width) + " " +
                       std::to_string(c.row_limit) + "\n";
    const std::vector<Points> answers = run_model(file_store.path(), model_cases);
    // Must stop the test here, because the loop pairs answers and cases by index.
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        const Case& c = cases[i];
        const Points& expected = answers[i];
        const std::string name = end_argument(c.start) + " to " + end_argument(c.end) + ", width " +
                                 std::to_string(c.width) + ", limit " + std::to_string(c.row_limit);
        // Applies the limit that the model was given for the same case, since get_data takes it
        // from the host.
        host.configure_symbol("P", c.row_limit);
        VexoSrv::Command command("GetTrendLineData");
        command.set_write_value(request(c.start, c.end, {"P"}, c.width));
        const int32_t error =
            error_of([&] { VexoChronovault::get_data(file_store.db(), context, command, &host, no_counts); });
        // The model reports a refusal as a line of text and missing data as an empty list. Both
        // have to match the error code of get_data; otherwise the points themselves are compared.
        if (expected == Points{"UNABLE_TO_OPTIMIZE"}) {
            EXPECT_EQ(error, VexoChronovault::UNABLE_TO_OPTIMIZE) << name;
        } else if (expected.empty()) {
            EXPECT_EQ(error, VexoChronovault::NODATA_FOUND) << name;
        } else {
            ASSERT_EQ(error, 0) << name;
            EXPECT_EQ(axes_text(command.read_value()), std::vector<Points>{expected}) << name;
        }
    }
}

// ---- the per-axis statements are index range scans

std::vector<std::string> plan_of(Database& db, const std::string& sql)
{
    // EXPLAIN QUERY PLAN describes a statement without running it, so the parameters can stay
    // unbound and the store needs no rows, only its tables and indexes.
    Query plan(db, "EXPLAIN QUERY PLAN " + sql);
    std::vector<std::string> steps;
    while (plan.Next()) {
        // SQLite returns four columns per step, and the text that names the search and the index
        // is the last one.
        int32_t id = 0, parent = 0, unused = 0;
        std::string detail;
        plan >> id >> parent >> unused >> detail;
        steps.push_back(detail);
    }
    return steps;
}

TEST_F(TrendData, PerAxisStatementsSearchAnIndex)
{
    struct Case {
        const char* name;
        const char* sql;
        bool may_sort;  // sorting the level's rows in the window, not the symbol's
    };
    // The statements are written out here, so the test checks these texts against the indexes of
    // the store. A statement changed in the library has to be changed here too. The filtered rows
    // are ordered by a CASE expression, which no plain index order can deliver, hence the sort
    // allowed there.
    const Case cases[] = {
        {"latest archive", "SELECT archived FROM record WHERE symbolid = ? ORDER BY updated DESC LIMIT 1", false},
        {"filtered count",
         "SELECT COUNT(record.id) FROM record WHERE symbolid = ? AND (filter = ? OR filter = ?) AND updated >= ? AND "
         "updated <= ? AND archived = ?",
         false},
        {"raw count",
         "SELECT COUNT(record.[id]) FROM record WHERE symbolid = ? AND filter = ? AND updated >= ? AND updated <= ? "
         "AND archived = ?",
         false},
        {"filtered rows",
         "SELECT rd.updated, v.value, v.result, v.flag FROM record AS rd LEFT JOIN value AS v ON v.id = rd.valueid "
         "WHERE rd.symbolid = ? AND (filter = ? OR filter = ?) AND rd.updated >= ? AND rd.updated <= ? AND archived "
         "= ? ORDER BY CASE rd.filter WHEN ? THEN 1 WHEN ? THEN 1 ELSE 0 END, +rd.updated ",
         true},
        {"raw rows",
         "SELECT rd.updated, v.value, v.result, v.flag FROM record AS rd LEFT JOIN value AS v ON v.id = rd.valueid "
         "WHERE rd.symbolid = ? AND filter =  ? AND rd.updated >= ? AND rd.updated <= ? AND archived = ? ORDER BY "
         "rd.updated ",
         false},
        {"raw point before the start",
         "SELECT rd.updated, v.value, v.result, v.flag FROM record AS rd LEFT JOIN value AS v ON v.id = rd.valueid "
         "WHERE rd.symbolid = ? AND rd.updated < ?  AND filter = ?  AND archived = ? ORDER BY rd.updated DESC LIMIT 1 ",
         false},
        {"oldest record",
         "SELECT updated FROM record WHERE symbolid = ? AND archived = ? ORDER BY updated ASC LIMIT 1", false},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> steps = plan_of(store.db(), c.sql);
        // An empty plan contains no "SCAN" and would otherwise pass the next check without proving
        // anything.
        ASSERT_FALSE(steps.empty()) << c.name;
        std::string joined;
        for (const std::string& step : steps)
            joined += step + "; ";
        // SQLite writes SEARCH for a lookup through a key and SCAN for a walk through a whole
        // table or index, whose cost would grow with all recorded data.
        EXPECT_EQ(joined.find("SCAN"), std::string::npos) << c.name << ": " << joined;
        if (!c.may_sort) {
            // This text marks a separate sorting step. Without it the index already delivers the
            // order, so a statement with LIMIT 1 can stop at its first row.
            EXPECT_EQ(joined.find("TEMP B-TREE"), std::string::npos) << c.name << ": " << joined;
        }
        // The words "count" and "rows" in a case's name select the stricter checks below, so
        // renaming a case can drop them.
        const std::string name = c.name;
        // Counting reads the index alone.
        if (name.find("count") != std::string::npos) {
            EXPECT_NE(joined.find("COVERING INDEX"), std::string::npos) << c.name << ": " << joined;
        }
        // The window of a level is one range of the index: symbol, archive, filter and time.
        if (name.find("rows") != std::string::npos || name.find("count") != std::string::npos) {
            // SQLite prints > and < in its plans for >= and <= as well, so this text fits the
            // inclusive bounds of the window.
            EXPECT_NE(joined.find("filter=? AND updated>? AND updated<?"), std::string::npos) << c.name << ": " << joined;
        }
    }
}

} // namespace

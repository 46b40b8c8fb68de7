// Times "GetTrendLineData" at a display width of 1000 over one symbol of
// 1,000,000 raw values at 1 s (with the minute, hour and day aggregates that
// recording writes for them; at 1 s no second aggregates are due), for the
// whole span, one day and one hour, against one plain SQL query per window
// that groups the raw rows into 500 buckets of time with their minimum and
// maximum.
//
// Prints milliseconds per window and, last, "ratio: X": the slowest of our
// three answers divided by its plain-SQL counterpart (lower is better).
//
// usage: trend_bench [database path]   (default: an in-memory database)

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "helper/database.h"
#include "helper/query.h"
#include "historize/accepted_counts.h"
#include "historize/historize_db.h"
#include "historize/historize_request.h"
#include "testhost/test_host.h"

namespace {

constexpr int64_t raw_rows = 1000000;
constexpr int64_t start_ms = 1700000000000;  // any fixed epoch time
constexpr int64_t interval_ms = 1000;
// The plain query's 500 buckets with a minimum and a maximum each come to at most 1000 points, the
// same figure as this width, so a change here calls for a change there.
constexpr int32_t display_width = 1000;
constexpr int repetitions = 5;

// Answers the configuration read and the access check of the request.
class BenchHost : public VexoTestHost::TestHost {
public:
    // Gives the same struct whatever context and key are asked for. Its rowLimit equals raw_rows,
    // so raise both together.
    VexoSrv::Value get_config_value(const VexoSrv::Context&, const char*) override
    {
        VexoSrv::Value entry(VexoSrv::ValueType::Struct);
        entry.insert("rowLimit", VexoSrv::Value(1000000));
        return entry;
    }
    VexoSrv::ErrorValue execute_command(const VexoSrv::Context&, VexoSrv::Command&) override
    {
        return VexoSrv::ErrorValue::SUCCESS;
    }
};

// One time unit's running aggregate, written every `ticks` raw values as
// recording does: average, maximum and minimum rows.
struct Unit {
    int64_t ticks;
    // Units are built by position, so these three codes must stay in the order average, minimum,
    // maximum.
    int32_t average_code;
    int32_t minimum_code;
    int32_t maximum_code;
    double sum = 0;
    double minimum = 0;
    double maximum = 0;
    int64_t minimum_time = 0;
    int64_t maximum_time = 0;
    // Raw values folded since the last write. Zero marks minimum and maximum as stale, whatever
    // they still hold.
    int64_t count = 0;
};

// Writes raw rows and folded aggregates through two statements prepared once and reused for every
// insert. It keeps a reference to the database, which has to outlive it.
class Filler {
public:
    Filler(Database& db, int32_t symbol_id)
        : db(db), symbol_id(symbol_id),
          value_insert(db, "INSERT INTO value (value, result, flag) VALUES (?, 0, 0)"),
          record_insert(db, "INSERT INTO record (valueid, symbolid, updated, filter, archived) VALUES (?,?,?,?,0)")
    {
    }

    // The value row goes in first because its record refers to it by insert_id; another insert
    // between the two would link the record to the wrong row.
    void row(int64_t updated, double value, int32_t filter)
    {
        value_insert << value;
        value_insert.Exec();
        record_insert << db.insert_id() << symbol_id << updated << filter;
        record_insert.Exec();
    }

    // Adds one raw value to the unit and, on the value that completes the window, writes its three
    // rows. With ticks = 60, values 1 to 59 return early and the 60th writes. The strict
    // comparisons keep the earliest time when an extreme repeats.
    void fold(Unit& unit, int64_t updated, double value)
    {
        if (unit.count == 0 || value < unit.minimum) {
            unit.minimum = value;
            unit.minimum_time = updated;
        }
        if (unit.count == 0 || value > unit.maximum) {
            unit.maximum = value;
            unit.maximum_time = updated;
        }
        unit.sum += value;
        if (++unit.count < unit.ticks)
            return;
        // The average carries the time of the closing value, while the extremes carry the times at
        // which they occurred.
        row(updated, unit.sum / static_cast<double>(unit.ticks), unit.average_code);
        row(unit.maximum_time, unit.maximum, unit.maximum_code);
        row(unit.minimum_time, unit.minimum, unit.minimum_code);
        // Minimum and maximum need no reset, since a count of zero makes the next value replace
        // both.
        unit.sum = 0;
        unit.count = 0;
    }

private:
    Database& db;
    int32_t symbol_id;
    Query value_insert;
    Query record_insert;
};

void fill(Database& db)
{
    // The count is a literal that has to match raw_rows; it covers the raw records only, not the
    // aggregates.
    db.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('B', 1000000, 0)");
    const auto symbol_id = static_cast<int32_t>(db.insert_id());
    Filler filler(db, symbol_id);
    // A million values complete 16666 minute, 277 hour and 11 day windows. The unfinished rest,
    // such as the last 40 values of the minute unit, is never written.
    std::vector<Unit> units = {{60, 3, 4, 5}, {3600, 6, 7, 8}, {86400, 9, 10, 11}};
    // One transaction spans about 2.1 million inserts; without it each would commit by itself.
    db.execute("BEGIN");
    for (int64_t i = 0; i < raw_rows; ++i) {
        const int64_t updated = start_ms + i * interval_ms;
        const double value = std::sin(static_cast<double>(i) / 5000.0) * 100.0 + static_cast<double>(i % 7);
        filler.row(updated, value, 0);
        for (Unit& unit : units)
            filler.fold(unit, updated, value);
    }
    db.execute("COMMIT");
}

// Returns the median, index 2 of five sorted times, so a single slow run such as a cold first one
// does not decide the result. The point count is that of the last run.
double milliseconds_of(const std::function<size_t()>& run, size_t& points)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        points = run();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Building the request and counting the points happen inside the timed call, along with get_data
// itself.
size_t trend_line_points(Database& db, BenchHost& host, int64_t from, int64_t to)
{
    VexoSrv::Value write(VexoSrv::ValueType::Map);
    write.insert("xAxisStart", VexoSrv::Value(VexoSrv::Timestamp::from_milliseconds(from)));
    write.insert("xAxisEnd", VexoSrv::Value(VexoSrv::Timestamp::from_milliseconds(to)));
    write.insert("displayWidth", VexoSrv::Value(display_width));
    VexoSrv::Value axis(VexoSrv::ValueType::Map);
    axis.insert("symbol", VexoSrv::Value("B"));
    write["yAxes"].push_back(axis);
    VexoSrv::Command command("GetTrendLineData");
    command.set_write_value(write);
    VexoChronovault::get_data(db, VexoSrv::Context("VexoChronovault"), command, &host,
                              VexoChronovault::AcceptedCounts());
    return command.read_value()["axesData"][0].size();
}

size_t plain_sql_points(Database& db, int64_t from, int64_t to)
{
    // The + 1 keeps a row exactly at the window's end in the last bucket: for one hour, 3600000 *
    // 500 / 3600001 is 499, where dividing by 3600000 would open a 501st bucket. Buckets without
    // rows yield no points.
    Query query(db,
                "SELECT (rd.updated - ?1) * 500 / (?2 - ?1 + 1) AS bucket, MIN(v.value), MAX(v.value) "
                "FROM record AS rd JOIN value AS v ON v.id = rd.valueid "
                "WHERE rd.symbolid = ?3 AND rd.filter = 0 AND rd.updated >= ?1 AND rd.updated <= ?2 "
                "GROUP BY bucket");
    // Symbol id 1 is the row fill inserts first into the empty symboldata table.
    query << from << to << int32_t{1};
    size_t points = 0;
    while (query.Next())
        points += 2;
    return points;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : ":memory:";
    // A file named on the command line is deleted here and again at the end, so it must not be one
    // worth keeping. Leftover rows would also shift the symbol id and the counts.
    if (path != ":memory:")
        std::remove(path.c_str());
    Database db;
    db.open(path);
    if (db.init_error() != 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return 1;
    }
    db.execute("PRAGMA synchronous = OFF");
    const VexoSrv::Context context("VexoChronovault");
    VexoChronovault::initialize_queries(db, context);
    VexoChronovault::drop_and_create_indexes(db, context);

    const auto fill_begin = std::chrono::steady_clock::now();
    fill(db);
    std::printf("filled %lld raw rows and their aggregates in %.0f ms\n", static_cast<long long>(raw_rows),
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - fill_begin).count());

    BenchHost host;
    struct Window {
        const char* name;
        int64_t from;
        int64_t to;
    };
    const int64_t last_ms = start_ms + (raw_rows - 1) * interval_ms;
    // Both ends are inclusive and the offsets are multiples of interval_ms: the day covers rows
    // 200000 to 286400, the hour rows 500000 to 503600. Both fit inside the 999999000 ms filled.
    const Window windows[] = {
        {"whole span", start_ms, last_ms},
        {"one day", start_ms + 200000000, start_ms + 200000000 + 86400000},
        {"one hour", start_ms + 500000000, start_ms + 500000000 + 3600000},
    };
    double slowest = -1;
    double slowest_plain = 1;
    for (const Window& w : windows) {
        size_t ours_points = 0;
        size_t plain_points = 0;
        const double ours = milliseconds_of([&] { return trend_line_points(db, host, w.from, w.to); }, ours_points);
        const double plain = milliseconds_of([&] { return plain_sql_points(db, w.from, w.to); }, plain_points);
        std::printf("%-10s GetTrendLineData %8.2f ms (%zu points)   plain SQL %8.2f ms (%zu points)\n", w.name, ours,
                    ours_points, plain, plain_points);
        // Picks the window by our absolute time, not by its ratio. With 8 ms against 400 and 3 ms
        // against 2, the printed ratio is 0.020, not 1.500.
        if (ours > slowest) {
            slowest = ours;
            slowest_plain = plain;
        }
    }
    // Closed before the removal because some platforms refuse to delete an open file.
    db.close();
    if (path != ":memory:")
        std::remove(path.c_str());
    std::printf("ratio: %.3f\n", slowest / slowest_plain);
    return 0;
}

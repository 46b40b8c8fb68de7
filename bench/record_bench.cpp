// Recording throughput of the store's per-tick path against bare inserts.
//
// For 1, 100 and 1000 scalar symbols at a 200 ms interval, every tick of every
// symbol goes through what a store loop does for one value on the append
// path: the count lookup by name, the due aggregate codes, the raw fold, one
// value row per code, the record rows, the count update, and the tick count.
// The same number of bare prepared one-row INSERTs into a table shaped like
// `value` is timed in the same run. One transaction spans 1000 ticks.
// Prints values/s of both and, last, "ratio: X" (store / bare).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "VexoSrvExtData.h"
#include "helper/database.h"
#include "helper/query.h"
#include "helper/transaction.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_db.h"
#include "historize/record_time_unit.h"

using namespace VexoChronovault;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int64_t INTERVAL_MS = 200;
constexpr int64_t VALUES_PER_RUN = 50000;
constexpr int64_t TICKS_PER_TRANSACTION = 1000;

struct Symbol {
    std::string name;
    int32_t id = 0;
};

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "record_bench: %s failed\n", what);
        std::exit(1);
    }
}

// One value of one symbol on the append path; the number of value rows written.
int64_t record_value(Database& db, ExecuteQueriesEachTick& q, RecordData& data, const Symbol& symbol, double x,
                     int64_t tick_ms)
{
    const VexoSrv::Value value(x);
    VexoSrv::Command command(symbol.name);
    command.set_read_value(value);

    q.select_symboldata_count << symbol.name << int32_t{0};
    check(q.select_symboldata_count.Next(), "count lookup");
    q.select_symboldata_count.Reset();

    RecordTimeUnit due(data);
    due.add_time_unit(data.ticks[UNIT_DAY], data.window(UNIT_SECOND, symbol.name).count,
                      data.window(UNIT_MINUTE, symbol.name).count, data.window(UNIT_HOUR, symbol.name).count,
                      data.window(UNIT_DAY, symbol.name).count, 1000000);
    for (const Filter code : due.filters) {
        for (const auto& unit : data.ticks)
            create_min_max_avg(data, code, value, symbol.name, unit, NO_FLAG, command,
                               VexoSrv::Timestamp::from_milliseconds(tick_ms));
        Query& insert = q.insert_value_row;
        due.add_value(code, insert, symbol.name, value, command, NO_FLAG);
        insert.add_null();
        insert.add_null();
        insert.add_null();
        insert.add_null();
        insert.add_null();
        check(insert.Exec(ExecMode::Reset), "value row");
        due.value_id(db, code, symbol.name);
        due.set_value_id(code, static_cast<int32_t>(db.insert_id()), symbol.name);
    }
    for (const Filter code : due.filters) {
        const RecordTarget target = record_target(data, code, symbol.name, tick_ms);
        q.insert_record << target.valueid << symbol.id << target.updated_ms << static_cast<uint32_t>(code)
                        << int32_t{0};
        check(q.insert_record.Exec(ExecMode::Reset), "record row");
        q.update_symboldata_count_by_rowid << int32_t{1} << symbol.id << int32_t{0};
        check(q.update_symboldata_count_by_rowid.Exec(ExecMode::Reset), "count update");
    }
    for (const auto& [unit, ticks] : data.ticks) {
        if (data.window(unit, symbol.name).count < ticks)
            reset_min_max(data, value, symbol.name, unit);
    }
    return static_cast<int64_t>(due.filters.size());
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void open_fresh(Database& db, const std::string& path)
{
    std::filesystem::remove(path);
    db.open(path);
    check(db.init_error() == 0, "open");
    VexoSrv::Context context("bench");
    initialize_queries(db, context);
    drop_and_create_indexes(db, context);
}

// Values per second through the store's path; `rows` receives the value rows written.
double store_rate(const std::string& path, int symbols, int64_t& rows)
{
    Database db;
    open_fresh(db, path);
    std::vector<Symbol> list;
    for (int i = 0; i < symbols; ++i) {
        const std::string name = "Plant::Line" + std::to_string(i) + "::Temperature";
        check(!db.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('" + name + "', 0, 0)"),
              "symboldata");
        list.push_back({name, static_cast<int32_t>(db.insert_id())});
    }
    rows = 0;
    const int64_t ticks = VALUES_PER_RUN / symbols;
    {
        ExecuteQueriesEachTick statements(db);
        RecordData data;
        data.ticks.set_ticks(INTERVAL_MS);
        const Clock::time_point start = Clock::now();
        for (int64_t tick = 0; tick < ticks;) {
            Transaction transaction(db);
            check(transaction.begin() == VexoSrv::ErrorValue::SUCCESS, "begin");
            for (int64_t end = std::min(ticks, tick + TICKS_PER_TRANSACTION); tick < end; ++tick) {
                for (const Symbol& symbol : list)
                    rows += record_value(db, statements, data, symbol, static_cast<double>(tick % 1000) / 10.0,
                                         tick * INTERVAL_MS);
            }
            check(transaction.commit() == VexoSrv::ErrorValue::SUCCESS, "commit");
        }
        const double rate = static_cast<double>(ticks * symbols) / seconds_since(start);
        db.close();
        return rate;
    }
}

// Inserts per second of `count` bare one-row inserts, grouped as the store's ticks are.
double bare_rate(const std::string& path, int symbols, int64_t count)
{
    Database db;
    open_fresh(db, path);
    check(!db.execute("CREATE TABLE bare (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, value BLOB, parentid "
                      "INTEGER, structureid INTEGER, result INTEGER, extension_result INTEGER, root_valueid "
                      "INTEGER, flag INTEGER, result_text CHAR(255), extension_result_text CHAR(255))"),
          "bare table");
    const int64_t per_transaction = TICKS_PER_TRANSACTION * symbols;
    double rate = 0;
    {
        Query insert(db, "INSERT INTO bare (value, flag, result, extension_result) VALUES (?,?,?,?)");
        const Clock::time_point start = Clock::now();
        for (int64_t i = 0; i < count;) {
            Transaction transaction(db);
            check(transaction.begin() == VexoSrv::ErrorValue::SUCCESS, "begin");
            for (int64_t end = std::min(count, i + per_transaction); i < end; ++i) {
                insert << static_cast<double>(i % 1000) / 10.0 << int32_t{0} << int32_t{0} << int32_t{0};
                check(insert.Exec(ExecMode::Reset), "bare insert");
            }
            check(transaction.commit() == VexoSrv::ErrorValue::SUCCESS, "commit");
        }
        rate = static_cast<double>(count) / seconds_since(start);
    }
    db.close();
    return rate;
}

} // namespace

int main()
{
    const std::string dir = (std::filesystem::temp_directory_path() / "record_bench").string();
    std::filesystem::create_directories(dir);
    double store_total = 0;
    double bare_total = 0;
    for (const int symbols : {1, 100, 1000}) {
        int64_t rows = 0;
        const double store = store_rate(dir + "/store.db", symbols, rows);
        const int64_t values = (VALUES_PER_RUN / symbols) * symbols;
        const double bare = bare_rate(dir + "/bare.db", symbols, values);
        std::printf("symbols %4d: store %10.0f values/s (%lld value rows), bare inserts %10.0f rows/s\n", symbols,
                    store, static_cast<long long>(rows), bare);
        store_total += store;
        bare_total += bare;
    }
    std::filesystem::remove_all(dir);
    std::printf("ratio: %.3f\n", store_total / bare_total);
    return 0;
}

// Recording throughput of the extension's own per-value path against a
// plain SQLite program that writes the same rows.
//
// 1000 scalar symbols at 100 ms, 100 ticks each, on a fresh file and on a
// file grown to 300,000 records. The store side is the extension's
// `recording` of one read per symbol and tick, with its commit tick
// committing every second. The anchor is a plain program on the sqlite3 C
// API writing the same rows into the same schema with the same indexes, page
// cache and journal mode: per symbol and tick the raw value row, its record
// and the count update, and at every closing per-second window its minimum
// and maximum (per-minute and longer windows: with the average) as value
// rows with their records and count updates; prepared statements, one
// transaction committed every second.
//
// Each side runs three times, alternating; prints the median values/s and
// rows of both per file and, last, "ratio: X": store / anchor on the file
// where the store does worse (1 when the store's path
// costs nothing beyond its rows).

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "chronovault/VexoChronovault.h"
#include "helper/database.h"
#include "helper/query.h"
#include "helper/transaction.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_db.h"
#include "historize/historize_symbol_data.h"
#include "historize/record_time_unit.h"
#include "bench_support.h"
#include "testhost/test_host.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int symbol_count = 1000;
constexpr int64_t interval_ms = 100;
constexpr int64_t ticks = 100;
constexpr int64_t grown_records = 300000;
constexpr int64_t commit_interval_ms = 1000;
constexpr int runs = 3;
const std::string domain = "Bench";
const std::string database_file = "historize/" + domain + ".historize.db";

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "record_bench: %s failed\n", what);
        std::exit(1);
    }
}

VexoSrv::Value domain_configuration()
{
    VexoSrv::Value config = Bench::domain_configuration(commit_interval_ms, false);
    for (int i = 0; i < symbol_count; ++i) {
        // Never reached: every tick appends.
        config["historizedSymbolList"].insert(Bench::symbol_name(i), Bench::symbol_entry(interval_ms, 10000000));
    }
    return config;
}

// The schema with its indexes and, for a grown file, `records` raw records
// of the symbols with their value rows, tick by tick before `first_ms`.
void make_file(const std::string& path, int64_t records, int64_t first_ms)
{
    Database db;
    db.open(path);
    check(db.init_error() == 0, "opening the file");
    const VexoSrv::Context context(domain.c_str());
    VexoChronovault::initialize_queries(db, context);
    check(Bench::write_history(db, symbol_count, records, first_ms, interval_ms), "writing the history");
    VexoChronovault::drop_and_create_indexes(db, context);
    db.close();
}

int64_t rows_of(const std::string& path, const char* table)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* count = nullptr;
    int64_t rows = -1;
    if (sqlite3_prepare_v2(db, (std::string("SELECT COUNT(*) FROM ") + table).c_str(), -1, &count, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(count) == SQLITE_ROW) {
        rows = sqlite3_column_int64(count, 0);
    }
    sqlite3_finalize(count);
    sqlite3_close(db);
    return rows;
}

struct Rate {
    double values_per_second = 0;
    double cpu_seconds = 0;  // of the whole process while it wrote
    int64_t value_rows = 0;
    int64_t record_rows = 0;
};

// The extension's recording of every symbol's read, tick by tick.
Rate store_rate(const std::string& path, int64_t first_ms)
{
    const int64_t values_before = rows_of(path, "value");
    const int64_t records_before = rows_of(path, "record");
    Rate rate;
    {
        VexoTestHost::TestHost host;
        host.config().set(domain, "", domain_configuration());
        VexoSrv::initialize_api(&host);
        Bench::Recorder recorder(&host);
        check(recorder.init(host.context(domain)).success(), "init");
        const VexoSrv::Value list = domain_configuration()["historizedSymbolList"];
        std::vector<VexoChronovault::HistorizeSymbolData> symbols(symbol_count);
        for (int i = 0; i < symbol_count; ++i) {
            recorder.symboldata_add_update_entry(Bench::symbol_name(i));
            symbols[i].set_data(recorder.database, list, Bench::symbol_name(i));
            symbols[i].is_new = false;
        }
        auto queries = std::make_shared<ExecuteQueriesEachTick>(recorder.database);
        VexoChronovault::RecordData record_data;
        record_data.ticks.set_ticks(interval_ms);
        const double cpu_before = Bench::cpu_seconds();
        const Clock::time_point begin = Clock::now();
        for (int64_t tick = 0; tick < ticks; ++tick) {
            const auto time = VexoSrv::Timestamp::from_milliseconds(first_ms + tick * interval_ms);
            for (int i = 0; i < symbol_count; ++i) {
                VexoChronovault::HistorizeSymbolData& data = symbols[i];
                VexoSrv::Command command(data.symbol);
                const VexoSrv::Value value(static_cast<double>((tick + i) % 1000) / 10.0);
                command.set_read_value(value);
                ++data.tick_count;
                check(recorder.recording(queries, data, command, record_data, time) == 0, "recording");
            }
        }
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        rate.cpu_seconds = Bench::cpu_seconds() - cpu_before;
        rate.values_per_second = static_cast<double>(ticks * symbol_count) / elapsed;
        queries.reset();
        recorder.on_shutdown(host.context(domain));
    }
    rate.value_rows = rows_of(path, "value") - values_before;
    rate.record_rows = rows_of(path, "record") - records_before;
    return rate;
}

// A plain program on the sqlite3 C API: prepared statements, one open
// transaction committed every second.
class Anchor {
public:
    explicit Anchor(const std::string& path)
    {
        check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "anchor open");
        // What the store's connection runs with: mode 1 and its page cache.
        exec("PRAGMA synchronous=FULL");
        exec("PRAGMA journal_mode=PERSIST");
        exec(("PRAGMA cache_size = -" + std::to_string(VexoChronovault::main_page_cache_kib)).c_str());
        insert_value = prepare("INSERT INTO value(value, flag, result, extension_result, parentid, structureid, "
                               "root_valueid, result_text, extension_result_text) VALUES (?,?,?,?,?,?,?,?,?)");
        insert_record = prepare("INSERT INTO record (valueid, symbolid, updated, filter, archived) VALUES "
                                "(?,?,?,?,?)");
        add_count = prepare("UPDATE symboldata SET count = count + ? WHERE symboldata.rowid = ? AND archived = ?;");
    }
    ~Anchor()
    {
        for (sqlite3_stmt* statement : {insert_value, insert_record, add_count}) {
            sqlite3_finalize(statement);
        }
        sqlite3_close(db);
    }
    Anchor(const Anchor&) = delete;
    Anchor& operator=(const Anchor&) = delete;

    void exec(const char* sql) { check(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql); }

    // One value row and its record, counted for the symbol.
    void write(double value, int64_t symbol_id, int64_t updated, int filter)
    {
        sqlite3_bind_double(insert_value, 1, value);
        sqlite3_bind_int(insert_value, 2, 0);
        sqlite3_bind_int(insert_value, 3, 0);
        sqlite3_bind_int(insert_value, 4, 0);
        step(insert_value, "anchor value");
        sqlite3_bind_int64(insert_record, 1, sqlite3_last_insert_rowid(db));
        sqlite3_bind_int64(insert_record, 2, symbol_id);
        sqlite3_bind_int64(insert_record, 3, updated);
        sqlite3_bind_int(insert_record, 4, filter);
        sqlite3_bind_int(insert_record, 5, 0);
        step(insert_record, "anchor record");
        sqlite3_bind_int(add_count, 1, 1);
        sqlite3_bind_int64(add_count, 2, symbol_id);
        sqlite3_bind_int(add_count, 3, 0);
        step(add_count, "anchor count");
    }

private:
    sqlite3_stmt* prepare(const char* sql)
    {
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK, sql);
        return statement;
    }
    static void step(sqlite3_stmt* statement, const char* what)
    {
        check(sqlite3_step(statement) == SQLITE_DONE, what);
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* insert_value = nullptr;
    sqlite3_stmt* insert_record = nullptr;
    sqlite3_stmt* add_count = nullptr;
};

Rate anchor_rate(const std::string& path, int64_t first_ms)
{
    const int64_t values_before = rows_of(path, "value");
    const int64_t records_before = rows_of(path, "record");
    // The windows as the store closes them: on the last tick of each, the
    // per-second window with its minimum and maximum, the longer ones with
    // their average too.
    struct Window {
        int64_t ticks;
        int first_code;
        int codes;
    };
    const int64_t per_second = 1000 / interval_ms;
    const Window windows[] = {{per_second, 1, 2},
                              {60 * per_second, 3, 3},
                              {3600 * per_second, 6, 3},
                              {86400 * per_second, 9, 3}};
    Rate rate;
    {
        Anchor anchor(path);
        const double cpu_before = Bench::cpu_seconds();
        const Clock::time_point begin = Clock::now();
        Clock::time_point committed = begin;
        anchor.exec("BEGIN");
        for (int64_t tick = 0; tick < ticks; ++tick) {
            const int64_t updated = first_ms + tick * interval_ms;
            for (int i = 0; i < symbol_count; ++i) {
                const double value = static_cast<double>((tick + i) % 1000) / 10.0;
                anchor.write(value, i + 1, updated, 0);
                for (const Window& window : windows) {
                    if (tick % window.ticks == window.ticks - 1) {
                        for (int code = window.first_code; code < window.first_code + window.codes; ++code) {
                            anchor.write(value, i + 1, updated, code);
                        }
                    }
                }
            }
            if (Clock::now() - committed >= std::chrono::milliseconds(commit_interval_ms)) {
                anchor.exec("COMMIT");
                anchor.exec("BEGIN");
                committed = Clock::now();
            }
        }
        // As for the store, whose last interval its shutdown commits.
        const double elapsed = std::chrono::duration<double>(Clock::now() - begin).count();
        rate.cpu_seconds = Bench::cpu_seconds() - cpu_before;
        anchor.exec("COMMIT");
        rate.values_per_second = static_cast<double>(ticks * symbol_count) / elapsed;
    }
    rate.value_rows = rows_of(path, "value") - values_before;
    rate.record_rows = rows_of(path, "record") - records_before;
    return rate;
}

Rate median(std::vector<Rate> rates)
{
    std::sort(rates.begin(), rates.end(),
              [](const Rate& a, const Rate& b) { return a.values_per_second < b.values_per_second; });
    return rates[rates.size() / 2];
}

} // namespace

int main()
{
    Bench::WorkDir work_dir("record_bench");
    const int64_t first_ms = VexoSrv::Timestamp::now().milliseconds();
    double lowest = -1;
    for (const int64_t prefilled : {int64_t{0}, grown_records}) {
        make_file("template.db", prefilled, first_ms);
        // Alternated and repeated: other work on the machine weighs on both.
        std::vector<Rate> store;
        std::vector<Rate> anchor;
        for (int run = 0; run < runs; ++run) {
            std::filesystem::copy_file("template.db", database_file,
                                       std::filesystem::copy_options::overwrite_existing);
            store.push_back(store_rate(database_file, first_ms));
            std::filesystem::copy_file("template.db", "anchor.db", std::filesystem::copy_options::overwrite_existing);
            anchor.push_back(anchor_rate("anchor.db", first_ms));
        }
        const Rate store_median = median(store);
        const Rate anchor_median = median(anchor);
        std::printf("%lld records before (medians of %d runs):\n", static_cast<long long>(prefilled), runs);
        for (const auto& [name, rate] : {std::make_pair("store", store_median), std::make_pair("plain", anchor_median)}) {
            std::printf("  %-5s %8.0f values/s, %.2f CPU s, %lld value and %lld record rows\n", name,
                        rate.values_per_second, rate.cpu_seconds, static_cast<long long>(rate.value_rows),
                        static_cast<long long>(rate.record_rows));
        }
        const double ratio = store_median.values_per_second / anchor_median.values_per_second;
        lowest = lowest < 0 ? ratio : std::min(lowest, ratio);
        std::filesystem::remove("template.db");
    }
    std::printf("ratio: %.3f\n", lowest);
    return 0;
}

// Every statement the plug-in runs is an index search: its connections are
// traced through a whole life (start, recording on the growth and ring
// paths, structured values, trend-line and diagnostics requests, a trim, a
// rename, an archive change, deletions, shutdown, a restart with vacuum), and
// each distinct statement is then planned with EXPLAIN QUERY PLAN on the file.

#include <sqlite3.h>

#include <atomic>
#include <mutex>
#include <set>

#include "end_to_end_fixture.h"

using namespace EndToEnd;
using VexoSrv::Value;

namespace {

// Connections opened while `tracing` is set record the text of every
// statement they run into `statements`.
std::atomic<bool> tracing{false};
std::mutex statements_mutex;
std::set<std::string> statements;

int on_statement(unsigned, void*, void* statement, void*)
{
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    if (sql != nullptr) {
        std::lock_guard<std::mutex> lock(statements_mutex);
        statements.insert(sql);
    }
    return 0;
}

int trace_connection(sqlite3* db, char**, const sqlite3_api_routines*)
{
    if (tracing.load()) {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, on_statement, nullptr);
    }
    return SQLITE_OK;
}

// Statements that read a whole table by their nature, and why each may.
const char* const whole_table_statements[] = {
    // Start-up: every stored symbol is checked against the configuration.
    "SELECT symbol FROM symboldata",
    // Start-up: duplicated root rows are looked for among all of them.
    "SELECT symbol FROM structure WHERE parentid IS NULL GROUP BY symbol, archived HAVING COUNT(*) > 1",
    // Diagnostics: the number of all records.
    "SELECT COUNT(*) FROM record",
    // A deletion of everything detaches every series (one row each).
    "UPDATE symboldata SET symbol = ?1 || symbol WHERE substr(symbol, 1, length(?1)) <> ?1;",
    // A symbol's member count matches paths case-insensitively, which no
    // index of the (small) structure table serves.
    "SELECT COUNT(*) from structure where path like ? ESCAPE '\\'",
    "SELECT COUNT(*) from structure where path like ? ESCAPE '\\' AND type = ?",
};

bool reads_whole_table_by_nature(const std::string& sql)
{
    for (const char* allowed : whole_table_statements) {
        if (sql == allowed) {
            return true;
        }
    }
    return false;
}

// The plan steps that read one of the historize tables from end to end, or
// that sort what a search found (all of a symbol's records, for a statement
// that wants one of them). Sorting one level's rows of a window by a computed
// key is the only sort allowed.
std::vector<std::string> table_scans(sqlite3* db, const std::string& sql)
{
    std::vector<std::string> scans;
    sqlite3_stmt* plan = nullptr;
    if (sqlite3_prepare_v2(db, ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
        return scans;
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(plan)) == SQLITE_ROW) {
        const std::string detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
        const bool scan = detail.rfind("SCAN ", 0) == 0;
        const bool own_table = detail.find("sqlite_") == std::string::npos &&
                               detail.find("pragma_") == std::string::npos &&
                               detail.find("CONSTANT ROW") == std::string::npos;
        const bool sort = detail.find("TEMP B-TREE") != std::string::npos;
        if ((scan && own_table) || (sort && sql.find("ORDER BY CASE") == std::string::npos)) {
            scans.push_back(detail);
        }
    }
    // A plan cut short (the file still locked) would read as a plan without
    // scans and pass.
    if (step != SQLITE_DONE) {
        ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
    }
    sqlite3_finalize(plan);
    return scans;
}

class StatementPlans : public PluginRun {
protected:
    void SetUp() override
    {
        PluginRun::SetUp();
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(trace_connection));
        std::lock_guard<std::mutex> lock(statements_mutex);
        statements.clear();
    }
    void TearDown() override
    {
        PluginRun::TearDown();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(trace_connection));
    }

    // Starts the plug-in with its connections traced.
    void start_traced(VexoHost::ScenarioHost& which)
    {
        which.config().set(domain, "", configuration);
        ASSERT_EQ(which.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
        tracing = true;
        const VexoSrv::ResultPair started_up = which.init(domain);
        tracing = false;
        ASSERT_EQ(started_up, VexoSrv::ErrorValue::SUCCESS);
    }

    std::set<std::string> traced()
    {
        std::lock_guard<std::mutex> lock(statements_mutex);
        return statements;
    }

    std::atomic<bool> as_text{false};
};

Value shape(uint64_t read)
{
    Value value(VexoSrv::ValueType::Struct);
    value.insert("a", Value(static_cast<double>(read)));
    Value list(VexoSrv::ValueType::Vector);
    list.push_back(Value(1.0));
    list.push_back(Value(static_cast<double>(read % 7)));
    value.insert("b", list);
    return value;
}

} // namespace

TEST_F(StatementPlans, EveryStatementThePluginRunsSearchesAnIndex)
{
    start_traced(host);
    started = true;
    ASSERT_EQ(historize("Grow", 50, 100000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Ring", 50, 8), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Shape", 50, 100000, shape), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Switching", 50, 100000,
                        [this](uint64_t read) {
                            return as_text ? Value("text") : Value(static_cast<double>(read));
                        }),
              VexoSrv::ErrorValue::SUCCESS);
    // Past a per-second aggregate, and the ring past its size.
    ASSERT_TRUE(eventually([&] { return host.symbols().read_count("Shape") >= 25 && raw_records("Ring") >= 4; }));

    for (const char* symbol : {"Grow", "Shape::a", "Shape::b[1]"}) {
        const Value window = trend_write(Value("First"), Value("Latest"), symbol);
        const VexoSrv::CommandGroup group = request(requests()
                                                        .command("GetTrendLineData", window)
                                                        .command("GetTrendLineWindow", window)
                                                        .command("Diagnostics"));
        EXPECT_EQ(group[0].result(), VexoSrv::ErrorValue::SUCCESS) << symbol;
    }
    // A smaller ring, trimmed by the notification; a rename; a new type.
    ASSERT_EQ(host.change_config(domain, entry_path("Grow"), entry(50, 5)), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(host.rename_config(domain, entry_path("Ring"), entry_path("Renamed")), VexoSrv::ErrorValue::SUCCESS);
    as_text = true;
    ASSERT_EQ(host.change_config(VexoTestHost::server_domain, "SYMBOLS::Switching::SCHEMA", Value("changed")),
              VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Renamed", 2));
    for (const std::string& name : {std::string("Grow"), std::string()}) {
        const VexoSrv::CommandGroup group = request(requests().command("DeleteDatabaseEntries", delete_write(name)));
        EXPECT_EQ(group[0].result(), VexoSrv::ErrorValue::SUCCESS);
        // The next tick of a loop carries the deletion out.
        const uint64_t reads = host.symbols().read_count("Shape");
        ASSERT_TRUE(eventually([&] { return host.symbols().read_count("Shape") >= reads + 3; }));
    }
    host.shutdown();
    host.unload();

    // A restart on the file, with a vacuum.
    configuration["vacuumOnStartup"] = Value(true);
    VexoHost::ScenarioHost restarted;
    VexoTestHost::fail_test_on_violation(restarted);
    restarted.add_symbol("Shape", "PLC1", shape);
    start_traced(restarted);
    restarted.shutdown();
    restarted.unload();

    const std::set<std::string> seen = traced();
    // The life above ran the statements of every path, not a few of them.
    const char* const expected[] = {
        "INSERT INTO record",
        "SELECT id, valueid FROM record WHERE symbolid = ? AND archived = ? ORDER BY updated",
        "DELETE FROM record WHERE id IN",
        "SELECT id FROM structure WHERE path = ? AND archived = ?",
        "UPDATE symboldata SET symbol = REPLACE",
        "SELECT rd.updated, v.value",
        "SELECT record.valueid FROM record LEFT JOIN value",
        "DELETE FROM value WHERE root_valueid = ?",
    };
    for (const char* part : expected) {
        EXPECT_TRUE(std::any_of(seen.begin(), seen.end(),
                                [&](const std::string& sql) { return sql.find(part) != std::string::npos; }))
            << "never ran: " << part;
    }

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(CoreTest::database_file(domain).c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    size_t planned = 0;
    for (const std::string& sql : seen) {
        if (reads_whole_table_by_nature(sql)) {
            continue;
        }
        ++planned;
        const std::vector<std::string> scans = table_scans(db, sql);
        std::string joined;
        for (const std::string& scan : scans) {
            joined += scan + "; ";
        }
        EXPECT_TRUE(scans.empty()) << sql << "\n  " << joined;
    }
    sqlite3_close(db);
    EXPECT_GE(planned, 40u);
}

#pragma once
// Test support for the extension core: a subclass that opens the protected
// members to tests, a temporary working directory, domain configurations,
// the per-loop recording state driven without timers, and plain SQLite reads
// of the database file from outside the extension.

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "chronovault/VexoChronovault.h"
#include "helper/database.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_symbol_data.h"
#include "historize/record_time_unit.h"
#include "testhost/gtest_support.h"
#include "testhost/test_host.h"
#include "configuration.h"

namespace CoreTest {

// The extension object with its inner steps reachable from tests.
class CoreProbe : public VexoChronovault::VexoChronovault {
public:
    explicit CoreProbe(VexoSrv::IVexoSrvExtHost* host) : VexoChronovault::VexoChronovault(host, 19.0) {}

    using VexoChronovault::VexoChronovault::AnswerOutcome;
    using VexoChronovault::VexoChronovault::accepted_max_backups;
    using VexoChronovault::VexoChronovault::add_record;
    using VexoChronovault::VexoChronovault::backup;
    using VexoChronovault::VexoChronovault::backup_in_progress;
    using VexoChronovault::VexoChronovault::backup_symbol_id;
    using VexoChronovault::VexoChronovault::backup_threshold;
    using VexoChronovault::VexoChronovault::commit_open_interval;
    using VexoChronovault::VexoChronovault::copy_backup;
    using VexoChronovault::VexoChronovault::copy_fell_behind;
    using VexoChronovault::VexoChronovault::database;
    using VexoChronovault::VexoChronovault::database_lock_wait;
    using VexoChronovault::VexoChronovault::delete_backups;
    using VexoChronovault::VexoChronovault::after_deletion_slice;
    using VexoChronovault::VexoChronovault::deletion_slice_rows;
    using VexoChronovault::VexoChronovault::deletions_pending;
    using VexoChronovault::VexoChronovault::detached_rows_running;
    using VexoChronovault::VexoChronovault::forget_held;
    using VexoChronovault::VexoChronovault::get_domain;
    using VexoChronovault::VexoChronovault::held_readings;
    using VexoChronovault::VexoChronovault::held_readings_limit;
    using VexoChronovault::VexoChronovault::hold_tick;
    using VexoChronovault::VexoChronovault::lock_conflict_wait;
    using VexoChronovault::VexoChronovault::log_start_and_finish_recording;
    using VexoChronovault::VexoChronovault::insert_value;
    using VexoChronovault::VexoChronovault::max_entries_changed_cleanup_database;
    using VexoChronovault::VexoChronovault::note_ring_grown;
    using VexoChronovault::VexoChronovault::moved_readings_count;
    using VexoChronovault::VexoChronovault::note_renamed_away;
    using VexoChronovault::VexoChronovault::on_shutdown;
    using VexoChronovault::VexoChronovault::pause_requested;
    using VexoChronovault::VexoChronovault::process_answer;
    using VexoChronovault::VexoChronovault::read_clock;
    using VexoChronovault::VexoChronovault::records_since_backup;
    using VexoChronovault::VexoChronovault::recording_mutex;
    using VexoChronovault::VexoChronovault::recording_paused;
    using VexoChronovault::VexoChronovault::recording;
    using VexoChronovault::VexoChronovault::recording_log_error;
    using VexoChronovault::VexoChronovault::second_database;
    using VexoChronovault::VexoChronovault::shutdown_wait_end;
    using VexoChronovault::VexoChronovault::slice_turns;
    using VexoChronovault::VexoChronovault::stop_pruning_time;
    using VexoChronovault::VexoChronovault::structure_add_update_entry;
    using VexoChronovault::VexoChronovault::symboldata_add_update_entry;
    using VexoChronovault::VexoChronovault::threading;
    using VexoChronovault::VexoChronovault::trim_rings_grown_during_copy;
    using VexoChronovault::VexoChronovault::unique_timer_name;
    using VexoChronovault::VexoChronovault::units;
    using VexoChronovault::VexoChronovault::write_failures;
    using VexoChronovault::VexoChronovault::write_gap_end_ms;
};

// A fresh directory that is the working directory for the test's lifetime.
class ScopedWorkDir {
public:
    ScopedWorkDir()
    {
        previous = std::filesystem::current_path();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        static int created = 0;
        const std::string name = std::string("chronovault_") + info->test_suite_name() + "_" + info->name() +
                                 "_" + std::to_string(::getpid()) + "_" + std::to_string(++created);
        path = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        std::filesystem::current_path(path);
    }
    ~ScopedWorkDir()
    {
        std::error_code ignored;
        std::filesystem::current_path(previous, ignored);
        std::filesystem::remove_all(path, ignored);
    }
    ScopedWorkDir(const ScopedWorkDir&) = delete;
    ScopedWorkDir& operator=(const ScopedWorkDir&) = delete;

    std::filesystem::path path;

private:
    std::filesystem::path previous;
};

inline const std::string test_domain = "Chrono";

inline std::string database_file(const std::string& domain = test_domain)
{
    return "historize/" + domain + ".historize.db";
}

// A test host with the extension's domain configured and the host API
// pointing at it, and a probe built on it (not initialised).
struct CoreRig {
    explicit CoreRig(const VexoSrv::Value& configuration = domain_configuration())
    {
        VexoTestHost::fail_test_on_violation(host);
        host.config().set(test_domain, "", configuration);
        VexoSrv::initialize_api(&host);
        probe = std::make_unique<CoreProbe>(&host);
    }
    ~CoreRig() { probe.reset(); }

    VexoSrv::ResultPair init() { return probe->init(host.context(test_domain)); }
    VexoSrv::ErrorValue shutdown() { return probe->on_shutdown(host.context(test_domain)); }

    VexoTestHost::TestHost host;
    std::unique_ptr<CoreProbe> probe;
};

// The state one store loop carries for one symbol, driven tick by tick the
// way the loop does it, but without timers.
struct SymbolRecorder {
    SymbolRecorder(CoreProbe& probe, const std::string& symbol, const VexoSrv::Value& historized_symbol_list,
                   int64_t interval_ms)
        : probe(probe), queries(std::make_shared<ExecuteQueriesEachTick>(probe.database)), interval(interval_ms)
    {
        record_data.ticks.set_ticks(interval_ms);
        probe.symboldata_add_update_entry(symbol);
        data.set_data(probe.database, historized_symbol_list, symbol);
    }

    // One read answered with `value` and `result`; the tick's time moves on
    // by the interval from a fixed start, so record times never tie.
    int32_t tick(const VexoSrv::Value& value, VexoSrv::ErrorValue result = VexoSrv::ErrorValue::SUCCESS)
    {
        const VexoSrv::Timestamp time = VexoSrv::Timestamp::from_milliseconds(start_ms + ticks * interval);
        ++ticks;
        return tick_at(value, time, result);
    }

    // One read taken at `time`: for record times that must relate to the
    // host's clock, which dates the minimum and maximum of the windows.
    int32_t tick_at(const VexoSrv::Value& value, VexoSrv::Timestamp time,
                    VexoSrv::ErrorValue result = VexoSrv::ErrorValue::SUCCESS)
    {
        VexoSrv::Command command(data.symbol);
        command.set_read_value(value);
        command.set_result(result);
        if (value.isset() && (data.tick_count == 0 || static_cast<int32_t>(value.type()) != data.last_type)) {
            probe.structure_add_update_entry(command, data, *queries);
        }
        ++data.tick_count;
        data.recording_result = probe.recording(queries, data, command, record_data, time);
        return data.recording_result;
    }

    // One read answered at `time` and handled as the store loop handles an
    // answer: the repeated-error rule, recordingEnabled, the recording and
    // the window counts all run in the extension's own code.
    int32_t answer_at(const VexoSrv::Value& value, VexoSrv::Timestamp time,
                      VexoSrv::ErrorValue result = VexoSrv::ErrorValue::SUCCESS)
    {
        VexoSrv::Command command(data.symbol);
        command.set_read_value(value);
        command.set_result(result);
        EXPECT_EQ(probe.process_answer(data, command, queries, record_data, time),
                  CoreProbe::AnswerOutcome::Recorded);
        return data.recording_result;
    }

    CoreProbe& probe;
    std::shared_ptr<ExecuteQueriesEachTick> queries;
    VexoChronovault::RecordData record_data;
    VexoChronovault::HistorizeSymbolData data;
    int64_t interval;
    int64_t ticks = 0;
    static constexpr int64_t start_ms = 1700000000000;
};

// Plain SQLite reads through a connection it does not own, with SQLite's own
// interface rather than the extension's statements. A statement that fails (a
// lock held too long included) fails the test instead of reading as no row.
class SqlReader {
public:
    explicit SqlReader(sqlite3* db) : db(db) {}

    // Calls `row` for every row of the statement; false (and a test failure)
    // when the statement fails.
    bool each_row(const std::string& sql, const std::function<void(sqlite3_stmt*)>& row)
    {
        sqlite3_stmt* statement = nullptr;
        int step = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        if (step == SQLITE_OK) {
            while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
                row(statement);
            }
        }
        sqlite3_finalize(statement);
        if (step != SQLITE_DONE) {
            ADD_FAILURE() << sqlite3_errmsg(db) << " (" << step << "): " << sql;
            return false;
        }
        return true;
    }

    // The first column of the first row as an integer; -1 when there is no row.
    int64_t scalar(const std::string& sql)
    {
        std::optional<int64_t> result;
        each_row(sql, [&](sqlite3_stmt* statement) {
            if (!result) {
                result = sqlite3_column_int64(statement, 0);
            }
        });
        return result.value_or(-1);
    }
    // The first column of the first row as text; "" when there is no row or it is NULL.
    std::string text(const std::string& sql)
    {
        std::optional<std::string> result;
        each_row(sql, [&](sqlite3_stmt* statement) {
            const unsigned char* column = sqlite3_column_text(statement, 0);
            if (!result) {
                result = column != nullptr ? reinterpret_cast<const char*>(column) : "";
            }
        });
        return result.value_or("");
    }
    // The first column of every row as a number.
    std::vector<double> column(const std::string& sql)
    {
        std::vector<double> values;
        each_row(sql, [&](sqlite3_stmt* statement) { values.push_back(sqlite3_column_double(statement, 0)); });
        return values;
    }
    // The first column of every row as an integer.
    std::vector<int64_t> integers(const std::string& sql)
    {
        std::vector<int64_t> values;
        each_row(sql, [&](sqlite3_stmt* statement) { values.push_back(sqlite3_column_int64(statement, 0)); });
        return values;
    }
    int exec(const std::string& sql) { return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr); }

    sqlite3* db = nullptr;
};

// Whether an outside connection stands for an operator's reader or writer.
enum class Access { Reads, Writes };

// A plain SQLite connection to a database file, outside the extension. It
// waits for the extension's locks like any reader. One that writes does what
// the manual asks of an operator's writer.
//
// A reader waits as long as SQLite's busy timeout would, but tries every
// millisecond: that timeout sleeps up to 100 ms between its tries, and the
// extension committing one unit after another (no commit interval) on a disk
// that holds each sync up for hundreds of milliseconds leaves the file free
// only for the few milliseconds between its COMMITs, which such tries all
// but never met: the reader gave up after the whole timeout with "database
// is locked". A writer keeps SQLite's own timeout, as the manual's operator
// has it.
class OutsideConnection : public SqlReader {
public:
    explicit OutsideConnection(const std::string& path, Access access = Access::Reads) : SqlReader(nullptr)
    {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path;
        }
        if (access == Access::Reads) {
            sqlite3_busy_handler(db, &OutsideConnection::wait_for_lock, &waiting_since);
        } else {
            sqlite3_busy_timeout(db, busy_timeout_ms);
        }
#ifdef _WIN32
        // Windows deletes no file that another handle keeps open, and the
        // extension's PERSIST journal (the tests' mode 1) stays open for as
        // long as its connection: a writer in SQLite's default DELETE mode
        // cannot remove its journal after a commit, gets
        // SQLITE_IOERR_DELETE and loses the write. Linux has no such rule,
        // so there the operator's plain writer is what is tested.
        if (access == Access::Writes) {
            EXPECT_EQ(exec("PRAGMA journal_mode=PERSIST"), SQLITE_OK);
        }
#endif
    }
    ~OutsideConnection() { sqlite3_close(db); }
    OutsideConnection(const OutsideConnection&) = delete;
    OutsideConnection& operator=(const OutsideConnection&) = delete;

    static constexpr int busy_timeout_ms = 10000;

private:
    // SQLite's busy handler: true to try again. `tries` is 0 at the first
    // call of each wait.
    static int wait_for_lock(void* since, int tries)
    {
        auto& waiting_since = *static_cast<std::chrono::steady_clock::time_point*>(since);
        const auto now = std::chrono::steady_clock::now();
        if (tries == 0) {
            waiting_since = now;
        }
        if (now - waiting_since >= std::chrono::milliseconds(busy_timeout_ms)) {
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return 1;
    }

    std::chrono::steady_clock::time_point waiting_since;  // of the wait under way
};

// A read transaction on the file, open from construction until end(), the
// way an operator's shell holds one: other connections can read but cannot
// commit a write meanwhile.
class HeldReadTransaction {
public:
    explicit HeldReadTransaction(const std::string& path) : reader(path)
    {
        EXPECT_EQ(reader.exec("BEGIN"), SQLITE_OK);
        reader.scalar("SELECT COUNT(*) FROM record");
    }
    ~HeldReadTransaction() { end(); }
    HeldReadTransaction(const HeldReadTransaction&) = delete;
    HeldReadTransaction& operator=(const HeldReadTransaction&) = delete;

    void end()
    {
        if (open.exchange(false)) {
            EXPECT_EQ(reader.exec("COMMIT"), SQLITE_OK);
        }
    }

private:
    OutsideConnection reader;
    std::atomic<bool> open{true};
};

// A text as an SQL literal, for reads that take a name.
inline std::string sql_literal(const std::string& text)
{
    std::string literal = "'";
    for (const char c : text) {
        literal += c == '\'' ? "''" : std::string(1, c);
    }
    return literal + "'";
}

// Reads through the extension's own connection: what it sees inside its open
// transaction, its per-connection settings, an in-memory file.
inline SqlReader reader_of(Database& db)
{
    return SqlReader(db.db());
}

// The first column of the first row through the extension's own connection; -1 without a row.
inline int64_t scalar(Database& db, const std::string& sql)
{
    return reader_of(db).scalar(sql);
}

// Polls `done` until it holds or a generous deadline passes; no timing is asserted.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

// Lists "Counter", whose value rises by one per read, to be read every
// `interval_ms` by a loop of the rig, and waits until a reading is committed.
inline bool record_counter(CoreRig& rig, int64_t interval_ms)
{
    rig.host.add_symbol("Counter", "PLC1", VexoTestHost::counter_generator());
    return rig.host.change_config(test_domain, "historizedSymbolList::Counter", symbol_entry(interval_ms, 100000)) ==
               VexoSrv::ErrorValue::SUCCESS &&
           eventually([] { return OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM record") > 0; });
}

// Rows that break the links between the tables; 0 in a sound database.
inline const char* const integrity_checks[] = {
    "SELECT COUNT(*) FROM record WHERE valueid NOT IN (SELECT id FROM value)",
    "SELECT COUNT(*) FROM value WHERE root_valueid IS NOT NULL AND root_valueid NOT IN (SELECT id FROM value)",
    "SELECT COUNT(*) FROM value WHERE parentid IS NOT NULL AND parentid NOT IN (SELECT id FROM value)",
    "SELECT COUNT(*) FROM record WHERE symbolid NOT IN (SELECT rowid FROM symboldata)",
    // Root value rows that no record refers to: left behind by a failed write.
    "SELECT COUNT(*) FROM value WHERE root_valueid IS NULL AND id NOT IN (SELECT valueid FROM record)",
};

// Symbols whose value trees differ in their number of member rows: a tree
// written in part, for symbols whose reads all have the same shape.
inline const char* const partial_tree_check =
    "SELECT COUNT(*) FROM (SELECT symbolid FROM (SELECT record.symbolid, (SELECT COUNT(*) FROM value AS member "
    "WHERE member.root_valueid = record.valueid) AS members FROM record) GROUP BY symbolid "
    "HAVING COUNT(DISTINCT members) > 1)";

// Every check of a state torn in the middle of a value's rows.
inline std::vector<const char*> torn_state_checks()
{
    std::vector<const char*> checks(std::begin(integrity_checks), std::end(integrity_checks));
    checks.push_back(partial_tree_check);
    return checks;
}

} // namespace CoreTest

// The commit tick and shutdown: when recorded rows become durable, and that
// none are lost on the way.

#include <sqlite3.h>

#include <map>
#include <thread>

#include "chronovault/tick_schedule.h"
#include "chronovault/write_failures.h"
#include "chronovault/write_unit.h"
#include "core_fixture.h"
#include "helper/transaction.h"
#include "joined_thread.h"

using namespace CoreTest;

namespace {

// One row written as the extension writes, in a unit of writes: into the
// commit interval's transaction, which the unit begins when none is open.
bool insert_row(CoreProbe& probe, const std::string& symbol)
{
    VexoChronovault::WriteUnit unit(probe.database, probe.recording_mutex, probe.write_failures, probe.units);
    return !unit.conflicted() &&
           !probe.database.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('" + symbol + "', 0, 0)");
}

int64_t visible_rows(const std::string& symbol)
{
    OutsideConnection outside(database_file());
    return outside.scalar("SELECT COUNT(*) FROM symboldata WHERE symbol = '" + symbol + "'");
}

// A host that hears the log messages for the test's lifetime.
struct ListeningHost {
    ListeningHost() { VexoSrv::initialize_api(&host); }
    ~ListeningHost() { VexoSrv::initialize_api(nullptr); }
    ListeningHost(const ListeningHost&) = delete;
    ListeningHost& operator=(const ListeningHost&) = delete;
    VexoTestHost::TestHost host;
};

// Sets the backup's flags as the copy and the loops do, in an order that
// never passes through a pause neither the old nor the new state has: a
// commit tick meanwhile would log it.
void set_copy_state(CoreProbe& probe, bool copying, bool pause_requested)
{
    if (pause_requested) {
        probe.backup_in_progress.store(copying);
        probe.pause_requested.store(true);
    } else {
        probe.pause_requested.store(false);
        probe.backup_in_progress.store(copying);
    }
}

// Starts the rig and sees its first row, "before", committed.
bool started_with_a_committed_row(CoreRig& rig)
{
    return rig.init() == VexoSrv::ErrorValue::SUCCESS && insert_row(*rig.probe, "before") &&
           eventually([] { return visible_rows("before") == 1; });
}

// A time that moves only when the test says so.
struct SteppedClock {
    VexoChronovault::WriteFailures::Clock::time_point at{};
    VexoChronovault::WriteFailures::Now now()
    {
        return [this] { return at; };
    }
    void advance(int64_t ms) { at += std::chrono::milliseconds(ms); }
};

// WriteFailures on that time, with a quiet second and a 5 s bound for conflicts.
struct SteppedFailures {
    ListeningHost listening;
    const std::string domain = test_domain;
    SteppedClock clock;
    VexoChronovault::WriteFailures failures{domain, 1000, 5000, clock.now()};
};

// One step of a WriteFailures table: after `after_ms` on the stepped clock,
// `act`, and how many lines of each kind stand in the log then.
struct FailureStep {
    int64_t after_ms;
    std::function<void()> act;
    size_t failed_lines;
    size_t recovered_lines;
};

void play(SteppedFailures& stepped, const std::vector<FailureStep>& steps)
{
    for (size_t i = 0; i < steps.size(); ++i) {
        stepped.clock.advance(steps[i].after_ms);
        steps[i].act();
        EXPECT_EQ(stepped.listening.host.log().count("MSG_COMMIT_FAILED"), steps[i].failed_lines) << "step " << i;
        EXPECT_EQ(stepped.listening.host.log().count("MSG_COMMIT_RECOVERED"), steps[i].recovered_lines)
            << "step " << i;
    }
}

const SqliteFailure busy{SQLITE_BUSY, "database is locked"};
const SqliteFailure full{SQLITE_FULL, "database or disk is full"};

// A plain database file with one table (named as the one HeldReadTransaction reads), opened by the wrapper as the
// extension opens its own.
struct ScratchDatabase {
    ScratchDatabase()
    {
        db.open("scratch.db");
        EXPECT_FALSE(db.execute("CREATE TABLE record (x)"));
    }
    ~ScratchDatabase() { db.close(); }
    ScratchDatabase(const ScratchDatabase&) = delete;
    ScratchDatabase& operator=(const ScratchDatabase&) = delete;

    int64_t rows() { return OutsideConnection("scratch.db").scalar("SELECT COUNT(*) FROM record"); }

    ScopedWorkDir dir;
    Database db;
};

// Ends `reader` `then_ms` after `moment` holds; no timing is asserted.
JoinedThread release_after(std::function<bool()> moment, HeldReadTransaction& reader, int64_t then_ms)
{
    return JoinedThread([moment = std::move(moment), &reader, then_ms] {
        eventually(moment);
        std::this_thread::sleep_for(std::chrono::milliseconds(then_ms));
        reader.end();
    });
}

// ... once `db` has had a statement refused (a COMMIT that met the reader).
JoinedThread release_after_refusal(Database& db, HeldReadTransaction& reader, int64_t then_ms)
{
    const uint64_t before = db.failure_count();
    return release_after([&db, before] { return db.failure_count() != before; }, reader, then_ms);
}

} // namespace

TEST(CommitTick, RowsBecomeVisibleToASecondConnection)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(50));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(insert_row(*rig.probe, "first"));
    EXPECT_TRUE(eventually([] { return visible_rows("first") == 1; }));
    ASSERT_TRUE(insert_row(*rig.probe, "second"));
    EXPECT_TRUE(eventually([] { return visible_rows("second") == 1; }));
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// The manual's advice to operators: a writer with a busy timeout of 3 s gets
// the write lock while a loop records with a commit interval of a second.
// The symbol is read every 10 ms, so that without a pause after the COMMIT
// the loop's next unit takes the lock back long before the writer's busy
// handler tries again. The writers come at different points of the interval.
TEST(CommitTick, AnOutsideWriterWithABusyTimeoutGetsTheLock)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(1000));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(record_counter(rig, 10));
    for (int writer = 0; writer < 8; ++writer) {
        std::this_thread::sleep_for(std::chrono::milliseconds(370));
        OutsideConnection outside(database_file(), Access::Writes);
        sqlite3_busy_timeout(outside.db, 3000);
        ASSERT_EQ(outside.exec("BEGIN IMMEDIATE"), SQLITE_OK) << "writer " << writer;
        EXPECT_EQ(outside.exec("CREATE TABLE IF NOT EXISTS operator_notes (writer INTEGER)"), SQLITE_OK);
        EXPECT_EQ(outside.exec("INSERT INTO operator_notes VALUES (" + std::to_string(writer) + ")"), SQLITE_OK);
        EXPECT_EQ(outside.exec("COMMIT"), SQLITE_OK) << "writer " << writer;
    }
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM operator_notes"), 8);
}

TEST(CommitTick, CommitBlockedByAReaderIsLoggedAndRetried)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(50));
    ASSERT_TRUE(started_with_a_committed_row(rig));

    // An outside reader holds its shared lock: no COMMIT can finish meanwhile.
    OutsideConnection reader(database_file());
    ASSERT_EQ(reader.exec("BEGIN"), SQLITE_OK);
    ASSERT_EQ(reader.scalar("SELECT COUNT(*) FROM symboldata"), 1);
    ASSERT_TRUE(insert_row(*rig.probe, "held"));
    ASSERT_TRUE(rig.host.log().wait_for("MSG_COMMIT_FAILED", std::chrono::seconds(20)));
    const auto failure = rig.host.log().first("MSG_COMMIT_FAILED");
    EXPECT_EQ(failure->severity, VexoSrv::Severity::Error);
    // The failed COMMIT left the rows in the open transaction, not rolled back.
    EXPECT_EQ(scalar(rig.probe->database, "SELECT COUNT(*) FROM symboldata WHERE symbol = 'held'"), 1);
    EXPECT_TRUE(rig.probe->database.in_transaction());
    // Rows written while the COMMIT is pending join the same transaction.
    ASSERT_TRUE(insert_row(*rig.probe, "while pending"));
    ASSERT_EQ(reader.exec("COMMIT"), SQLITE_OK);

    // The retried COMMIT keeps every row of the held interval.
    EXPECT_TRUE(eventually([] { return visible_rows("held") == 1 && visible_rows("while pending") == 1; }));
    // One failure streak, one message.
    EXPECT_EQ(rig.host.log().count("MSG_COMMIT_FAILED"), 1u);
    ASSERT_TRUE(insert_row(*rig.probe, "after"));
    EXPECT_TRUE(eventually([] { return visible_rows("after") == 1; }));
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// What the host hears of a run of failed writes, step by step.
TEST(WriteFailures, OneLinePerKindOfFailureAndOneForTheEnd)
{
    ListeningHost listening;
    VexoTestHost::TestHost& host = listening.host;
    const std::string domain = test_domain;
    const SqliteFailure io{SQLITE_IOERR_WRITE, "disk I/O error"};
    struct Step {
        std::function<void(VexoChronovault::WriteFailures&)> act;
        size_t failed_lines;
        size_t recovered_lines;
    };
    const auto fail = [](const SqliteFailure& cause) {
        return [cause](VexoChronovault::WriteFailures& failures) { failures.failed("Unable to commit transaction.", cause); };
    };
    const auto commit = [](VexoChronovault::WriteFailures& failures) { failures.committed(); };
    const Step steps[] = {
        {commit, 0, 0},       // no outage: nothing to say
        {fail(full), 1, 0},   // the cause, once
        {fail(full), 1, 0},   // the same failure goes on
        {fail(io), 2, 0},     // another kind is named too
        {fail(full), 2, 0},   // ... once per outage
        {commit, 2, 1},       // the end, with how long it lasted
        {commit, 2, 1},
        {fail(full), 3, 1},   // a new outage is named anew
    };
    VexoChronovault::WriteFailures failures(domain, 0);
    for (size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act(failures);
        EXPECT_EQ(host.log().count("MSG_COMMIT_FAILED"), steps[i].failed_lines) << "step " << i;
        EXPECT_EQ(host.log().count("MSG_COMMIT_RECOVERED"), steps[i].recovered_lines) << "step " << i;
    }
    const auto first = host.log().entries("MSG_COMMIT_FAILED");
    EXPECT_EQ(first[0].severity, VexoSrv::Severity::Error);
    EXPECT_EQ(first[0].parameter(0), "Unable to commit transaction.");
    EXPECT_EQ(first[0].parameter(1), "database or disk is full");
    EXPECT_EQ(first[0].parameter(2), "13");
    EXPECT_EQ(first[1].parameter(1), "disk I/O error");
    EXPECT_EQ(first[1].parameter(2), "778");
    const auto recovered = host.log().first("MSG_COMMIT_RECOVERED");
    EXPECT_EQ(recovered->severity, VexoSrv::Severity::Warning);
    EXPECT_EQ(recovered->parameter(0), "database or disk is full");
    EXPECT_EQ(recovered->parameter(1), "13");
    EXPECT_EQ(recovered->parameter(2).rfind("PT", 0), 0u) << recovered->parameter(2);
}

// A commit that meets a failure keeps quiet for a while before it counts as
// the end: a disk that takes some transactions and refuses others does not
// log both at every tick.
TEST(WriteFailures, TheEndWaitsForAQuietTime)
{
    ListeningHost listening;
    VexoTestHost::TestHost& host = listening.host;
    const std::string domain = test_domain;
    VexoChronovault::WriteFailures failures(domain, 200);
    for (int i = 0; i < 5; ++i) {
        failures.failed("Unable to commit transaction.", {SQLITE_FULL, "database or disk is full"});
        failures.committed();
    }
    EXPECT_EQ(host.log().count("MSG_COMMIT_FAILED"), 1u);
    EXPECT_EQ(host.log().count("MSG_COMMIT_RECOVERED"), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    failures.committed();
    EXPECT_EQ(host.log().count("MSG_COMMIT_RECOVERED"), 1u);
}

// SQLite's page limit stands in for a full disk: the writes of the tick's
// transaction fail with SQLITE_FULL until it is lifted.
TEST(CommitTick, AFullDiskIsNamedOnceAndItsEndReported)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(50));
    ASSERT_TRUE(started_with_a_committed_row(rig));

    const int64_t pages = scalar(rig.probe->database, "PRAGMA page_count");
    ASSERT_FALSE(rig.probe->database.execute("PRAGMA max_page_count = " + std::to_string(pages)));
    // Rows that need new pages, over many ticks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int refused = 0;
    for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
        refused += insert_row(*rig.probe, std::string(2000, 'a' + i % 26) + std::to_string(i)) ? 0 : 1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(refused, 0);
    ASSERT_TRUE(rig.host.log().wait_for("MSG_COMMIT_FAILED", std::chrono::seconds(5)));
    const auto failure = rig.host.log().first("MSG_COMMIT_FAILED");
    EXPECT_EQ(failure->severity, VexoSrv::Severity::Error);
    EXPECT_EQ(failure->parameter(1), "database or disk is full");
    EXPECT_EQ(failure->parameter(2), std::to_string(SQLITE_FULL));
    EXPECT_EQ(rig.host.log().count("MSG_COMMIT_RECOVERED"), 0u);

    ASSERT_FALSE(rig.probe->database.execute("PRAGMA max_page_count = 1073741823"));
    // Writes go on after the space came back; their end of the outage is told once.
    for (int i = 0; i < 40 && rig.host.log().count("MSG_COMMIT_RECOVERED") == 0; ++i) {
        ASSERT_TRUE(insert_row(*rig.probe, "after " + std::to_string(i)));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(rig.host.log().count("MSG_COMMIT_RECOVERED"), 1u);
    EXPECT_EQ(rig.host.log().first("MSG_COMMIT_RECOVERED")->parameter(0), "database or disk is full");
    EXPECT_EQ(rig.host.log().count("MSG_COMMIT_FAILED"), 1u);
    EXPECT_TRUE(eventually([] { return visible_rows("after 0") == 1; }));
    EXPECT_EQ(visible_rows("before"), 1);
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

TEST(CommitTick, ShutdownKeepsTheLastIntervalAndFlagsTheNewestValues)
{
    ScopedWorkDir dir;
    VexoSrv::Value config = domain_configuration(3600000);  // no commit before the shutdown
    VexoSrv::Value list(VexoSrv::ValueType::Struct);
    list.insert("Recording", symbol_entry(1000, 10, true));
    list.insert("Paused", symbol_entry(1000, 10, false));
    list.insert("NeverRead", symbol_entry(1000, 10, true));
    config.insert_or_update("historizedSymbolList", list);
    CoreRig rig(config);
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    for (const char* name : {"Recording", "Paused"}) {
        SymbolRecorder recorder(*rig.probe, name, list, 1000);
        for (int i = 1; i <= 3; ++i) {
            ASSERT_EQ(recorder.tick(VexoSrv::Value(i)), 0);
        }
    }
    ASSERT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);

    OutsideConnection outside(database_file());
    EXPECT_EQ(outside.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_EQ(outside.exec("COMMIT"), SQLITE_OK);
    EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM record"), 6);
    const std::string flags_of =
        "SELECT group_concat(value.flag, ',') FROM (SELECT value.flag FROM record JOIN value ON value.id = "
        "record.valueid JOIN symboldata ON symboldata.rowid = record.symbolid WHERE symboldata.symbol = '%s' "
        "ORDER BY record.updated) AS value";
    char sql[512];
    std::snprintf(sql, sizeof sql, flags_of.c_str(), "Recording");
    EXPECT_EQ(outside.text(sql), "1,0,2");  // Start on the first value, Stop on the newest
    std::snprintf(sql, sizeof sql, flags_of.c_str(), "Paused");
    EXPECT_EQ(outside.text(sql), "1,0,0");
}

// All flags of a shutdown share one transaction; a symbol that fails, even
// half way (a trigger that changed its row and then refused), leaves its row
// as it was and keeps no other symbol from its flag.
TEST(CommitTick, ShutdownFlagsTheOthersWhenOneSymbolCannotBeFlagged)
{
    struct Case {
        const char* name;
        const char* trigger;
    };
    const char* const newest_of_refused =
        "(SELECT record.valueid FROM record JOIN symboldata ON symboldata.rowid = record.symbolid WHERE "
        "symboldata.symbol = 'Refused' ORDER BY record.updated DESC LIMIT 1)";
    const Case cases[] = {
        {"refused before the change", "BEFORE UPDATE OF flag ON value WHEN NEW.id = %s BEGIN SELECT RAISE(ABORT, 'refused'); END"},
        {"refused after the change", "AFTER UPDATE OF flag ON value WHEN NEW.id = %s BEGIN SELECT RAISE(FAIL, 'refused'); END"},
    };
    for (const Case& c : cases) {
        ScopedWorkDir dir;
        VexoSrv::Value config = domain_configuration(3600000);
        VexoSrv::Value list(VexoSrv::ValueType::Struct);
        list.insert("First", symbol_entry(1000, 10, true));
        list.insert("Refused", symbol_entry(1000, 10, true));
        list.insert("Last", symbol_entry(1000, 10, true));
        config.insert_or_update("historizedSymbolList", list);
        CoreRig rig(config);
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
        for (const char* name : {"First", "Refused", "Last"}) {
            SymbolRecorder recorder(*rig.probe, name, list, 1000);
            ASSERT_EQ(recorder.tick(VexoSrv::Value(1)), 0);
            ASSERT_EQ(recorder.tick(VexoSrv::Value(2)), 0);
        }
        char trigger[1024];
        std::snprintf(trigger, sizeof trigger, c.trigger, newest_of_refused);
        ASSERT_FALSE(rig.probe->database.execute(std::string("CREATE TRIGGER refuse_stop ") + trigger)) << c.name;

        EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::DATABASE) << c.name;
        ASSERT_EQ(rig.host.log().count("MSG_HISTORIZE_FAILED"), 1u) << c.name;
        EXPECT_EQ(rig.host.log().first("MSG_HISTORIZE_FAILED")->parameter(0), "Refused") << c.name;
        EXPECT_EQ(rig.host.log().first("MSG_HISTORIZE_FAILED")->parameter(1), "DATABASE") << c.name;
        EXPECT_EQ(rig.host.log().count("MSG_COMMIT_FAILED"), 0u) << c.name;

        OutsideConnection outside(database_file());
        EXPECT_EQ(outside.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
        EXPECT_EQ(outside.exec("COMMIT"), SQLITE_OK);
        const std::string newest_flag =
            "SELECT value.flag FROM record JOIN value ON value.id = record.valueid JOIN symboldata ON "
            "symboldata.rowid = record.symbolid WHERE symboldata.symbol = '%s' ORDER BY record.updated DESC LIMIT 1";
        for (const auto& [symbol, flag] : {std::pair{"First", 2}, std::pair{"Refused", 0}, std::pair{"Last", 2}}) {
            char sql[512];
            std::snprintf(sql, sizeof sql, newest_flag.c_str(), symbol);
            EXPECT_EQ(outside.scalar(sql), flag) << c.name << ": " << symbol;
        }
    }
}

// A copy that fell behind pauses recording. The commit tick names each
// pause once, however many of its ticks the copy takes; a copy that ended
// before the loops cleared their request is no pause (a line per tick
// while the loops caught up).
TEST(CommitTick, NamesEachPauseOnce)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(50));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    struct Step {
        const char* what;
        bool copying;
        bool pause_requested;
        size_t lines;
    };
    const Step steps[] = {
        {"a copy falls behind", true, true, 1},
        {"it still runs", true, true, 1},
        {"it ended, the loops have not cleared the request yet", false, true, 1},
        {"the next copy keeps up", true, false, 1},
        {"and falls behind too", true, true, 2},
    };
    int row = 0;
    for (const Step& step : steps) {
        set_copy_state(*rig.probe, step.copying, step.pause_requested);
        // Two rows written and committed after the change: the commit tick
        // has seen it at least twice.
        for (int i = 0; i < 2; ++i) {
            const std::string symbol = "row " + std::to_string(++row);
            ASSERT_TRUE(insert_row(*rig.probe, symbol)) << step.what;
            ASSERT_TRUE(eventually([&] { return visible_rows(symbol) == 1; })) << step.what;
        }
        EXPECT_EQ(rig.host.log().count("MSG_RECORDING_PAUSED"), step.lines) << step.what;
    }
    EXPECT_EQ(rig.host.log().first("MSG_RECORDING_PAUSED")->severity, VexoSrv::Severity::Error);
    set_copy_state(*rig.probe, false, false);
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// While recording is paused for a copy, the units keep the interval's
// transaction as at any other time (a COMMIT per unit, with its syncs, cost
// a loop of 250 symbols seconds per tick), and the copy's turn after each
// COMMIT is the longer one; the write gap is the ordinary one otherwise.
TEST(CommitTick, APausedCopyHasLongerTurnsWhileUnitsKeepTheInterval)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(3600000));  // the test commits; the tick does not
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    struct Case {
        const char* name;
        bool copying;
        bool pause_requested;
        int64_t gap_ms;
    };
    const Case cases[] = {
        {"no copy", false, false, VexoChronovault::write_gap_ms},
        {"a copy that keeps up", true, false, VexoChronovault::write_gap_ms},
        {"a copy that fell behind", true, true, VexoChronovault::paused_gap_ms},
        {"the pause requested, the copy ended", false, true, VexoChronovault::write_gap_ms},
    };
    for (const Case& c : cases) {
        set_copy_state(*rig.probe, c.copying, c.pause_requested);
        ASSERT_TRUE(insert_row(*rig.probe, c.name));
        EXPECT_TRUE(rig.probe->database.in_write_transaction()) << c.name;
        EXPECT_EQ(visible_rows(c.name), 0) << c.name;

        const int64_t before = VexoChronovault::steady_now_ms();
        ASSERT_TRUE(rig.probe->commit_open_interval()) << c.name;
        const int64_t after = VexoChronovault::steady_now_ms();
        EXPECT_EQ(visible_rows(c.name), 1) << c.name;
        EXPECT_GE(rig.probe->write_gap_end_ms.load(), before + c.gap_ms) << c.name;
        EXPECT_LE(rig.probe->write_gap_end_ms.load(), after + c.gap_ms) << c.name;
    }
    set_copy_state(*rig.probe, false, false);
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// A copy that keeps up leaves the units in the interval's transaction: a
// COMMIT per unit, with its syncs, would cost a loop of many symbols its
// ticks for as long as the copy runs.
TEST(CommitTick, UnitsKeepTheIntervalWhileABackupCopies)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(3600000));  // no COMMIT before the shutdown
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    rig.probe->backup_in_progress.store(true);
    {
        VexoChronovault::WriteUnit unit(rig.probe->database, rig.probe->recording_mutex, rig.probe->write_failures,
                                        rig.probe->units);
        EXPECT_TRUE(unit.in_open_transaction());
        ASSERT_FALSE(rig.probe->database.execute(
            "INSERT INTO symboldata (symbol, count, archived) VALUES ('during copy', 0, 0)"));
    }
    EXPECT_TRUE(rig.probe->database.in_write_transaction());
    EXPECT_EQ(visible_rows("during copy"), 0);
    rig.probe->backup_in_progress.store(false);
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(visible_rows("during copy"), 1);
}

// A lock conflict is no failure while it clears within the bound; past it,
// it is named once, dated from the first COMMIT it refused.
TEST(WriteFailures, ALockConflictIsNamedOnlyPastItsBound)
{
    SteppedFailures stepped;
    VexoTestHost::TestHost& host = stepped.listening.host;
    VexoChronovault::WriteFailures& failures = stepped.failures;
    const auto refused = [&] { failures.failed("Unable to commit transaction.", busy); };
    const auto commit = [&] { failures.committed(); };
    const std::vector<FailureStep> steps = {
        {0, refused, 0, 0},     // a reader holds the file
        {1000, refused, 0, 0},  // ... for a while
        {3900, refused, 0, 0},  // still within the bound
        {100, commit, 0, 0},    // it let go: nothing to say
        {500, refused, 0, 0},   // a new conflict counts from here
        {4999, refused, 0, 0},
        {1, refused, 1, 0},     // 5 s: named
        {1000, refused, 1, 0},  // ... once
        {500, commit, 1, 0},    // a quiet second before the end
        {1000, commit, 1, 1},
        {0, [&] { failures.lost("Unable to commit transaction.", busy); }, 2, 1},  // gone writes: at once
    };
    play(stepped, steps);
    const auto failed = host.log().first("MSG_COMMIT_FAILED");
    EXPECT_EQ(failed->parameter(1), "database is locked");
    EXPECT_EQ(failed->parameter(2), "5");
    // From the first refused COMMIT (5 s before the line) to the first good one.
    EXPECT_EQ(host.log().first("MSG_COMMIT_RECOVERED")->parameter(2), "PT6.5S");
}

// A conflict ends at the first write that gets through, a BEGIN that takes
// the lock as well as a COMMIT: two readers with a commit between them are
// two conflicts, each within the bound. Readings that could not be kept are
// counted into the outage, which they start when none was named, and the
// end says how many.
TEST(WriteFailures, EachConflictCountsItsOwnBoundAndItsLostReadings)
{
    SteppedFailures stepped;
    VexoTestHost::TestHost& host = stepped.listening.host;
    VexoChronovault::WriteFailures& failures = stepped.failures;
    const auto refused = [&] { failures.failed("Unable to begin transaction.", busy); };
    const std::vector<FailureStep> steps = {
        {0, refused, 0, 0},                                // a writer holds the file
        {4000, refused, 0, 0},
        {300, [&] { failures.lock_obtained(); }, 0, 0},    // it let go: the conflict ends
        {300, refused, 0, 0},                              // a second one, counted afresh
        {4000, refused, 0, 0},                             // 8.6 s after the first: still no line
        {300, [&] { failures.committed(); }, 0, 0},
        {300, [&] { failures.readings_lost(0); }, 0, 0},   // nothing lost: nothing to say
        {0, refused, 0, 0},
        {100, [&] { failures.readings_lost(7); }, 1, 0},   // out of memory within the bound: named now
        {100, [&] { failures.readings_lost(3); }, 1, 0},   // ... once
        {100, [&] { failures.committed(); }, 1, 0},
        {1000, [&] { failures.committed(); }, 1, 1},       // the end counts them all
    };
    play(stepped, steps);
    EXPECT_EQ(host.log().first("MSG_COMMIT_FAILED")->parameter(0), "Unable to keep readings.");
    EXPECT_EQ(host.log().first("MSG_COMMIT_RECOVERED")->parameter(3), "10");
}

// Readings lost with no failure and no conflict (the loops read more than
// the file takes and the waiting readings outgrow their memory) have no
// SQLite cause: their lines carry no message and code 0, also after an
// earlier outage of another cause has ended.
TEST(WriteFailures, ReadingsLostWithoutAFailureNameNoEarlierCause)
{
    SteppedFailures stepped;
    VexoTestHost::TestHost& host = stepped.listening.host;
    VexoChronovault::WriteFailures& failures = stepped.failures;
    const std::vector<FailureStep> steps = {
        {0, [&] { failures.failed("Unable to commit transaction.", full); }, 1, 0},
        {500, [&] { failures.committed(); }, 1, 0},
        {1000, [&] { failures.committed(); }, 1, 1},     // the full disk is over
        {60000, [&] { failures.readings_lost(4000); }, 2, 1},
        {500, [&] { failures.committed(); }, 2, 1},
        {500, [&] { failures.committed(); }, 2, 2},
    };
    play(stepped, steps);
    const VexoTestHost::LogEntry lost = host.log().entries("MSG_COMMIT_FAILED").at(1);
    EXPECT_EQ(lost.parameter(0), "Unable to keep readings.");
    EXPECT_EQ(lost.parameter(1), "");
    EXPECT_EQ(lost.parameter(2), "0");
    const VexoTestHost::LogEntry end = host.log().entries("MSG_COMMIT_RECOVERED").at(1);
    EXPECT_EQ(end.parameter(0), "");
    EXPECT_EQ(end.parameter(1), "0");
    EXPECT_EQ(end.parameter(3), "4000");
}

// An outage ends at the first good commit after its last failure, however
// long the quiet time keeps the report back; the kind of an I/O error is its
// primary code, whichever step of the write failed.
TEST(WriteFailures, TheOutageEndsAtTheFirstGoodCommitAndOneKindIsOneLine)
{
    SteppedFailures stepped;
    VexoTestHost::TestHost& host = stepped.listening.host;
    SteppedClock& clock = stepped.clock;
    VexoChronovault::WriteFailures& failures = stepped.failures;
    failures.failed("Unable to commit transaction.", {SQLITE_IOERR_WRITE, "disk I/O error"});
    clock.advance(400);
    failures.failed("Unable to commit transaction.", {SQLITE_IOERR_FSYNC, "disk I/O error"});
    EXPECT_EQ(host.log().count("MSG_COMMIT_FAILED"), 1u);
    clock.advance(600);
    failures.committed();  // the end, not yet told
    clock.advance(2000);
    failures.committed();
    ASSERT_EQ(host.log().count("MSG_COMMIT_RECOVERED"), 1u);
    EXPECT_EQ(host.log().first("MSG_COMMIT_RECOVERED")->parameter(1), std::to_string(SQLITE_IOERR_FSYNC));
    EXPECT_EQ(host.log().first("MSG_COMMIT_RECOVERED")->parameter(2), "PT1S");

    // At shutdown no later commit completes the quiet time: a good commit
    // is the end, a failure still the last word.
    failures.failed("Unable to commit transaction.", full);
    failures.closing();
    EXPECT_EQ(host.log().count("MSG_COMMIT_RECOVERED"), 1u);
    clock.advance(100);
    failures.committed();
    failures.closing();
    ASSERT_EQ(host.log().count("MSG_COMMIT_RECOVERED"), 2u);
    EXPECT_EQ(host.log().entries("MSG_COMMIT_RECOVERED")[1].parameter(2), "PT0.1S");
}

// What commit_reporting tells of one transaction on a real file.
TEST(CommitReporting, StatementFailuresCountAndAReaderThatLetsGoDoesNot)
{
    ListeningHost listening;
    VexoTestHost::TestHost& host = listening.host;
    const std::string domain = test_domain;
    VexoChronovault::WriteFailures failures(domain, 0);

    // A statement refused inside a transaction whose COMMIT went through:
    // its rows are missing all the same.
    {
        ScratchDatabase scratch;
        Transaction transaction(scratch.db);
        ASSERT_TRUE(transaction.begin().success());
        const uint64_t at_begin = scratch.db.failure_count();
        ASSERT_FALSE(scratch.db.execute("INSERT INTO record VALUES (1)"));
        ASSERT_TRUE(scratch.db.execute("INSERT INTO missing VALUES (1)"));
        EXPECT_EQ(VexoChronovault::commit_reporting(transaction, scratch.db, failures, at_begin),
                  VexoChronovault::CommitOutcome::Committed);
        ASSERT_EQ(host.log().count("MSG_COMMIT_FAILED"), 1u);
        EXPECT_EQ(host.log().first("MSG_COMMIT_FAILED")->parameter(1), "no such table: missing");
        EXPECT_EQ(scratch.rows(), 1);
    }
    // A commit that wrote nothing proves nothing about the outage.
    {
        ScratchDatabase scratch;
        Transaction reading(scratch.db);
        ASSERT_TRUE(reading.begin().success());
        ASSERT_EQ(scalar(scratch.db, "SELECT COUNT(*) FROM record"), 0);
        EXPECT_EQ(VexoChronovault::commit_reporting(reading, scratch.db, failures, scratch.db.failure_count()),
                  VexoChronovault::CommitOutcome::Committed);
        EXPECT_EQ(host.log().count("MSG_COMMIT_RECOVERED"), 0u);
        EXPECT_TRUE(failures.in_outage());
        Transaction writing(scratch.db);
        ASSERT_TRUE(writing.begin().success());
        ASSERT_FALSE(scratch.db.execute("INSERT INTO record VALUES (2)"));
        EXPECT_EQ(VexoChronovault::commit_reporting(writing, scratch.db, failures, scratch.db.failure_count()),
                  VexoChronovault::CommitOutcome::Committed);
        EXPECT_EQ(host.log().count("MSG_COMMIT_RECOVERED"), 1u);
    }
    // A reader that lets go right after it refused the first COMMIT: the
    // retry commits, and the refused attempt is no failure; what it
    // committed ends an outage that ran before.
    {
        failures.failed("Unable to commit transaction.", full);
        ASSERT_EQ(host.log().count("MSG_COMMIT_FAILED"), 2u);
        ScratchDatabase scratch;
        Transaction transaction(scratch.db);
        ASSERT_TRUE(transaction.begin().success());
        ASSERT_FALSE(scratch.db.execute("INSERT INTO record VALUES (3)"));
        HeldReadTransaction reader("scratch.db");
        JoinedThread releaser = release_after_refusal(scratch.db, reader, 30);
        const uint64_t at_commit = scratch.db.failure_count();
        EXPECT_EQ(VexoChronovault::commit_reporting(transaction, scratch.db, failures, at_commit),
                  VexoChronovault::CommitOutcome::Committed);
        releaser.join();
        EXPECT_GT(scratch.db.failure_count(), at_commit);  // the reader did refuse one
        EXPECT_EQ(scratch.rows(), 1);
        EXPECT_EQ(host.log().count("MSG_COMMIT_FAILED"), 2u);
        EXPECT_EQ(host.log().count("MSG_COMMIT_RECOVERED"), 2u);
    }
}

// A unit that commits by itself and meets a reader keeps its rows in its open
// transaction: the next unit writes into it and, once the reader has let go,
// commits both. A reader within the bound costs no line.
TEST(CommitReporting, AUnitOfItsOwnRefusedByAReaderIsKeptForTheNextUnit)
{
    ListeningHost listening;
    VexoTestHost::TestHost& host = listening.host;
    const std::string domain = test_domain;
    VexoChronovault::WriteFailures failures(domain);
    ScratchDatabase scratch;
    HeldReadTransaction reader("scratch.db");
    VexoChronovault::Mutex write_mutex;
    VexoChronovault::UnitState units;
    {
        VexoChronovault::WriteUnit unit(scratch.db, write_mutex, failures, units);
        EXPECT_FALSE(unit.in_open_transaction());
        ASSERT_FALSE(scratch.db.execute("INSERT INTO record VALUES (1)"));
    }
    EXPECT_TRUE(scratch.db.in_transaction()) << "the refused unit's rows were rolled back";
    reader.end();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    {
        VexoChronovault::WriteUnit unit(scratch.db, write_mutex, failures, units);
        EXPECT_TRUE(unit.in_open_transaction());
        ASSERT_FALSE(scratch.db.execute("INSERT INTO record VALUES (2)"));
    }
    EXPECT_FALSE(scratch.db.in_transaction());
    EXPECT_EQ(scratch.rows(), 2);
    EXPECT_EQ(host.log().count("MSG_COMMIT_FAILED"), 0u);
}

// An operator's reader that holds the file for a moment costs the commit
// tick a retry, not a line.
TEST(CommitTick, AReaderThatLetsGoWithinTheBoundLogsNothing)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(50));
    ASSERT_TRUE(started_with_a_committed_row(rig));
    {
        HeldReadTransaction reader(database_file());
        JoinedThread releaser = release_after_refusal(rig.probe->database, reader, 1500);
        ASSERT_TRUE(insert_row(*rig.probe, "held"));
        releaser.join();
    }
    EXPECT_TRUE(eventually([] { return visible_rows("held") == 1; }));
    EXPECT_EQ(rig.host.log().count("MSG_COMMIT_FAILED"), 0u);
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(rig.host.log().count("MSG_COMMIT_FAILED"), 0u);
    EXPECT_EQ(rig.host.log().count("MSG_COMMIT_RECOVERED"), 0u);
}

// An interval that SQLite rolled back by itself is replaced by the next one
// at the same tick: the units after it do not commit one by one.
TEST(CommitTick, AnIntervalRolledBackBySqliteIsFollowedByTheNextAtOnce)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(200));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_FALSE(rig.probe->database.execute(
        "CREATE TRIGGER lose_all BEFORE INSERT ON symboldata WHEN NEW.symbol = 'doomed' "
        "BEGIN SELECT RAISE(ROLLBACK, 'transaction lost'); END"));
    ASSERT_TRUE(insert_row(*rig.probe, "before"));
    ASSERT_TRUE(eventually([] { return visible_rows("before") == 1; }));

    EXPECT_FALSE(insert_row(*rig.probe, "doomed"));
    ASSERT_FALSE(rig.probe->database.in_transaction());  // SQLite ended it
    ASSERT_TRUE(rig.host.log().wait_for("MSG_COMMIT_FAILED", std::chrono::seconds(20)));
    // The tick that found the interval gone has finished with it: the next
    // unit writes into a new interval, not into a commit of its own.
    ASSERT_TRUE(insert_row(*rig.probe, "after"));
    {
        VexoChronovault::MutexLock units(rig.probe->recording_mutex);
        EXPECT_TRUE(rig.probe->database.in_transaction());
    }
    EXPECT_EQ(rig.host.log().first("MSG_COMMIT_FAILED")->parameter(1), "transaction lost");
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

namespace {

// Three symbols recorded by the test's own ticks into an interval only the
// test commits, on a disk that SQLite's page limit fills: a reading whose
// value needs a new page meets SQLITE_FULL, and SQLite rolls the interval
// back with every reading written into it, as on a real full disk.
struct FullDiskRig {
    FullDiskRig()
    {
        VexoSrv::Value config = domain_configuration(3600000);
        VexoSrv::Value list(VexoSrv::ValueType::Struct);
        for (const char* name : names) {
            list.insert(name, symbol_entry(100, 100000));
        }
        config.insert_or_update("historizedSymbolList", list);
        rig = std::make_unique<CoreRig>(config);
        EXPECT_EQ(rig->init(), VexoSrv::ErrorValue::SUCCESS);
        for (const char* name : names) {
            symbols.push_back(std::make_unique<SymbolRecorder>(*rig->probe, name, list, 100));
        }
    }

    // One reading of symbol `index`: a short text fits the pages the file
    // has, a long one does not.
    void read(size_t index, bool fits)
    {
        const VexoSrv::Timestamp time = VexoSrv::Timestamp::from_milliseconds(SymbolRecorder::start_ms + 100 * taken++);
        symbols[index]->answer_at(VexoSrv::Value(fits ? std::string("ok") : std::string(20000, 'x')), time);
    }
    void read_all_fitting()
    {
        for (size_t i = 0; i < symbols.size(); ++i) {
            read(i, true);
        }
    }
    void limit_pages(bool full)
    {
        const int64_t pages = full ? scalar(rig->probe->database, "PRAGMA page_count") : 1073741823;
        EXPECT_FALSE(rig->probe->database.execute("PRAGMA max_page_count = " + std::to_string(pages)));
    }
    // The commit tick's work, without the pause for other connections
    // after it, which would hold the next readings.
    bool commit()
    {
        const bool done = rig->probe->commit_open_interval();
        rig->probe->write_gap_end_ms.store(0);
        return done;
    }
    // A unit that begins the interval and writes nothing, then the commit.
    void commit_nothing()
    {
        {
            VexoChronovault::WriteUnit unit(rig->probe->database, rig->probe->recording_mutex,
                                            rig->probe->write_failures, rig->probe->units);
        }
        EXPECT_TRUE(commit());
    }
    size_t lines(const char* key) const { return rig->host.log().count(key); }
    static int64_t raw_rows()
    {
        return OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM record WHERE filter = 0");
    }

    static constexpr const char* names[] = {"Tank", "Pump", "Valve"};
    ScopedWorkDir dir;
    std::unique_ptr<CoreRig> rig;
    std::vector<std::unique_ptr<SymbolRecorder>> symbols;
    int64_t taken = 0;
};

} // namespace

// A full disk ends with the first COMMIT that writes rows: commits of nothing
// meanwhile, however long after the last failure, show nothing. Its end then
// counts every reading the file lacks: those whose own rows failed and those
// that SQLite's rollback took with them. Each symbol names its failure once.
TEST(CommitTick, AFullDiskEndsWithRowsWrittenAndCountsEveryReadingItCost)
{
    FullDiskRig full;
    full.read_all_fitting();
    ASSERT_TRUE(full.commit());
    full.limit_pages(true);
    full.read(0, true);   // written, then rolled back with the next
    full.read(1, false);  // fails: the interval goes
    full.read(2, false);  // fails in an interval of its own
    EXPECT_TRUE(full.commit());
    EXPECT_EQ(full.lines("MSG_COMMIT_FAILED"), 1u);

    full.commit_nothing();
    // Past the quiet second: still no commit that wrote rows.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    full.commit_nothing();
    EXPECT_EQ(full.lines("MSG_COMMIT_RECOVERED"), 0u);

    // The same outage goes on: a reading that fits, lost to the next that does not.
    full.read(1, true);
    full.read(1, false);
    full.read(0, false);
    EXPECT_TRUE(full.commit());

    full.limit_pages(false);
    full.read_all_fitting();
    ASSERT_TRUE(full.commit());
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    full.read_all_fitting();
    ASSERT_TRUE(full.commit());

    ASSERT_EQ(full.lines("MSG_COMMIT_RECOVERED"), 1u);
    const std::string counted = full.rig->host.log().first("MSG_COMMIT_RECOVERED")->parameter(3);
    EXPECT_EQ(counted, "6");
    EXPECT_EQ(std::to_string(full.taken - FullDiskRig::raw_rows()), counted);
    EXPECT_EQ(full.lines("MSG_COMMIT_FAILED"), 1u);
    std::map<std::string, int> named;
    for (const auto& line : full.rig->host.log().entries("MSG_HISTORIZE_FAILED")) {
        ++named[line.parameter(0)];
    }
    EXPECT_EQ(named, (std::map<std::string, int>{{"Pump", 1}, {"Tank", 1}, {"Valve", 1}}));
    EXPECT_EQ(full.rig->shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

namespace {

// Three recording symbols with two readings each, by default all in an
// interval that only the shutdown commits.
struct ShutdownRig {
    explicit ShutdownRig(int64_t commit_interval_ms = 3600000)
    {
        VexoSrv::Value config = domain_configuration(commit_interval_ms);
        for (const char* name : names) {
            list.insert(name, symbol_entry(1000, 10, true));
        }
        config.insert_or_update("historizedSymbolList", list);
        rig = std::make_unique<CoreRig>(config);
        EXPECT_EQ(rig->init(), VexoSrv::ErrorValue::SUCCESS);
        for (const char* name : names) {
            SymbolRecorder recorder(*rig->probe, name, list, 1000);
            EXPECT_EQ(recorder.tick(VexoSrv::Value(1)), 0);
            EXPECT_EQ(recorder.tick(VexoSrv::Value(2)), 0);
        }
    }

    // Outside, after the shutdown: the raw records kept and the Stop flags.
    static int64_t records() { return OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM record"); }
    static int64_t stop_flags()
    {
        return OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM value WHERE flag = 2");
    }

    static constexpr const char* names[] = {"First", "Middle", "Last"};
    ScopedWorkDir dir;
    VexoSrv::Value list{VexoSrv::ValueType::Struct};
    std::unique_ptr<CoreRig> rig;
};

// Exactly one Error line of that key, with these parameters.
void expect_one_error(const VexoTestHost::LogCollector& log, const char* key,
                      const std::vector<std::string>& parameters)
{
    ASSERT_EQ(log.count(key), 1u) << key;
    const auto line = log.first(key);
    EXPECT_EQ(line->severity, VexoSrv::Severity::Error) << key;
    for (size_t i = 0; i < parameters.size(); ++i) {
        EXPECT_EQ(line->parameter(i), parameters[i]) << key << " parameter " << i;
    }
}

} // namespace

TEST(Shutdown, TheStopFlagsShareOneCommit)
{
    ShutdownRig setup;
    int commits = 0;
    sqlite3_commit_hook(
        setup.rig->probe->database.db(),
        [](void* count) {
            ++*static_cast<int*>(count);
            return 0;
        },
        &commits);
    EXPECT_EQ(setup.rig->shutdown(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(commits, 2);  // the last interval, then every flag
    EXPECT_EQ(ShutdownRig::stop_flags(), 3);
}

// The shutdown's commit ends an outage that ran before it: no later commit
// would complete the quiet second that the end otherwise waits for.
TEST(Shutdown, TellsTheEndOfAnOutageItsCommitEnded)
{
    ShutdownRig setup;
    setup.rig->probe->write_failures.failed("Unable to commit transaction.", full);
    ASSERT_EQ(setup.rig->host.log().count("MSG_COMMIT_FAILED"), 1u);
    EXPECT_EQ(setup.rig->shutdown(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(setup.rig->host.log().count("MSG_COMMIT_RECOVERED"), 1u);
    EXPECT_EQ(setup.rig->host.log().first("MSG_COMMIT_RECOVERED")->parameter(0), "database or disk is full");
    EXPECT_EQ(ShutdownRig::records(), 6);
}

// A reader that holds the file into the shutdown is waited for.
TEST(Shutdown, WaitsForAReaderThatLetsGo)
{
    ShutdownRig setup;
    HeldReadTransaction reader(database_file());
    CoreProbe& probe = *setup.rig->probe;
    JoinedThread releaser = release_after([&probe] { return probe.threading.stopped(); }, reader, 1500);
    EXPECT_EQ(setup.rig->shutdown(), VexoSrv::ErrorValue::SUCCESS);
    releaser.join();
    EXPECT_EQ(setup.rig->host.log().count("MSG_READINGS_LOST"), 0u);
    EXPECT_EQ(setup.rig->host.log().count("MSG_STOP_FLAGS_LOST"), 0u);
    EXPECT_EQ(setup.rig->host.log().count("MSG_COMMIT_FAILED"), 0u);
    EXPECT_EQ(ShutdownRig::records(), 6);
    EXPECT_EQ(ShutdownRig::stop_flags(), 3);
}

// ... for a bounded time; what it then loses is said, once.
TEST(Shutdown, NamesWhatAReaderPastTheWaitCostIt)
{
    {
        ShutdownRig setup;
        HeldReadTransaction reader(database_file());
        EXPECT_EQ(setup.rig->shutdown(), VexoSrv::ErrorValue::SUCCESS);  // nothing was left to flag
        reader.end();
        const auto& log = setup.rig->host.log();
        expect_one_error(log, "MSG_READINGS_LOST", {"6", "database is locked", "5"});
        EXPECT_EQ(log.count("MSG_STOP_FLAGS_LOST"), 0u);
        EXPECT_EQ(ShutdownRig::records(), 0);
    }
    {
        ShutdownRig setup(50);
        ASSERT_TRUE(eventually([] { return ShutdownRig::records() == 6; }));
        HeldReadTransaction reader(database_file());
        EXPECT_EQ(setup.rig->shutdown(), VexoSrv::ErrorValue::DATABASE);
        reader.end();
        const auto& log = setup.rig->host.log();
        EXPECT_EQ(log.count("MSG_READINGS_LOST"), 0u);
        expect_one_error(log, "MSG_STOP_FLAGS_LOST", {"3", "First, Middle, Last", "database is locked", "5"});
        EXPECT_EQ(ShutdownRig::records(), 6);
        EXPECT_EQ(ShutdownRig::stop_flags(), 0);
    }
}

// SQLite ends the flags' transaction by itself half way (a full disk, an I/O
// error; here a trigger that rolls back): the loss is noticed and said once.
TEST(Shutdown, AFlagTransactionEndedBySqliteIsNamedOnce)
{
    ShutdownRig setup;
    Database& db = setup.rig->probe->database;
    ASSERT_FALSE(db.execute(
        "CREATE TRIGGER lose_flags BEFORE UPDATE OF flag ON value WHEN NEW.id = (SELECT record.valueid FROM record "
        "JOIN symboldata ON symboldata.rowid = record.symbolid WHERE symboldata.symbol = 'Middle' ORDER BY "
        "record.updated DESC LIMIT 1) BEGIN SELECT RAISE(ROLLBACK, 'disk gone'); END"));
    EXPECT_EQ(setup.rig->shutdown(), VexoSrv::ErrorValue::DATABASE);
    const auto& log = setup.rig->host.log();
    expect_one_error(log, "MSG_STOP_FLAGS_LOST",
                     {"3", "First, Middle, Last", "disk gone", std::to_string(SQLITE_CONSTRAINT_TRIGGER)});
    EXPECT_EQ(log.count("MSG_COMMIT_FAILED"), 0u);
    EXPECT_EQ(log.count("MSG_HISTORIZE_FAILED"), 0u);
    EXPECT_EQ(ShutdownRig::records(), 6);
    EXPECT_EQ(ShutdownRig::stop_flags(), 0);
}

// The commit tick and shutdown: when recorded rows become durable, and that
// none are lost on the way.

#include <sqlite3.h>

#include "chronovault/write_failures.h"
#include "core_fixture.h"

using namespace CoreTest;

namespace {

bool insert_row(Database& db, const std::string& symbol)
{
    return !db.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('" + symbol + "', 0, 0)");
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

} // namespace

TEST(CommitTick, RowsBecomeVisibleToASecondConnection)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(50));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(insert_row(rig.probe->database, "first"));
    EXPECT_TRUE(eventually([] { return visible_rows("first") == 1; }));
    ASSERT_TRUE(insert_row(rig.probe->database, "second"));
    EXPECT_TRUE(eventually([] { return visible_rows("second") == 1; }));
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

TEST(CommitTick, CommitBlockedByAReaderIsLoggedAndRetried)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(50));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(insert_row(rig.probe->database, "before"));
    ASSERT_TRUE(eventually([] { return visible_rows("before") == 1; }));

    // An outside reader holds its shared lock: no COMMIT can finish meanwhile.
    OutsideConnection reader(database_file());
    ASSERT_EQ(reader.exec("BEGIN"), SQLITE_OK);
    ASSERT_EQ(reader.scalar("SELECT COUNT(*) FROM symboldata"), 1);
    ASSERT_TRUE(insert_row(rig.probe->database, "held"));
    ASSERT_TRUE(rig.host.log().wait_for("MSG_COMMIT_FAILED", std::chrono::seconds(20)));
    const auto failure = rig.host.log().first("MSG_COMMIT_FAILED");
    EXPECT_EQ(failure->severity, VexoSrv::Severity::Error);
    // The failed COMMIT left the rows in the open transaction, not rolled back.
    EXPECT_EQ(scalar(rig.probe->database, "SELECT COUNT(*) FROM symboldata WHERE symbol = 'held'"), 1);
    EXPECT_TRUE(rig.probe->database.in_transaction());
    // Rows written while the COMMIT is pending join the same transaction.
    ASSERT_TRUE(insert_row(rig.probe->database, "while pending"));
    ASSERT_EQ(reader.exec("COMMIT"), SQLITE_OK);

    // The retried COMMIT keeps every row of the held interval.
    EXPECT_TRUE(eventually([] { return visible_rows("held") == 1 && visible_rows("while pending") == 1; }));
    // One failure streak, one message.
    EXPECT_EQ(rig.host.log().count("MSG_COMMIT_FAILED"), 1u);
    ASSERT_TRUE(insert_row(rig.probe->database, "after"));
    EXPECT_TRUE(eventually([] { return visible_rows("after") == 1; }));
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// What the host hears of a run of failed writes, step by step.
TEST(WriteFailures, OneLinePerKindOfFailureAndOneForTheEnd)
{
    ListeningHost listening;
    VexoTestHost::TestHost& host = listening.host;
    const std::string domain = test_domain;
    const SqliteFailure full{SQLITE_FULL, "database or disk is full"};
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
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(insert_row(rig.probe->database, "before"));
    ASSERT_TRUE(eventually([] { return visible_rows("before") == 1; }));

    const int64_t pages = scalar(rig.probe->database, "PRAGMA page_count");
    ASSERT_FALSE(rig.probe->database.execute("PRAGMA max_page_count = " + std::to_string(pages)));
    // Rows that need new pages, over many ticks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    int refused = 0;
    for (int i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
        refused += insert_row(rig.probe->database, std::string(2000, 'a' + i % 26) + std::to_string(i)) ? 0 : 1;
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
        ASSERT_TRUE(insert_row(rig.probe->database, "after " + std::to_string(i)));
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

TEST(CommitTick, WaitsForABackupThatFellBehind)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(50));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    rig.probe->backup_in_progress.store(true);
    rig.probe->pause_requested.store(true);
    ASSERT_TRUE(rig.host.log().wait_for("MSG_RECORDING_PAUSED", std::chrono::seconds(20)));
    EXPECT_EQ(rig.host.log().first("MSG_RECORDING_PAUSED")->severity, VexoSrv::Severity::Error);

    // While the tick waits no transaction is open: each statement commits by itself.
    ASSERT_TRUE(insert_row(rig.probe->database, "during backup"));
    EXPECT_EQ(visible_rows("during backup"), 1);

    rig.probe->pause_requested.store(false);
    rig.probe->backup_in_progress.store(false);
    ASSERT_TRUE(insert_row(rig.probe->database, "after backup"));
    EXPECT_TRUE(eventually([] { return visible_rows("after backup") == 1; }));
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

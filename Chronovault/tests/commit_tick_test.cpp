// The commit tick and shutdown: when recorded rows become durable, and that
// none are lost on the way.

#include "core_fixture.h"

using namespace CoreTest;

namespace {

constexpr const char* insert_symbol = "INSERT INTO symboldata (symbol, count, archived) VALUES ('%s', 0, 0)";

bool insert_row(Database& db, const std::string& symbol)
{
    char sql[256];
    std::snprintf(sql, sizeof sql, insert_symbol, symbol.c_str());
    return !db.execute(sql);
}

int64_t visible_rows(const std::string& symbol)
{
    OutsideConnection outside(database_file());
    return outside.scalar("SELECT COUNT(*) FROM symboldata WHERE symbol = '" + symbol + "'");
}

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

TEST(CommitTick, ShutdownFlagsTheOthersWhenOneSymbolCannotBeFlagged)
{
    ScopedWorkDir dir;
    VexoSrv::Value config = domain_configuration(3600000);
    VexoSrv::Value list(VexoSrv::ValueType::Struct);
    list.insert("Refused", symbol_entry(1000, 10, true));
    list.insert("Accepted", symbol_entry(1000, 10, true));
    config.insert_or_update("historizedSymbolList", list);
    CoreRig rig(config);
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    for (const char* name : {"Refused", "Accepted"}) {
        SymbolRecorder recorder(*rig.probe, name, list, 1000);
        ASSERT_EQ(recorder.tick(VexoSrv::Value(1)), 0);
        ASSERT_EQ(recorder.tick(VexoSrv::Value(2)), 0);
    }
    ASSERT_FALSE(rig.probe->database.execute(
        "CREATE TRIGGER refuse_stop BEFORE UPDATE OF flag ON value WHEN NEW.id = (SELECT record.valueid FROM "
        "record JOIN symboldata ON symboldata.rowid = record.symbolid WHERE symboldata.symbol = 'Refused' "
        "ORDER BY record.updated DESC LIMIT 1) BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::DATABASE);
    ASSERT_EQ(rig.host.log().count("MSG_HISTORIZE_FAILED"), 1u);
    EXPECT_EQ(rig.host.log().first("MSG_HISTORIZE_FAILED")->parameter(0), "Refused");
    EXPECT_EQ(rig.host.log().first("MSG_HISTORIZE_FAILED")->parameter(1), "DATABASE");

    OutsideConnection outside(database_file());
    EXPECT_EQ(outside.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_EQ(outside.exec("COMMIT"), SQLITE_OK);
    EXPECT_EQ(outside.scalar("SELECT MAX(value.flag) FROM record JOIN value ON value.id = record.valueid JOIN "
                             "symboldata ON symboldata.rowid = record.symbolid WHERE symboldata.symbol = 'Accepted'"),
              2);
    EXPECT_EQ(outside.scalar("SELECT MAX(value.flag) FROM record JOIN value ON value.id = record.valueid JOIN "
                             "symboldata ON symboldata.rowid = record.symbolid WHERE symboldata.symbol = 'Refused'"),
              1);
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

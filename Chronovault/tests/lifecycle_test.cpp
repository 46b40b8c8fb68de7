// Initialisation, start-up clean-up, error names and destruction of the
// extension object, driven directly through the core library.

#include <fstream>

#include "core_fixture.h"


using namespace CoreTest;

TEST(Lifecycle, ErrorNames)
{
    struct Case {
        unsigned int code;
        const char* name;
    };
    // Codes without a name must give an empty string: 22 lies in a gap between named codes, 25
    // directly follows the named 24, and 4294967295 is the largest 32-bit unsigned value, far
    // beyond any table.
    const Case cases[] = {
        {0, "SUCCESS"}, {1, "PARAMETER"}, {12, "DATABASE"}, {21, "UNABLE_TO_OPTIMIZE"},
        {22, ""}, {23, "MISSING_HISTORIZE_SYMBOL"}, {24, "INVALID_SUBSYMBOL"}, {25, ""}, {4294967295u, ""},
    };
    // No init() here: the names are looked up without a database or a configuration.
    VexoTestHost::TestHost host;
    CoreProbe probe(&host);
    for (const Case& c : cases) {
        EXPECT_EQ(probe.error_string(c.code).str(), c.name) << c.code;
    }
}

TEST(Lifecycle, VacuumOnStartupKeepsTheConfiguredMode)
{
    // Declared before the rig, so it is destroyed after it: the working directory outlasts the
    // database in it.
    ScopedWorkDir dir;
    VexoSrv::Value config = domain_configuration();
    config.insert_or_update("mode", VexoSrv::Value(4));  // synchronous OFF, journal PERSIST
    config.insert_or_update("vacuumOnStartup", VexoSrv::Value(true));
    CoreRig rig(config);
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);

    EXPECT_EQ(rig.host.log().count("MSG_VACUUM_START"), 1u);
    EXPECT_EQ(rig.host.log().count("MSG_VACUUM_DONE"), 1u);
    EXPECT_EQ(scalar(rig.probe->database, "PRAGMA synchronous"), 0);
    EXPECT_EQ(reader_of(rig.probe->database).text("PRAGMA journal_mode"), "persist");
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

TEST(Lifecycle, InMemoryDatabaseIsNotVacuumedAway)
{
    ScopedWorkDir dir;
    VexoSrv::Value config = domain_configuration(50, true);
    config.insert_or_update("vacuumOnStartup", VexoSrv::Value(true));
    CoreRig rig(config);
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);

    EXPECT_EQ(rig.host.log().count("MSG_VACUUM_START"), 0u);
    EXPECT_EQ(rig.probe->database.path(), ":memory:");
    // The tables created at init are still there.
    EXPECT_EQ(scalar(rig.probe->database, "SELECT COUNT(*) FROM record"), 0);
    // A database on disk needs this path, as the last test shows by blocking it; a run in memory
    // must leave nothing there.
    EXPECT_FALSE(std::filesystem::exists("historize"));
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

TEST(Lifecycle, InitRemovesSymbolsNoLongerConfigured)
{
    ScopedWorkDir dir;
    // A first run records "Kept", "Dropped" and "kept" (another symbol: names are compared byte for byte).
    {
        VexoSrv::Value config = domain_configuration();
        VexoSrv::Value list(VexoSrv::ValueType::Struct);
        for (const char* name : {"Kept", "Dropped", "kept"}) {
            list.insert(name, symbol_entry(1000, 10));
        }
        config.insert_or_update("historizedSymbolList", list);
        CoreRig rig(config);
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
        for (const char* name : {"Kept", "Dropped", "kept"}) {
            // Three ticks for each of three symbols, each with a different value (0, 1, 2), so
            // nine records exist before the second run.
            SymbolRecorder recorder(*rig.probe, name, list, 1000);
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(recorder.tick(VexoSrv::Value(i)), 0);
            }
        }
        ASSERT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }
    // The second run lists only "Kept".
    VexoSrv::Value config = domain_configuration();
    VexoSrv::Value list(VexoSrv::ValueType::Struct);
    list.insert("Kept", symbol_entry(1000, 10));
    config.insert_or_update("historizedSymbolList", list);
    CoreRig rig(config);
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    // The second run makes no tick, so whatever is gone afterwards was removed by the run's own
    // start and stop, not by recording.
    ASSERT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);

    OutsideConnection outside(database_file());
    // All remaining names come back as one string: a surviving "kept" would add a comma and a
    // second name, so this checks both the number of symbols and their spelling.
    EXPECT_EQ(outside.text("SELECT group_concat(symbol) FROM symboldata"), "Kept");
    EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM record"), 3);
    EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM value"), 3);
    // Each check counts rows that break a rule, so 0 means the removal left none behind.
    for (const char* check : integrity_checks) {
        EXPECT_EQ(outside.scalar(check), 0) << check;
    }
}

TEST(Lifecycle, IntervalThatWouldSpinIsRefused)
{
    struct Case {
        const char* what;
        VexoSrv::Value interval;
    };
    const Case cases[] = {
        {"missing", VexoSrv::Value()},
        {"zero", milliseconds(0)},
        {"negative", milliseconds(-5)},
        {"not a duration", VexoSrv::Value("soon")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh directory per case: the row count of 1 below would not hold with the previous
        // case's row in the same database.
        ScopedWorkDir dir;
        VexoSrv::Value config = domain_configuration();
        if (c.interval.isset()) {
            config.insert_or_update("commitInterval", c.interval);
        } else {
            config.remove("commitInterval");
        }
        CoreRig rig(config);
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
        // Asserted, not just expected: the next line dereferences the first such entry, which must
        // exist. The refused interval is logged once and does not make init fail.
        ASSERT_EQ(rig.host.log().count("MSG_INVALID_INTERVAL"), 1u);
        EXPECT_EQ(rig.host.log().first("MSG_INVALID_INTERVAL")->parameter(0), "commitInterval");
        // Without a tick every statement commits by itself: nothing is held back.
        ASSERT_EQ(rig.probe->database.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('x', 0, 0)"),
                  false);
        // Another connection sees only committed rows, so finding the row while the rig is still
        // running proves that it was not held in an open transaction.
        OutsideConnection outside(database_file());
        EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM symboldata"), 1);
        EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }
}

TEST(Lifecycle, DestroyingWithoutShutdownKeepsTheOpenInterval)
{
    ScopedWorkDir dir;
    // The interval is far longer than the test, so no commit tick can write the row; only the
    // destruction below can.
    CoreRig rig(domain_configuration(3600000));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(rig.probe->database.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('x', 0, 0)"),
              false);
    // Destroys the extension object without shutdown(). This must come before the outside
    // connection looks, since a row still uncommitted would be invisible to it.
    rig.probe.reset();

    OutsideConnection outside(database_file());
    EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM symboldata"), 1);
}

TEST(Lifecycle, ShutdownAfterAFailedInitHasNothingToDo)
{
    ScopedWorkDir dir;
    // A plain file takes the name that init needs, so the database cannot be opened. The temporary
    // stream is closed at the end of this statement, before init runs.
    std::ofstream("historize") << "in the way";
    VexoSrv::Value config = domain_configuration();
    VexoSrv::Value list(VexoSrv::ValueType::Struct);
    list.insert("Level", symbol_entry(1000, 10));
    config.insert_or_update("historizedSymbolList", list);
    CoreRig rig(config);
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::DATABASE);
    EXPECT_FALSE(rig.probe->database.is_open());
    EXPECT_FALSE(rig.probe->second_database.is_open());
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    // "Level" is listed but was never recorded, so the shutdown must not report a failure for it.
    EXPECT_EQ(rig.host.log().count("MSG_HISTORIZE_FAILED"), 0u);
}

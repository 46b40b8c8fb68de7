// Loop names, a symbol's server domain, its symboldata row and the log lines
// at the start and end of a recording.

#include "core_fixture.h"


using namespace CoreTest;

TEST(SymbolRecords, LoopNames)
{
    struct Case {
        const char* domain;
        int64_t interval;
        const char* name;
    };
    // The name is the domain, an underscore and the interval in decimal, with nothing checked or
    // escaped: an empty domain keeps the underscore, a minus sign stays, and 9000000000 shows that
    // the interval is not cut to 32 bits.
    const Case cases[] = {
        {"PLC1", 1000, "PLC1_1000"},
        {"", 500, "_500"},
        {"PLC1", -5, "PLC1_-5"},
        {"A_B", 9000000000, "A_B_9000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CoreProbe::unique_timer_name(c.domain, c.interval), c.name);
    }
}

class SymbolRecordsTest : public ::testing::Test {
protected:
    SymbolRecordsTest() : rig(domain_configuration(3600000, true)) {}
    // A failed init ends the test here: the body is skipped, but TearDown still runs.
    void SetUp() override { ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS); }
    void TearDown() override { EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS); }

    // Declared before rig, so the directory exists before the rig is constructed and outlives its
    // destruction.
    ScopedWorkDir dir;
    CoreRig rig;
};

TEST_F(SymbolRecordsTest, DomainComesFromTheServerSymbols)
{
    rig.host.add_symbol("Pressure", "PLC7", VexoTestHost::counter_generator());
    EXPECT_EQ(rig.probe->get_domain("Pressure"), "PLC7");
    // A symbol the server does not know gives an empty domain, not an error.
    EXPECT_EQ(rig.probe->get_domain("Unknown"), "");
}

TEST_F(SymbolRecordsTest, SymboldataRowFollowsTheRawRecords)
{
    VexoSrv::Value list(VexoSrv::ValueType::Struct);
    list.insert("Level", symbol_entry(1000, 10));
    // No row yet: one is added with the records of symbol id 0 (none).
    rig.probe->symboldata_add_update_entry("Level");
    EXPECT_EQ(scalar(rig.probe->database, "SELECT COUNT(*) FROM symboldata WHERE symbol = 'Level'"), 1);
    EXPECT_EQ(scalar(rig.probe->database, "SELECT count FROM symboldata WHERE symbol = 'Level'"), 0);
    {
        SymbolRecorder recorder(*rig.probe, "Level", list, 1000);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(recorder.tick(VexoSrv::Value(i)), 0);
        }
    }
    // execute returns true on failure, hence ASSERT_FALSE. The wrong 99 makes the next check
    // telling: only a fresh count of the records gives 4, while adding to the stored value would
    // give 103 and an untouched row 99.
    ASSERT_FALSE(rig.probe->database.execute("UPDATE symboldata SET count = 99 WHERE symbol = 'Level'"));
    rig.probe->symboldata_add_update_entry("Level");
    // The second call must update the existing row, not add another.
    EXPECT_EQ(scalar(rig.probe->database, "SELECT COUNT(*) FROM symboldata WHERE symbol = 'Level'"), 1);
    EXPECT_EQ(scalar(rig.probe->database, "SELECT count FROM symboldata WHERE symbol = 'Level'"), 4);
}

TEST_F(SymbolRecordsTest, StartAndFinishCarryThreeParameters)
{
    rig.probe->log_start_and_finish_recording("MSG_HISTORIZE_START", "Level", 250, 1000);
    const auto entry = rig.host.log().first("MSG_HISTORIZE_START");
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->severity, VexoSrv::Severity::Info);
    EXPECT_EQ(entry->domain, test_domain);
    EXPECT_EQ(entry->parameters.size(), 3u);
    EXPECT_EQ(entry->parameter(0), "Level");
    // Both numbers arrive as decimal text, in the order they were passed.
    EXPECT_EQ(entry->parameter(1), "250");
    EXPECT_EQ(entry->parameter(2), "1000");
}

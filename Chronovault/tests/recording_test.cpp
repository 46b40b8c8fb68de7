// Recording values driven tick by tick without timers: value trees, record
// rows, aggregates, the ring of maxEntries, failures and what they leave.

#include "core_fixture.h"

#include "historize/historize_errors.h"

using namespace CoreTest;

namespace {

VexoSrv::Value list_of(const std::string& symbol, int64_t interval_ms, int32_t max_entries)
{
    VexoSrv::Value list(VexoSrv::ValueType::Struct);
    list.insert(symbol, symbol_entry(interval_ms, max_entries));
    return list;
}

// An initialised extension on an in-memory database that commits only at shutdown.
class CoreRecordingTest : public ::testing::Test {
protected:
    CoreRecordingTest() : rig(domain_configuration(3600000, true)) {}
    void SetUp() override { ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS); }
    void TearDown() override
    {
        recorder.reset();
        EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }

    SymbolRecorder& record(const std::string& symbol, int64_t interval_ms, int32_t max_entries)
    {
        recorder = std::make_unique<SymbolRecorder>(*rig.probe, symbol, list_of(symbol, interval_ms, max_entries),
                                                    interval_ms);
        return *recorder;
    }
    int64_t count(const std::string& sql) { return scalar(rig.probe->database, sql); }
    std::string text(const std::string& sql)
    {
        Query query(rig.probe->database, sql);
        std::string result;
        if (query.Next()) {
            query >> result;
        }
        return result;
    }
    void expect_sound_links()
    {
        for (const char* check : integrity_checks) {
            EXPECT_EQ(count(check), 0) << check;
        }
    }

    ScopedWorkDir dir;
    CoreRig rig;
    std::unique_ptr<SymbolRecorder> recorder;
};

// The stored values of one filter code, oldest record first.
const char* const values_of_filter =
    "SELECT group_concat(value, ',') FROM (SELECT value.value FROM record JOIN value ON value.id = record.valueid "
    "WHERE record.filter = %d ORDER BY record.updated, record.id)";

std::string values_sql(int filter)
{
    char sql[512];
    std::snprintf(sql, sizeof sql, values_of_filter, filter);
    return sql;
}

} // namespace

TEST_F(CoreRecordingTest, ScalarValuesWithTheirSecondAggregates)
{
    // 200 ms: five ticks make a second; the minute (300 ticks) never completes here.
    SymbolRecorder& s = record("Speed", 200, 1000);
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
    }
    EXPECT_EQ(text(values_sql(0)), "1,2,3,4,5,6,7,8,9,10");
    // The first window holds the Start value, which keeps its minimum and
    // maximum for the rest of that window.
    EXPECT_EQ(text(values_sql(VexoChronovault::SECOND_MAXIMUM)), "1.0,10.0");
    EXPECT_EQ(text(values_sql(VexoChronovault::SECOND_MINIMUM)), "1.0,6.0");
    EXPECT_EQ(count("SELECT COUNT(*) FROM record WHERE filter > 2"), 0);
    EXPECT_EQ(count("SELECT count FROM symboldata WHERE symbol = 'Speed'"), 14);
    // Only the first value of the recording carries Start.
    EXPECT_EQ(text("SELECT group_concat(flag, '') FROM (SELECT value.flag FROM record JOIN value ON value.id = "
                   "record.valueid WHERE filter = 0 ORDER BY updated)"),
              "1000000000");
    expect_sound_links();
}

TEST_F(CoreRecordingTest, StructuredValueTree)
{
    SymbolRecorder& s = record("S", 1000, 10);
    VexoSrv::Value b(VexoSrv::ValueType::Vector);
    b.push_back(VexoSrv::Value(true));
    b.push_back(VexoSrv::Value(false));
    VexoSrv::Value value(VexoSrv::ValueType::Struct);
    value.insert("a", VexoSrv::Value(1));
    value.insert("b", b);
    ASSERT_EQ(s.tick(value), 0);

    EXPECT_EQ(count("SELECT COUNT(*) FROM value"), 5);
    const int64_t root = count("SELECT valueid FROM record");
    EXPECT_EQ(count("SELECT COUNT(*) FROM value WHERE id = " + std::to_string(root) +
                    " AND value IS NULL AND parentid IS NULL AND root_valueid IS NULL AND structureid IS NULL"),
              1);
    // Every member row hangs below the root and finds its structure node by path.
    struct Member {
        const char* path;
        const char* parent_path;  // empty: the root
        const char* value;        // empty: NULL
    };
    const Member members[] = {
        {"S::a", "", "1"},
        {"S::b", "", ""},
        {"S::b[0]", "S::b", "1"},
        {"S::b[1]", "S::b", "0"},
    };
    for (const Member& m : members) {
        SCOPED_TRACE(m.path);
        const std::string row = "(SELECT value.id FROM value JOIN structure ON structure.id = value.structureid "
                                "WHERE structure.path = '" + std::string(m.path) + "')";
        EXPECT_EQ(count("SELECT root_valueid FROM value WHERE id = " + row), root);
        const std::string parent =
            *m.parent_path ? "(SELECT value.id FROM value JOIN structure ON structure.id = value.structureid "
                             "WHERE structure.path = '" + std::string(m.parent_path) + "')"
                           : std::to_string(root);
        EXPECT_EQ(count("SELECT parentid = " + parent + " FROM value WHERE id = " + row), 1);
        EXPECT_EQ(text("SELECT quote(value) FROM value WHERE id = " + row), *m.value ? m.value : "NULL");
    }
    // The first tree of a recording is flagged Start on every row.
    EXPECT_EQ(count("SELECT COUNT(*) FROM value WHERE flag != 1"), 0);
    expect_sound_links();
}

TEST_F(CoreRecordingTest, NestedVectorsGetARowPerElement)
{
    SymbolRecorder& s = record("M", 1000, 10);
    VexoSrv::Value first(VexoSrv::ValueType::Vector);
    first.push_back(VexoSrv::Value(1));
    first.push_back(VexoSrv::Value(2));
    VexoSrv::Value second(VexoSrv::ValueType::Vector);
    second.push_back(VexoSrv::Value(3));
    VexoSrv::Value matrix(VexoSrv::ValueType::Vector);
    matrix.push_back(first);
    matrix.push_back(second);
    VexoSrv::Value value(VexoSrv::ValueType::Struct);
    value.insert("m", matrix);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(s.tick(value), 0);
    }
    // Root, m, m[0], m[0][0], m[0][1], m[1], m[1][0]: seven rows per read.
    EXPECT_EQ(count("SELECT COUNT(*) FROM value"), 14);
    EXPECT_EQ(count("SELECT COUNT(*) FROM value WHERE root_valueid IS NOT NULL AND structureid IS NULL"), 0);
    EXPECT_EQ(text("SELECT group_concat(path, ' ') FROM (SELECT path FROM structure WHERE parentid IS NOT NULL "
                   "ORDER BY id)"),
              "M::m M::m[0] M::m[0][0] M::m[0][1] M::m[1] M::m[1][0]");
    expect_sound_links();
}

TEST_F(CoreRecordingTest, StructureFollowsTypeAndArchive)
{
    SymbolRecorder& s = record("T", 1000, 10);
    ASSERT_EQ(s.tick(VexoSrv::Value(1)), 0);
    const char* const root_types = "SELECT group_concat(archived || ':' || type, ' ') FROM (SELECT archived, type FROM "
                                   "structure WHERE symbol = 'T' AND parentid IS NULL ORDER BY archived)";
    EXPECT_EQ(text(root_types), "0:2");

    // Another type from the server: the tree of the same archive is retyped.
    ASSERT_EQ(s.tick(VexoSrv::Value("text")), 0);
    EXPECT_EQ(text(root_types), "0:4");

    // The symbol's archive moved on (as a schema change does): the next read
    // writes a new tree under the next archive and records there.
    ASSERT_FALSE(rig.probe->database.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('T', 0, 1)"));
    s.data.last_type = 0;
    ASSERT_EQ(s.tick(VexoSrv::Value("more")), 0);
    EXPECT_EQ(s.data.archive, 1);
    EXPECT_EQ(text(root_types), "0:4 1:4");
    EXPECT_EQ(count("SELECT COUNT(*) FROM record WHERE archived = 1"), 1);
}

TEST_F(CoreRecordingTest, StructureFailureIsLoggedOnceAndTheValueStillRecorded)
{
    SymbolRecorder& s = record("U", 1000, 10);
    ASSERT_FALSE(rig.probe->database.execute(
        "CREATE TRIGGER refuse_structure BEFORE INSERT ON structure BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    VexoSrv::Command read("U");
    read.set_read_value(VexoSrv::Value(7));
    rig.probe->structure_add_update_entry(read, s.data);
    rig.probe->structure_add_update_entry(read, s.data);
    ASSERT_EQ(rig.host.log().count("MSG_INSERT_FAILED"), 1u);
    EXPECT_EQ(rig.host.log().first("MSG_INSERT_FAILED")->parameter(0), "structure");
    ASSERT_EQ(s.tick(VexoSrv::Value(7)), 0);
    EXPECT_EQ(text(values_sql(0)), "7");
}

TEST_F(CoreRecordingTest, RingKeepsTheNewestMaxEntries)
{
    SymbolRecorder& s = record("Level", 1000, 3);
    for (int i = 1; i <= 8; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
        EXPECT_LE(count("SELECT COUNT(*) FROM record"), 3) << i;
    }
    EXPECT_EQ(text(values_sql(0)), "6,7,8");
    EXPECT_EQ(count("SELECT COUNT(*) FROM value"), 3);
    expect_sound_links();
}

TEST_F(CoreRecordingTest, OverwriteWithAggregatesTrimsOnlyWhatIsAboveMaxEntries)
{
    // Every fifth tick writes three rows (raw, second maximum and minimum) in place.
    SymbolRecorder& s = record("Fast", 200, 6);
    for (int i = 1; i <= 21; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
        if (i >= 7) {
            EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 6) << "after tick " << i;
        }
    }
    expect_sound_links();
}

TEST_F(CoreRecordingTest, BackupHoldsTheRingOpenUntilItEnds)
{
    SymbolRecorder& s = record("Level", 1000, 3);
    for (int i = 1; i <= 3; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0);
    }
    rig.probe->backup_in_progress.store(true);
    for (int i = 4; i <= 6; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 6);
    rig.probe->backup_in_progress.store(false);
    ASSERT_EQ(s.tick(VexoSrv::Value(7)), 0);
    EXPECT_EQ(text(values_sql(0)), "5,6,7");
    EXPECT_EQ(count("SELECT COUNT(*) FROM value"), 3);
    expect_sound_links();
}

TEST_F(CoreRecordingTest, FailedReadIsStoredWithItsResult)
{
    SymbolRecorder& s = record("Temp", 1000, 10);
    ASSERT_EQ(s.tick(VexoSrv::Value(21.5)), 0);
    ASSERT_EQ(s.tick(VexoSrv::Value(), VexoSrv::ErrorValue::SYMBOL_NOT_MAPPED), 0);
    const std::string newest = "(SELECT valueid FROM record ORDER BY updated DESC LIMIT 1)";
    EXPECT_EQ(text("SELECT quote(value) || ' ' || result || ' ' || result_text || ' ' || "
                   "quote(extension_result_text) FROM value WHERE id = " + newest),
              "NULL 513 SYMBOL_NOT_MAPPED NULL");
    EXPECT_EQ(text("SELECT quote(result_text) FROM value WHERE id = (SELECT valueid FROM record ORDER BY updated "
                   "LIMIT 1)"),
              "NULL");
}

TEST_F(CoreRecordingTest, NothingIsWrittenWithoutEntries)
{
    for (int max_entries : {0, -1}) {
        SymbolRecorder& s = record("None", 1000, max_entries);
        EXPECT_EQ(s.tick(VexoSrv::Value(1)), 0);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM value"), 0);
}

TEST_F(CoreRecordingTest, EmptySymbolNameIsRefusedOnce)
{
    SymbolRecorder& s = record("Named", 1000, 10);
    s.data.symbol.clear();
    EXPECT_EQ(s.tick(VexoSrv::Value(1)), VexoChronovault::DATABASE);
    EXPECT_EQ(s.tick(VexoSrv::Value(2)), VexoChronovault::DATABASE);
    EXPECT_EQ(rig.host.log().count("MSG_EMPTY_SYMBOL"), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM value"), 0);
}

TEST_F(CoreRecordingTest, FailedRecordInsertLeavesNothingBehind)
{
    SymbolRecorder& s = record("Level", 1000, 10);
    ASSERT_EQ(s.tick(VexoSrv::Value(1)), 0);
    ASSERT_FALSE(rig.probe->database.execute(
        "CREATE TRIGGER refuse_record BEFORE INSERT ON record BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    EXPECT_EQ(s.tick(VexoSrv::Value(2)), VexoChronovault::DATABASE);
    EXPECT_EQ(s.tick(VexoSrv::Value(3)), VexoChronovault::DATABASE);
    EXPECT_EQ(count("SELECT COUNT(*) FROM value"), 1);
    EXPECT_EQ(count("SELECT count FROM symboldata WHERE symbol = 'Level'"), 1);
    EXPECT_EQ(rig.host.log().count("MSG_INSERT_FAILED"), 1u);
    EXPECT_EQ(rig.host.log().first("MSG_INSERT_FAILED")->parameter(0), "record");

    ASSERT_FALSE(rig.probe->database.execute("DROP TRIGGER refuse_record"));
    ASSERT_EQ(s.tick(VexoSrv::Value(4)), 0);
    EXPECT_EQ(text(values_sql(0)), "1,4");
    EXPECT_EQ(count("SELECT count FROM symboldata WHERE symbol = 'Level'"), 2);
    expect_sound_links();
}

TEST_F(CoreRecordingTest, FailedAggregateTreeLeavesNothingBehind)
{
    SymbolRecorder& s = record("Fast", 200, 1000);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0);
    }
    // The fifth tick completes a second: its aggregate rows (reals) are refused.
    ASSERT_FALSE(rig.probe->database.execute("CREATE TRIGGER refuse_aggregate BEFORE INSERT ON value WHEN "
                                             "typeof(NEW.value) = 'real' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_EQ(s.tick(VexoSrv::Value(5)), VexoChronovault::DATABASE);
    EXPECT_EQ(count("SELECT COUNT(*) FROM value"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 4);
    expect_sound_links();

    ASSERT_FALSE(rig.probe->database.execute("DROP TRIGGER refuse_aggregate"));
    ASSERT_EQ(s.tick(VexoSrv::Value(6)), 0);
    expect_sound_links();
}

TEST_F(CoreRecordingTest, FailedOverwriteKeepsTheOldRecordIntact)
{
    SymbolRecorder& s = record("Level", 1000, 2);
    ASSERT_EQ(s.tick(VexoSrv::Value(1)), 0);
    ASSERT_EQ(s.tick(VexoSrv::Value(2)), 0);
    ASSERT_FALSE(rig.probe->database.execute(
        "CREATE TRIGGER refuse_update BEFORE UPDATE ON record BEGIN SELECT RAISE(ABORT, 'refused'); END"));

    EXPECT_EQ(s.tick(VexoSrv::Value(3)), VexoChronovault::DATABASE);
    EXPECT_EQ(text(values_sql(0)), "1,2");
    EXPECT_EQ(count("SELECT COUNT(*) FROM value"), 2);
    expect_sound_links();

    ASSERT_FALSE(rig.probe->database.execute("DROP TRIGGER refuse_update"));
    ASSERT_EQ(s.tick(VexoSrv::Value(4)), 0);
    EXPECT_EQ(text(values_sql(0)), "2,4");
    expect_sound_links();
}

TEST_F(CoreRecordingTest, LongMixedRunKeepsTheTablesLinked)
{
    SymbolRecorder& s = record("Mixed", 100, 25);
    for (int i = 0; i < 120; ++i) {
        VexoSrv::Value value(VexoSrv::ValueType::Struct);
        value.insert("x", VexoSrv::Value(i));
        VexoSrv::Value v(VexoSrv::ValueType::Vector);
        v.push_back(VexoSrv::Value(i * 0.5));
        value.insert("v", v);
        rig.probe->backup_in_progress.store(i >= 40 && i < 55);
        const VexoSrv::ErrorValue result = i % 17 == 0 ? VexoSrv::ErrorValue::INSUFFICIENT_ACCESS
                                                       : VexoSrv::ErrorValue::SUCCESS;
        ASSERT_EQ(s.tick(result == VexoSrv::ErrorValue::SUCCESS ? value : VexoSrv::Value(), result), 0) << i;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 25);
    expect_sound_links();
}

TEST_F(CoreRecordingTest, ReadErrorsAreLoggedOncePerStreak)
{
    SymbolRecorder& s = record("Sensor", 1000, 10);
    struct Step {
        int32_t recording_result;
        uint32_t extension_result;
        bool value_set;
        const char* logged;  // the key logged by this step, or ""
    };
    const Step steps[] = {
        {0, 0, true, ""},
        {0, 0, false, "MSG_EMPTY_READVALUE"},
        {0, 7, true, ""},  // still the same streak
        {0, 0, true, ""},  // a clean read ends it
        {0, 7, true, "MSG_SOURCE_ERROR"},
        {0, 0, true, ""},
        {VexoChronovault::DATABASE, 0, true, "MSG_SOURCE_ERROR"},
    };
    for (const Step& step : steps) {
        rig.host.log().clear();
        s.data.recording_result = step.recording_result;
        rig.probe->recording_log_error(s.data, step.extension_result, step.value_set);
        const auto entries = rig.host.log().entries();
        if (*step.logged) {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].name, step.logged);
            EXPECT_EQ(entries[0].parameter(0), "Sensor");
        } else {
            EXPECT_TRUE(entries.empty());
        }
    }
    s.data.recording_result = VexoChronovault::DATABASE;
    s.data.error_logged = false;
    rig.host.log().clear();
    rig.probe->recording_log_error(s.data, 0, true);
    EXPECT_EQ(rig.host.log().first("MSG_SOURCE_ERROR")->parameter(1), "DATABASE");
}

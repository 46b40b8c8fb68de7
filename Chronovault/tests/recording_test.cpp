// Recording values driven tick by tick without timers: value trees, record
// rows, aggregates, the ring of maxEntries, failures and what they leave.

#include "core_fixture.h"

#include "historize/historize_errors.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>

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
    std::string text(const std::string& sql) { return CoreTest::reader_of(rig.probe->database).text(sql); }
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


// Stops the extension's threading service from inside a statement, the way a
// shutdown reaches a worker in the middle of its writes. A trigger on
// `trigger_event` calls stop_service(); the stop runs on a thread of its own
// (it joins the workers, which may wait for this connection), and the
// statement goes on once the service reports itself stopped.
class StopInsideStatement {
public:
    StopInsideStatement(CoreProbe& probe, const std::string& trigger_event) : probe(probe)
    {
        sqlite3_create_function(probe.database.db(), "stop_service", 0, SQLITE_UTF8, this, &call, nullptr, nullptr);
        EXPECT_FALSE(probe.database.execute("CREATE TEMP TRIGGER stop_service_trigger " + trigger_event +
                                            " BEGIN SELECT stop_service(); END"));
    }
    ~StopInsideStatement()
    {
        if (stopper.joinable()) {
            stopper.join();
        }
    }
    bool fired() const { return stopper.joinable(); }

private:
    static void call(sqlite3_context* context, int, sqlite3_value**)
    {
        auto* self = static_cast<StopInsideStatement*>(sqlite3_user_data(context));
        if (!self->stopper.joinable()) {
            self->stopper = std::thread([self] { self->probe.threading.stop(5000, VexoSrv::InterruptMode::Join); });
            while (!self->probe.threading.stopped()) {
                std::this_thread::yield();
            }
        }
        sqlite3_result_null(context);
    }

    CoreProbe& probe;
    std::thread stopper;
};
} // namespace

TEST_F(CoreRecordingTest, ScalarValuesWithTheirSecondAggregates)
{
    // 200 ms: five ticks make a second; the minute (300 ticks) never completes here.
    SymbolRecorder& s = record("Speed", 200, 1000);
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
    }
    EXPECT_EQ(text(values_sql(0)), "1,2,3,4,5,6,7,8,9,10");
    // The first window holds the Start value; its extremes are still those
    // of all its values.
    EXPECT_EQ(text(values_sql(VexoChronovault::SECOND_MAXIMUM)), "5.0,10.0");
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

// SQLite consults a connection's authorizer while it compiles a statement, and
// only then: no call while it is set means that nothing was prepared. Setting
// it expires the statements prepared before, which then compile again.
class CompiledStatements {
public:
    explicit CompiledStatements(Database& database) : db(database.db())
    {
        sqlite3_set_authorizer(db, &CompiledStatements::seen, this);
    }
    ~CompiledStatements() { sqlite3_set_authorizer(db, nullptr, nullptr); }
    CompiledStatements(const CompiledStatements&) = delete;
    CompiledStatements& operator=(const CompiledStatements&) = delete;

    // Authorizer calls since the last look.
    int take() { return calls.exchange(0); }

private:
    static int seen(void* self, int, const char*, const char*, const char*, const char*)
    {
        ++static_cast<CompiledStatements*>(self)->calls;
        return SQLITE_OK;
    }

    sqlite3* db;
    std::atomic<int> calls{0};
};

// A tick runs on the statements prepared with its loop, also the first one of
// a symbol (its symboldata id, its type tree written), one that retypes the
// tree and those that overwrite and trim a full ring.
TEST_F(CoreRecordingTest, TicksPrepareNoStatementOfTheirOwn)
{
    CompiledStatements compiled(rig.probe->database);
    SymbolRecorder& s = record("P", 1000, 3);
    compiled.take();
    VexoSrv::Value list(VexoSrv::ValueType::Vector);
    list.push_back(VexoSrv::Value(1));
    list.push_back(VexoSrv::Value(2));
    VexoSrv::Value as_struct(VexoSrv::ValueType::Struct);
    as_struct.insert("a", VexoSrv::Value(1));
    as_struct.insert("b", list);
    VexoSrv::Value as_map(VexoSrv::ValueType::Map);
    as_map.insert("a", VexoSrv::Value(2));
    as_map.insert("c", list);

    ASSERT_EQ(s.tick(as_struct), 0);
    EXPECT_EQ(compiled.take(), 0) << "the first tick";
    ASSERT_EQ(s.tick(as_map), 0);
    EXPECT_EQ(compiled.take(), 0) << "a retyped tree";
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(s.tick(as_map), 0);
        EXPECT_EQ(compiled.take(), 0) << "a ring tick " << i;
    }
    EXPECT_EQ(text("SELECT group_concat(path, ' ') FROM (SELECT path FROM structure WHERE parentid IS NOT NULL "
                   "ORDER BY path)"),
              "P::a P::b P::b[0] P::b[1] P::c P::c[0] P::c[1]");
    EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 3);
    expect_sound_links();
}

// A member of another symbol's tree may carry the symbol's name, in a newer
// archive: the symbol's own type is read from its root rows only.
TEST_F(CoreRecordingTest, StructureTypeIsReadFromTheSymbolsOwnRoot)
{
    SymbolRecorder& s = record("T", 1000, 10);
    ASSERT_EQ(s.tick(VexoSrv::Value(1)), 0);
    ASSERT_FALSE(rig.probe->database.execute(
        "INSERT INTO structure (symbol, type, parentid, path, archived) VALUES ('Other', 7, NULL, NULL, 5);"
        "INSERT INTO structure (symbol, type, parentid, path, archived) VALUES ('T', 4, last_insert_rowid(), "
        "'Other::T', 5);"));
    s.data.last_type = 0;  // as after a restart: the type comes from the database
    ASSERT_EQ(s.tick(VexoSrv::Value(2)), 0);
    EXPECT_EQ(s.data.last_type, static_cast<int32_t>(VexoSrv::ValueType::Int));
    EXPECT_EQ(text("SELECT group_concat(symbol || ':' || type || ':' || archived, ' ') FROM (SELECT symbol, type, "
                   "archived FROM structure ORDER BY id)"),
              "T:2:0 Other:7:5 T:4:5");
}

TEST_F(CoreRecordingTest, StructureFailureIsLoggedOnceAndTheValueStillRecorded)
{
    SymbolRecorder& s = record("U", 1000, 10);
    ASSERT_FALSE(rig.probe->database.execute(
        "CREATE TRIGGER refuse_structure BEFORE INSERT ON structure BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    VexoSrv::Command read("U");
    read.set_read_value(VexoSrv::Value(7));
    rig.probe->structure_add_update_entry(read, s.data, *s.queries);
    rig.probe->structure_add_update_entry(read, s.data, *s.queries);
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

// A busy installation passes 2^32 record and value ids: the ring must reuse
// exactly the records it chose, whose ids no longer fit 32 bits.
TEST_F(CoreRecordingTest, RingKeepsTheNewestMaxEntriesWithIdsBeyond32Bits)
{
    // Another symbol's record and value past 2^32: SQLite numbers every new
    // row after them.
    ASSERT_FALSE(rig.probe->database.execute(
        "INSERT INTO symboldata (symbol, count, archived) VALUES ('Other', 1, 0);"
        "INSERT INTO value (id, value, flag) VALUES (4294967396, 1.5, 0);"
        "INSERT INTO record (id, valueid, symbolid, updated, filter, archived) VALUES (4294967396, 4294967396, "
        "(SELECT rowid FROM symboldata WHERE symbol = 'Other'), 1, 0, 0);"));
    SymbolRecorder& s = record("Level", 200, 6);
    for (int i = 1; i <= 30; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
    }
    EXPECT_GT(count("SELECT MIN(id) FROM record WHERE symbolid = " + std::to_string(s.data.symbol_id)), 4294967396);
    EXPECT_EQ(text("SELECT group_concat(value, ',') FROM (SELECT value.value FROM record JOIN value ON value.id = "
                   "record.valueid WHERE record.filter = 0 AND record.symbolid = " +
                   std::to_string(s.data.symbol_id) + " ORDER BY record.updated)"),
              "27,28,29,30");  // and the last second's minimum and maximum
    EXPECT_EQ(count("SELECT COUNT(*) FROM record WHERE symbolid = " + std::to_string(s.data.symbol_id)), 6);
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

TEST_F(CoreRecordingTest, LoweredMaxEntriesTrimsARingAlreadyOverwritten)
{
    // A ring of 6 at 200 ms is being overwritten in place (raw rows and,
    // every fifth tick, the second's minimum and maximum) when maxEntries
    // drops to 3. The clean-up of the change leaves a count of raw rows only,
    // so the ring grows a little once more; its next overwrite must bring it
    // down to 3 and keep it there.
    SymbolRecorder& s = record("Fast", 200, 6);
    for (int i = 1; i <= 20; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
    }
    s.data.max_entries = 3;
    ASSERT_EQ(rig.probe->max_entries_changed_cleanup_database(s.queries, s.data), 0);
    for (int i = 21; i <= 35; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
        if (i >= 24) {
            EXPECT_LE(count("SELECT COUNT(*) FROM record"), 3) << "after tick " << i;
        }
    }
    expect_sound_links();
}

TEST_F(CoreRecordingTest, BackupHoldsTheRingOpenUntilItEnds)
{
    // The ring is already being overwritten in place when the backup starts.
    SymbolRecorder& s = record("Level", 1000, 3);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0);
    }
    rig.probe->backup_in_progress.store(true);
    for (int i = 6; i <= 8; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 6);
    rig.probe->backup_in_progress.store(false);
    ASSERT_EQ(s.tick(VexoSrv::Value(9)), 0);
    EXPECT_EQ(text(values_sql(0)), "7,8,9");
    EXPECT_EQ(count("SELECT COUNT(*) FROM value"), 3);
    expect_sound_links();
}

// Two loops may hold one series for a moment (a symbol handed from the
// loop of its old interval to that of its new one): the appends of one
// during a copy leave the other's count of the ring behind. A ring either
// of them grows past its bound is trimmed when the copy ends all the same.
TEST_F(CoreRecordingTest, ARingTwoLoopsGrowDuringACopyComesBackWithinMaxEntries)
{
    SymbolRecorder& first = record("Level", 1000, 3);
    SymbolRecorder second(*rig.probe, "Level", list_of("Level", 1000, 3), 1000);
    ASSERT_EQ(first.tick(VexoSrv::Value(1)), 0);
    second.ticks = 1;
    rig.probe->backup_in_progress.store(true);
    ASSERT_EQ(second.tick(VexoSrv::Value(2)), 0);
    ASSERT_EQ(second.tick(VexoSrv::Value(3)), 0);
    first.ticks = 3;
    ASSERT_EQ(first.tick(VexoSrv::Value(4)), 0);  // counted two, the ring holds four
    rig.probe->backup_in_progress.store(false);
    rig.probe->trim_rings_grown_during_copy();
    EXPECT_EQ(text(values_sql(0)), "2,3,4");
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
        // A write that failed is no failed read: named as the symbol's
        // recording failure, never as a source error.
        {VexoChronovault::DATABASE, 0, true, "MSG_HISTORIZE_FAILED"},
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
    EXPECT_EQ(rig.host.log().first("MSG_HISTORIZE_FAILED")->parameter(1), "DATABASE");
    EXPECT_EQ(rig.host.log().first("MSG_HISTORIZE_FAILED")->severity, VexoSrv::Severity::Error);
}

namespace {

// Tick times far ahead of the host's clock: the minimum and maximum of a
// window keep the (earlier) host time at which their value was folded, so
// their records are older than every raw record, as a stored extreme of an
// earlier tick is in service.
constexpr int64_t ahead_of_clock_ms = 4102444800000;

// Counts the records of `code` that point at `value_id`.
std::string record_of(int code, int64_t value_id)
{
    return "SELECT COUNT(*) FROM record WHERE filter = " + std::to_string(code) +
           " AND valueid = " + std::to_string(value_id);
}

} // namespace

TEST_F(CoreRecordingTest, RingKeepsEveryRecordOfADueTick)
{
    struct Case {
        int32_t max_entries;
        int step;  // +1 rising values (maximum newest), -1 falling (maximum oldest)
    };
    const Case cases[] = {{3, -1}, {3, 1}, {4, -1}, {6, -1}, {6, 1}};
    for (const Case& c : cases) {
        const std::string symbol = "Ring" + std::to_string(c.max_entries) + (c.step > 0 ? "up" : "down");
        SCOPED_TRACE(symbol);
        SymbolRecorder& s = record(symbol, 200, c.max_entries);
        const std::string own = " AND symbolid = " + std::to_string(s.data.symbol_id);
        int due_ticks = 0;
        for (int i = 0; i < 40; ++i) {
            VexoChronovault::HistorizeTimeSpan& second = s.record_data.window(VexoChronovault::UNIT_SECOND, symbol);
            const int64_t previous_maximum = second.max_valueid;
            ASSERT_EQ(s.tick_at(VexoSrv::Value(1000 + c.step * i),
                                VexoSrv::Timestamp::from_milliseconds(ahead_of_clock_ms + i * 200)),
                          0)
                << i;
            if (second.max_valueid == previous_maximum) {
                continue;
            }
            // A due tick on the ring: its raw value and both extremes each have their own record.
            ++due_ticks;
            EXPECT_EQ(count(record_of(0, s.record_data.raw_valueid) + own), 1) << "tick " << i;
            EXPECT_EQ(count(record_of(VexoChronovault::SECOND_MAXIMUM, second.max_valueid) + own), 1) << "tick " << i;
            EXPECT_EQ(count(record_of(VexoChronovault::SECOND_MINIMUM, second.min_valueid) + own), 1) << "tick " << i;
            EXPECT_LE(count("SELECT COUNT(*) FROM record WHERE 1" + own), c.max_entries) << "tick " << i;
        }
        EXPECT_EQ(due_ticks, 8);
        expect_sound_links();
    }
}

TEST_F(CoreRecordingTest, LongRingRunsWithAggregatesLeaveNothingUnreferenced)
{
    // Small rings at 200 ms: every fifth tick brings the second's extremes,
    // sometimes more codes than the ring holds records.
    for (const bool clock_behind : {false, true}) {
        for (int32_t max_entries = 1; max_entries <= 7; ++max_entries) {
            const std::string symbol = "Small" + std::to_string(max_entries) + (clock_behind ? "ahead" : "");
            SCOPED_TRACE(symbol);
            SymbolRecorder& s = record(symbol, 200, max_entries);
            const std::string own = " WHERE symbolid = " + std::to_string(s.data.symbol_id);
            for (int i = 0; i < 60; ++i) {
                const VexoSrv::Value value(i % 7 * 3 - 9);
                const int32_t result =
                    clock_behind ? s.tick_at(value, VexoSrv::Timestamp::from_milliseconds(ahead_of_clock_ms + i * 200))
                                 : s.tick(value);
                ASSERT_EQ(result, 0) << i;
                ASSERT_LE(count("SELECT COUNT(*) FROM record" + own), max_entries) << "tick " << i;
                ASSERT_EQ(count(integrity_checks[4]), 0) << "tick " << i;
            }
            EXPECT_EQ(count("SELECT COUNT(*) FROM record" + own), max_entries);
            expect_sound_links();
        }
    }
}

TEST_F(CoreRecordingTest, AverageRecordsCarryTheTimeOfTheirTick)
{
    // 12 s: five ticks make a minute, the only unit aggregated.
    for (const int32_t max_entries : {1000, 4}) {
        const std::string symbol = "Slow" + std::to_string(max_entries);
        SCOPED_TRACE(symbol);
        SymbolRecorder& s = record(symbol, 12000, max_entries);
        int due_ticks = 0;
        for (int i = 0; i < 16; ++i) {
            VexoChronovault::HistorizeTimeSpan& minute = s.record_data.window(VexoChronovault::UNIT_MINUTE, symbol);
            const int64_t previous_average = minute.avg_valueid;
            ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
            if (minute.avg_valueid == previous_average) {
                continue;
            }
            ++due_ticks;
            EXPECT_EQ(count("SELECT updated FROM record WHERE filter = 3 AND valueid = " +
                            std::to_string(minute.avg_valueid)),
                      SymbolRecorder::start_ms + i * 12000)
                << "tick " << i;
        }
        EXPECT_EQ(due_ticks, 3);
        expect_sound_links();
    }
}

TEST_F(CoreRecordingTest, FailedAppendOnAShortRingLeavesNothingUnreferenced)
{
    // maxEntries 2: the fifth tick brings three codes for a ring of two records.
    SymbolRecorder& s = record("Short", 200, 2);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
    }
    ASSERT_FALSE(rig.probe->database.execute(
        "CREATE TRIGGER refuse_record BEFORE INSERT ON record BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_EQ(s.tick(VexoSrv::Value(5)), VexoChronovault::DATABASE);
    EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 2);
    expect_sound_links();

    ASSERT_FALSE(rig.probe->database.execute("DROP TRIGGER refuse_record"));
    for (int i = 6; i <= 15; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 2);
    expect_sound_links();
}

TEST_F(CoreRecordingTest, StopWhileATickIsWrittenLeavesNoHalfOfIt)
{
    // 200 ms: the fifth tick completes the second and writes three trees (raw,
    // second minimum and maximum); the stop comes after the raw one. Records
    // for the other two would point at trees never written, and a tick left
    // out once its rows began would be a reading neither stored nor held nor
    // counted: the tick runs to its end, whole.
    SymbolRecorder& s = record("Speed", 200, 1000);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
    }
    {
        StopInsideStatement stop(*rig.probe, "AFTER INSERT ON value WHEN NEW.value = 999");
        EXPECT_EQ(s.tick(VexoSrv::Value(999)), 0);
        EXPECT_TRUE(stop.fired());
    }
    EXPECT_EQ(text(values_sql(0)), "1,2,3,4,999");
    EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 7);
    EXPECT_EQ(count("SELECT COUNT(*) FROM value"), 7);
    expect_sound_links();
}

TEST_F(CoreRecordingTest, StopDuringATrimFinishesTheTrim)
{
    // A smaller maxEntries trims eight raw records; the stop comes with the
    // first tree deleted. The trim must not end there with records pointing
    // at deleted trees.
    SymbolRecorder& s = record("Level", 1000, 1000);
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
    }
    s.data.max_entries = 2;
    {
        StopInsideStatement stop(*rig.probe, "AFTER DELETE ON value");
        EXPECT_EQ(rig.probe->max_entries_changed_cleanup_database(s.queries, s.data), 0);
        EXPECT_TRUE(stop.fired());
    }
    EXPECT_EQ(text(values_sql(0)), "9,10");
    expect_sound_links();
}

// A reading taken before a rename's answer, after the rename moved the rows,
// goes on to the new name's series by the state it was read in: one held
// from before a switch-off still counts, one read while off never does.
TEST_F(CoreRecordingTest, ReadingsBetweenARenameAndItsAnswerGoOnByTheStateTheyWereReadIn)
{
    SymbolRecorder& level = record("Level", 100, 100);
    const int64_t off_ms = SymbolRecorder::start_ms + 1000;
    level.data.switch_recording(false, off_ms);
    rig.probe->note_renamed_away("Level", "Vessel");
    struct Case {
        const char* name;
        int64_t read_ms;
        int64_t handed_over;
    };
    const Case cases[] = {
        {"read while it recorded, held past the switch-off", off_ms - 100, 1},
        {"read while it was off", off_ms + 100, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t before = rig.probe->moved_readings_count.load();
        level.answer_at(VexoSrv::Value(1.5), VexoSrv::Timestamp::from_milliseconds(c.read_ms));
        EXPECT_EQ(rig.probe->moved_readings_count.load() - before, c.handed_over);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 0) << "a reading went on under the old name";
}

namespace {

// One row of the value table as the aggregate checks read it.
struct StoredValue {
    std::optional<double> value;
    int64_t flag = 0;
    int64_t result = 0;
};

// A record row with its root value row.
struct StoredRecord {
    int64_t valueid = 0;
    int64_t updated = 0;
    int64_t filter = 0;
    StoredValue root;
};

std::vector<StoredRecord> stored_records(Database& db, const std::string& symbol)
{
    std::vector<StoredRecord> records;
    CoreTest::reader_of(db).each_row(
        "SELECT record.valueid, record.updated, record.filter, value.value, value.flag, value.result FROM record "
        "JOIN value ON value.id = record.valueid JOIN symboldata ON symboldata.rowid = record.symbolid WHERE "
        "symboldata.symbol = " + sql_literal(symbol) + " ORDER BY record.valueid",
        [&](sqlite3_stmt* row) {
            StoredRecord r;
            r.valueid = sqlite3_column_int64(row, 0);
            r.updated = sqlite3_column_int64(row, 1);
            r.filter = sqlite3_column_int64(row, 2);
            if (const unsigned char* stored = sqlite3_column_text(row, 3)) {
                r.root.value = std::strtod(reinterpret_cast<const char*>(stored), nullptr);
            }
            r.root.flag = sqlite3_column_int64(row, 4);
            r.root.result = sqlite3_column_int64(row, 5);
            records.push_back(r);
        });
    return records;
}

// The member rows of a value tree by member path; absent members are absent.
std::map<std::string, double> stored_members(Database& db, int64_t root)
{
    std::map<std::string, double> members;
    CoreTest::reader_of(db).each_row(
        "SELECT structure.path, value.value FROM value JOIN structure ON structure.id = value.structureid WHERE "
        "value.root_valueid = " + std::to_string(root) + " AND value.value IS NOT NULL",
        [&](sqlite3_stmt* row) {
            members[reinterpret_cast<const char*>(sqlite3_column_text(row, 0))] = sqlite3_column_double(row, 1);
        });
    return members;
}

int64_t ticks_of_code(int64_t filter, const VexoChronovault::RecordTicks& ticks)
{
    return ticks.at(VexoChronovault::RecordTimeUnit::get_prefix(static_cast<VexoChronovault::Filter>(filter)));
}

bool is_minimum(int64_t filter) { return filter % 3 == 1; }
bool is_maximum(int64_t filter) { return filter % 3 == 2; }

void expect_close(double stored, double expected, const std::string& what)
{
    EXPECT_LE(std::abs(stored - expected), 1e-9 * std::max(1.0, std::abs(expected))) << what;
}

// Checks every aggregate record of a symbol against the raw records its
// window covered: the `ticks` raw trees written before the aggregate tree.
// Minimum and maximum must be the window's extremes unless a Start flag froze
// them, the average the mean of the values read (failed reads excluded); a
// minimum or maximum record carries the time of a raw record holding its value.
void expect_aggregates_match_raw_rows(Database& db, const std::string& symbol,
                                      const VexoChronovault::RecordTicks& ticks, bool structured)
{
    const std::vector<StoredRecord> records = stored_records(db, symbol);
    std::vector<StoredRecord> raw;
    int checked = 0;
    for (const StoredRecord& record : records) {
        if (record.filter == VexoChronovault::RAW_DATA) {
            raw.push_back(record);
            continue;
        }
        const int64_t window = ticks_of_code(record.filter, ticks);
        const std::string what = symbol + " code " + std::to_string(record.filter) + " at " +
                                 std::to_string(record.updated);
        ASSERT_GE(static_cast<int64_t>(raw.size()), window) << what;
        const std::vector<StoredRecord> covered(raw.end() - window, raw.end());
        const bool flagged = std::any_of(covered.begin(), covered.end(),
                                         [](const StoredRecord& r) { return r.root.flag != 0; });
        const bool failed = std::any_of(covered.begin(), covered.end(),
                                        [](const StoredRecord& r) { return r.root.result != 0; });
        ++checked;
        if (!structured && !record.root.value) {
            EXPECT_TRUE(failed) << what << ": no number without a failed read";
            continue;
        }
        // Per member path (the symbol's own name for a scalar): the values read.
        std::map<std::string, std::vector<double>> read;
        for (const StoredRecord& r : covered) {
            if (structured) {
                for (const auto& member : stored_members(db, r.valueid)) {
                    read[member.first].push_back(member.second);
                }
            } else if (r.root.value) {
                read[symbol].push_back(*r.root.value);
            }
        }
        std::map<std::string, double> stored;
        if (structured) {
            stored = stored_members(db, record.valueid);
        } else {
            stored[symbol] = *record.root.value;
        }
        for (const auto& member : stored) {
            const std::vector<double>& values = read[member.first];
            ASSERT_FALSE(values.empty()) << what << " " << member.first;
            const std::string where = what + " " + member.first;
            if (record.filter % 3 == 0) {
                double sum = 0;
                for (const double v : values) {
                    sum += v;
                }
                expect_close(member.second, sum / static_cast<double>(values.size()), where + " average");
            } else if (!flagged) {
                const double expected = is_minimum(record.filter) ? *std::min_element(values.begin(), values.end())
                                                                  : *std::max_element(values.begin(), values.end());
                EXPECT_EQ(member.second, expected) << where;
            }
        }
        if (!structured && (is_minimum(record.filter) || is_maximum(record.filter))) {
            const bool dated_by_its_read = std::any_of(covered.begin(), covered.end(), [&](const StoredRecord& r) {
                return r.root.value == record.root.value && r.updated == record.updated;
            });
            EXPECT_TRUE(dated_by_its_read) << what << ": no raw record of value " << *record.root.value
                                           << " at that time";
        }
    }
    EXPECT_GT(checked, 0) << symbol;
}

} // namespace

// Every per-second and per-minute row against the raw rows it covers, over a
// run of the store loop's own answer handling with failed reads, recording
// switched off and on again (a Start flag in mid-window) and a structured
// symbol; times are the ticks' own, two and a half minutes at 100 ms.
TEST_F(CoreRecordingTest, AggregatesMatchTheRawRowsTheyCover)
{
    VexoSrv::Value list(VexoSrv::ValueType::Struct);
    list.insert("Level", symbol_entry(100, 100000));
    list.insert("Drive", symbol_entry(100, 100000));
    SymbolRecorder level(*rig.probe, "Level", list, 100);
    SymbolRecorder drive(*rig.probe, "Drive", list, 100);
    std::mt19937 random(7);
    std::uniform_real_distribution<double> reading(10.0, 20.0);
    for (int tick = 0; tick < 1500; ++tick) {
        const VexoSrv::Timestamp time = VexoSrv::Timestamp::from_milliseconds(SymbolRecorder::start_ms + tick * 100);
        const bool off = tick >= 700 && tick < 760;
        for (SymbolRecorder* recorder : {&level, &drive}) {
            // Switched back on: the next value carries Start, as the loop sets it.
            recorder->data.is_new = recorder->data.is_new || (tick == 760);
            recorder->data.recording_enabled = !off;
        }
        const bool failed_read = tick % 53 == 17;
        if (failed_read) {
            level.answer_at(VexoSrv::Value(), time, VexoSrv::ErrorValue::INSUFFICIENT_ACCESS);
            drive.answer_at(VexoSrv::Value(), time, VexoSrv::ErrorValue::INSUFFICIENT_ACCESS);
            continue;
        }
        level.answer_at(VexoSrv::Value(reading(random)), time);
        VexoSrv::Value value(VexoSrv::ValueType::Struct);
        value.insert("speed", VexoSrv::Value(reading(random)));
        value.insert("load", VexoSrv::Value(static_cast<int32_t>(random() % 100)));
        drive.answer_at(value, time);
    }
    // The first minute holds failed reads that its Start flag kept out: it
    // still has an average.
    ASSERT_GE(count("SELECT COUNT(*) FROM record WHERE filter = 3 AND valueid IN (SELECT id FROM value WHERE "
                    "value IS NOT NULL)"),
              1);
    expect_aggregates_match_raw_rows(rig.probe->database, "Level", level.record_data.ticks, false);
    expect_aggregates_match_raw_rows(rig.probe->database, "Drive", drive.record_data.ticks, true);
    expect_sound_links();
}

// A unit that is not listed on its due tick (too few day ticks, or cut off by
// maxEntries) writes no record rows; every record points at a value tree.
TEST_F(CoreRecordingTest, UnlistedGroupsWriteNoRecordRows)
{
    struct Case {
        const char* symbol;
        int64_t interval;
        int32_t max_entries;
        int ticks;
        const char* absent_filters;
    };
    const Case cases[] = {
        {"Quarter", 25000, 1000, 40, "3, 4, 5"},    // MINUTE has 2 ticks, never listed
        {"Slow", 1500000, 1000, 10, "6, 7, 8"},     // HOUR has 2 ticks, never listed
        {"Cut", 200, 2, 900, "3, 4, 5, 6, 7, 8"},   // MINUTE always due with SECOND: cut off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        SymbolRecorder& s = record(c.symbol, c.interval, c.max_entries);
        for (int tick = 1; tick <= c.ticks; ++tick) {
            ASSERT_EQ(s.tick(VexoSrv::Value(static_cast<double>(tick))), 0) << tick;
        }
        const std::string of_symbol = std::string(" AND symbolid = (SELECT rowid FROM symboldata WHERE symbol = '") +
                                      c.symbol + "')";
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM record WHERE filter IN (") + c.absent_filters + ")" +
                        of_symbol),
                  0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM record WHERE valueid = 0" + of_symbol), 0);
    }
    expect_sound_links();
}

// The minute of a structured symbol's member describes one minute: its
// average the mean of that minute's readings.
TEST_F(CoreRecordingTest, MinuteAggregatesOfAStructMemberDescribeOneMinute)
{
    SymbolRecorder& s = record("M", 12000, 1000);  // a minute of 5 ticks
    for (int tick = 1; tick <= 10; ++tick) {
        VexoSrv::Value value(VexoSrv::ValueType::Struct);
        value.insert("speed", VexoSrv::Value(static_cast<double>(tick * 10)));
        ASSERT_EQ(s.tick(value), 0) << tick;
    }
    EXPECT_EQ(text("SELECT group_concat(value, ',') FROM (SELECT m.value FROM record r JOIN value m ON "
                   "m.root_valueid = r.valueid WHERE r.filter = 3 ORDER BY r.id)"),
              "30.0,80.0");
    EXPECT_EQ(text("SELECT group_concat(value, ',') FROM (SELECT m.value FROM record r JOIN value m ON "
                   "m.root_valueid = r.valueid WHERE r.filter = 5 ORDER BY r.id)"),
              "50.0,100.0");  // the first minute, which starts the recording, has its own maximum
}

// Rings of 40 records at 200 ms for five minutes, a backup holding the append
// path open for a while and a read failing now and then: the tables stay
// linked and every unit keeps producing to the end.
TEST_F(CoreRecordingTest, LongRingRunKeepsEveryUnitProducing)
{
    SymbolRecorder& s = record("A", 200, 40);
    const int ticks = 1500;
    for (int tick = 1; tick <= ticks; ++tick) {
        rig.probe->backup_in_progress.store(tick > 700 && tick < 760);
        const bool failed = tick % 97 == 0;
        ASSERT_EQ(s.tick(failed ? VexoSrv::Value() : VexoSrv::Value(-100.0 + tick % 13),
                         failed ? VexoSrv::ErrorValue::SYMBOL_NOT_MAPPED : VexoSrv::ErrorValue::SUCCESS),
                  0)
            << tick;
    }
    rig.probe->backup_in_progress.store(false);
    expect_sound_links();
    EXPECT_EQ(count("SELECT COUNT(*) FROM record"), 40);
    const int64_t last = SymbolRecorder::start_ms + (ticks - 1) * 200;
    EXPECT_EQ(text("SELECT group_concat(filter, ',') FROM (SELECT DISTINCT filter FROM record WHERE updated > " +
                   std::to_string(last - 1000) + " AND filter IN (1, 2) ORDER BY filter)"),
              "1,2");
    EXPECT_EQ(text("SELECT group_concat(filter, ',') FROM (SELECT filter FROM record WHERE filter IN (3, 4, 5) "
                   "ORDER BY filter)"),
              "3,4,5");
    // The last minute covers ticks 1201..1500; tick 1261 failed, so the
    // minute's aggregates hold that failure instead of a number.
    EXPECT_EQ(text("SELECT ifnull(v.value, 'NULL') || '|' || v.result FROM record r JOIN value v ON "
                   "v.id = r.valueid WHERE r.filter = 3"),
              "NULL|513");
}

// Aggregate and record rows: what the binders put into value rows and where
// the record rows of each code point. The extension core's order of work over
// these pieces is tested with the core itself.

#include "historize/execute_queries_each_tick.h"
#include "historize/historize_errors.h"
#include "historize/historize_symbol_data.h"
#include "historize/record_time_unit.h"
#include "historize/value_row.h"
#include "historize/structure_tree.h"
#include "store_fixture.h"

using namespace VexoChronovault;
using store_test::StoreTest;

namespace {

VexoSrv::Timestamp at_ms(int64_t ms)
{
    return VexoSrv::Timestamp::from_milliseconds(ms);
}

// Builds the command as it looks after a read. A failed result leaves the read value unset, so a
// row that still shows a value must have taken it from somewhere else.
VexoSrv::Command answered(const VexoSrv::Value& value, VexoSrv::ErrorValue result = VexoSrv::ErrorValue::SUCCESS,
                          uint32_t extension_result = 0)
{
    VexoSrv::Command command("S");
    command.set_result(result);
    command.set_extension_result(extension_result);
    if (result == VexoSrv::ErrorValue::SUCCESS)
        command.set_read_value(value);
    return command;
}

} // namespace

// The tests set up RecordData by hand, let RecordTimeUnit turn it into value rows or record
// updates, and compare the rows in the database as joined text.
class RecordingTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        open_current_schema();
    }

    // Fills one value row through RecordTimeUnit, writes it as the recording
    // path does and reads it back.
    std::string bound_row(const std::function<void(ValueRow&)>& fill)
    {
        // The table is emptied first so that the query at the end finds only the row written by
        // this call.
        exec("DELETE FROM value");
        ValueRow row;
        fill(row);
        ExecuteQueriesEachTick statements(db);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns a string.
        EXPECT_TRUE(statements.insert_value_row(row));
        // Gives value|flag|result|extension result. Joining a NULL makes the whole text NULL in
        // SQLite, so the value, which is NULL after a failed read, is replaced by a word.
        return single("SELECT ifnull(value, 'NULL') || '|' || flag || '|' || result || '|' || extension_result "
                      "FROM value");
    }
};

TEST_F(RecordingTest, RawRowsHoldTheReadValueOrNullForAFailedRead)
{
    RecordData data;
    RecordTimeUnit unit(data);
    EXPECT_EQ(bound_row([&](ValueRow& q) {
                  unit.add_value(RAW_DATA, q, "S", VexoSrv::Value(7.5), answered(7.5), START);
              }),
              "7.5|1|0|0");
    // The value 7.5 is passed in here as well, but the failed result decides: the row holds NULL
    // with result 513 and extension result 4.
    EXPECT_EQ(bound_row([&](ValueRow& q) {
                  unit.add_value(RAW_DATA, q, "S", VexoSrv::Value(7.5),
                                 answered(7.5, VexoSrv::ErrorValue::SYMBOL_NOT_MAPPED, 4), NO_FLAG);
              }),
              "NULL|0|513|4");
}

TEST_F(RecordingTest, AggregateRowsFollowTheFlagRule)
{
    struct Case {
        RecordingFlags flags;
        int64_t min_ms, max_ms;
        int32_t result;
        const char *minimum, *maximum, *average;
    };
    // A start flag goes to the earlier extreme and a stop flag to the later one, with ties going
    // to the minimum. With START, a minimum at 9 and a maximum at 5, the maximum row gets flag 1.
    // The average row carries no flag in any case, and a failed window keeps its flag but loses
    // its values.
    const Case cases[] = {
        {START, 5, 5, 0, "-1.0|1|0|0", "9.0|0|0|0", "2.0|0|0|0"},
        {START, 9, 5, 0, "-1.0|0|0|0", "9.0|1|0|0", "2.0|0|0|0"},
        {STOP, 5, 5, 0, "-1.0|2|0|0", "9.0|0|0|0", "2.0|0|0|0"},
        {STOP, 5, 9, 0, "-1.0|0|0|0", "9.0|2|0|0", "2.0|0|0|0"},
        {NO_FLAG, 5, 9, 0, "-1.0|0|0|0", "9.0|0|0|0", "2.0|0|0|0"},
        {START, 5, 9, 513, "NULL|1|513|6", "NULL|0|513|6", "NULL|0|513|6"},
    };
    for (const Case& c : cases) {
        // New data for each case, so nothing of the previous window carries over.
        RecordData data;
        HistorizeTimeSpan& w = data.window("MINUTE", "S");
        w.min = -1.0;
        w.max = 9.0;
        w.avg = 2.0;
        w.flags = c.flags;
        w.min_timestamp = at_ms(c.min_ms);
        w.max_timestamp = at_ms(c.max_ms);
        w.result = c.result;
        w.extension_result = c.result ? 6 : 0;
        RecordTimeUnit unit(data);
        // The command succeeded with 0.0 and the calls below pass NO_FLAG, so the expected values,
        // flags and results can only come from the window.
        const VexoSrv::Command command = answered(0.0);
        SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.min_ms) + " " + std::to_string(c.max_ms));
        EXPECT_EQ(bound_row([&](ValueRow& q) { unit.add_value(MINUTE_MINIMUM, q, "S", {}, command, NO_FLAG); }),
                  c.minimum);
        EXPECT_EQ(bound_row([&](ValueRow& q) { unit.add_value(MINUTE_MAXIMUM, q, "S", {}, command, NO_FLAG); }),
                  c.maximum);
        EXPECT_EQ(bound_row([&](ValueRow& q) { unit.add_value(MINUTE_AVERAGE, q, "S", {}, command, NO_FLAG); }),
                  c.average);
        // Despite its name this returns a number. For an aggregate code it is the result of the
        // window: 513 in the last case, although the command itself succeeded.
        EXPECT_EQ(unit.result_text(MINUTE_MAXIMUM, command, "S"), c.result);
        EXPECT_EQ(unit.extension_result_text(MINUTE_AVERAGE, command, "S"), c.result ? 6 : 0);
    }
}

// Every code rewrites the record with its own tree and time; minimum and
// maximum carry the time of the value they hold, and no code touches the
// window's count (the cycle restarts only when the unit is complete).
TEST_F(RecordingTest, OverwrittenRecordsPointAtTheirValueTrees)
{
    RecordData data;
    data.raw_valueid = 100;
    const char* const units[] = {"SECOND", "MINUTE", "HOUR", "DAY"};
    int64_t base = 0;
    // The base runs 10, 20, 30, 40, which makes each id and time unique. A code that picks the
    // wrong unit or the wrong field then shows in the compared text.
    for (const char* unit : units) {
        base += 10;
        HistorizeTimeSpan& w = data.window(unit, "S");
        w.min_valueid = base + 1;
        w.max_valueid = base + 2;
        w.avg_valueid = base + 3;
        w.min_root_valueid = base + 101;  // ids of other rows: never referenced by a record
        w.max_root_valueid = base + 102;
        w.avg_root_valueid = base + 103;
        w.min_timestamp = at_ms(base * 1000 + 1);
        w.max_timestamp = at_ms(base * 1000 + 2);
        w.count = 3;
    }
    HistorizeSymbolData symbol;
    symbol.symbol = "S";
    symbol.symbol_id = 4;
    symbol.archive = 2;
    // A record id beyond 32 bits, as a busy installation reaches.
    exec("INSERT INTO record (id, valueid, symbolid, updated, filter, archived) VALUES (5000000001, 0, 4, 0, 0, 2)");

    ExecuteQueriesEachTick statements(db);
    struct Case {
        Filter filter;
        const char* expected;  // valueid|symbolid|updated|filter|archived
    };
    // Raw and average records take the time passed to the call, 999000, and the extremes take
    // their own. MINUTE_MAXIMUM has base 20, so it expects value id 22, time 20002 and filter 5.
    const Case cases[] = {
        {RAW_DATA, "100|4|999000|0|2"},       {SECOND_MINIMUM, "11|4|10001|1|2"},
        {SECOND_MAXIMUM, "12|4|10002|2|2"},   {MINUTE_AVERAGE, "23|4|999000|3|2"},
        {MINUTE_MINIMUM, "21|4|20001|4|2"},   {MINUTE_MAXIMUM, "22|4|20002|5|2"},
        {HOUR_AVERAGE, "33|4|999000|6|2"},    {HOUR_MINIMUM, "31|4|30001|7|2"},
        {HOUR_MAXIMUM, "32|4|30002|8|2"},     {DAY_AVERAGE, "43|4|999000|9|2"},
        {DAY_MINIMUM, "41|4|40001|10|2"},     {DAY_MAXIMUM, "42|4|40002|11|2"},
    };
    // Larger than 2^32, so the id would be cut off in any 32-bit variable on its way to the
    // statement.
    const int64_t record_id = 5000000001;
    for (const Case& c : cases) {
        // Each call updates the same row, so a column that one code failed to write would still
        // show the text of the code before it.
        EXPECT_EQ(
            RecordTimeUnit::update_record(c.filter, statements, symbol, record_id, 999000, data), 0);
        EXPECT_EQ(single("SELECT valueid || '|' || symbolid || '|' || updated || '|' || filter || '|' || archived "
                         "FROM record WHERE id = 5000000001"),
                  c.expected)
            << c.filter;
    }
    for (const char* unit : units)
        EXPECT_EQ(data.window(unit, "S").count, 3) << unit;

    // Without the table the update has to fail. The failure comes back as a return value, not as
    // an exception, so a caller has to check it.
    exec("DROP TABLE record");
    ExecuteQueriesEachTick broken(db);
    EXPECT_EQ(RecordTimeUnit::update_record(RAW_DATA, broken, symbol, 1, 0, data), DATABASE);
}

TEST_F(RecordingTest, ValueIdsAreKeptPerCode)
{
    RecordData data;
    RecordTimeUnit unit(data);
    // The code picks both the unit and the field: HOUR_MAXIMUM ends up in max_valueid of the HOUR
    // window, while RAW_DATA has a field outside the windows.
    unit.set_value_id(RAW_DATA, 5, "S");
    unit.set_value_id(HOUR_MAXIMUM, 6, "S");
    // Value ids pass 2^31 on a busy installation; they are kept whole.
    unit.set_value_id(DAY_AVERAGE, 5000000000, "S");
    EXPECT_EQ(data.raw_valueid, 5);
    EXPECT_EQ(data.window("HOUR", "S").max_valueid, 6);
    EXPECT_EQ(data.window("DAY", "S").avg_valueid, 5000000000);
    EXPECT_EQ(data.window("SECOND", "S").min_valueid, 0) << "a raw id goes to no window";

    Query insert(db, "INSERT INTO value (value) VALUES (?)");
    // The value table is still empty here, so the two rows get ids 1 and 2.
    for (int value : {1, 2}) {
        insert << value;
        ASSERT_TRUE(insert.Exec(ExecMode::Reset));
    }
    // Stores the id of the newest value row, 2, as the root id of the window. For RAW_DATA there
    // is no root to keep, and the raw id 5 set above must not change.
    unit.value_id(db, SECOND_MINIMUM, "x");
    unit.value_id(db, RAW_DATA, "x");
    EXPECT_EQ(data.window("SECOND", "x").min_root_valueid, 2);
    EXPECT_EQ(data.raw_valueid, 5);
}

TEST_F(RecordingTest, SymbolRecordIsFilledFromItsEntryAndTheDatabase)
{
    // Two archives of the same symbol: the row with the higher archive, rowid 5, must win. The
    // structure rows below go up to archive 4, so a lookup in the trees would give a different
    // archive.
    exec("INSERT INTO symboldata (rowid, symbol, count, archived) VALUES (3, 'S', 0, 0), (5, 'S', 0, 2)");
    exec("INSERT INTO structure (symbol, type, parentid, path, archived) VALUES ('S', 2, NULL, NULL, 1), "
         "('S', 2, 9, 'T::S', 4)");
    VexoSrv::Value entry(VexoSrv::ValueType::Struct);
    entry["recordingEnabled"] = true;
    entry["rowLimit"] = 250;
    entry["maxEntries"] = 1000;
    VexoSrv::Value list(VexoSrv::ValueType::Map);
    list["S"] = entry;

    HistorizeSymbolData data;
    // Set before the call to show that set_data leaves the running tick count alone.
    data.tick_count = 7;
    data.set_data(db, list, "S");
    EXPECT_EQ(data.symbol, "S");
    EXPECT_TRUE(data.recording_enabled);
    EXPECT_EQ(data.row_limit, 250);
    EXPECT_EQ(data.max_entries, 1000);
    EXPECT_EQ(data.symbol_id, 5);
    EXPECT_EQ(data.archive, 2) << "the id and the archive come from one row, not from the trees";
    EXPECT_TRUE(data.is_new);
    EXPECT_EQ(data.tick_count, 7);

    // X has neither an entry in the list nor a symboldata row. The id stays 0 and recording stays
    // off, and nothing is thrown.
    HistorizeSymbolData missing;
    missing.set_data(db, list, "X");
    EXPECT_EQ(missing.symbol_id, 0);
    EXPECT_EQ(missing.max_entries, 0);
    EXPECT_FALSE(missing.recording_enabled);
}

// Aggregate and record rows: what the binders put into value rows, where the
// record rows of each code point, and a long mixed run of a small recorder
// that follows the extension core's order of work, checked for referential
// integrity and for units that keep producing.

#include "historize/execute_queries_each_tick.h"
#include "historize/historize_errors.h"
#include "historize/historize_symbol_data.h"
#include "historize/record_time_unit.h"
#include "historize/structure_tree.h"
#include "store_fixture.h"

using namespace VexoChronovault;
using store_test::StoreTest;

namespace {

VexoSrv::Timestamp at_ms(int64_t ms)
{
    return VexoSrv::Timestamp::from_milliseconds(ms);
}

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

bool is_numeric(const VexoSrv::Value& value)
{
    switch (value.type()) {
    case VexoSrv::ValueType::Bool:
    case VexoSrv::ValueType::Int:
    case VexoSrv::ValueType::Double:
    case VexoSrv::ValueType::Int64:
        return true;
    default:
        return false;
    }
}

} // namespace

class RecordingTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        open_current_schema();
        exec("CREATE TABLE bound (value BLOB, flag INTEGER, result INTEGER, extension_result INTEGER)");
    }

    // Binds one row through a binder of RecordTimeUnit and reads it back.
    std::string bound_row(const std::function<void(Query&)>& bind)
    {
        exec("DELETE FROM bound");
        Query insert(db, "INSERT INTO bound VALUES (?,?,?,?)");
        bind(insert);
        EXPECT_TRUE(insert.Exec(ExecMode::Reset));
        return single("SELECT ifnull(value, 'NULL') || '|' || flag || '|' || result || '|' || extension_result "
                      "FROM bound");
    }
};

TEST_F(RecordingTest, RawRowsHoldTheReadValueOrNullForAFailedRead)
{
    RecordData data;
    RecordTimeUnit unit(data);
    EXPECT_EQ(bound_row([&](Query& q) {
                  unit.add_value(RAW_DATA, q, "S", VexoSrv::Value(7.5), answered(7.5), START);
              }),
              "7.5|1|0|0");
    EXPECT_EQ(bound_row([&](Query& q) {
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
    const Case cases[] = {
        {START, 5, 5, 0, "-1.0|1|0|0", "9.0|0|0|0", "2.0|0|0|0"},
        {START, 9, 5, 0, "-1.0|0|0|0", "9.0|1|0|0", "2.0|0|0|0"},
        {STOP, 5, 5, 0, "-1.0|2|0|0", "9.0|0|0|0", "2.0|0|0|0"},
        {STOP, 5, 9, 0, "-1.0|0|0|0", "9.0|2|0|0", "2.0|0|0|0"},
        {NO_FLAG, 5, 9, 0, "-1.0|0|0|0", "9.0|0|0|0", "2.0|0|0|0"},
        {START, 5, 9, 513, "NULL|1|513|6", "NULL|0|513|6", "NULL|0|513|6"},
    };
    for (const Case& c : cases) {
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
        const VexoSrv::Command command = answered(0.0);
        SCOPED_TRACE(std::to_string(c.flags) + " " + std::to_string(c.min_ms) + " " + std::to_string(c.max_ms));
        EXPECT_EQ(bound_row([&](Query& q) { unit.add_value(MINUTE_MINIMUM, q, "S", {}, command, NO_FLAG); }),
                  c.minimum);
        EXPECT_EQ(bound_row([&](Query& q) { unit.add_value(MINUTE_MAXIMUM, q, "S", {}, command, NO_FLAG); }),
                  c.maximum);
        EXPECT_EQ(bound_row([&](Query& q) { unit.add_value(MINUTE_AVERAGE, q, "S", {}, command, NO_FLAG); }),
                  c.average);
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
    const Case cases[] = {
        {RAW_DATA, "100|4|999000|0|2"},       {SECOND_MINIMUM, "11|4|10001|1|2"},
        {SECOND_MAXIMUM, "12|4|10002|2|2"},   {MINUTE_AVERAGE, "23|4|999000|3|2"},
        {MINUTE_MINIMUM, "21|4|20001|4|2"},   {MINUTE_MAXIMUM, "22|4|20002|5|2"},
        {HOUR_AVERAGE, "33|4|999000|6|2"},    {HOUR_MINIMUM, "31|4|30001|7|2"},
        {HOUR_MAXIMUM, "32|4|30002|8|2"},     {DAY_AVERAGE, "43|4|999000|9|2"},
        {DAY_MINIMUM, "41|4|40001|10|2"},     {DAY_MAXIMUM, "42|4|40002|11|2"},
    };
    const int64_t record_id = 5000000001;
    for (const Case& c : cases) {
        EXPECT_EQ(
            RecordTimeUnit::update_record(c.filter, statements.update_record_by_id, symbol, record_id, 999000, data), 0);
        EXPECT_EQ(single("SELECT valueid || '|' || symbolid || '|' || updated || '|' || filter || '|' || archived "
                         "FROM record WHERE id = 5000000001"),
                  c.expected)
            << c.filter;
    }
    for (const char* unit : units)
        EXPECT_EQ(data.window(unit, "S").count, 3) << unit;

    exec("DROP TABLE record");
    ExecuteQueriesEachTick broken(db);
    EXPECT_EQ(RecordTimeUnit::update_record(RAW_DATA, broken.update_record_by_id, symbol, 1, 0, data), DATABASE);
}

TEST_F(RecordingTest, ValueIdsAreKeptPerCode)
{
    RecordData data;
    RecordTimeUnit unit(data);
    unit.set_value_id(RAW_DATA, 5, "S");
    unit.set_value_id(HOUR_MAXIMUM, 6, "S");
    // Value ids pass 2^31 on a busy installation; they are kept whole.
    unit.set_value_id(DAY_AVERAGE, 5000000000, "S");
    EXPECT_EQ(data.raw_valueid, 5);
    EXPECT_EQ(data.window("HOUR", "S").max_valueid, 6);
    EXPECT_EQ(data.window("DAY", "S").avg_valueid, 5000000000);
    EXPECT_EQ(data.window("SECOND", "S").min_valueid, 0) << "a raw id goes to no window";

    Query insert(db, "INSERT INTO value (value) VALUES (?)");
    for (int value : {1, 2}) {
        insert << value;
        ASSERT_TRUE(insert.Exec(ExecMode::Reset));
    }
    unit.value_id(db, SECOND_MINIMUM, "x");
    unit.value_id(db, RAW_DATA, "x");
    EXPECT_EQ(data.window("SECOND", "x").min_root_valueid, 2);
    EXPECT_EQ(data.raw_valueid, 5);
}

namespace {

// A small recorder over the store's primitives, in the order in which the
// extension core writes one value: due codes, one value tree per code, then
// record rows appended or overwritten in place, trimming, and the tick count.
class Recorder {
public:
    Recorder(Database& db, std::string symbol, int32_t symbol_id, int64_t interval, int32_t max_entries)
        : db(db), statements(db), max_entries(max_entries)
    {
        data.ticks.set_ticks(interval);
        this->symbol.symbol = std::move(symbol);
        this->symbol.symbol_id = symbol_id;
        this->symbol.max_entries = max_entries;
    }

    void record(const VexoSrv::Command& command, int64_t tick_ms, bool backup_running)
    {
        const std::string& name = symbol.symbol;
        RecordTimeUnit due(data);
        due.add_time_unit(data.ticks["DAY"], data.window("SECOND", name).count, data.window("MINUTE", name).count,
                          data.window("HOUR", name).count, data.window("DAY", name).count, max_entries);
        for (Filter code : due.filters) {
            int64_t root = 0;
            write_tree(due, code, command.read_value(), command, name, "", 0, root, tick_ms);
        }
        if (records() + static_cast<int64_t>(due.filters.size()) - 1 < max_entries || backup_running) {
            for (Filter code : due.filters)
                append(code, tick_ms);
        } else {
            overwrite(due.filters, tick_ms);
        }
        if (!backup_running && records() > max_entries)
            trim(static_cast<int32_t>(records() - max_entries));
        for (const auto& [unit, ticks] : data.ticks) {
            if (data.window(unit, name).count < ticks)
                reset_min_max(data, command.read_value(), name, unit);
        }
    }

private:
    int64_t records()
    {
        Query count(db, "SELECT COUNT(*) FROM record WHERE symbolid = ? AND archived = ?");
        count << symbol.symbol_id << symbol.archive;
        count.Next();
        return count.get<int64_t>();
    }

    void write_tree(RecordTimeUnit& due, Filter code, const VexoSrv::Value& value, const VexoSrv::Command& command,
                    const std::string& name, const std::string& path, int64_t parent, int64_t& root, int64_t tick_ms)
    {
        const std::string key = path.empty() ? name : path;
        Query& insert = statements.insert_value_row;
        const bool failed = static_cast<int32_t>(command.result()) != 0;
        if (is_numeric(value) || (value.type() == VexoSrv::ValueType::Null && failed)) {
            for (const auto& unit : data.ticks)
                create_min_max_avg(data, code, value, key, unit, NO_FLAG, command, at_ms(tick_ms));
            due.add_value(code, insert, key, value, command, NO_FLAG);
        } else {
            insert.add_null();
            insert << int32_t{0} << static_cast<int32_t>(command.result()) << int32_t{0};
        }
        if (parent != 0)
            insert << parent;
        else
            insert.add_null();
        insert.add_null();
        if (root != 0)
            insert << root;
        else
            insert.add_null();
        insert.add_null();
        insert.add_null();
        ASSERT_TRUE(insert.Exec(ExecMode::Reset));
        due.value_id(db, code, name);
        const int64_t id = db.insert_id();
        if (root == 0) {
            root = id;
            due.set_value_id(code, id, name);
        }
        if (value.type() == VexoSrv::ValueType::Struct) {
            for (auto it = value.begin(); it != value.end(); ++it) {
                std::string child = key + "::" + it.name();
                write_tree(due, code, it.value(), answered(it.value()), it.name(), child, id, root, tick_ms);
            }
        }
    }

    // The oldest records are chosen before any is rewritten: a rewritten
    // minimum or maximum keeps the time of its value, which may be older than
    // every other record, and must not be taken again by the next code. A
    // ring smaller than the list of codes appends the rest (trimmed after).
    void overwrite(const std::vector<Filter>& codes, int64_t tick_ms)
    {
        Query by_root(db, "DELETE FROM value WHERE root_valueid = ?;");
        Query by_id(db, "DELETE FROM value WHERE id = ?;");
        const bool structured = is_structure(db, symbol.symbol);
        Query oldest(db, "SELECT id, valueid FROM record WHERE symbolid = ? AND archived = ? ORDER BY updated ASC "
                         "LIMIT ?");
        oldest << symbol.symbol_id << symbol.archive << static_cast<int32_t>(codes.size());
        std::vector<std::pair<int32_t, int64_t>> victims;
        while (oldest.Next()) {
            int32_t id = 0;
            int64_t old_value = 0;
            oldest >> id >> old_value;
            victims.emplace_back(id, old_value);
        }
        for (size_t i = 0; i < codes.size(); ++i) {
            if (i >= victims.size()) {
                append(codes[i], tick_ms);
                continue;
            }
            ASSERT_EQ(RecordTimeUnit::update_record(codes[i], statements.update_record_by_id, symbol,
                                                    victims[i].first, tick_ms, data),
                      0);
            delete_subsymbols_value(victims[i].second, by_root, by_id, structured);
        }
    }

    void append(Filter code, int64_t tick_ms)
    {
        const RecordTarget target = record_target(data, code, symbol.symbol, tick_ms);
        statements.insert_record << target.valueid << symbol.symbol_id << target.updated_ms
                                 << static_cast<uint32_t>(code) << symbol.archive;
        EXPECT_TRUE(statements.insert_record.Exec(ExecMode::Reset));
    }

    void trim(int32_t surplus)
    {
        Query by_root(db, "DELETE FROM value WHERE root_valueid = ?;");
        Query by_id(db, "DELETE FROM value WHERE id = ?;");
        const bool structured = is_structure(db, symbol.symbol);
        Query& oldest = statements.select_oldest_valueids;
        oldest << symbol.symbol_id << symbol.archive << surplus;
        std::vector<int64_t> ids;
        while (oldest.Next())
            ids.push_back(oldest.get<int64_t>());
        oldest.Reset();
        for (int64_t id : ids)
            delete_subsymbols_value(id, by_root, by_id, structured);
        statements.delete_oldest_records << symbol.symbol_id << symbol.archive << surplus;
        ASSERT_TRUE(statements.delete_oldest_records.Exec(ExecMode::Reset));
    }

    Database& db;
    ExecuteQueriesEachTick statements;
    RecordData data;
    HistorizeSymbolData symbol;
    int32_t max_entries;
};

VexoSrv::Value sample_struct(int tick)
{
    VexoSrv::Value value(VexoSrv::ValueType::Struct);
    value["speed"] = static_cast<double>(tick % 17);
    value["mode"] = tick % 3 == 0 ? "run" : "idle";
    return value;
}

} // namespace

TEST_F(RecordingTest, LongMixedRunKeepsEveryReferenceAndEveryUnit)
{
    // A scalar and a struct symbol at 200 ms; rings of 40 entries; a backup
    // holds the append path open for a while in the middle; a few reads fail.
    exec("INSERT INTO symboldata (rowid, symbol, count, archived) VALUES (1, 'A', 0, 0), (2, 'M', 0, 0)");
    insert_structure(db, sample_struct(0), "M", 0, false, std::nullopt, "");
    insert_structure(db, VexoSrv::Value(1.0), "A", 0, false, std::nullopt, "");
    Recorder scalar(db, "A", 1, 200, 40);
    Recorder structured(db, "M", 2, 200, 40);

    const int ticks = 1500;  // five minutes
    for (int tick = 1; tick <= ticks; ++tick) {
        const int64_t ms = int64_t{1700000000000} + tick * 200;
        const bool backup = tick > 700 && tick < 760;
        const VexoSrv::Command read_a = tick % 97 == 0
                                            ? answered({}, VexoSrv::ErrorValue::SYMBOL_NOT_MAPPED)
                                            : answered(-100.0 + tick % 13);
        scalar.record(read_a, ms, backup);
        structured.record(answered(sample_struct(tick)), ms, backup);
    }

    EXPECT_EQ(count("SELECT COUNT(*) FROM record WHERE valueid NOT IN (SELECT id FROM value)"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM value WHERE root_valueid IS NOT NULL AND root_valueid NOT IN "
                    "(SELECT id FROM value)"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM value WHERE parentid IS NOT NULL AND parentid NOT IN (SELECT id FROM value)"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM record WHERE symbolid NOT IN (SELECT rowid FROM symboldata)"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM value WHERE root_valueid IS NULL AND id NOT IN (SELECT valueid FROM record)"),
              0)
        << "every value tree is referenced by a record";
    EXPECT_EQ(count("SELECT COUNT(*) FROM record WHERE symbolid = 1"), 40);

    // The units kept producing to the end: the last second's and the last
    // minute's aggregates are there, with the right numbers.
    const int64_t last = int64_t{1700000000000} + ticks * 200;
    EXPECT_EQ(rows("SELECT filter FROM record WHERE symbolid = 1 AND updated > " + std::to_string(last - 1000) +
                   " AND filter IN (1, 2) GROUP BY filter ORDER BY filter"),
              (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(rows("SELECT filter FROM record WHERE symbolid = 1 AND filter IN (3, 4, 5) ORDER BY filter"),
              (std::vector<std::string>{"3", "4", "5"}));
    // Minute 5 covers ticks 1201..1500 of A; tick 1261 failed, so the
    // minute's aggregates hold that failure instead of a number.
    EXPECT_EQ(single("SELECT ifnull(v.value, 'NULL') || '|' || v.result FROM record r JOIN value v ON v.id = r.valueid "
                     "WHERE r.symbolid = 1 AND r.filter = 3"),
              "NULL|513");
}

TEST_F(RecordingTest, MinuteAggregatesOfAStructMemberDescribeOneMinute)
{
    exec("INSERT INTO symboldata (rowid, symbol, count, archived) VALUES (1, 'M', 0, 0)");
    insert_structure(db, sample_struct(0), "M", 0, false, std::nullopt, "");
    Recorder recorder(db, "M", 1, 12000, 1000);  // a minute of 5 ticks
    for (int tick = 1; tick <= 10; ++tick) {
        VexoSrv::Value value(VexoSrv::ValueType::Struct);
        value["speed"] = static_cast<double>(tick * 10);
        recorder.record(answered(value), tick * 12000, false);
    }
    // Each minute's average member row is the mean of that minute's speeds.
    EXPECT_EQ(rows("SELECT m.value FROM record r JOIN value m ON m.root_valueid = r.valueid WHERE r.filter = 3 "
                   "ORDER BY r.id"),
              (std::vector<std::string>{"30.0", "80.0"}));
    EXPECT_EQ(rows("SELECT m.value || '@' || r.updated FROM record r JOIN value m ON m.root_valueid = r.valueid "
                   "WHERE r.filter = 5 ORDER BY r.id"),
              (std::vector<std::string>{"50.0@60000", "100.0@120000"}));
}

// A unit that is not listed on its due tick (too few day ticks, or cut off by
// maxEntries) writes no record rows; its window still restarts.
TEST_F(RecordingTest, UnlistedGroupsWriteNoRecordRows)
{
    struct Case {
        int64_t interval;
        int32_t max_entries;
        int ticks;
        const char* absent_filters;
    };
    const Case cases[] = {
        {25000, 1000, 20, "3, 4, 5"},       // MINUTE has 2 ticks, never listed
        {1500000, 1000, 10, "6, 7, 8"},     // HOUR has 2 ticks, never listed
        {200, 2, 900, "3, 4, 5, 6, 7, 8"},  // MINUTE always due with SECOND: cut off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.interval);
        exec("DELETE FROM record; DELETE FROM value; DELETE FROM symboldata; DELETE FROM structure;");
        exec("INSERT INTO symboldata (rowid, symbol, count, archived) VALUES (1, 'A', 0, 0)");
        Recorder recorder(db, "A", 1, c.interval, c.max_entries);
        for (int tick = 1; tick <= c.ticks; ++tick)
            recorder.record(answered(static_cast<double>(tick)), tick * c.interval, false);
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM record WHERE filter IN (") + c.absent_filters + ")"), 0);
        EXPECT_EQ(count("SELECT COUNT(*) FROM record WHERE valueid NOT IN (SELECT id FROM value)"), 0);
    }
}

TEST_F(RecordingTest, SymbolRecordIsFilledFromItsEntryAndTheDatabase)
{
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
    data.tick_count = 7;
    data.set_data(db, list, "S");
    EXPECT_EQ(data.symbol, "S");
    EXPECT_TRUE(data.recording_enabled);
    EXPECT_EQ(data.row_limit, 250);
    EXPECT_EQ(data.max_entries, 1000);
    EXPECT_EQ(data.symbol_id, 5);
    EXPECT_EQ(data.archive, 1) << "the member S of T is not the symbol's tree";
    EXPECT_TRUE(data.is_new);
    EXPECT_EQ(data.tick_count, 7);

    HistorizeSymbolData missing;
    missing.set_data(db, list, "X");
    EXPECT_EQ(missing.symbol_id, 0);
    EXPECT_EQ(missing.max_entries, 0);
    EXPECT_FALSE(missing.recording_enabled);
}

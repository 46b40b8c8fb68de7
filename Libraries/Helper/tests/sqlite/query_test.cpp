/*
 * Tests the prepared-statement wrapper Query against a real SQLite database: binding, running,
 * reading columns, row ids and errors. Values go in through add or <<, Exec runs the statement,
 * Next steps to a row, and >> or get reads its columns from left to right. What was stored is
 * often checked a second way, by outside(), which asks SQLite through a raw connection instead of
 * through Query. The parameterized tests start from a fresh table t(a, b), in a file or in memory,
 * while the two tests at the end open their own database to check failed preparation and failed
 * steps.
 */
#include "helper/query.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "helper/database.h"
#include "sqlite_test_support.h"

using sqlite_test::RawConnection;
using sqlite_test::TempDir;
using testing::HasSubstr;
using VexoSrv::Value;
using VexoSrv::ValueType;

namespace {

// One connection on a file in a temporary directory or in memory; the outside
// reader sees the file through its own connection, the memory database
// through the wrapper's handle.
class QueryTest : public testing::TestWithParam<bool> {
protected:
    // Runs before each parameterized test, so no test sees rows that another one left.
    void SetUp() override
    {
        // The parameter chooses the storage: true is a file, false a private memory database that
        // ends with its connection.
        path = GetParam() ? dir.file("q.db") : ":memory:";
        db.open(path);
        ASSERT_TRUE(db.is_open());
        // A false result from execute means success. The columns have no declared type, so SQLite
        // applies no conversion on insert and a value keeps the storage class it was bound with;
        // the typeof checks below depend on that.
        ASSERT_FALSE(db.execute("CREATE TABLE t(a, b);"));
    }
    // The tests that start the sqlite3 shell have already closed the database by now, so close
    // must accept a second call.
    void TearDown() override { db.close(); }

    std::string outside(const std::string& sql)
    {
        // Opening ":memory:" again would give a new, empty database, so the check has to share the
        // wrapper's handle.
        if (!GetParam())
            return RawConnection(db.db()).text(sql);
        // A second connection sees committed changes only, so on a file the check also shows that
        // the insert was committed.
        return RawConnection(path).text(sql);
    }

    // Declared before db and so destroyed after it: the directory outlives the connection to the
    // file in it.
    TempDir dir;
    std::string path;
    Database db;
};

// Builds an SQL expression that shows storage class and value in one text: for a column a holding
// -5 it yields "integer:-5". quote turns NULL into the word NULL; without it the whole
// concatenation would become NULL.
std::string type_and_quote(const std::string& column) { return "typeof(" + column + ") || ':' || quote(" + column + ")"; }

// Cases that an outside program checks through the database file, which a
// memory database does not have: they run on a file only.
class QueryFileTest : public QueryTest {};

// GoogleTest appends this to the test's name in place of an index, so a failure shows which
// storage it happened on.
std::string storage_name(const testing::TestParamInfo<bool>& info) { return info.param ? "File" : "Memory"; }

} // namespace

// Bool() yields false and true, so each QueryTest case runs once in memory and once on a file.
INSTANTIATE_TEST_SUITE_P(Storage, QueryTest, testing::Bool(), storage_name);
INSTANTIATE_TEST_SUITE_P(Storage, QueryFileTest, testing::Values(true), storage_name);

TEST_P(QueryTest, BindsEachTypeInItsStoredForm)
{
    // The leading zero byte shows that the length, not a terminator, bounds the blob.
    const uint8_t bytes[] = {0x00, 0xff, 0x10};
    struct Case {
        const char* label;
        std::function<int(Query&)> bind;
        const char* stored;  // typeof(a) ':' quote(a), as SQLite itself reports it
    };
    // SQLite integers are signed 64-bit: the largest uint64 has the same bits as -1 and is stored
    // as that, while the largest uint32 fits and stays 4294967295. An empty binary is stored as
    // the empty blob X'', which is distinct from NULL.
    const Case cases[] = {
        {"int32", [](Query& q) { return q.add(int32_t{-5}); }, "integer:-5"},
        {"int64", [](Query& q) { return q.add(int64_t{1} << 40); }, "integer:1099511627776"},
        {"uint32", [](Query& q) { return q.add(uint32_t{4294967295u}); }, "integer:4294967295"},
        {"uint64 max", [](Query& q) { return q.add(uint64_t{18446744073709551615u}); }, "integer:-1"},
        {"long long", [](Query& q) { return q.add(-7LL); }, "integer:-7"},
        {"bool", [](Query& q) { return q.add(true); }, "integer:1"},
        {"double", [](Query& q) { return q.add(2.5); }, "real:2.5"},
        {"C text", [](Query& q) { return q.add("abc"); }, "text:'abc'"},
        {"C text referenced", [](Query& q) { return q.add("ref", false); }, "text:'ref'"},
        {"std::string", [](Query& q) { return q.add(std::string("it's")); }, "text:'it''s'"},
        {"host string", [](Query& q) { return q.add(VexoSrv::String("host")); }, "text:'host'"},
        {"binary", [&bytes](Query& q) { return q.add(VexoSrv::Binary(bytes, sizeof bytes)); }, "blob:X'00FF10'"},
        {"empty binary", [](Query& q) { return q.add(VexoSrv::Binary()); }, "blob:X''"},
        {"null", [](Query& q) { return q.add_null(); }, "null:NULL"},
        {"Value null", [](Query& q) { return q.add(Value()); }, "null:NULL"},
        {"Value bool", [](Query& q) { return q.add(Value(false)); }, "integer:0"},
        {"Value int", [](Query& q) { return q.add(Value(42)); }, "integer:42"},
        {"Value double", [](Query& q) { return q.add(Value(-0.25)); }, "real:-0.25"},
        {"Value string", [](Query& q) { return q.add(Value("txt")); }, "text:'txt'"},
        {"Value int64", [](Query& q) { return q.add(Value(int64_t{-3000000000})); }, "integer:-3000000000"},
        {"Value timestamp",
         [](Query& q) { return q.add(Value(VexoSrv::Timestamp(1700000000123456789))); },
         "integer:1700000000123456789"},
        {"Value timespan", [](Query& q) { return q.add(Value(VexoSrv::Timespan(-5000))); }, "integer:-5000"},
        {"Value binary", [&bytes](Query& q) { return q.add(Value(VexoSrv::Binary(bytes, 2))); }, "blob:X'00FF'"},
        {"Value empty binary", [](Query& q) { return q.add(Value(ValueType::Binary)); }, "blob:X''"},
    };
    // One statement serves the whole loop without a Reset, so the test also requires that Exec in
    // its default mode leaves the statement ready to bind from the first parameter again.
    Query insert(db, "INSERT INTO t(a) VALUES(?)");
    for (const Case& c : cases) {
        // Leaves the row inserted next as the only one, so that outside() reads exactly the value
        // under test.
        ASSERT_FALSE(db.execute("DELETE FROM t;"));
        EXPECT_EQ(c.bind(insert), SQLITE_OK) << c.label;
        ASSERT_TRUE(insert.Exec()) << c.label;
        EXPECT_EQ(outside("SELECT " + type_and_quote("a") + " FROM t"), c.stored) << c.label;
    }
}

TEST_P(QueryTest, ReadsEachColumnTypeIntoEachTarget)
{
    struct Case {
        const char* literal;
        int32_t as_int32;
        uint32_t as_uint32;
        int64_t as_int64;
        double as_double;
        std::string as_text;
    };
    // Narrow targets take the low 32 bits: 4294967297 is 2^32 + 1 and reads as 1, and -1 reads as
    // 4294967295 when unsigned. A real loses its fraction, a text gives its leading number
    // ('12abc' is 12), and NULL gives 0 or the empty text.
    const Case cases[] = {
        {"4294967297", 1, 1, 4294967297, 4294967297.0, "4294967297"},
        {"-1", -1, 4294967295u, -1, -1.0, "-1"},
        {"2.75", 2, 2, 2, 2.75, "2.75"},
        {"'12abc'", 12, 12, 12, 12.0, "12abc"},
        {"NULL", 0, 0, 0, 0.0, ""},
    };
    for (const Case& c : cases) {
        // The literal is selected five times because each >> moves on by one column.
        Query select(db, std::string("SELECT ") + c.literal + ", " + c.literal + ", " + c.literal + ", " +
                             c.literal + ", " + c.literal);
        ASSERT_TRUE(select.Next()) << c.literal;
        // The targets start at values no case expects, so one that is left unwritten fails the
        // test, also in the NULL case where 0 is expected.
        int32_t i32 = 99;
        uint32_t u32 = 99;
        int64_t i64 = 99;
        double d = 99;
        std::string text = "x";
        select >> i32 >> u32 >> i64 >> d >> text;
        EXPECT_EQ(i32, c.as_int32) << c.literal;
        EXPECT_EQ(u32, c.as_uint32) << c.literal;
        EXPECT_EQ(i64, c.as_int64) << c.literal;
        EXPECT_DOUBLE_EQ(d, c.as_double) << c.literal;
        EXPECT_EQ(text, c.as_text) << c.literal;
        EXPECT_FALSE(select.Next());
        // The count is read after the rows have ended: the Next that returned false did not add to
        // it.
        EXPECT_EQ(select.NumRows(), 1);
    }
}

TEST_P(QueryTest, StoredValuesReadBackByType)
{
    const uint8_t bytes[] = {1, 2, 3};
    // The string's explicit length of 9 keeps the part behind its zero byte. Boolean, integers,
    // timestamp and timespan are all stored as SQLite integers, so the column alone cannot tell
    // them apart when it is read.
    const Value cases[] = {
        Value(true),
        Value(-17),
        Value(0.125),
        Value(std::string("with\0zero", 9)),
        Value(VexoSrv::Binary(bytes, sizeof bytes)),
        Value(int64_t{1} << 62),
        Value(VexoSrv::Timestamp(-1234567890123)),
        Value(VexoSrv::Timespan(86400000000000)),
    };
    Query insert(db, "INSERT INTO t(a, b) VALUES(?, ?)");
    Query select(db, "SELECT a, b FROM t");
    for (const Value& original : cases) {
        // The type number goes into column a beside the value in b; the reader needs it to choose
        // the type to rebuild.
        const int type = static_cast<int>(original.type());
        ASSERT_FALSE(db.execute("DELETE FROM t;"));
        insert << type << original;
        ASSERT_TRUE(insert.Exec()) << type;
        ASSERT_TRUE(select.Next()) << type;
        Value read;
        // Must come before the value is read: get moves the cursor from a to b, and the next call
        // reads the column the cursor stands on.
        const int stored_type = select.get<int32_t>();
        select.get_data_as_value_from_query(stored_type, read);
        EXPECT_EQ(read.type(), original.type()) << type;
        EXPECT_TRUE(read == original) << type;
        // The statement still stands on its row. Without the Reset the next round's Next would
        // step past that row and return false instead of running the query on the new one.
        select.Reset();
    }
}

TEST_P(QueryTest, NullTypeReadsNoColumn)
{
    ASSERT_FALSE(db.execute("INSERT INTO t VALUES(NULL, 5);"));
    Query select(db, "SELECT b FROM t");
    ASSERT_TRUE(select.Next());
    // Starts as 3 to show that the call writes a null into the target.
    Value read(3);
    // Type 0 is the null type, which is answered without touching a column.
    select.get_data_as_value_from_query(0, read);
    EXPECT_EQ(read.type(), ValueType::Null);
    EXPECT_EQ(select.get<int32_t>(), 5);  // the cursor did not move
}

TEST_P(QueryTest, BlobAndNullColumnsThroughGet)
{
    ASSERT_FALSE(db.execute("INSERT INTO t VALUES(x'0a0b', NULL);"));
    // Column b is selected three times so that the same NULL can be read as a C string, as bytes
    // and as a boolean.
    Query select(db, "SELECT a, b, b, b FROM t");
    ASSERT_TRUE(select.Next());
    EXPECT_EQ(select.get<std::vector<uint8_t>>(), (std::vector<uint8_t>{0x0a, 0x0b}));
    EXPECT_EQ(select.get<const char*>(), nullptr);
    EXPECT_TRUE(select.get<std::vector<uint8_t>>().empty());
    EXPECT_FALSE(select.get<bool>());
}

TEST_P(QueryTest, RowIdsKeepAllSixtyFourBits)
{
    // With AUTOINCREMENT a new id is larger than the largest one used so far, which makes the ids
    // below predictable: after 4294967300 comes 4294967301.
    ASSERT_FALSE(db.execute("CREATE TABLE big(id INTEGER PRIMARY KEY AUTOINCREMENT, tag TEXT UNIQUE);"));
    // A busy installation passes 2^31 ids; start past 2^32.
    ASSERT_FALSE(db.execute("INSERT INTO big(id, tag) VALUES(4294967300, 'seed');"));
    // The second text is the key statement. It receives the same tag and finds the row's id by its
    // unique key, also when the insert itself added nothing.
    Query insert(db, "INSERT OR IGNORE INTO big(tag) VALUES(?)", "SELECT id FROM big WHERE tag = ?");
    insert << "first";
    ASSERT_TRUE(insert.Exec());
    EXPECT_EQ(db.insert_id(), 4294967301);
    EXPECT_EQ(insert.last_insert_id(), 4294967301);

    insert << "seed";  // ignored: the key statement still finds the holder of the key
    ASSERT_TRUE(insert.Exec());
    EXPECT_EQ(insert.last_insert_id(), 4294967300);
    // The ignored insert leaves the connection's own last id alone, so the two ids differ here:
    // 4294967301 is the last row really added, 4294967300 the holder of "seed".
    EXPECT_EQ(db.insert_id(), 4294967301);

    Query select(db, "SELECT id FROM big WHERE id = ?");
    // An id cut to 32 bits would be 4294967301 - 4294967296 = 5 and would find no row.
    select << db.insert_id();
    ASSERT_TRUE(select.Next());
    int64_t id = 0;
    select >> id;
    EXPECT_EQ(id, 4294967301);
}

TEST_P(QueryTest, KeyStatementAfterConstraintFailure)
{
    ASSERT_FALSE(db.execute("CREATE TABLE k(id INTEGER PRIMARY KEY, name TEXT UNIQUE, extra);"));
    ASSERT_FALSE(db.execute("INSERT INTO k(id, name) VALUES(7, 'x');"));
    // Limit 2: the third parameter goes into the main statement only.
    Query insert(db, "INSERT INTO k(name, extra, id) VALUES(?, ?, ?)", "SELECT id FROM k WHERE name = ? AND ?2 = ?2",
                 2);
    // Bound in order, "x" and 1 go into both statements and 9 into the insert alone. The key
    // statement's "?2 = ?2" holds only if its second parameter is bound, because NULL = NULL is
    // not true in SQL.
    EXPECT_EQ(insert.add("x"), SQLITE_OK);
    EXPECT_EQ(insert.add(1), SQLITE_OK);
    EXPECT_EQ(insert.add(9), SQLITE_OK);
    // The name "x" already belongs to row 7, so the UNIQUE constraint fails the insert, yet the id
    // of the row holding the name can still be asked for.
    EXPECT_FALSE(insert.Exec());
    EXPECT_EQ(insert.last_insert_id(), 7);

    // Binding starts at the first parameter again although the last Exec failed.
    insert << "y" << 2 << 9;
    EXPECT_TRUE(insert.Exec());
    EXPECT_EQ(insert.last_insert_id(), 9);
}

TEST_P(QueryTest, ExecModesAndRefusals)
{
    Query insert(db, "INSERT INTO t(a) VALUES(1)");
    // Keep leaves the statement finished with its state in place, hence the refusal of a second
    // run before Reset.
    EXPECT_TRUE(insert.Exec(ExecMode::Keep));
    EXPECT_FALSE(insert.Exec(ExecMode::Keep));  // finished until Reset
    insert.Reset();
    // Clear gives the statement up after the run, so it suits a last use; binding afterwards is
    // answered with an error code, not an exception.
    EXPECT_TRUE(insert.Exec(ExecMode::Clear));
    EXPECT_EQ(insert.add(1), SQLITE_MISUSE);  // finalized
    // Two of the three calls to Exec ran the insert, so there are two rows.
    EXPECT_EQ(outside("SELECT count(*) FROM t"), "2");

    // A statement that fails to prepare does not throw from the constructor. The error is kept in
    // last_result; Exec then returns false, while Next throws.
    Query broken(db, "INSERT INTO nowhere VALUES(1)");
    EXPECT_NE(broken.last_result(), SQLITE_OK);
    EXPECT_FALSE(broken.Exec());
    EXPECT_THROW(broken.Next(), InvalidArgumentException);

    Query upper(db, "SELECT 1");
    // Exec refuses this query with an exception whose text is the statement itself. The check
    // depends on letter case, as the lower-case query below runs.
    EXPECT_THROW(upper.Exec(), InvalidQueryException);
    try {
        upper.Exec();
    } catch (const InvalidQueryException& e) {
        EXPECT_STREQ(e.what(), "SELECT 1");
    }
    Query lower(db, "select 1");
    EXPECT_TRUE(lower.Exec());
}

TEST_P(QueryTest, MisuseThrowsWithStatementAndCode)
{
    ASSERT_FALSE(db.execute("INSERT INTO t VALUES(1, 2);"));
    Query select(db, "SELECT a, b FROM t");

    int32_t value = 5;
    select >> value;  // no row yet: zero, cursor unchanged
    EXPECT_EQ(value, 0);
    // Before the first row get throws, where >> has just given a zero.
    EXPECT_THROW(select.get<int32_t>(), InvalidArgumentException);

    ASSERT_TRUE(select.Next());
    EXPECT_EQ(select.Columns(), 2);
    select >> value;
    EXPECT_EQ(value, 1);
    select >> value;
    EXPECT_EQ(value, 2);
    // Reading past the last column throws; it does not wrap round or give a default.
    EXPECT_THROW(select >> value, InvalidArgumentException);  // third of two columns

    Query insert(db, "INSERT INTO t(a) VALUES(?)");
    EXPECT_EQ(insert.add(1), SQLITE_OK);
    // add reports a surplus parameter through its return value, while << below turns the same
    // error into an exception.
    EXPECT_EQ(insert.add(2), SQLITE_RANGE);
    try {
        insert << 3;
        FAIL() << "no exception";
    } catch (const InvalidArgumentException& e) {
        EXPECT_EQ(e.code(), SQLITE_RANGE);
        // The message begins with the statement and ends with the numeric code; SQLITE_RANGE is
        // 25.
        EXPECT_THAT(e.what(), testing::StartsWith("INSERT INTO t(a) VALUES(?); "));
        EXPECT_THAT(e.what(), testing::EndsWith("; Error code: 25"));
    }
}

TEST_P(QueryTest, ValueWithoutStoredFormKeepsLaterParametersInPlace)
{
    Value not_utf8(ValueType::Vector);
    not_utf8.push_back(Value("\xff"));
    Query insert(db, "INSERT INTO t(a, b) VALUES(?, ?)");
    // The refused value still uses up its parameter. The 7 that follows therefore lands in b, and
    // a stays unbound and is stored as NULL; otherwise 7 would slip into a.
    EXPECT_THROW(insert << not_utf8, InvalidArgumentException);
    insert << 7;
    ASSERT_TRUE(insert.Exec());
    EXPECT_EQ(outside("SELECT quote(a) || ',' || quote(b) FROM t"), "NULL,7");
}

// Vectors, maps and structs as the JSON storage form: what comes back is the
// value as that form keeps it (a map comes back as a map because the column
// is read as one; 64-bit integers, times and binaries come back as the texts
// they were stored as).
TEST_P(QueryTest, StructuredValuesRoundTripAsJsonText)
{
    // The record is nested in the list and the list in the map, so the map case covers all three
    // kinds at depth, with quotes inside a string and a null among the elements.
    Value record(ValueType::Struct);
    record.insert("name", Value("pump \"A\""));
    record.insert("on", Value(true));
    record.insert("level", Value(-2.5));
    Value list(ValueType::Vector);
    list.push_back(Value(1));
    list.push_back(Value());
    list.push_back(record);
    Value map(ValueType::Map);
    map.insert("x", list);
    map.insert("big", Value(int64_t{1}));
    Value stamped(ValueType::Struct);
    stamped.insert("at", Value(VexoSrv::Timestamp(0)));
    // Doubles whose nearest texts a reader that does not round correctly
    // takes for a neighbour, or for an infinity.
    Value doubles(ValueType::Vector);
    // The set includes both ends of the range: the largest finite double and the smallest positive
    // one.
    for (double number : {3.0000000000000002e34, 2.9999999999999997e34, 1.7976931348623157e308, 5e-324, 0.1})
        doubles.push_back(Value(number));

    struct Case {
        const char* label;
        Value stored;
        Value read_back;
    };
    // Only the 64-bit member differs on reading: JSON text does not mark its type, so it returns
    // as a string. The list under "x" comes back equal.
    Value map_read = map;
    map_read.insert_or_update("big", Value("AQAAAAAAAAA="));
    Value stamped_read(ValueType::Struct);
    // Timestamp 0 is the epoch. Its text form comes back as a plain string, since nothing in the
    // JSON says that it was a time.
    stamped_read.insert("at", Value("1970-01-01T00:00:00Z"));
    const Case cases[] = {
        {"vector", list, list},
        {"struct", record, record},
        {"map", map, map_read},
        {"empty vector", Value(ValueType::Vector), Value(ValueType::Vector)},
        {"empty map", Value(ValueType::Map), Value(ValueType::Map)},
        {"time inside", stamped, stamped_read},
        {"doubles", doubles, doubles},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(db.execute("DELETE FROM t;"));
        Query insert(db, "INSERT INTO t(a) VALUES(?)");
        insert.add(c.stored);
        ASSERT_TRUE(insert.Exec()) << c.label;
        EXPECT_EQ(outside("SELECT typeof(a) FROM t"), "text") << c.label;
        Query select(db, "SELECT a FROM t");
        ASSERT_TRUE(select.Next()) << c.label;
        Value read;
        // The asked type decides the result here: a map and a struct are both JSON objects, so the
        // text alone could not tell them apart.
        select.get_data_as_value_from_query(static_cast<int>(c.stored.type()), read);
        EXPECT_TRUE(read == c.read_back) << c.label << ": " << outside("SELECT a FROM t");
    }
}

// The stored text is JSON for an outside reader: the sqlite3 shell reads the
// column and Python's json module parses every row.
TEST_P(QueryFileTest, StoredJsonTextParsesOutside)
{
    // Runs both tools once and skips the test when either gives a non-zero exit status, so a
    // machine without them does not report a failure.
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0 || std::system("python3 -c 0 > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sqlite3 or python3 is not available";
    Value nested(ValueType::Struct);
    // Tab, quote and backslash need escapes in JSON; the last character is two bytes of UTF-8.
    nested.insert("text", Value("tab\tquote\"back\\slash \xc3\xa9"));
    nested.insert("nan", Value(std::nan("")));
    // insert returns the stored member, so push_back fills the list inside the struct, making it a
    // list with one empty map.
    nested.insert("list", Value(ValueType::Vector)).push_back(Value(ValueType::Map));
    for (const Value& v : {nested, Value(ValueType::Vector), nested["list"]}) {
        Query insert(db, "INSERT INTO t(a) VALUES(?)");
        insert.add(v);
        ASSERT_TRUE(insert.Exec());
    }
    // Closed first, so the shell reads the file while this test has no connection open on it.
    db.close();
    // The shell prints one row per line and Python parses line by line, so this also fails if a
    // stored text contains a raw line break.
    const std::string command = "sqlite3 -list " + path +
                                " 'SELECT a FROM t' | python3 -c 'import json,sys\n"
                                "rows=[json.loads(l) for l in sys.stdin]\nprint(len(rows))'";
    // The deleter closes the pipe when an assertion leaves the test early.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, pipe.get()), nullptr);
    EXPECT_STREQ(line, "3\n");
    // release hands the pipe over so that it is closed once, here, where the exit status can be
    // checked. That status is Python's, as the last command of the pipeline, and is non-zero if a
    // row did not parse.
    EXPECT_EQ(pclose(pipe.release()), 0);
}

namespace {

// Records whose texts are all set: an unset text is stored as "" and comes
// back set, so it would not compare equal.
VexoSrv::Message stored_message()
{
    VexoSrv::Message message;
    message.set_name("level \"high\"");
    message.set_domain("pumps");
    Value parameters(ValueType::Map);
    parameters.insert("0", Value("P1"));
    message.set_parameters(parameters);
    message.set_severity(VexoSrv::Severity::Warning);
    // 1.5 seconds after the epoch, in nanoseconds. A whole number of 100 ns units survives the
    // text form, which is written in those units.
    message.set_time_raised(VexoSrv::Timestamp(1'500'000'000));
    return message;
}

VexoSrv::Alarm stored_alarm()
{
    // The cleared time is the one left unset, so the round trip also covers that member at its
    // default.
    VexoSrv::Alarm alarm;
    alarm.set_name("overheat");
    alarm.set_domain("pumps");
    alarm.set_parameters(stored_message().parameters());
    alarm.set_id(-4);
    alarm.set_time_raised(VexoSrv::Timestamp(2'000'000'000));
    alarm.set_time_confirmed(VexoSrv::Timestamp(3'000'000'000));
    alarm.set_alarm_state(VexoSrv::AlarmState::Confirmed);
    alarm.set_confirmation_state(VexoSrv::AlarmConfirmationState::Confirmed);
    alarm.set_active(true);
    return alarm;
}

// An event as stored; `stored_session` false gives it as read back: the
// storage form keeps only the session's identifier, which is not read.
VexoSrv::Event stored_event(const Value& payload, bool stored_session = true)
{
    // The payload may itself be a record, which puts a message or an alarm inside the event's
    // text.
    VexoSrv::Event event;
    event.set_time_received(VexoSrv::Timestamp(4'000'000'000));
    if (stored_session) {
        VexoSrv::Session session;
        session.set_id("client-1");
        session.set_socket_id(9);
        event.set_session(session);
    }
    event.set_payload(payload);
    event.set_name("changed");
    event.set_domain("pumps");
    return event;
}

// Shared by the two record tests below. StoredRecordTextParsesOutside expects one event line for
// each entry, three at present, so a new payload needs another line there.
const Value record_payloads[] = {Value(stored_message()), Value(stored_alarm()), Value(5)};

} // namespace

// Events, messages and alarms in their storage form: each comes back whole,
// except an event's session.
TEST_P(QueryTest, RecordsRoundTripAsJsonText)
{
    struct Case {
        Value stored;
        Value read_back;
    };
    std::vector<Case> cases;
    // An event with a null payload is tested apart from the shared payloads.
    cases.push_back({Value(stored_event(Value())), Value(stored_event(Value(), false))});
    for (const Value& payload : record_payloads)
        cases.push_back({Value(stored_event(payload)), Value(stored_event(payload, false))});
    cases.push_back({Value(stored_message()), Value(stored_message())});
    cases.push_back({Value(stored_alarm()), Value(stored_alarm())});
    for (const Case& c : cases) {
        ASSERT_FALSE(db.execute("DELETE FROM t;"));
        Query insert(db, "INSERT INTO t(a) VALUES(?)");
        insert.add(c.stored);
        ASSERT_TRUE(insert.Exec());
        const std::string text = outside("SELECT a FROM t");
        Query select(db, "SELECT a FROM t");
        ASSERT_TRUE(select.Next()) << text;
        Value read;
        select.get_data_as_value_from_query(static_cast<int>(c.stored.type()), read);
        EXPECT_TRUE(read == c.read_back) << text;
        if (c.stored.type() == ValueType::Event) {
            // get_event takes a column index, so it can read column 0 again after the previous
            // read has moved the cursor past it.
            EXPECT_TRUE(select.get_event(0) == c.read_back.get_event()) << text;
        }
    }
}

// The stored records are JSON for an outside reader, with the members of
// their layouts in the layouts' order.
TEST_P(QueryFileTest, StoredRecordTextParsesOutside)
{
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0 || std::system("python3 -c 0 > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "sqlite3 or python3 is not available";
    std::vector<Value> rows;
    for (const Value& payload : record_payloads)
        rows.push_back(Value(stored_event(payload)));
    // Insertion order matters: the query sorts by rowid, and the expected output lists the events
    // first, then the message, then the alarm.
    rows.push_back(Value(stored_message()));
    rows.push_back(Value(stored_alarm()));
    for (const Value& row : rows) {
        Query insert(db, "INSERT INTO t(a) VALUES(?)");
        insert.add(row);
        ASSERT_TRUE(insert.Exec());
    }
    db.close();
    // Joining a Python dictionary joins its member names in the order they were parsed, so the
    // output shows the layout's order without the values.
    const std::string command = "sqlite3 -list " + path +
                                " 'SELECT a FROM t ORDER BY rowid' | python3 -c 'import json,sys\n"
                                "for l in sys.stdin: print(\",\".join(json.loads(l)))'";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string output;
    char line[256] = {};
    // A line longer than the buffer arrives in several pieces, which appending puts together
    // again.
    while (fgets(line, sizeof line, pipe.get()) != nullptr)
        output += line;
    EXPECT_EQ(pclose(pipe.release()), 0);
    const std::string event = "timeReceived,sessionId,payload,payloadType,name,domain\n";
    EXPECT_EQ(output, event + event + event + "name,domain,params,severity,timeRaised\n" +
                          "name,domain,params,severity,id,timeRaised,timeCleared,timeConfirmed,alarmState,"
                          "confirmationState,isActive\n");
}

// What has no JSON text is refused, never stored as "" or read back as null:
// strings that are not UTF-8 (also inside records), column texts that are not
// JSON or not of the asked type.
TEST_P(QueryTest, JsonColumnsRefuseWhatHasNoTextForm)
{
    Value not_utf8(ValueType::Vector);
    not_utf8.push_back(Value("\xff"));
    VexoSrv::Event event;
    event.set_name("\xff");
    VexoSrv::Message message;
    message.set_parameters(not_utf8);
    VexoSrv::Alarm alarm;
    alarm.set_domain("\xff");
    // Here the bad string sits two levels down, in an event inside a struct. The error names the
    // type of the outer value that was passed in, as the check on the message shows.
    Value with_event(ValueType::Struct);
    with_event.insert("e", Value(event));
    for (const Value& v : {Value(event), Value(message), Value(alarm), not_utf8, with_event}) {
        Query insert(db, "INSERT INTO t(a) VALUES(?)");
        try {
            insert.add(v);
            FAIL() << static_cast<int>(v.type());
        } catch (const InvalidArgumentException& e) {
            EXPECT_THAT(e.what(), HasSubstr("value type " + std::to_string(static_cast<int>(v.type()))));
        }
    }
    EXPECT_THROW(Query(db, "INSERT INTO t(a) VALUES(?)").add(event), InvalidArgumentException);

    struct Case {
        const char* column;
        ValueType asked;
    };
    // Covers different reasons for refusal: members of the wrong type, a payload of 5 declared as
    // the null type 0, a fractional id, text that is cut off or empty, and valid JSON of the wrong
    // shape.
    const Case cases[] = {
        {"'{\"timeReceived\":5}'", ValueType::Event},
        {"'{\"payload\":5,\"payloadType\":0}'", ValueType::Event},
        {"'5'", ValueType::Message},
        {"'{\"id\":1.5}'", ValueType::Alarm},
        {"'{\"a\":'", ValueType::Struct},
        {"''", ValueType::Vector},
        {"'5'", ValueType::Vector},
        {"'[1]'", ValueType::Map},
        {"'[1]'", ValueType::Event},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(db.execute("DELETE FROM t; INSERT INTO t VALUES(" + std::string(c.column) + ", NULL);"));
        Query select(db, "SELECT a, b FROM t");
        ASSERT_TRUE(select.Next());
        // A known value, so that a write by either of the two reads below would show.
        Value read(1);
        try {
            select.get_data_as_value_from_query(static_cast<int>(c.asked), read);
            FAIL() << c.column << " as " << static_cast<int>(c.asked);
        } catch (const InvalidArgumentException& e) {
            EXPECT_THAT(e.what(), HasSubstr("value type " + std::to_string(static_cast<int>(c.asked))));
        }
        // NULL is no JSON text: the target stays as it was.
        select.get_data_as_value_from_query(static_cast<int>(c.asked), read);
        // Still 1, so the refused text did not reach the target either. The second read found the
        // NULL in b, which means that the refusal had moved the cursor past a.
        EXPECT_TRUE(read == Value(1));
    }
    // The table still holds the last case's '[1]', an array, which is no event.
    Query select(db, "SELECT a FROM t");
    ASSERT_TRUE(select.Next());
    EXPECT_THROW(select.get_event(0), InvalidArgumentException);
}

TEST_P(QueryTest, MembersBindByTypeAndNullMembersByName)
{
    const uint8_t bytes[] = {0xab};
    Value record(ValueType::Struct);
    // A null member binds its name as text, so a receives 'label'; the other member binds its
    // value.
    record.insert("label", Value());
    record.insert("bytes", Value(VexoSrv::Binary(bytes, 1)));
    Query insert(db, "INSERT INTO t(a, b) VALUES(?, ?)");
    for (VexoSrv::ConstIterator it = record.begin(); it != record.end(); ++it)
        insert.add_value_to_query(it);
    ASSERT_TRUE(insert.Exec());
    EXPECT_EQ(outside("SELECT " + type_and_quote("a") + " || ' ' || " + type_and_quote("b") + " FROM t"),
              "text:'label' blob:X'AB'");
}

TEST_P(QueryTest, TextKeepsZeroBytes)
{
    const std::string text("a\0b", 3);
    Query insert(db, "INSERT INTO t(a) VALUES(?)");
    insert << text;
    ASSERT_TRUE(insert.Exec());
    // SQLite's length of a text stops at the first zero character and would give 1; the cast to a
    // blob makes it count the bytes.
    EXPECT_EQ(outside("SELECT length(CAST(a AS BLOB)) FROM t"), "3");
    Query select(db, "SELECT a, a FROM t");
    ASSERT_TRUE(select.Next());
    std::string read;
    select >> read;
    EXPECT_EQ(read, text);
    EXPECT_EQ(select.get<std::string>(), text);
}

TEST_P(QueryTest, MovedQueryKeepsItsStatement)
{
    Query original(db, "INSERT INTO t(a) VALUES(?)");
    // The statement moves with its owner, by construction here and by assignment below, and can
    // still be bound and run afterwards.
    Query moved(std::move(original));
    moved << 1;
    EXPECT_TRUE(moved.Exec());
    Query assigned;
    assigned = std::move(moved);
    assigned << 2;
    EXPECT_TRUE(assigned.Exec());
    EXPECT_EQ(outside("SELECT group_concat(a) FROM t"), "1,2");
}

// A statement that did not prepare answers no rows: every Next says so, also
// after a Reset, while a prepared statement of the same connection still works.
TEST(QueryPrepareError, NextReportsAFailedPreparation)
{
    Database db;
    db.open(":memory:");
    ASSERT_FALSE(db.execute("CREATE TABLE t(a); INSERT INTO t VALUES(1);"));
    // An unknown table, an unknown column and a syntax error: SQLite reports the same general
    // error code for the three.
    for (const char* text : {"SELECT a FROM nowhere", "SELECT nothing FROM t", "SELEC a FROM t"}) {
        Query query(db, text);
        ASSERT_NE(query.last_result(), SQLITE_OK) << text;
        // The second attempt follows a Reset, which must not turn the failure into an empty
        // result.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                query.Next();
                // ADD_FAILURE lets the loop go on to the remaining texts, where FAIL would leave
                // the test.
                ADD_FAILURE() << text << " gave an answer";
            } catch (const InvalidArgumentException& e) {
                EXPECT_EQ(e.code(), SQLITE_ERROR) << text;
                EXPECT_THAT(e.what(), HasSubstr(text));
                EXPECT_THAT(e.what(), HasSubstr("did not prepare"));
            }
            query.Reset();
        }
    }
    Query good(db, "SELECT a FROM t");
    EXPECT_TRUE(good.Next());
    EXPECT_FALSE(good.Next());
}

// A step that fails is an error, never the end of the rows.
TEST(QueryStepError, BusyStepThrowsInsteadOfEndingRows)
{
    TempDir dir;
    const std::string path = dir.file("busy.db");
    Database db;
    db.open(path);
    ASSERT_FALSE(db.execute("CREATE TABLE t(a); INSERT INTO t VALUES(1);"));
    struct Case {
        const char* lock;
        const char* statement;
    };
    // An immediate transaction keeps other writers out, so its statement writes; an exclusive one
    // also blocks the read. RETURNING gives the insert a row, so both statements can be judged by
    // Next.
    const Case cases[] = {
        {"BEGIN IMMEDIATE", "INSERT INTO t VALUES(2) RETURNING a"},
        {"BEGIN EXCLUSIVE", "SELECT a FROM t"},
    };
    for (const Case& c : cases) {
        RawConnection other(path);
        // The transaction stays open after this call and holds its lock until the ROLLBACK, which
        // also discards the row 3.
        ASSERT_EQ(other.exec(std::string(c.lock) + "; INSERT INTO t VALUES(3);"), SQLITE_OK) << c.lock;
        Query query(db, c.statement);
        try {
            query.Next();
            FAIL() << c.statement;
        } catch (const InvalidArgumentException& e) {
            EXPECT_EQ(e.code(), SQLITE_BUSY) << c.statement;
            EXPECT_THAT(e.what(), HasSubstr("database is locked")) << c.statement;
        }
        int32_t value = 9;
        // After a failed step >> throws, unlike before the first step, when it gives zero.
        EXPECT_THROW(query >> value, InvalidArgumentException) << c.statement;
        EXPECT_FALSE(query.Next()) << c.statement;  // finished until Reset

        ASSERT_EQ(other.exec("ROLLBACK;"), SQLITE_OK);
        // With the lock gone, Reset is what lets the same statement run again, without preparing
        // it anew.
        query.Reset();
        EXPECT_TRUE(query.Next()) << c.statement;
    }
    db.close();
}

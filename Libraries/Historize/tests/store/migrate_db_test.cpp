// Migration of older layouts, each built here from its SQL text.

#include "historize/historize_errors.h"
#include "historize/migrate_historize.h"
#include "store_fixture.h"

using namespace VexoChronovault;
using store_test::StoreTest;

namespace {

// The three legacy table texts each end in a semicolon, so a layout can join them with its own
// record table and run the result as one script. None of them has the result text columns.
// symboldata declares no id of its own, so its rowid is what a migrated record can refer to.
const char* const LEGACY_STRUCTURE =
    "CREATE TABLE structure (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, symbol CHAR(255) NOT NULL, type "
    "INTEGER, parentid INTEGER, path CHAR(255), archived INTEGER NOT NULL);";
const char* const LEGACY_VALUE =
    "CREATE TABLE value (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, value NONE, parentid INTEGER, structureid "
    "INTEGER, result INTEGER, extension_result INTEGER, root_valueid INTEGER, flag INTEGER);";
const char* const LEGACY_SYMBOLDATA =
    "CREATE TABLE symboldata (symbol CHAR(255) NOT NULL, count INTEGER NOT NULL, archived INTEGER NOT NULL);";

// The oldest layout: the record names its symbol and domain, the filter is text.
const std::string TEXT_FILTER_LAYOUT =
    std::string(LEGACY_STRUCTURE) + LEGACY_VALUE + LEGACY_SYMBOLDATA +
    "CREATE TABLE record (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, valueid INTEGER, symbol CHAR(255) NOT NULL, "
    "domain CHAR(255), updated INTEGER NOT NULL, filter CHAR(255) NOT NULL, archived INTEGER NOT NULL);"
    "CREATE INDEX record_index ON record (symbol, filter);"
    "CREATE INDEX oldestID ON record (symbol, updated);"
    "CREATE INDEX record_index_symboldata_filter ON record (filter, archived, updated);"
    "CREATE INDEX record_index_count ON record (symbol, filter, archived);";

// The record names its symbol, but the filter is already a code.
const std::string INTEGER_FILTER_LAYOUT =
    std::string(LEGACY_STRUCTURE) + LEGACY_VALUE + LEGACY_SYMBOLDATA +
    "CREATE TABLE record (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, valueid INTEGER, symbol CHAR(255) NOT NULL, "
    "updated INTEGER NOT NULL, filter INTEGER NOT NULL, archived INTEGER NOT NULL);"
    "CREATE INDEX oldestID ON record (symbol, updated);";

// Current record table, value without its text columns.
const std::string NO_RESULT_TEXT_LAYOUT =
    std::string(LEGACY_STRUCTURE) + LEGACY_VALUE + LEGACY_SYMBOLDATA +
    "CREATE TABLE record (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, valueid INTEGER, symbolid INTEGER NOT NULL, "
    "updated INTEGER NOT NULL, filter INTEGER NOT NULL, archived INTEGER NOT NULL);";

} // namespace

// Each test fills legacy.db with one layout and a few rows, runs the migration and compares
// columns and rows afterwards. The layout has to be in place before the migration runs.
class MigrateTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        db.open("legacy.db");
    }

    // Joins the columns as name:type in table order, so an expected text pins the position of a
    // column as well as its presence. A column the migration appends shows up at the end.
    std::string columns(const char* table)
    {
        return single(std::string("SELECT group_concat(name || ':' || type, ',') FROM pragma_table_info('") + table +
                      "')");
    }

    // The migration object lives only for this call. A test that asks it something afterwards has
    // to create its own.
    void migrate()
    {
        MigrateHistorize migration(db);
        migration.migrate_database(context);
    }
};

TEST_F(MigrateTest, TextFiltersBecomeTheCodesRecordingWrites)
{
    exec(TEXT_FILTER_LAYOUT);
    // symboldata rowids 1, 2 and 4: the third symbol's row is past a gap.
    exec("INSERT INTO symboldata (rowid, symbol, count, archived) VALUES (1, 'A', 1, 0), (2, 'B', 1, 0), "
         "(3, 'gone', 0, 0), (4, 'C', 1, 0); DELETE FROM symboldata WHERE rowid = 3;");
    // Twelve known names with their codes and one unknown name, which is expected to become 0, the
    // same code as RAW_DATA.
    const std::pair<const char*, int> filters[] = {
        {"RAW_DATA", 0},        {"SECOND_MINIMUM", 1}, {"SECOND_MAXIMUM", 2}, {"MINUTE_AVERAGE", 3},
        {"MINUTE_MINIMUM", 4},  {"MINUTE_MAXIMUM", 5}, {"HOUR_AVERAGE", 6},   {"HOUR_MINIMUM", 7},
        {"HOUR_MAXIMUM", 8},    {"DAY_AVERAGE", 9},    {"DAY_MINIMUM", 10},   {"DAY_MAXIMUM", 11},
        {"SOMETHING_ELSE", 0},
    };
    int updated = 0;
    // The counter gives each row its own updated time, 1 to 13 in table order. The checks below
    // use that time to find the row of a filter again.
    for (const auto& [name, code] : filters) {
        ++updated;
        exec("INSERT INTO record (valueid, symbol, domain, updated, filter, archived) VALUES (" +
             std::to_string(updated) + ", 'A', 'd', " + std::to_string(updated) + ", '" + name + "', 0)");
    }
    // Times from 100 on keep these rows apart from the filter rows. They cover a second symbol,
    // one behind the rowid gap and one that symboldata does not know.
    exec("INSERT INTO record (valueid, symbol, domain, updated, filter, archived) VALUES "
         "(100, 'B', 'd', 100, 'RAW_DATA', 0), (101, 'C', 'd', 101, 'RAW_DATA', 0), "
         "(102, 'unknown', 'd', 102, 'RAW_DATA', 0)");

    migrate();
    EXPECT_TRUE(log_host.taken().empty());
    // The symbol and domain columns are gone, and filter and symbolid stand after archived: the
    // text filter was replaced by a new integer column instead of being converted in place.
    EXPECT_EQ(columns("record"),
              "id:INTEGER,valueid:INTEGER,updated:INTEGER,archived:INTEGER,filter:INTEGER,symbolid:INTEGER");
    // The leading comma makes the search match only when the two text columns follow another
    // column, next to each other and in this order.
    EXPECT_NE(columns("value").find(",result_text:CHAR(255),extension_result_text:CHAR(255)"), std::string::npos);
    updated = 0;
    for (const auto& [name, code] : filters) {
        ++updated;
        EXPECT_EQ(single("SELECT filter FROM record WHERE updated = " + std::to_string(updated)),
                  std::to_string(code))
            << name;
    }
    // C is the third symbol left but has rowid 4, so 101:4 shows that the rowid is used and not a
    // running number. The unknown symbol gets 0 and its record is kept.
    EXPECT_EQ(rows("SELECT valueid || ':' || symbolid FROM record WHERE updated >= 100 ORDER BY updated"),
              (std::vector<std::string>{"100:2", "101:4", "102:0"}));
    // All thirteen filter rows belong to A, including the one with the unknown filter name.
    EXPECT_EQ(count("SELECT COUNT(*) FROM record WHERE symbolid = 1"), 13);
}

TEST_F(MigrateTest, IntegerFiltersKeepTheirCodes)
{
    exec(INTEGER_FILTER_LAYOUT);
    // The only symboldata row gets rowid 1, which is the symbolid both records must end up with.
    exec("INSERT INTO symboldata (symbol, count, archived) VALUES ('A', 2, 0)");
    exec("INSERT INTO record (valueid, symbol, updated, filter, archived) VALUES (1, 'A', 1, 0, 0), (2, 'A', 2, 4, 0)");
    migrate();
    // Here filter keeps its place before archived and only symbolid is appended, unlike the text
    // layout, where the filter column is rebuilt.
    EXPECT_EQ(columns("record"), "id:INTEGER,valueid:INTEGER,updated:INTEGER,filter:INTEGER,archived:INTEGER,"
                                 "symbolid:INTEGER");
    EXPECT_EQ(rows("SELECT filter || ':' || symbolid FROM record ORDER BY id"),
              (std::vector<std::string>{"0:1", "4:1"}));
}

TEST_F(MigrateTest, MissingResultTextsOnlyAddTheColumns)
{
    exec(NO_RESULT_TEXT_LAYOUT);
    // The row exists before the migration, so the check below sees what the added columns hold for
    // old rows.
    exec("INSERT INTO value (value) VALUES (1)");
    migrate();
    EXPECT_EQ(columns("record"), "id:INTEGER,valueid:INTEGER,symbolid:INTEGER,updated:INTEGER,filter:INTEGER,"
                                 "archived:INTEGER");
    // ifnull turns each empty text column into a dash, because joining a NULL would make the whole
    // result NULL. The value 1 with two NULL texts therefore reads 1--.
    EXPECT_EQ(single("SELECT value || ifnull(result_text, '-') || ifnull(extension_result_text, '-') FROM value"),
              "1--");
}

TEST_F(MigrateTest, CurrentLayoutIsLeftAlone)
{
    initialize_queries(db, context);
    exec("INSERT INTO symboldata (symbol, count, archived) VALUES ('A', 1, 0)");
    // Created here instead of through migrate(), because the same object is asked below whether a
    // migration was needed.
    MigrateHistorize migration(db);
    migration.migrate_database(context);
    EXPECT_FALSE(migration.migration_needed());
    EXPECT_TRUE(log_host.taken().empty());
    EXPECT_EQ(count("SELECT COUNT(*) FROM symboldata"), 1);
}

// A failing step rolls everything back and fails the migration.
TEST_F(MigrateTest, FailedStepRollsBackAndIsReported)
{
    // A text filter without the domain column: the first filter step fails.
    exec(std::string(LEGACY_STRUCTURE) + LEGACY_VALUE + LEGACY_SYMBOLDATA +
         "CREATE TABLE record (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, valueid INTEGER, symbol CHAR(255) NOT "
         "NULL, updated INTEGER NOT NULL, filter CHAR(255) NOT NULL, archived INTEGER NOT NULL);"
         "CREATE INDEX record_index ON record (symbol, filter);");
    // The row gives the migration a record to convert, and it leaves out the domain, which this
    // table does not have.
    exec("INSERT INTO record (valueid, symbol, updated, filter, archived) VALUES (1, 'A', 1, 'RAW_DATA', 0)");
    const std::string before = columns("record");

    try {
        migrate();
        // Reached only when the migration returns normally. FAIL then ends the test before the
        // checks on the log and the rollback.
        FAIL() << "no exception";
    } catch (const HistorizeException& e) {
        EXPECT_EQ(e.error_value(), DATABASE);
    }
    const auto logged = log_host.taken();
    // The checks below index the first entry, so a different count has to end the test here.
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].name, "MSG_MIGRATE_FAILED");
    // The message carries the name of the step that failed as its only parameter.
    EXPECT_EQ(logged[0].parameters, std::vector<std::string>{"MSG_DROP_INDEX"});
    // Columns, index and value table are all compared with the state before the run, because a
    // partial rollback could restore one and leave another changed.
    EXPECT_EQ(columns("record"), before);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'record_index'"), 1) << "the drop rolled back";
    EXPECT_EQ(columns("value").find("result_text"), std::string::npos);
}

// Database location, schema creation, indexes, version row and emptying.

#ifdef __linux__
#include <sys/fsuid.h>
#endif

#include <cstdio>
#include <fstream>

#include "historize/historize_errors.h"
#include "historize/migrate_historize.h"
#include "store_fixture.h"

using namespace VexoChronovault;
using store_test::StoreTest;

namespace {

// Relative to the working directory, as are the paths the tests create, remove and check
// themselves.
const char* const DB_FILE = "historize/VexoChronovault.historize.db";

// An argument that is not given leaves its member out of the configuration, which is a different
// case from giving it as false.
VexoSrv::Value configuration(std::optional<bool> in_memory, std::optional<int> mode = std::nullopt)
{
    VexoSrv::Value config(VexoSrv::ValueType::Struct);
    if (in_memory)
        config["inMemory"] = *in_memory;
    if (mode)
        config["mode"] = *mode;
    return config;
}

// Output of the sqlite3 command-line shell; nullopt when it is not installed.
std::optional<std::string> sqlite3_cli(const std::string& file, const std::string& sql)
{
    if (std::system("sqlite3 -version > /dev/null 2>&1") != 0)
        return std::nullopt;
    // The statement stands in double quotes for the shell, so it may contain single quotes but no
    // double quotes.
    const std::string command = "sqlite3 " + file + " \"" + sql + "\"";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t n = 0;
    // Reads until the pipe is empty, because the output may be longer than one buffer. The line
    // break the shell prints last is kept, which is why the expected texts end in one.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    pclose(pipe);
    return text;
}

// Sorted by name with one name per line, the way the shell prints the query that is compared with
// it.
const char* const CURRENT_INDEXES =
    "record_index_symboldata_filter\nrecord_symbolid_archived_filter_updated\n"
    "record_symbolid_updated_id_archived\nstructure_parentid\nstructure_path_archived\nstructure_symbol_archived\n"
    "symboldata_symbol_archived\nvalue_structure_index\n";

} // namespace

// Most tests run the whole start-up through start(). Those about a single step call that step
// directly, so they can see where it fails.
class SchemaTest : public StoreTest {
protected:
    // The start-up order of the extension core.
    void start(const VexoSrv::Value& config)
    {
        open_database(db, context, config);
        set_sqlite_mode(db, context, config);
        initialize_queries(db, context);
        MigrateHistorize(db).migrate_database(context);
        // Last, because an index can only be created on columns that exist, and a legacy table may
        // get its columns from the migration just before.
        drop_and_create_indexes(db, context);
    }
};

TEST_F(SchemaTest, FirstStartCreatesTheFileWithItsSchema)
{
    start(configuration(std::nullopt, 1));
    EXPECT_EQ(single("SELECT name || '=' || value FROM state_variables"), "current_db_schema_version=1");
    // Closed before the file is examined, so the separate shell process reads a finished database.
    db.close();
    ASSERT_TRUE(std::filesystem::exists(DB_FILE));

    // Names starting with sqlite_ belong to SQLite itself, such as the table behind AUTOINCREMENT,
    // and are left out.
    const auto tables = sqlite3_cli(DB_FILE, "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE "
                                              "'sqlite_%' ORDER BY name");
    // Skipping ends the test here. The checks on the version row and the file above have already
    // run.
    if (!tables)
        GTEST_SKIP() << "the sqlite3 shell is not installed";
    EXPECT_EQ(*tables, "record\nstate_variables\nstructure\nsymboldata\nvalue\n");
    EXPECT_EQ(*sqlite3_cli(DB_FILE, "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE "
                                    "'sqlite_%' ORDER BY name"),
              CURRENT_INDEXES);
    EXPECT_EQ(*sqlite3_cli(DB_FILE, "SELECT group_concat(name || ':' || type, ',') FROM pragma_table_info('record')"),
              "id:INTEGER,valueid:INTEGER,symbolid:INTEGER,updated:INTEGER,filter:INTEGER,archived:INTEGER\n");
    // A BLOB column converts nothing on insert, so a text that looks like a number stays a text.
    EXPECT_EQ(*sqlite3_cli(DB_FILE, "SELECT type FROM pragma_table_info('value') WHERE name = 'value'"), "BLOB\n");
    EXPECT_EQ(*sqlite3_cli(DB_FILE, "PRAGMA integrity_check"), "ok\n");
}

TEST_F(SchemaTest, RestartOnAnExistingFileKeepsRowsAndVersion)
{
    start(configuration(false));
    // A version that start() does not write itself. If the second start wrote the row again, the 7
    // would be gone.
    exec("UPDATE state_variables SET value = 7");
    exec("INSERT INTO symboldata (symbol, count, archived) VALUES ('A', 3, 0)");
    exec("CREATE INDEX record_index ON record (symbolid)");  // a legacy index name
    // Indexes an earlier version creates, and creates again after this one.
    exec("CREATE INDEX updated_key ON record (updated)");
    exec("CREATE UNIQUE INDEX value_index ON value (id, parentid)");
    exec("CREATE INDEX record_valueid ON record (valueid)");
    exec("CREATE INDEX record_symbolid_archive_updated ON record (symbolid, archived, updated)");
    exec("CREATE INDEX record_symbolid_updated_archived ON record (symbolid, updated, archived)");
    db.close();

    // The second start goes through the same steps as the first and has to remove the six extra
    // indexes without touching the rows.
    start(configuration(false));
    EXPECT_EQ(single("SELECT value FROM state_variables"), "7");
    EXPECT_EQ(single("SELECT symbol || count FROM symboldata"), "A3");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('record_index', 'updated_key', "
                    "'value_index', 'record_valueid', 'record_symbolid_archive_updated', "
                    "'record_symbolid_updated_archived')"),
              0);
    // The total must equal the number of current names, so an extra index that the list above does
    // not mention would show here too.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%'"),
              static_cast<int64_t>(current_index_names().size()));
    EXPECT_EQ(current_index_names().size(), 8u);
    EXPECT_TRUE(log_host.taken().empty());
}

TEST_F(SchemaTest, InMemoryDatabasesArePrivateAndCreateNoDirectory)
{
    const VexoSrv::Value config = configuration(true);
    EXPECT_EQ(historize_database_path(context, config), ":memory:");
    start(config);
    // Opened with the same configuration while the first is still open. Each :memory: connection
    // has its own database, so the row inserted into the first must not appear here.
    Database second;
    open_database(second, context, config);
    initialize_queries(second, context);
    exec("INSERT INTO symboldata (symbol, count, archived) VALUES ('A', 1, 0)");
    {
        // The block ends the query before its database is closed, because SQLite does not fully
        // close a connection that still has a statement.
        Query query(second, "SELECT COUNT(*) FROM symboldata");
        ASSERT_TRUE(query.Next());
        EXPECT_EQ(query.get<int32_t>(), 0);
    }
    second.close();
    EXPECT_FALSE(std::filesystem::exists("historize"));
}

TEST_F(SchemaTest, ModeOutsideTheTableChangesNothing)
{
    // In memory, with a mode number that has no entry: the start must neither throw nor log
    // anything.
    start(configuration(true, 6));
    EXPECT_TRUE(log_host.taken().empty());
}

TEST_F(SchemaTest, FileThatIsNoDatabaseFailsTheFirstTable)
{
    std::filesystem::create_directories("historize");
    // The stream is a temporary, so the text is written and the file closed before the database
    // opens it.
    std::ofstream(DB_FILE) << "these are notes, not a database, and long enough to have a header\n";
    // Opening succeeds because SQLite does not look at the content until a statement needs it. The
    // failure therefore belongs to the first table.
    open_database(db, context, configuration(false));
    try {
        initialize_queries(db, context);
        FAIL() << "no exception";
    } catch (const HistorizeException& e) {
        EXPECT_EQ(e.error_value(), DATABASE);
        // The exception carries only the error number. What failed is told by the log entry, whose
        // parameter names the table.
        EXPECT_STREQ(e.what(), "");
    }
    const auto logged = log_host.taken();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].name, "MSG_CREATE_TABLE");
    EXPECT_EQ(logged[0].parameters, std::vector<std::string>{"structure"});
}

TEST_F(SchemaTest, FailedOpeningIsReported)
{
    // A plain file takes the name of the directory, so the directory cannot be created and the
    // database has no place to go.
    std::ofstream("historize") << "a file where the directory should be";
    EXPECT_THROW(open_database(db, context, configuration(false)), HistorizeException);
    const auto logged = log_host.taken();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].name, "MSG_DATABASE_OPEN");
    ASSERT_EQ(logged[0].parameters.size(), 3u);
    EXPECT_EQ(logged[0].parameters[0], DB_FILE);
    // rfind with position 0 tests for a prefix, so SQLite may add details after its message.
    EXPECT_EQ(logged[0].parameters[1].rfind("unable to open database file", 0), 0u) << logged[0].parameters[1];
    EXPECT_EQ(logged[0].parameters[2], std::to_string(SQLITE_CANTOPEN));
}

#ifdef __linux__
namespace {

// Permission bits bind root too while it lives: the calling thread checks
// file access as the unprivileged user (SQLite's calls run on this thread).
class AsUnprivileged {
public:
    // setfsuid returns the previous id, which the destructor puts back. It affects only file
    // access checks of the calling thread.
    AsUnprivileged() : previous(setfsuid(65534)) {}
    ~AsUnprivileged() { setfsuid(previous); }
    // A copy would put the id back a second time, at the end of its own lifetime.
    AsUnprivileged(const AsUnprivileged&) = delete;
    AsUnprivileged& operator=(const AsUnprivileged&) = delete;

private:
    int previous;
};

} // namespace

// SQLite opens a file it may only read without a word, and a folder that
// refuses the journal shows only at the first write: the start names the
// file and the cause before anything else is done.
TEST_F(SchemaTest, AFileThatCannotBeWrittenIsNamedAtTheStart)
{
    struct Case {
        const char* name;
        std::filesystem::perms folder;
        std::filesystem::perms file;
        int code;
    };
    using std::filesystem::perms;
    // Group bits as the others': the user keeps root's groups.
    const perms read_only_folder = perms::owner_read | perms::owner_exec | perms::group_read | perms::group_exec |
                                   perms::others_read | perms::others_exec;
    const perms read_only_file = perms::owner_read | perms::group_read | perms::others_read;
    // The first case leaves the file writable and blocks only the folder, where SQLite has to
    // create its journal. The second is the other way round.
    const Case cases[] = {
        {"read-only folder, no journal", read_only_folder, perms::all, SQLITE_READONLY},
        {"read-only file", perms::all, read_only_file, SQLITE_READONLY},
    };
    // The user must reach the folder whatever the umask made of ours.
    std::filesystem::permissions(".", perms::owner_all | perms::group_read | perms::group_exec | perms::others_read |
                                          perms::others_exec);
    for (const Case& c : cases) {
        // Each case starts from a new folder, because the case before left its file with other
        // permissions.
        std::filesystem::remove_all("historize");
        start(configuration(std::nullopt));
        db.close();
        ASSERT_FALSE(db.is_open());
        // Empties the log, so the entries counted below come from the check alone.
        log_host.taken();
        // A journal kept from earlier runs would take the writes.
        std::filesystem::remove(std::string(DB_FILE) + "-journal");
        std::filesystem::permissions(DB_FILE, c.file);
        std::filesystem::permissions("historize", c.folder);
        {
            // The block puts the user id back before the folder permissions change again, since
            // changing them takes the owner or root.
            AsUnprivileged unprivileged;
            // Opening has to work even though nothing can be written. Only check_writable finds
            // the problem, and it must do so by throwing.
            open_database(db, context, configuration(std::nullopt));
            EXPECT_THROW(check_writable(db, context), HistorizeException) << c.name;
            db.close();
        }
        // Opened up again so that the next removal can delete the file inside.
        std::filesystem::permissions("historize", perms::all);
        const auto logged = log_host.taken();
        ASSERT_EQ(logged.size(), 1u) << c.name;
        EXPECT_EQ(logged[0].name, "MSG_DATABASE_OPEN") << c.name;
        ASSERT_EQ(logged[0].parameters.size(), 3u) << c.name;
        EXPECT_EQ(logged[0].parameters[0], DB_FILE) << c.name;
        EXPECT_FALSE(logged[0].parameters[1].empty()) << c.name;
        // SQLite's extended codes keep the primary code in the low byte. 1544, for a read-only
        // directory, is 0x608, and its low byte 8 is SQLITE_READONLY.
        EXPECT_EQ(std::stoi(logged[0].parameters[2]) & 0xff, c.code) << c.name << ": " << logged[0].parameters[1];
    }
    // A file that can be written passes and keeps what it holds.
    std::filesystem::remove_all("historize");
    start(configuration(std::nullopt, 1));
    EXPECT_NO_THROW(check_writable(db, context));
    // The check has to try a write to find out, so the version row is read again to show that
    // nothing of it stays behind.
    EXPECT_EQ(single("SELECT value FROM state_variables"), "1");
    EXPECT_TRUE(log_host.taken().empty());
}
#endif

TEST_F(SchemaTest, EmptyingKeepsTablesAndIdSequences)
{
    open_current_schema();
    exec("INSERT INTO value (value) VALUES (1), (2)");
    exec("INSERT INTO record (valueid, symbolid, updated, filter, archived) VALUES (2, 1, 5, 0, 0)");
    exec("INSERT INTO structure (symbol, type, archived) VALUES ('A', 2, 0)");
    exec("INSERT INTO symboldata (symbol, count, archived) VALUES ('A', 1, 0)");
    // False is the answer for success here; the test below covers a failure, which is thrown.
    EXPECT_FALSE(empty_db_tables(db));
    for (const char* table : {"record", "structure", "value", "symboldata"})
        EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    EXPECT_EQ(count("SELECT COUNT(*) FROM state_variables"), 1);
    exec("INSERT INTO value (value) VALUES (3)");
    // The emptied table had used ids 1 and 2, and the next row gets 3, not 1. An id handed out
    // before is thus not given to another value.
    EXPECT_EQ(single("SELECT id FROM value"), "3");
}

TEST_F(SchemaTest, EmptyingWithoutRecordTableThrows)
{
    // Opened without creating the schema, so there is no table to empty.
    db.open(":memory:");
    EXPECT_THROW(empty_db_tables(db), HistorizeException);
}

// The value column keeps texts as they were bound.
TEST_F(SchemaTest, ValueColumnKeepsWhatWasRecorded)
{
    open_current_schema();
    struct Case {
        VexoSrv::Value value;
        const char* stored_type;
        const char* stored;
    };
    // The two texts look like numbers on purpose: a converting column would store 7 and 1000 and
    // lose how they were written.
    const Case cases[] = {
        {VexoSrv::Value("007"), "text", "007"},
        {VexoSrv::Value("1e3"), "text", "1e3"},
        {VexoSrv::Value(5.0), "real", "5.0"},
        {VexoSrv::Value(42), "integer", "42"},
    };
    for (const Case& c : cases) {
        exec("DELETE FROM value");
        Query insert(db, "INSERT INTO value (value) VALUES (?)");
        insert << c.value;
        ASSERT_TRUE(insert.Exec(ExecMode::Reset));
        // typeof is compared along with the value, because 42 as a text and 42 as an integer would
        // otherwise read the same.
        EXPECT_EQ(single("SELECT typeof(value) || ':' || value FROM value"),
                  std::string(c.stored_type) + ":" + c.stored);
    }
}

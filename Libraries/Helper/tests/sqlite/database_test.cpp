#include "helper/database.h"
#include "helper/query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sqlite_test_support.h"

using sqlite_test::RawConnection;
using sqlite_test::TempDir;

namespace {

bool exists(const std::string& path) { return std::filesystem::exists(path); }

void fill(Database& db, int rows)
{
    ASSERT_FALSE(db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"));
    for (int i = 0; i < rows; ++i)
        ASSERT_FALSE(db.execute("INSERT INTO t(v) VALUES(hex(randomblob(64)));"));
}

} // namespace

TEST(DatabaseOpen, OutcomeByPathAndAccess)
{
    TempDir dir;
    struct Case {
        const char* label;
        std::string path;
        bool read_only;
        int init_error;
        bool file_after;
    };
    const Case cases[] = {
        {"empty path", "", false, Database::OpenEmptyPath, false},
        {"missing directory, read-write", dir.file("none/x.db"), false, Database::OpenFailed, false},
        {"missing directory, read-only", dir.file("none/x.db"), true, Database::OpenFailed, false},
        {"missing file, read-only", dir.file("ro.db"), true, Database::OpenFailed, false},
        {"missing file, read-write", dir.file("rw.db"), false, Database::OpenOk, true},
        {"in memory", ":memory:", false, Database::OpenOk, false},
    };
    for (const Case& c : cases) {
        Database db;
        db.open(c.path, c.read_only);
        EXPECT_EQ(db.init_error(), c.init_error) << c.label;
        EXPECT_EQ(db.is_open(), c.init_error == Database::OpenOk) << c.label;
        EXPECT_EQ(db.path(), c.path) << c.label;
        if (c.init_error != Database::OpenOk) {
            EXPECT_EQ(db.last_error(), c.init_error) << c.label;
        }
        if (c.path != ":memory:") {
            EXPECT_EQ(exists(c.path), c.file_after) << c.label;
        }
        db.close();
        EXPECT_FALSE(db.is_open()) << c.label;
        EXPECT_EQ(db.init_error(), Database::OpenOk) << c.label;
    }
}

TEST(DatabaseOpen, ClosedConnectionRefusesWork)
{
    Database db;
    EXPECT_EQ(db.insert_id(), -1);
    EXPECT_FALSE(db.changed());
    EXPECT_TRUE(db.execute("CREATE TABLE t(a);"));
    sqlite3_stmt* statement = nullptr;
    EXPECT_NE(db.prepare("SELECT 1", &statement), SQLITE_OK);
    EXPECT_EQ(statement, nullptr);
    EXPECT_FALSE(db.error_message().empty());
}

TEST(DatabaseMode, PragmaPairsByMode)
{
    TempDir dir;
    struct Case {
        int mode;
        const char* synchronous;  // PRAGMA synchronous as a number
        const char* journal;
    };
    const Case cases[] = {
        {0, "3", "persist"}, {1, "2", "persist"}, {2, "2", "memory"},
        {3, "1", "persist"}, {4, "0", "persist"}, {5, "0", "memory"},
        // Outside 0 to 5: nothing runs, SQLite's defaults stay.
        {6, "2", "delete"},  {-1, "2", "delete"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("mode" + std::to_string(c.mode + 1) + ".db");
        Database db;
        db.open(path);
        EXPECT_EQ(db.sqlite_mode(c.mode), 0) << c.mode;
        // Both settings belong to the connection, so they are read on it.
        RawConnection same(db.db());
        EXPECT_EQ(same.text("PRAGMA synchronous"), c.synchronous) << c.mode;
        EXPECT_EQ(same.text("PRAGMA journal_mode"), c.journal) << c.mode;
        db.close();
    }
}

TEST(DatabaseMode, FailedPragmaGivesOne)
{
    TempDir dir;
    Database db;
    db.open(dir.file("a.db"));
    // SQLite refuses a new safety level inside a transaction; the journal
    // PRAGMA after it is then not attempted.
    ASSERT_FALSE(db.execute("BEGIN; CREATE TABLE t(a);"));
    EXPECT_EQ(db.sqlite_mode(2), 1);
    ASSERT_FALSE(db.execute("COMMIT;"));
    EXPECT_EQ(RawConnection(db.db()).text("PRAGMA journal_mode"), "delete");
    db.close();
}

TEST(DatabaseExecute, FailureReportOnStandardOutput)
{
    Database db;
    db.open(":memory:");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(db.execute("SELEC 1;", true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SQL query failed: near \"SELEC\": syntax error\nSELEC 1;\n");

    testing::internal::CaptureStdout();
    EXPECT_TRUE(db.execute("SELEC 1;", false));
    EXPECT_FALSE(db.execute("CREATE TABLE t(a);", true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    db.close();
}

TEST(DatabaseExecute, ThrowingFormCarriesTextAndCodeOne)
{
    Database db;
    db.open(":memory:");
    EXPECT_FALSE(db.execute_throws("CREATE TABLE t(a);"));
    try {
        db.execute_throws("INSERT INTO missing VALUES(1);");
        FAIL() << "no exception";
    } catch (const ExecuteException& e) {
        EXPECT_STREQ(e.what(), "INSERT INTO missing VALUES(1);; Error code: 1");
        EXPECT_EQ(e.code(), 1);
        EXPECT_EQ(e.query(), "INSERT INTO missing VALUES(1);");
    }
    db.close();
}

TEST(DatabaseVacuum, ReopenedFileKeepsDataAndMode)
{
    TempDir dir;
    Database db;
    db.open(dir.file("v.db"));
    fill(db, 50);
    ASSERT_EQ(db.sqlite_mode(3), 0);
    ASSERT_FALSE(db.execute("DELETE FROM t WHERE id > 10;"));

    EXPECT_TRUE(db.vacuum());
    ASSERT_TRUE(db.is_open());
    EXPECT_EQ(db.init_error(), 0);
    RawConnection same(db.db());
    EXPECT_EQ(same.text("SELECT count(*) FROM t"), "10");
    EXPECT_EQ(same.text("PRAGMA synchronous"), "1");
    EXPECT_EQ(same.text("PRAGMA journal_mode"), "persist");
    db.close();
}

TEST(DatabaseVacuum, InMemoryDatabaseKeepsItsTables)
{
    Database db;
    db.open(":memory:");
    fill(db, 5);
    EXPECT_TRUE(db.vacuum());
    ASSERT_TRUE(db.is_open());
    EXPECT_EQ(RawConnection(db.db()).text("SELECT count(*) FROM t"), "5");
    db.close();
}

TEST(DatabaseVacuum, RefusedCloseKeepsTheLiveConnection)
{
    TempDir dir;
    Database db;
    db.open(dir.file("v.db"));
    fill(db, 3);
    sqlite3* before = db.db();
    {
        // A prepared statement makes SQLite refuse the close.
        Query alive(db, "SELECT v FROM t");
        EXPECT_TRUE(db.vacuum());
        EXPECT_EQ(db.db(), before);
        EXPECT_TRUE(alive.Next());
    }
    db.close();
    EXPECT_FALSE(db.is_open());
}

TEST(DatabaseVacuum, FailedVacuumLeavesConnection)
{
    Database db;
    db.open(":memory:");
    fill(db, 3);
    Query reading(db, "SELECT v FROM t");
    ASSERT_TRUE(reading.Next());  // a statement in progress blocks VACUUM
    sqlite3* before = db.db();
    EXPECT_FALSE(db.vacuum());
    EXPECT_EQ(db.db(), before);
    reading.clear();
    db.close();
}

TEST(DatabaseBackup, CopyIsCompleteAndIntact)
{
    TempDir dir;
    for (const std::string& source : {dir.file("src.db"), std::string(":memory:")}) {
        Database db;
        db.open(source);
        fill(db, 300);  // several backup steps of 1000 pages would be slow; one is enough
        const std::string copy = dir.file(source == ":memory:" ? "mem.copy" : "file.copy");
        EXPECT_EQ(db.backup(copy), SQLITE_OK) << source;
        RawConnection reader(copy);
        EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok") << source;
        EXPECT_EQ(reader.text("SELECT count(*) FROM t"), "300") << source;
        db.close();
    }
}

// The caller's pause replaces the fixed one: here it writes in a transaction
// of its own between two steps, which the step in between must wait out.
TEST(DatabaseBackup, CallersPauseRunsBetweenSteps)
{
    TempDir dir;
    Database db;
    db.open(dir.file("src.db"));
    ASSERT_FALSE(db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)"));
    // About 2500 pages: three steps.
    ASSERT_FALSE(db.execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2500) "
                            "INSERT INTO t(v) SELECT randomblob(4000) FROM n"));
    int pauses = 0;
    const auto pause = [&] {
        ++pauses;
        if (pauses == 1) {
            EXPECT_FALSE(db.execute("BEGIN IMMEDIATE"));
            EXPECT_FALSE(db.execute("INSERT INTO t(v) VALUES ('between steps')"));
            EXPECT_TRUE(db.in_write_transaction());
        } else if (pauses == 2) {
            EXPECT_FALSE(db.execute("COMMIT"));
        }
    };
    const std::string copy = dir.file("copy.db");
    EXPECT_EQ(db.backup(copy, {}, pause), SQLITE_OK);
    EXPECT_GE(pauses, 3);
    RawConnection reader(copy);
    EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(reader.text("SELECT count(*) FROM t WHERE v = 'between steps'"), "1");
    EXPECT_EQ(reader.text("SELECT count(*) FROM t"), "2501");
    db.close();
}

// Another connection's exclusive lock refuses every step at once. The copy
// rests after each refused step, also when the caller's pause returns at
// once: stepping again straight away spun a core on the connection's mutex,
// millions of steps a second, for as long as the lock lasted.
TEST(DatabaseBackup, ARefusedStepRestsBeforeTheNext)
{
    TempDir dir;
    const std::string path = dir.file("src.db");
    Database db;
    db.open(path);
    fill(db, 300);
    RawConnection other(path);
    ASSERT_EQ(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    int steps = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    const auto given_up = [&] { return std::chrono::steady_clock::now() >= until; };
    EXPECT_EQ(db.backup(dir.file("refused.db"), given_up, [&] { ++steps; }), SQLITE_INTERRUPT);
    EXPECT_LE(steps, 3 * 600 / Database::backup_refused_pause_ms) << "refused steps came back to back";
    ASSERT_EQ(other.exec("COMMIT"), SQLITE_OK);
    const std::string copy = dir.file("copy.db");
    EXPECT_EQ(db.backup(copy, {}, [] {}), SQLITE_OK);
    EXPECT_EQ(RawConnection(copy).text("SELECT count(*) FROM t"), "300");
    db.close();
}

namespace {

// A source of about 2500 pages (three steps of 1000) and another connection
// to its file, which writes between the copy's steps: a copy calls give_up
// between every two of its steps, so the writes come in an order the test
// controls, whatever the timing.
struct StartedOverCopy {
    StartedOverCopy() : path(dir.file("src.db"))
    {
        db.open(path);
        EXPECT_FALSE(db.execute("CREATE TABLE t(id INTEGER PRIMARY KEY, v BLOB)"));
        EXPECT_FALSE(db.execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2500) "
                                "INSERT INTO t(v) SELECT randomblob(4000) FROM n"));
        other.emplace(path);
    }
    ~StartedOverCopy()
    {
        other.reset();
        db.close();
    }
    // The other connection's INSERT, committed by itself unless it holds a
    // transaction: refused while a reader holds the file (the connection
    // waits for no lock).
    void insert() { ++(other->exec("INSERT INTO t(v) VALUES ('other')") == SQLITE_OK ? inserted : refused); }

    TempDir dir;
    const std::string path;
    Database db;
    std::optional<RawConnection> other;
    int inserted = 0;
    int refused = 0;
};

} // namespace

// Another connection's COMMIT makes SQLite start a copy over at its next
// step: one after every step kept a copy in steps going for ever. Once
// started over, the rest goes through a reader of the copy's own that holds
// the file from its first step to its last: the COMMITs tried between those
// steps are refused, so none starts the copy over again. A lock the other
// connection holds refuses the reader like any step until it goes. The copy
// holds every row committed before its reader took the file.
TEST(DatabaseBackup, ACopyAnotherConnectionKeepsStartingOverEnds)
{
    struct Case {
        const char* label;
        // What the other connection does after step `step`.
        std::function<void(StartedOverCopy& source, int step)> between_steps;
    };
    const Case cases[] = {
        {"a COMMIT between every two steps", [](StartedOverCopy& source, int) { source.insert(); }},
        {"an exclusive lock over the steps after the first start-over",
         [](StartedOverCopy& source, int step) {
             if (step == 2) {
                 EXPECT_EQ(source.other->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
             } else if (step == 4) {
                 EXPECT_EQ(source.other->exec("COMMIT"), SQLITE_OK);
             } else {
                 source.insert();
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        StartedOverCopy source;
        int steps = 0;
        // Bounded by steps: a copy that never ends is given up.
        const auto between_steps = [&] {
            c.between_steps(source, ++steps);
            return steps >= 20;
        };
        // The reader's steps take no turn on the source connection: its
        // caller's pause waits for a COMMIT that the reader refuses.
        int turns_while_held = 0;
        const auto pause = [&] {
            turns_while_held += source.db.backup_phase() == Database::BackupPhase::HoldsFile;
        };
        const std::string copy = source.dir.file("copy.db");
        ASSERT_EQ(source.db.backup(copy, between_steps, pause), SQLITE_OK) << "given up after " << steps << " steps";
        EXPECT_GE(source.refused, 1) << "no COMMIT came between two steps of the reader";
        EXPECT_EQ(turns_while_held, 0);
        RawConnection reader(copy);
        EXPECT_EQ(reader.text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(reader.text("SELECT count(*) FROM t"), RawConnection(source.path).text("SELECT count(*) FROM t"));
        EXPECT_EQ(reader.text("SELECT count(*) FROM t WHERE v = 'other'"), std::to_string(source.inserted));
    }
}

// The rest of a copy that started over goes in steps too: a stop between two
// of them ends it there, the reader lets the file go at once, and what was
// written is no copy (its caller drops it, unflushed).
TEST(DatabaseBackup, ACopyStopsBetweenTheStepsOfItsRest)
{
    StartedOverCopy source;
    int steps = 0;
    int rest_steps = 0;
    const auto stop_after_two_rest_steps = [&] {
        if (++steps == 1) {
            source.insert();  // the next step starts over
        }
        if (source.db.backup_phase() == Database::BackupPhase::HoldsFile) {
            ++rest_steps;
        }
        return rest_steps == 2;
    };
    const std::string copy = source.dir.file("copy.db");
    EXPECT_EQ(source.db.backup(copy, stop_after_two_rest_steps, [] {}), SQLITE_INTERRUPT);
    EXPECT_EQ(rest_steps, 2);
    EXPECT_EQ(source.db.backup_phase(), Database::BackupPhase::None);
    source.insert();
    EXPECT_EQ(source.refused, 0) << "the stopped copy still holds the file";
    EXPECT_EQ(source.inserted, 2);
    EXPECT_EQ(RawConnection(copy).text("SELECT count(*) FROM sqlite_master"), "0");
}

namespace {

// Records, for the one database file whose name ends in `name`, how many
// bytes were written to it unsynced before each of its syncs and at its
// close, through a VFS of its own made the default for its lifetime; every
// other file, and every call, passes on to the former default.
class SyncRecorder {
public:
    explicit SyncRecorder(std::string name) : name(std::move(name)), real(sqlite3_vfs_find(nullptr))
    {
        vfs = *real;
        vfs.zName = "sync_recorder";
        vfs.pNext = nullptr;
        vfs.szOsFile = static_cast<int>(sizeof(File)) + real->szOsFile;
        vfs.xOpen = open;
        methods.iVersion = 1;  // no shared memory, no memory map
        methods.xClose = [](sqlite3_file* file) {
            File& own = as_file(file);
            if (own.recorder != nullptr)
                own.recorder->unsynced_at_close = own.unsynced;
            return own.real->pMethods->xClose(own.real);
        };
        methods.xRead = [](sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
            return real_of(file)->pMethods->xRead(real_of(file), buffer, amount, offset);
        };
        methods.xWrite = [](sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
            as_file(file).unsynced += amount;
            return real_of(file)->pMethods->xWrite(real_of(file), buffer, amount, offset);
        };
        methods.xTruncate = [](sqlite3_file* file, sqlite3_int64 size) {
            return real_of(file)->pMethods->xTruncate(real_of(file), size);
        };
        methods.xSync = [](sqlite3_file* file, int flags) {
            File& own = as_file(file);
            if (own.recorder != nullptr)
                own.recorder->unsynced_at_sync.push_back(own.unsynced);
            own.unsynced = 0;
            return own.real->pMethods->xSync(own.real, flags);
        };
        methods.xFileSize = [](sqlite3_file* file, sqlite3_int64* size) {
            return real_of(file)->pMethods->xFileSize(real_of(file), size);
        };
        methods.xLock = [](sqlite3_file* file, int lock) { return real_of(file)->pMethods->xLock(real_of(file), lock); };
        methods.xUnlock = [](sqlite3_file* file, int lock) {
            return real_of(file)->pMethods->xUnlock(real_of(file), lock);
        };
        methods.xCheckReservedLock = [](sqlite3_file* file, int* out) {
            return real_of(file)->pMethods->xCheckReservedLock(real_of(file), out);
        };
        methods.xFileControl = [](sqlite3_file* file, int op, void* arg) {
            return real_of(file)->pMethods->xFileControl(real_of(file), op, arg);
        };
        methods.xSectorSize = [](sqlite3_file* file) { return real_of(file)->pMethods->xSectorSize(real_of(file)); };
        methods.xDeviceCharacteristics = [](sqlite3_file* file) {
            return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
        };
        current = this;
        sqlite3_vfs_register(&vfs, 1);
    }
    ~SyncRecorder()
    {
        sqlite3_vfs_register(real, 1);
        sqlite3_vfs_unregister(&vfs);
        current = nullptr;
    }
    SyncRecorder(const SyncRecorder&) = delete;
    SyncRecorder& operator=(const SyncRecorder&) = delete;

    std::vector<int64_t> unsynced_at_sync;
    int64_t unsynced_at_close = -1;

private:
    struct File {
        sqlite3_file base;
        sqlite3_file* real;  // the former default's file, right behind this one
        SyncRecorder* recorder;  // null for the files that are not recorded
        int64_t unsynced;
    };
    static File& as_file(sqlite3_file* file) { return *reinterpret_cast<File*>(file); }
    static sqlite3_file* real_of(sqlite3_file* file) { return as_file(file).real; }

    static int open(sqlite3_vfs*, const char* path, sqlite3_file* file, int flags, int* out_flags)
    {
        File& own = as_file(file);
        own.real = reinterpret_cast<sqlite3_file*>(&own + 1);
        const std::string opened = path != nullptr ? path : "";
        const std::string& name = current->name;
        const bool recorded = opened.size() >= name.size() && opened.compare(opened.size() - name.size(), name.size(), name) == 0;
        own.recorder = recorded ? current : nullptr;
        own.unsynced = 0;
        const int rc = current->real->xOpen(current->real, path, own.real, flags, out_flags);
        own.base.pMethods = own.real->pMethods != nullptr ? &current->methods : nullptr;
        return rc;
    }

    static SyncRecorder* current;
    const std::string name;
    sqlite3_vfs* const real;
    sqlite3_vfs vfs{};
    sqlite3_io_methods methods{};
};

SyncRecorder* SyncRecorder::current = nullptr;

} // namespace

// The copy is flushed in pieces as it goes, not once at its end, where the
// flush of a whole large copy kept the next COMMIT on the disk waiting in its
// own sync: no sync finds more than backup_steps_per_flush steps' pages
// written since the last, and the copy is closed flushed.
TEST(DatabaseBackup, ACopyIsFlushedInPiecesAsItGoes)
{
    TempDir dir;
    Database db;
    db.open(dir.file("src.db"));
    // Small pages: some 18 steps in 9 MB.
    constexpr int64_t page_size = 512;
    ASSERT_FALSE(db.execute("PRAGMA page_size=" + std::to_string(page_size)));
    ASSERT_FALSE(db.execute("CREATE TABLE t(v BLOB)"));
    ASSERT_FALSE(db.execute("INSERT INTO t(v) VALUES (zeroblob(9000000))"));
    const int64_t piece = int64_t{Database::backup_steps_per_flush} * Database::backup_pages_per_step * page_size;
    std::vector<int64_t> unsynced_at_sync;
    int64_t unsynced_at_close = -1;
    {
        SyncRecorder recorder("flushed.copy");
        ASSERT_EQ(db.backup(dir.file("flushed.copy"), {}, [] {}), SQLITE_OK);
        unsynced_at_sync = recorder.unsynced_at_sync;
        unsynced_at_close = recorder.unsynced_at_close;
    }
    ASSERT_GE(unsynced_at_sync.size(), 2u);
    for (const int64_t unsynced : unsynced_at_sync)
        EXPECT_LE(unsynced, piece);
    EXPECT_EQ(unsynced_at_close, 0);
    EXPECT_EQ(RawConnection(dir.file("flushed.copy")).text("SELECT length(v) FROM t"), "9000000");
    db.close();
}

TEST(DatabaseBackup, MissingDirectoryGivesCantOpen)
{
    TempDir dir;
    Database db;
    db.open(":memory:");
    EXPECT_EQ(db.backup(dir.file("none/copy.db")), SQLITE_CANTOPEN);
    db.close();
}

TEST(DatabaseBackup, ClosedConnectionCopiesNothing)
{
    TempDir dir;
    Database closed;
    Database open;
    open.open(":memory:");
    EXPECT_EQ(closed.backup(dir.file("copy.db")), SQLITE_MISUSE);
    EXPECT_FALSE(exists(dir.file("copy.db")));
    EXPECT_EQ(closed.clone_into(open), SQLITE_MISUSE);
    EXPECT_EQ(open.clone_into(closed), SQLITE_MISUSE);
    open.close();
}

TEST(DatabaseBackup, CloneIntoAnotherConnection)
{
    Database source;
    Database target;
    source.open(":memory:");
    target.open(":memory:");
    fill(source, 7);
    EXPECT_EQ(source.clone_into(target), SQLITE_OK);
    EXPECT_EQ(RawConnection(target.db()).text("SELECT count(*) FROM t"), "7");
    source.close();
    target.close();
}

class DatabaseMoveAway : public testing::Test {
protected:
    void SetUp() override
    {
        db.open(from);
        fill(db, 2);
    }
    void TearDown() override { db.close(); }

    TempDir dir;
    const std::string from = dir.file("a.db");
    const std::string to = dir.file("b.db");
    Database db;
};

TEST_F(DatabaseMoveAway, MovesClosedFile)
{
    const VexoSrv::ResultPair moved = db.move_away(to);
    EXPECT_EQ(moved, VexoSrv::ErrorValue::SUCCESS);
    EXPECT_FALSE(db.is_open());
    EXPECT_FALSE(exists(from));
    EXPECT_EQ(RawConnection(to).text("SELECT count(*) FROM t"), "2");
}

TEST_F(DatabaseMoveAway, RefusedCloseMovesNothing)
{
    Query alive(db, "SELECT v FROM t");
    const VexoSrv::ResultPair moved = db.move_away(to);
    EXPECT_EQ(moved.value(), VexoSrv::ErrorValue::FILESYSTEM);
    EXPECT_EQ(moved.text(), "Unable to move database out of the way");
    EXPECT_TRUE(db.is_open());
    EXPECT_TRUE(exists(from));
    EXPECT_FALSE(exists(to));
    EXPECT_TRUE(alive.Next());
    alive.clear();
}

TEST(DatabaseLocking, WriteAgainstAnotherWriterFailsBusy)
{
    TempDir dir;
    const std::string path = dir.file("busy.db");
    Database db;
    db.open(path);
    ASSERT_FALSE(db.execute("CREATE TABLE t(a);"));
    RawConnection other(path);
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE; INSERT INTO t VALUES(1);"), SQLITE_OK);

    EXPECT_TRUE(db.execute("INSERT INTO t VALUES(2);"));
    EXPECT_EQ(db.last_error(), SQLITE_BUSY);
    Query insert(db, "INSERT INTO t VALUES(3)");
    EXPECT_FALSE(insert.Exec(ExecMode::Keep));
    EXPECT_EQ(insert.last_result(), SQLITE_BUSY);

    ASSERT_EQ(other.exec("COMMIT;"), SQLITE_OK);
    insert.Reset();
    EXPECT_TRUE(insert.Exec());
    EXPECT_EQ(RawConnection(path).text("SELECT group_concat(a) FROM t"), "1,3");
    insert.clear();
    db.close();
}

namespace {

// How long a write took that met a read transaction of another connection,
// and whether it failed.
struct WriteBehindReader {
    bool failed;
    std::chrono::milliseconds took;
};

WriteBehindReader write_behind_reader(Database& db, RawConnection& reader,
                                      std::chrono::milliseconds reader_ends_after = std::chrono::hours(1))
{
    EXPECT_EQ(reader.exec("BEGIN; SELECT * FROM t;"), SQLITE_OK);
    std::mutex mutex;
    std::condition_variable wake;
    bool written = false;
    std::thread ending([&] {
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait_for(lock, reader_ends_after, [&] { return written; });
        EXPECT_EQ(reader.exec("COMMIT;"), SQLITE_OK);
    });
    const auto begun = std::chrono::steady_clock::now();
    const bool failed = db.execute("INSERT INTO t VALUES(1);");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begun);
    {
        std::lock_guard<std::mutex> lock(mutex);
        written = true;
    }
    wake.notify_one();
    ending.join();
    return {failed, took};
}

} // namespace

TEST(DatabaseLocking, LockWaitBoundsTheWaitForAReaderAcrossAReopen)
{
    using std::chrono::milliseconds;
    // Long beside the one short retry and the reader that ends at a third of
    // it, so that a loaded machine's late thread wake-ups stay well inside.
    constexpr milliseconds bound(1000);
    TempDir dir;
    const std::string path = dir.file("reader.db");
    Database db;
    db.set_lock_wait(static_cast<int>(bound.count()));  // given before the connection opens
    db.open(path);
    ASSERT_FALSE(db.execute("CREATE TABLE t(a);"));
    RawConnection reader(path);

    // A reader that stays: the write waits the bound, then fails busy.
    WriteBehindReader write = write_behind_reader(db, reader);
    EXPECT_TRUE(write.failed);
    EXPECT_EQ(db.last_error(), SQLITE_BUSY);
    EXPECT_GE(write.took, bound);
    EXPECT_LT(write.took, 10 * bound);

    // A reader that ends within the bound: the write goes through.
    write = write_behind_reader(db, reader, bound / 3);
    EXPECT_FALSE(write.failed);
    EXPECT_GE(write.took, bound / 3);

    // Vacuum reopens the connection; the bound stays.
    ASSERT_TRUE(db.vacuum());
    write = write_behind_reader(db, reader);
    EXPECT_TRUE(write.failed);
    EXPECT_GE(write.took, bound);

    // 0 gives back the one short retry.
    db.set_lock_wait(0);
    write = write_behind_reader(db, reader);
    EXPECT_TRUE(write.failed);
    EXPECT_LT(write.took, bound);
    EXPECT_EQ(RawConnection(path).text("SELECT COUNT(*) FROM t"), "1");
    db.close();
}

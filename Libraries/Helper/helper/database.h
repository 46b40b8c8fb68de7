#pragma once

// One SQLite connection: opening, plain SQL texts, synchronous/journal modes,
// vacuum, online backup and moving the file aside.
//
// Thread safety: the connection is always opened in serialized (full-mutex)
// mode, so statements may run on it from any thread. open, close, vacuum and
// move_away change the handle itself and must run while no other thread uses
// the connection (start-up and shutdown).
//
// insert_id and changed are kept per calling thread: every statement stepped
// through step() (all Query and Transaction statements, and execute) records
// its outcome while holding the connection's own mutex, so a caller reads the
// id of its own insert even while other threads insert on the same connection.
// The outcomes live in a few slots of the calling thread, keyed by the opening
// of the connection, so recording and reading them takes no lock; only a thread
// that writes on more live connections than it has slots keeps the rest here,
// under overflow_mutex. Lock order: the connection's own mutex (held while an
// outcome is recorded) before overflow_mutex, failure_mutex or the wrapper's
// registry of live connections; those three are never held together.
//
// Failures: opening errors are kept in init_error(); execute reports failure
// by its result; only execute_throws throws (ExecuteException).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "VexoSrvExtTypes.h"

struct sqlite3;
struct sqlite3_stmt;

// Common base of every exception of the SQLite wrapper; never thrown itself.
class DatabaseException : public std::exception {
};

// Thrown by Database::execute_throws. The message is the SQL text followed by
// "; Error code: " and the code.
class ExecuteException : public DatabaseException {
public:
    ExecuteException(std::string sql, int code);

    const char* what() const noexcept override;
    const std::string& query() const noexcept;
    int code() const noexcept;

private:
    std::string sql;
    std::string message;
    int error_code;
};

// Pairs of synchronous and journal PRAGMAs, see Database::sqlite_mode.
enum SqliteMode : int {
    SqliteModeExtraPersist = 0,
    SqliteModeFullPersist = 1,
    SqliteModeFullMemory = 2,
    SqliteModeNormalPersist = 3,
    SqliteModeOffPersist = 4,
    SqliteModeOffMemory = 5,
};

// A failure as SQLite reported it: its result code (extended where SQLite
// gave one) and its message, followed by the system's reason when the
// failure came from the file system ("database or disk is full: No space
// left on device").
struct SqliteFailure {
    int code = 0;
    std::string message;
};

// Whether a result code (primary or extended) says that another connection's
// lock refused the statement: a wait, not a fault of the file.
bool is_lock_conflict(int code);

class Database {
public:
    // Values of init_error().
    static constexpr int OpenOk = 0;
    static constexpr int OpenEmptyPath = 1;
    static constexpr int OpenFailed = 2;

    Database();
    // Closes a connection its owner forgot to close; statements still alive
    // keep the connection until they are finalized.
    ~Database();

    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the connection on the path (":memory:" for an in-memory database),
    // read-write and created when missing unless read_only. Call on a closed
    // connection. The outcome is kept in init_error().
    void open(const std::string& path, bool read_only = false);
    // Closes the connection. SQLite refuses while statements of the connection
    // are alive; the connection then stays open and init_error() unchanged.
    void close();
    bool is_open() const;

    int init_error() const;
    // Why the last open failed (path empty or SQLite's refusal); code 0 after
    // a successful open.
    SqliteFailure open_failure() const;
    // init_error() when it is not 0, else SQLite's extended code of the connection.
    int last_error() const;
    std::string error_message() const;

    // Whether a transaction is open on the connection (SQLite is not in
    // autocommit mode); false while closed.
    bool in_transaction() const;
    // Whether the open transaction has written a page (holds the write lock):
    // its COMMIT is what makes rows durable.
    bool in_write_transaction() const;
    // Rows that INSERT, UPDATE and DELETE statements changed on the connection
    // since it was opened, whichever thread ran them; a statement that failed
    // changed none. A write transaction whose count did not move wrote nothing
    // (BEGIN IMMEDIATE alone takes the write lock).
    int64_t total_changes() const;

    // The last statement that failed on the connection, whichever thread ran
    // it, and how many have failed since the connection was constructed; a
    // caller compares two counts to learn whether anything failed between.
    SqliteFailure last_failure() const;
    uint64_t failure_count() const;
    // How many statements of the calling thread, on any connection, another
    // connection's lock refused (SQLITE_BUSY, SQLITE_LOCKED) since the thread
    // began: a unit of writes compares two counts to learn whether its own
    // statements met a lock, whatever other threads met meanwhile.
    static uint64_t thread_lock_conflicts();
    // As failure_count, without the statements a lock refused: the failures
    // that cost rows whatever a later retry does (a full disk, an I/O error).
    uint64_t fault_count() const;

    std::string path() const;
    void set_path(const std::string& path);
    sqlite3* db() const;

    // sqlite3_prepare_v2 on the connection; its result code.
    int prepare(const char* sql, sqlite3_stmt** statement, int bytes = -1);
    // Steps a statement of this connection and records, for the calling
    // thread, the row id and change count it produced; SQLite's result code.
    int step(sqlite3_stmt* statement);

    // Runs the text; true when it FAILED. With print set a failure is reported
    // on standard output ("SQL query failed: " message, newline, text, newline).
    bool execute(const char* sql, bool print = false);
    bool execute(const std::string& sql, bool print = false);
    // As execute, but a failure throws ExecuteException (code 1); false otherwise.
    bool execute_throws(const char* sql, bool print = false);
    bool execute_throws(const std::string& sql, bool print = false);
    // Reports and frees an error message of sqlite3_exec; false for code 0.
    static bool get_error(int code, char* message, const char* sql, bool print);

    // Row id of the last row the calling thread inserted on this connection;
    // -1 while the connection is closed, 0 before the thread inserted anything.
    int64_t insert_id() const;
    // Whether the last write statement of the calling thread changed a row.
    bool changed() const;

    // Compacts the database. A file database is then closed and reopened so
    // that SQLite releases the old pages, and the last mode given to
    // sqlite_mode is applied again. True when VACUUM succeeded.
    bool vacuum();
    // Copies the main database into the file at the path with SQLite's online
    // backup, flushed to the disk every backup_steps_per_flush steps and once
    // complete; the destination's SQLite result code (0 on success). When
    // `give_up` is given and says so between two steps, the copy stops there
    // and SQLITE_INTERRUPT comes back: the file then holds no complete copy
    // and is not flushed.
    // Between two steps the copy rests backup_pause_ms, or calls `pause`
    // instead when given: SQLite copies no step while this connection holds
    // a write transaction, and a caller that knows when it holds none can
    // wait for that moment. A step another connection's lock refused rests
    // backup_refused_pause_ms before `pause` too.
    // The copy goes in steps of backup_pages_per_step until another
    // connection's write makes SQLite start it over; then the rest goes, in
    // steps of the same size and back to back, through a read-only
    // connection of its own to the file (BackupPhase::ReadsAlone), which
    // holds one read transaction from its first step to its last
    // (BackupPhase::HoldsFile): no write can start the copy over again, so it
    // ends at most one whole copy after the first write, besides the time
    // locks refuse it. Meanwhile every COMMIT on the file, this connection's
    // included, is refused. An in-memory database has no file to open: its
    // rest goes in one step through this connection.
    int backup(const std::string& destination, const std::function<bool()>& give_up = {},
               const std::function<void()>& pause = {});
    static constexpr int backup_pause_ms = 250;
    // Pages one step copies, and how many steps' pages are flushed at once
    // (64 MB of pages of 4 KB).
    static constexpr int backup_pages_per_step = 1000;
    static constexpr int backup_steps_per_flush = 16;
    static constexpr int backup_refused_pause_ms = 50;
    // What a running backup() of this connection reads through, for its
    // other users: a COMMIT refused while the copy HoldsFile is refused by
    // the copy itself, which lets go once it is complete or given up.
    enum class BackupPhase { None, Steps, ReadsAlone, HoldsFile };
    BackupPhase backup_phase() const;
    // Copies this database into the other connection in one step; the other
    // connection's SQLite result code.
    int clone_into(Database& other);
    // Closes the connection and moves the database file to the new path;
    // 265 with "Unable to move database out of the way" when not moved.
    VexoSrv::ResultPair move_away(const std::string& new_path);
    // Applies a synchronous/journal PRAGMA pair (modes 0 to 5; others do
    // nothing); 1 when a PRAGMA failed, else 0.
    int sqlite_mode(int mode);
    // With a bound above 0, a statement that meets another connection's lock
    // waits up to that many milliseconds for it, as an ordinary writer does;
    // 0 gives back the one short retry. Kept across open and vacuum's reopen;
    // call while no other thread uses the connection.
    void set_lock_wait(int milliseconds);
    // A statement that meets another connection's lock waits for it until
    // `deadline`, however many statements meet it before: a bound for a
    // whole sequence of statements (a shutdown), where set_lock_wait bounds
    // each. Until the next set_lock_wait or open; call while no other thread
    // uses the connection.
    void set_lock_deadline(std::chrono::steady_clock::time_point deadline);

private:
    struct Outcome {
        int64_t insert_id = 0;
        int64_t changes = 0;
    };

    // Runs statements under the connection's mutex and records their outcome
    // for the calling thread.
    template <typename Run>
    int run_recording(sqlite3* owner, Run run);
    void record_outcome(int64_t insert_id, int64_t changes, bool inserted);
    // The calling thread's outcome on this opening; zeros before it wrote.
    Outcome thread_outcome() const;
    bool is_memory() const;
    // Keeps a failed statement's code and message as last_failure().
    void note_failure(sqlite3* owner, int code);

    sqlite3* handle = nullptr;
    int opening_error = OpenOk;
    std::string file_path;
    // The last mode given to sqlite_mode, applied again after a reopen; -1 none.
    int applied_mode = -1;
    // The bound given to set_lock_wait, installed by every open.
    int lock_wait_ms = 0;
    // The last set_lock_deadline, read by its busy handler.
    std::chrono::steady_clock::time_point lock_deadline;
    // Set by open, like the fields above.
    SqliteFailure opening_failure;

    // Guarded by failure_mutex (taken after the connection's own mutex, and
    // alone otherwise): the last failed statement. failure_total moves after
    // it is written.
    mutable std::mutex failure_mutex;
    SqliteFailure failure;
    std::atomic<uint64_t> failure_total{0};
    std::atomic<uint64_t> fault_total{0};

    // Written by backup() on its thread, read by any: a BackupPhase.
    std::atomic<int> backup_phase_value{0};

    // Set by open, which runs while no other thread uses the connection: the
    // opening that the threads' outcome slots are kept for. A serial rather
    // than an address, which a later connection may take over; 0 until the
    // first open.
    uint64_t opening_serial = 0;

    // Guarded by overflow_mutex: outcomes of threads whose slots all hold
    // other live connections. has_overflow spares the others the lock.
    mutable std::mutex overflow_mutex;
    std::unordered_map<std::thread::id, Outcome> overflow;
    std::atomic<bool> has_overflow{false};
};

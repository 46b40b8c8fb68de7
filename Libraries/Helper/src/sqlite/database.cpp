#include "helper/database.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iostream>
#include <limits>
#include <unordered_set>

#include "helper/file_helper.h"
#include "helper/result_stream.h"

namespace {

// How long the copy's own reader waits for a COMMIT before its step counts
// as refused. The source connection's steps never meet its users' own
// COMMITs; the reader meets each of them, and without a wait it was refused
// for seconds at a time while the source connection committed many times a
// second.
constexpr int kBackupReaderWaitMs = 100;
constexpr int kBusyRetryMs = 5;
// Step of the wait for another connection's lock until a deadline.
constexpr int kDeadlineStepMs = 10;

// A row id no real insert produces: the last insert id is set to it before a
// statement runs, so a different value afterwards means the statement inserted.
constexpr sqlite3_int64 kNoInsert = std::numeric_limits<sqlite3_int64>::min();

struct ModePragmas {
    const char* synchronous;
    const char* journal;
};

constexpr std::array<ModePragmas, 6> kModes{{
    {"PRAGMA synchronous=EXTRA;", "PRAGMA journal_mode=PERSIST;"},
    {"PRAGMA synchronous=FULL;", "PRAGMA journal_mode=PERSIST;"},
    {"PRAGMA synchronous=FULL;", "PRAGMA journal_mode=MEMORY;"},
    {"PRAGMA synchronous=NORMAL;", "PRAGMA journal_mode=PERSIST;"},
    {"PRAGMA synchronous=OFF;", "PRAGMA journal_mode=PERSIST;"},
    {"PRAGMA synchronous=OFF;", "PRAGMA journal_mode=MEMORY;"},
}};

// A lock conflict costs one short retry; after that the statement fails with
// SQLITE_BUSY and the caller decides (the commit tick retries on its next run).
int busy_handler(void*, int calls)
{
    if (calls > 0)
        return 0;
    sqlite3_sleep(kBusyRetryMs);
    return 1;
}

// Flushes the main database file of the connection to the disk.
int sync_file(sqlite3* db)
{
    sqlite3_file* file = nullptr;
    const int found = sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file);
    if (found != SQLITE_OK)
        return found;
    return file != nullptr && file->pMethods != nullptr ? file->pMethods->xSync(file, SQLITE_SYNC_FULL) : SQLITE_OK;
}

// Waits for another connection's lock in short steps until the deadline.
int deadline_busy_handler(void* deadline, int)
{
    if (std::chrono::steady_clock::now() >= *static_cast<const std::chrono::steady_clock::time_point*>(deadline))
        return 0;
    sqlite3_sleep(kDeadlineStepMs);
    return 1;
}

// Holds the connection's own (recursive) mutex, so that no other thread's
// statement runs between a step and the reading of its outcome.
class ConnectionLock {
public:
    explicit ConnectionLock(sqlite3* db) : mutex(db ? sqlite3_db_mutex(db) : nullptr) { sqlite3_mutex_enter(mutex); }
    ~ConnectionLock() { sqlite3_mutex_leave(mutex); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

private:
    sqlite3_mutex* mutex;
};

// What a thread's last statements produced on one opening of a connection.
// Serial 0, which no opening has, marks a free slot: it reads as nothing
// recorded, as for a connection never opened.
struct OutcomeSlot {
    uint64_t serial = 0;
    int64_t insert_id = 0;
    int64_t changes = 0;
};

// A thread writes on a handful of connections, so a few slots searched in
// order beat a hash. They are trivially destructible on purpose: a
// thread-local with a destructor would keep the plug-in loaded after the host
// unloads it, for as long as any thread that wrote lives on.
constexpr std::size_t kThreadSlots = 8;
thread_local OutcomeSlot thread_slots[kThreadSlots];

// The openings whose connections are still alive: a thread takes over the
// slot of any other. Only open, the destructor and a thread that needs a new
// slot take the lock. A static object, so that unloading the library frees
// it; a connection that outlives it (one held by another static object)
// finds it ended and skips it, and its threads keep further outcomes in the
// connection itself.
struct LiveOpenings {
    std::mutex mutex;
    std::unordered_set<uint64_t> serials;  // guarded by mutex
    ~LiveOpenings();
};

// Trivially destructible, so both stay readable while the static objects end.
bool live_openings_ended = false;
std::atomic<uint64_t> last_serial{0};

LiveOpenings::~LiveOpenings() { live_openings_ended = true; }

LiveOpenings* live_openings()
{
    static LiveOpenings openings;
    return live_openings_ended ? nullptr : &openings;
}

uint64_t renew_opening(uint64_t ended)
{
    const uint64_t serial = ++last_serial;
    if (LiveOpenings* live = live_openings()) {
        std::lock_guard<std::mutex> lock(live->mutex);
        live->serials.erase(ended);
        live->serials.insert(serial);
    }
    return serial;
}

void end_opening(uint64_t ended)
{
    if (LiveOpenings* live = live_openings()) {
        std::lock_guard<std::mutex> lock(live->mutex);
        live->serials.erase(ended);
    }
}

OutcomeSlot* find_thread_slot(uint64_t serial)
{
    for (OutcomeSlot& slot : thread_slots) {
        if (slot.serial == serial)
            return &slot;
    }
    return nullptr;
}

// A free slot of the calling thread, or one of an opening that has ended,
// given to the serial; nullptr while every slot holds a live opening.
OutcomeSlot* claim_thread_slot(uint64_t serial)
{
    LiveOpenings* live = live_openings();
    if (live == nullptr)
        return nullptr;
    std::lock_guard<std::mutex> lock(live->mutex);
    for (OutcomeSlot& slot : thread_slots) {
        if (slot.serial == 0 || live->serials.count(slot.serial) == 0) {
            slot = OutcomeSlot{serial, 0, 0};
            return &slot;
        }
    }
    return nullptr;
}

bool is_failure(int code) { return code != SQLITE_OK && code != SQLITE_ROW && code != SQLITE_DONE; }

// SQLite's message for a failure, with the system's reason when the file
// layer gave one. The connection's own code and message are taken only when
// they still describe `code`: another thread's statement may have run since.
SqliteFailure describe_failure(sqlite3* db, int code)
{
    SqliteFailure failure{code, sqlite3_errstr(code)};
    if (db == nullptr || (sqlite3_extended_errcode(db) & 0xff) != (code & 0xff))
        return failure;
    failure.code = sqlite3_extended_errcode(db);
    failure.message = sqlite3_errmsg(db);
    if (const int system_error = sqlite3_system_errno(db)) {
        failure.message += ": ";
        failure.message += std::strerror(system_error);
    }
    return failure;
}

template <typename Slot>
void keep_outcome(Slot& slot, int64_t id, int64_t changes, bool inserted)
{
    if (inserted)
        slot.insert_id = id;
    slot.changes = changes;
}

} // namespace

ExecuteException::ExecuteException(std::string sql_text, int code)
    : sql(std::move(sql_text)), message(sql + "; Error code: " + std::to_string(code)), error_code(code)
{
}

const char* ExecuteException::what() const noexcept { return message.c_str(); }
const std::string& ExecuteException::query() const noexcept { return sql; }
int ExecuteException::code() const noexcept { return error_code; }

Database::Database() = default;

Database::~Database()
{
    // close_v2 defers the release while statements of the connection live on.
    if (handle)
        sqlite3_close_v2(handle);
    end_opening(opening_serial);
}

void Database::open(const std::string& path, bool read_only)
{
    file_path = path;
    if (path.empty()) {
        opening_error = OpenEmptyPath;
        opening_failure = {SQLITE_CANTOPEN, "no database path"};
        return;
    }
    const int flags = read_only ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX)
                                : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
    const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
    if (rc != SQLITE_OK) {
        // The half-opened connection knows why; it goes right after.
        opening_failure = describe_failure(handle, rc);
        sqlite3_close(handle);
        handle = nullptr;
        opening_error = OpenFailed;
        return;
    }
    set_lock_wait(lock_wait_ms);
    opening_error = OpenOk;
    opening_failure = {};
    // Outcomes of the previous opening are not read any more; threads take
    // their slots over.
    opening_serial = renew_opening(opening_serial);
    std::lock_guard<std::mutex> lock(overflow_mutex);
    overflow.clear();
    has_overflow = false;
}

void Database::set_lock_wait(int milliseconds)
{
    lock_wait_ms = std::max(milliseconds, 0);
    if (handle == nullptr)
        return;
    if (lock_wait_ms > 0)
        sqlite3_busy_timeout(handle, lock_wait_ms);
    else
        sqlite3_busy_handler(handle, busy_handler, nullptr);
}

void Database::set_lock_deadline(std::chrono::steady_clock::time_point deadline)
{
    lock_deadline = deadline;
    if (handle != nullptr)
        sqlite3_busy_handler(handle, deadline_busy_handler, &lock_deadline);
}

void Database::close()
{
    if (sqlite3_close(handle) != SQLITE_OK)
        return;
    handle = nullptr;
    opening_error = OpenOk;
}

bool Database::is_open() const { return handle != nullptr; }
int Database::init_error() const { return opening_error; }
SqliteFailure Database::open_failure() const { return opening_failure; }

SqliteFailure Database::last_failure() const
{
    std::lock_guard<std::mutex> lock(failure_mutex);
    return failure;
}

uint64_t Database::failure_count() const { return failure_total.load(); }

namespace {
thread_local uint64_t lock_conflicts_of_thread = 0;
}

uint64_t Database::thread_lock_conflicts() { return lock_conflicts_of_thread; }

uint64_t Database::fault_count() const { return fault_total.load(); }

bool is_lock_conflict(int code)
{
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

void Database::note_failure(sqlite3* owner, int code)
{
    const bool conflict = is_lock_conflict(code);
    if (conflict)
        ++lock_conflicts_of_thread;
    ConnectionLock connection(owner);
    SqliteFailure described = describe_failure(owner, code);
    std::lock_guard<std::mutex> lock(failure_mutex);
    failure = std::move(described);
    if (!conflict)
        ++fault_total;
    ++failure_total;
}

int Database::last_error() const
{
    return opening_error != OpenOk ? opening_error : sqlite3_extended_errcode(handle);
}

std::string Database::error_message() const
{
    if (handle == nullptr)
        return "database is not open";
    ConnectionLock lock(handle);
    return sqlite3_errmsg(handle);
}

std::string Database::path() const { return file_path; }
void Database::set_path(const std::string& path) { file_path = path; }
sqlite3* Database::db() const { return handle; }

int Database::prepare(const char* sql, sqlite3_stmt** statement, int bytes)
{
    return sqlite3_prepare_v2(handle, sql, bytes, statement, nullptr);
}

int Database::step(sqlite3_stmt* statement)
{
    // Read-only statements change no outcome; later steps of a statement that
    // already ran (rows of RETURNING) neither.
    sqlite3* owner = statement ? sqlite3_db_handle(statement) : nullptr;
    int rc;
    if (statement == nullptr || sqlite3_stmt_readonly(statement) || sqlite3_stmt_busy(statement))
        rc = sqlite3_step(statement);
    else
        rc = run_recording(owner, [statement] { return sqlite3_step(statement); });
    if (is_failure(rc) && owner != nullptr)
        note_failure(owner, rc);
    return rc;
}

template <typename Run>
int Database::run_recording(sqlite3* owner, Run run)
{
    if (owner == nullptr)
        return run();
    ConnectionLock lock(owner);
    const sqlite3_int64 previous_id = sqlite3_last_insert_rowid(owner);
    const sqlite3_int64 previous_total = sqlite3_total_changes64(owner);
    sqlite3_set_last_insert_rowid(owner, kNoInsert);
    const int rc = run();
    const sqlite3_int64 id = sqlite3_last_insert_rowid(owner);
    const bool inserted = id != kNoInsert;
    if (!inserted)
        sqlite3_set_last_insert_rowid(owner, previous_id);
    const bool wrote = sqlite3_total_changes64(owner) != previous_total;
    record_outcome(id, wrote ? sqlite3_changes64(owner) : 0, inserted);
    return rc;
}

void Database::record_outcome(int64_t id, int64_t changes, bool inserted)
{
    if (OutcomeSlot* slot = find_thread_slot(opening_serial)) {
        keep_outcome(*slot, id, changes, inserted);
        return;
    }
    // A thread already kept in the overflow stays there, so that its earlier
    // insert id is not hidden by a fresh slot.
    std::unique_lock<std::mutex> lock(overflow_mutex, std::defer_lock);
    if (has_overflow) {
        lock.lock();
        const auto found = overflow.find(std::this_thread::get_id());
        if (found != overflow.end()) {
            keep_outcome(found->second, id, changes, inserted);
            return;
        }
        lock.unlock();
    }
    if (OutcomeSlot* slot = claim_thread_slot(opening_serial)) {
        keep_outcome(*slot, id, changes, inserted);
        return;
    }
    lock.lock();
    keep_outcome(overflow[std::this_thread::get_id()], id, changes, inserted);
    has_overflow = true;
}

bool Database::execute(const char* sql, bool print)
{
    char* error = nullptr;
    const int rc = run_recording(handle, [&] { return sqlite3_exec(handle, sql, nullptr, nullptr, &error); });
    if (is_failure(rc) && handle != nullptr)
        note_failure(handle, rc);
    return get_error(rc, error, sql, print);
}

bool Database::execute(const std::string& sql, bool print) { return execute(sql.c_str(), print); }

bool Database::execute_throws(const char* sql, bool print)
{
    if (execute(sql, print))
        throw ExecuteException(sql, 1);
    return false;
}

bool Database::execute_throws(const std::string& sql, bool print) { return execute_throws(sql.c_str(), print); }

bool Database::get_error(int code, char* message, const char* sql, bool print)
{
    if (code == SQLITE_OK)
        return false;
    if (print) {
        std::cout << "SQL query failed: " << (message ? message : sqlite3_errstr(code)) << '\n'
                  << (sql ? sql : "") << '\n'
                  << std::flush;
    }
    sqlite3_free(message);
    return true;
}

int64_t Database::insert_id() const
{
    return handle == nullptr ? -1 : thread_outcome().insert_id;
}

bool Database::changed() const { return thread_outcome().changes != 0; }

Database::Outcome Database::thread_outcome() const
{
    if (const OutcomeSlot* slot = find_thread_slot(opening_serial))
        return {slot->insert_id, slot->changes};
    if (!has_overflow)
        return {};
    std::lock_guard<std::mutex> lock(overflow_mutex);
    const auto found = overflow.find(std::this_thread::get_id());
    return found == overflow.end() ? Outcome{} : found->second;
}

bool Database::is_memory() const
{
    // SQLite names no file for in-memory and temporary databases.
    const char* file = sqlite3_db_filename(handle, "main");
    return file == nullptr || *file == '\0';
}

bool Database::vacuum()
{
    sqlite3_exec(handle, "COMMIT TRANSACTION;", nullptr, nullptr, nullptr);
    if (sqlite3_exec(handle, "VACUUM;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    // Reopening an in-memory database would lose it; VACUUM already compacted it.
    if (is_memory())
        return true;
    close();
    // A refused close keeps the live connection; opening over it would leak it.
    if (is_open())
        return true;
    open(file_path, false);
    if (is_open() && applied_mode >= 0)
        sqlite_mode(applied_mode);
    return true;
}

bool Database::in_transaction() const
{
    return handle != nullptr && sqlite3_get_autocommit(handle) == 0;
}

bool Database::in_write_transaction() const
{
    return handle != nullptr && sqlite3_txn_state(handle, "main") == SQLITE_TXN_WRITE;
}

int64_t Database::total_changes() const
{
    return handle != nullptr ? sqlite3_total_changes64(handle) : 0;
}

namespace {

// One online copy of a connection's main database into `target`, the backup
// finished on every way out. Another connection's write makes SQLite start a
// copy over from its first page at the next step, and one that commits more
// often than the copy takes to finish would keep it going for ever, and its
// caller waiting for the end. So the copy goes in short steps, which leave the
// source connection to its other users in between, until it has started
// over; then the rest goes through a read-only connection of the copy's own,
// which holds one read transaction, and so the file's shared lock, from
// before its first step to the end of its last: writers wait for it as for
// any reader, and no write starts it over again. The rest too goes in steps,
// so that its caller can stop it between two of them; a read transaction
// that ended between them would let every outside COMMIT start the copy
// over. The reader holds the file, not the source connection: on the source
// connection a whole copy of a large file would keep every statement
// waiting for it, where the file's lock only refuses the COMMITs meanwhile.
class OnlineCopy {
public:
    OnlineCopy(sqlite3* target, sqlite3* source, std::atomic<int>& phase)
        : target(target), source(source), phase(phase), copy(sqlite3_backup_init(target, "main", source, "main"))
    {
    }
    // In the reverse order of taking: the copy was begun on the reader's
    // read transaction, which ends before its connection closes.
    ~OnlineCopy()
    {
        sqlite3_backup_finish(copy);
        let_go_of_file();
        sqlite3_close(reader);
    }
    OnlineCopy(const OnlineCopy&) = delete;
    OnlineCopy& operator=(const OnlineCopy&) = delete;

    // SQLite's result of one step: SQLITE_OK, BUSY or LOCKED while pages
    // are left, SQLITE_DONE once complete. A backup that could not begin
    // gives SQLITE_ERROR; the destination connection holds its cause.
    int step()
    {
        if (copy == nullptr)
            return SQLITE_ERROR;
        if (reader != nullptr && !hold_file())
            return SQLITE_BUSY;
        const int rc = sqlite3_backup_step(copy, pages_per_step);
        if (rc == SQLITE_DONE)
            let_go_of_file();
        else if (rc == SQLITE_OK && reader == nullptr && pages_per_step > 0 && started_over())
            take_the_rest_through_a_reader();
        return rc;
    }

    // Whether the copy reads through its own reader, no longer through the
    // source connection.
    bool reads_alone() const { return reader != nullptr; }

private:
    // The step just taken began anew when it leaves no more pages copied
    // than the steps before it (a write before the second step leaves as
    // many).
    bool started_over()
    {
        const int before = pages_copied;
        pages_copied = sqlite3_backup_pagecount(copy) - sqlite3_backup_remaining(copy);
        return before > 0 && pages_copied <= before;
    }

    void take_the_rest_through_a_reader()
    {
        // An in-memory source has no file to open, and no other connection
        // writes it; without a reader the source connection takes the rest
        // in one step.
        const char* file = sqlite3_db_filename(source, "main");
        if (file == nullptr || *file == '\0' ||
            sqlite3_open_v2(file, &reader, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(reader);
            reader = nullptr;
            pages_per_step = -1;
            return;
        }
        // A backup holds the destination's write transaction between its
        // steps: another one only begins once this one has finished.
        sqlite3_backup_finish(copy);
        copy = sqlite3_backup_init(target, "main", reader, "main");
        phase.store(static_cast<int>(Database::BackupPhase::ReadsAlone));
    }

    // Opens the reader's read transaction unless it is open: true once the
    // reader holds the file's shared lock. A writer's pending COMMIT
    // refuses it for a while.
    bool hold_file()
    {
        if (sqlite3_txn_state(reader, "main") == SQLITE_TXN_READ)
            return true;
        // SQLite re-arms a connection's wait for each statement.
        sqlite3_busy_timeout(reader, kBackupReaderWaitMs);
        if (sqlite3_get_autocommit(reader) != 0)
            sqlite3_exec(reader, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_exec(reader, "SELECT COUNT(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if (sqlite3_txn_state(reader, "main") != SQLITE_TXN_READ)
            return false;
        phase.store(static_cast<int>(Database::BackupPhase::HoldsFile));
        return true;
    }

    // Ends the reader's read transaction: the COMMITs it kept waiting go on.
    void let_go_of_file()
    {
        if (reader != nullptr && sqlite3_get_autocommit(reader) == 0)
            sqlite3_exec(reader, "ROLLBACK", nullptr, nullptr, nullptr);
        if (phase.load() == static_cast<int>(Database::BackupPhase::HoldsFile))
            phase.store(static_cast<int>(Database::BackupPhase::ReadsAlone));
    }

    sqlite3* const target;
    sqlite3* const source;
    std::atomic<int>& phase;
    sqlite3_backup* copy;
    sqlite3* reader = nullptr;
    int pages_per_step = Database::backup_pages_per_step;
    int pages_copied = 0;
};

// Marks the source connection's running copy for its other users until the
// copy ends.
class PhaseMark {
public:
    explicit PhaseMark(std::atomic<int>& phase) : phase(phase)
    {
        phase.store(static_cast<int>(Database::BackupPhase::Steps));
    }
    ~PhaseMark() { phase.store(static_cast<int>(Database::BackupPhase::None)); }
    PhaseMark(const PhaseMark&) = delete;
    PhaseMark& operator=(const PhaseMark&) = delete;

private:
    std::atomic<int>& phase;
};

} // namespace

Database::BackupPhase Database::backup_phase() const
{
    return static_cast<BackupPhase>(backup_phase_value.load());
}

int Database::backup(const std::string& destination, const std::function<bool()>& give_up,
                     const std::function<void()>& pause)
{
    // SQLite does not check for a closed source; copying nothing is no success.
    if (handle == nullptr)
        return SQLITE_MISUSE;
    sqlite3* target = nullptr;
    int result = sqlite3_open(destination.c_str(), &target);
    bool given_up = false;
    if (result == SQLITE_OK) {
        const PhaseMark running(backup_phase_value);
        // Written without syncs, and flushed in pieces between the steps:
        // flushed once at the end, a copy of a gigabyte kept the next
        // COMMIT on the disk waiting in its sync for a second.
        sqlite3_exec(target, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
        {
            OnlineCopy copy(target, handle, backup_phase_value);
            int steps = 0;
            int rc;
            while ((rc = copy.step()) == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                if (give_up && give_up()) {
                    given_up = true;
                    break;
                }
                if (rc == SQLITE_OK && ++steps % backup_steps_per_flush == 0)
                    sync_file(target);
                // Another connection's lock refuses a step at once, without
                // the busy handler: stepping again straight away would spin a
                // core on this connection's mutex for as long as the lock lasts.
                if (rc == SQLITE_BUSY)
                    sqlite3_sleep(backup_refused_pause_ms);
                // The reader's steps need no turn on this connection: it
                // holds the file, and waiting for this connection's COMMIT,
                // which its lock refuses, would wait for ever.
                if (copy.reads_alone())
                    continue;
                if (pause)
                    pause();
                else
                    sqlite3_sleep(backup_pause_ms);
            }
        }
        // Read once the backup has finished, which sets it.
        result = sqlite3_errcode(target);
        if (result == SQLITE_OK && !given_up)
            result = sync_file(target);
    }
    sqlite3_close(target);
    return given_up ? SQLITE_INTERRUPT : result;
}

int Database::clone_into(Database& other)
{
    if (handle == nullptr || other.handle == nullptr)
        return SQLITE_MISUSE;
    if (sqlite3_backup* copy = sqlite3_backup_init(other.handle, "main", handle, "main")) {
        sqlite3_backup_step(copy, -1);
        sqlite3_backup_finish(copy);
    }
    return sqlite3_errcode(other.handle);
}

VexoSrv::ResultPair Database::move_away(const std::string& new_path)
{
    const std::string current = file_path;
    close();
    // Moving the file under a connection that is still open would corrupt it.
    if (!is_open() && VexoSrv::File::move_file(current, new_path, VexoSrv::File::MoveAllowCopy))
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::SUCCESS);
    return VexoSrv::ResultStream(VexoSrv::ErrorValue::FILESYSTEM) << "Unable to move database out of the way";
}

int Database::sqlite_mode(int mode)
{
    if (mode < 0 || mode >= static_cast<int>(kModes.size()))
        return 0;
    const ModePragmas& pragmas = kModes[mode];
    char* error = nullptr;
    int rc = sqlite3_exec(handle, pragmas.synchronous, nullptr, nullptr, &error);
    if (rc == SQLITE_OK)
        rc = sqlite3_exec(handle, pragmas.journal, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        sqlite3_free(error);
        // Kept as last_failure(), so that the caller can name the cause (a
        // lock another connection holds, for one).
        note_failure(handle, rc);
        return 1;
    }
    applied_mode = mode;
    return 0;
}

#include "chronovault/write_unit.h"

#include <sqlite3.h>

#include <exception>

#include "helper/database.h"
#include "helper/threading.h"
#include "helper/transaction.h"

namespace VexoChronovault {

namespace {

// How often the end of a unit tries the COMMIT of a held transaction: each
// attempt against a reader costs the connection's short retry, which every
// unit of a large loop would pay otherwise.
constexpr std::chrono::milliseconds held_retry_pause{200};

// The failure a lock conflict reports: the connection's last one when it is
// that conflict (another thread's statement may have failed since).
SqliteFailure conflict_cause(const Database& db)
{
    const SqliteFailure last = db.last_failure();
    return is_lock_conflict(last.code) ? last : SqliteFailure{SQLITE_BUSY, "database is locked"};
}

} // namespace

bool own_copy_holds_file(const Database& db)
{
    return db.backup_phase() == Database::BackupPhase::HoldsFile;
}

bool UnitState::holding() const
{
    return held && held->is_active();
}

bool UnitState::commit_held(Database& db, WriteFailures& failures, int attempts)
{
    if (!held) {
        return true;
    }
    if (own_copy_holds_file(db)) {
        return false;
    }
    held_tried = std::chrono::steady_clock::now();
    const CommitOutcome outcome = commit_reporting(*held, db, failures, held_faults_at_begin, attempts);
    if (outcome == CommitOutcome::Pending) {
        held_faults_at_begin = db.fault_count();
        return false;
    }
    if (outcome == CommitOutcome::RolledBack) {
        failures.readings_lost(uncommitted_readings);
    }
    held.reset();
    uncommitted_readings = 0;
    return true;
}

WriteUnit::WriteUnit(Database& db, Mutex& write_mutex, WriteFailures& failures, UnitState& state,
                     InWriteGap in_gap)
    : lock(write_mutex),
      db(db),
      failures(failures),
      state(state),
      faults_at_start(db.fault_count()),
      exceptions_at_start(std::uncaught_exceptions())
{
    if (!db.is_open()) {
        return;
    }
    joined = db.in_transaction();
    if (joined) {
        commits_held = state.holding();
        return;
    }
    if (state.held) {
        // SQLite ended the held transaction by itself: its rows are gone.
        state.commit_held(db, failures);
    }
    // Asked here, under the write mutex: a unit that waited for the COMMIT
    // finds the gap that COMMIT opened.
    if (in_gap == InWriteGap::Hold && state.write_gap && state.write_gap()) {
        gap = true;
        return;
    }
    const uint64_t conflicts_before = Database::thread_lock_conflicts();
    if (state.begin_interval && state.begin_interval()) {
        joined = true;
        return;
    }
    if (refused_since(conflicts_before)) {
        conflict = true;  // reported by the interval's BEGIN
        return;
    }
    own = std::make_unique<Transaction>(db, Transaction::Begin::Immediate);
    if (own->begin().success()) {
        failures.lock_obtained();
        return;
    }
    own.reset();
    if (refused_since(conflicts_before)) {
        conflict = true;
        if (!own_copy_holds_file(db)) {
            failures.failed("Unable to begin transaction.", conflict_cause(db));
        }
    }
    // Any other refusal of BEGIN: the statements commit one by one, as
    // without a unit, and report their own failures.
}

void WriteUnit::count_reading()
{
    if (joined || own) {
        ++state.uncommitted_readings;
    }
}

void WriteUnit::reading_failed()
{
    if (db.fault_count() == faults_at_start) {
        return;
    }
    failures.lost(commit_failed_text, db.last_failure());
    failures.readings_lost(1);
}

WriteUnit::~WriteUnit()
{
    // Left by an exception: an own Transaction's destructor rolls back.
    const bool unwinding = std::uncaught_exceptions() > exceptions_at_start;
    if (own && !unwinding) {
        const CommitOutcome outcome = own_copy_holds_file(db)
                                          ? CommitOutcome::Pending
                                          : commit_reporting(*own, db, failures, faults_at_start);
        if (outcome == CommitOutcome::Pending) {
            // A reader holds the file: the rows wait in the open
            // transaction for a later unit or the commit tick.
            state.held = std::move(own);
            state.held_faults_at_begin = db.fault_count();
            state.held_tried = std::chrono::steady_clock::now();
            return;
        }
        if (outcome == CommitOutcome::RolledBack) {
            failures.readings_lost(state.uncommitted_readings);
        }
        state.uncommitted_readings = 0;
        return;
    }
    if (commits_held && !unwinding && std::chrono::steady_clock::now() - state.held_tried >= held_retry_pause) {
        // One attempt: a unit must not wait for a reader (the next tries again).
        state.commit_held(db, failures, 1);
    }
}

bool write_waiting(Database& db, Mutex& write_mutex, WriteFailures& failures, UnitState& state,
                   const std::function<void()>& write, int64_t bound_ms)
{
    return retry_on_lock_conflict([&] {
        WriteUnit unit(db, write_mutex, failures, state);
        if (unit.conflicted()) {
            return false;
        }
        write();
        return true;
    }, bound_ms);
}

bool refused_since(uint64_t conflicts_before)
{
    return Database::thread_lock_conflicts() != conflicts_before;
}

void throw_if_refused_since(uint64_t conflicts_before)
{
    if (refused_since(conflicts_before)) {
        throw LockConflictException();
    }
}

namespace {

int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

bool RefusedRetry::due() const
{
    return steady_ns() >= next_attempt.load();
}

void RefusedRetry::refused()
{
    next_attempt.store(steady_ns() + std::chrono::nanoseconds(refused_work_pause).count());
}

bool retry_on_lock_conflict(const std::function<bool()>& attempt, int64_t bound_ms)
{
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(bound_ms);
    while (!attempt()) {
        if (std::chrono::steady_clock::now() >= give_up) {
            return false;
        }
        VexoSrv::Algorithm::sleep_for(lock_retry_pause_ms);
    }
    return true;
}

} // namespace VexoChronovault

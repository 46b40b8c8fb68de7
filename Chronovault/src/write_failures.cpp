#include "chronovault/write_failures.h"

#include <sqlite3.h>

#include <utility>

#include "helper/log.h"
#include "helper/threading.h"
#include "helper/transaction.h"

namespace VexoChronovault {

namespace {

// Pause between two attempts of a COMMIT that met a busy database (an
// outside reader holding its lock) within one call.
constexpr uint64_t commit_retry_pause_ms = 50;

int64_t elapsed_ms(WriteFailures::Clock::time_point since, WriteFailures::Clock::time_point until)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(until - since).count();
}

} // namespace

WriteFailures::WriteFailures(const std::string& domain, int64_t quiet_ms, int64_t conflict_bound_ms, Now now)
    : domain(domain),
      quiet(std::chrono::milliseconds(quiet_ms)),
      now(std::move(now)),
      conflict_bound(std::chrono::milliseconds(conflict_bound_ms))
{
}

void WriteFailures::set_conflict_bound(std::chrono::milliseconds bound)
{
    MutexLock lock(mutex);
    conflict_bound = bound;
}

void WriteFailures::failed(const char* what, const SqliteFailure& cause)
{
    refused(what, cause, true);
}

void WriteFailures::lost(const char* what, const SqliteFailure& cause)
{
    refused(what, cause, false);
}

void WriteFailures::refused(const char* what, const SqliteFailure& cause, bool bounded)
{
    const Clock::time_point at = now();
    MutexLock lock(mutex);
    Clock::time_point began = at;
    if (is_lock_conflict(cause.code)) {
        if (!conflict) {
            conflict = true;
            conflict_since = at;
        }
        // The writes are kept and tried again: a lock that is let go soon
        // costs nothing but the wait.
        if (bounded && !outage && at - conflict_since < conflict_bound) {
            return;
        }
        began = conflict_since;
    }
    start_outage(began, at, cause);
    // The same failure goes on: SQLite's primary code names its kind.
    if (!logged_codes.insert(cause.code & 0xff).second) {
        return;
    }
    VexoSrv::Log(VexoSrv::Severity::Error, "MSG_COMMIT_FAILED", domain.c_str())
        << what << cause.message << cause.code;
}

void WriteFailures::start_outage(Clock::time_point began, Clock::time_point at, const SqliteFailure& cause)
{
    if (!outage) {
        outage = true;
        first_failure = began;
        logged_codes.clear();
        lost_readings = 0;
    }
    last_failure = at;
    resumed = false;
    last = cause;
}

void WriteFailures::lock_obtained()
{
    MutexLock lock(mutex);
    conflict = false;
}

void WriteFailures::readings_lost(int64_t count)
{
    if (count <= 0) {
        return;
    }
    const Clock::time_point at = now();
    MutexLock lock(mutex);
    if (!outage) {
        // Lost while nothing was named yet (a conflict within the bound that
        // outgrew the memory holding its readings): named now, as a failure.
        // Without a conflict no SQLite call failed (the loops read more than
        // the file takes): no cause, never that of an outage already ended.
        const Clock::time_point began = conflict ? conflict_since : at;
        const SqliteFailure cause = conflict ? SqliteFailure{SQLITE_BUSY, "database is locked"} : SqliteFailure{};
        start_outage(began, at, cause);
        logged_codes.insert(cause.code & 0xff);
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_COMMIT_FAILED", domain.c_str())
            << "Unable to keep readings." << cause.message << cause.code;
    }
    lost_readings += count;
}

void WriteFailures::committed()
{
    const Clock::time_point at = now();
    MutexLock lock(mutex);
    conflict = false;
    if (!outage) {
        return;
    }
    if (!resumed) {
        resumed = true;
        resumed_at = at;
    }
    if (at - last_failure < quiet) {
        return;
    }
    report_end();
}

void WriteFailures::closing()
{
    MutexLock lock(mutex);
    if (outage && resumed) {
        report_end();
    }
}

int64_t WriteFailures::take_unreported_losses()
{
    MutexLock lock(mutex);
    if (!outage || resumed) {
        return 0;
    }
    const int64_t lost = lost_readings;
    lost_readings = 0;
    return lost;
}

void WriteFailures::report_end()
{
    outage = false;
    const VexoSrv::Value lasted(VexoSrv::Timespan::from_milliseconds(elapsed_ms(first_failure, resumed_at)));
    VexoSrv::Log(VexoSrv::Severity::Warning, "MSG_COMMIT_RECOVERED", domain.c_str())
        << last.message << last.code << lasted.get_string() << lost_readings;
}

bool WriteFailures::in_outage()
{
    MutexLock lock(mutex);
    return outage;
}

CommitOutcome commit_reporting(Transaction& transaction, Database& db, WriteFailures& failures,
                               uint64_t faults_at_begin, int attempts)
{
    // Never begun, or already ended by its owner: nothing to commit.
    if (!transaction.is_active()) {
        return CommitOutcome::Committed;
    }
    // Only a COMMIT that writes rows shows the file taking writes again: a
    // transaction whose statements all failed, or that a unit began and left
    // empty, commits without touching the file, also on a full disk.
    const bool wrote = transaction.changed_rows();
    // A statement refused inside the transaction took its rows out of it,
    // whatever becomes of the COMMIT; one that a lock refused was kept by its
    // unit, and a COMMIT that a reader refused before lost nothing.
    const bool statement_failed = db.fault_count() != faults_at_begin;
    const SqliteFailure statement_failure = statement_failed ? db.last_failure() : SqliteFailure{};
    const uint64_t failures_before_commit = db.failure_count();
    bool committed = false;
    for (int attempt = 0; attempt < attempts && transaction.is_active(); ++attempt) {
        if (attempt > 0) {
            VexoSrv::Algorithm::sleep_for(commit_retry_pause_ms);
        }
        if (transaction.commit().success()) {
            committed = true;
            break;
        }
    }
    if (committed) {
        // Attempts that met a reader and gave way to a retry lost nothing.
        if (statement_failed) {
            failures.failed(commit_failed_text, statement_failure);
        } else if (wrote) {
            failures.committed();
        } else {
            failures.lock_obtained();
        }
        return CommitOutcome::Committed;
    }
    // A COMMIT that failed names its own cause; a transaction that SQLite
    // rolled back names the statement that failed.
    const bool rolled_back = !transaction.is_active();
    SqliteFailure cause = statement_failure;
    if (db.failure_count() != failures_before_commit) {
        cause = db.last_failure();
    } else if (!statement_failed) {
        cause = {0, "unknown"};
    }
    failures.failed(commit_failed_text, cause);
    return rolled_back ? CommitOutcome::RolledBack : CommitOutcome::Pending;
}

} // namespace VexoChronovault

#include "chronovault/write_failures.h"

#include "helper/log.h"
#include "helper/threading.h"
#include "helper/transaction.h"

namespace VexoChronovault {

namespace {

// A COMMIT that meets a busy database (an outside reader holding its lock)
// is tried this often within one call.
constexpr int commit_attempts = 3;
constexpr uint64_t commit_retry_pause_ms = 50;

const char* const commit_failed_text = "Unable to commit transaction.";

int64_t elapsed_ms(WriteFailures::Clock::time_point since, WriteFailures::Clock::time_point until)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(until - since).count();
}

} // namespace

WriteFailures::WriteFailures(const std::string& domain, int64_t quiet_ms)
    : domain(domain), quiet(std::chrono::milliseconds(quiet_ms))
{
}

void WriteFailures::failed(const char* what, const SqliteFailure& cause)
{
    const Clock::time_point now = Clock::now();
    MutexLock lock(mutex);
    if (!outage) {
        outage = true;
        first_failure = now;
        logged_codes.clear();
    }
    last_failure = now;
    resumed = false;
    last = cause;
    // The same failure goes on: SQLite's primary code names its kind.
    if (!logged_codes.insert(cause.code & 0xff).second) {
        return;
    }
    VexoSrv::Log(VexoSrv::Severity::Error, "MSG_COMMIT_FAILED", domain.c_str())
        << what << cause.message << cause.code;
}

void WriteFailures::committed()
{
    const Clock::time_point now = Clock::now();
    MutexLock lock(mutex);
    if (!outage) {
        return;
    }
    if (!resumed) {
        resumed = true;
        resumed_at = now;
    }
    if (now - last_failure < quiet) {
        return;
    }
    outage = false;
    const VexoSrv::Value lasted(VexoSrv::Timespan::from_milliseconds(elapsed_ms(first_failure, resumed_at)));
    VexoSrv::Log(VexoSrv::Severity::Warning, "MSG_COMMIT_RECOVERED", domain.c_str())
        << last.message << last.code << lasted.get_string();
}

bool WriteFailures::in_outage()
{
    MutexLock lock(mutex);
    return outage;
}

CommitOutcome commit_reporting(Transaction& transaction, Database& db, WriteFailures& failures,
                               uint64_t failures_at_begin)
{
    // Never begun, or already ended by its owner: nothing to commit.
    if (!transaction.is_active()) {
        return CommitOutcome::Committed;
    }
    const bool wrote = db.in_write_transaction();
    bool committed = false;
    uint64_t failures_before_commit = db.failure_count();
    for (int attempt = 0; attempt < commit_attempts && transaction.is_active(); ++attempt) {
        if (attempt > 0) {
            VexoSrv::Algorithm::sleep_for(commit_retry_pause_ms);
        }
        failures_before_commit = db.failure_count();
        if (transaction.commit().success()) {
            committed = true;
            break;
        }
    }
    const bool rolled_back = !committed && !transaction.is_active();
    if (committed && db.failure_count() == failures_at_begin) {
        if (wrote) {
            failures.committed();
        }
        return CommitOutcome::Committed;
    }
    // A COMMIT that failed names its own cause; a transaction that SQLite
    // rolled back, or rows refused on the way, name the statement that failed.
    SqliteFailure cause = db.last_failure();
    if (!committed && !rolled_back && db.failure_count() == failures_before_commit) {
        cause = {0, "unknown"};
    }
    failures.failed(commit_failed_text, cause);
    if (committed) {
        return CommitOutcome::Committed;
    }
    return rolled_back ? CommitOutcome::RolledBack : CommitOutcome::Pending;
}

} // namespace VexoChronovault

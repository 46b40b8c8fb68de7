// The commit tick: every write of the extension runs inside one transaction
// on the main connection, committed every commitInterval.

#include "chronovault/VexoChronovault.h"

#include <algorithm>

#include "chronovault/host_config.h"
#include "chronovault/write_unit.h"
#include "helper/log.h"
#include "helper/transaction.h"

namespace VexoChronovault {

namespace {

// Step of the wait for a backup that has fallen behind.
constexpr uint64_t backup_wait_step_ms = 50;
// How soon a COMMIT left pending is tried again, at the latest: a reader's
// lock conflict is then measured in seconds, whatever the commitInterval.
constexpr int64_t pending_commit_retry_ms = 1000;

} // namespace

int64_t VexoChronovault::refresh_commit_interval()
{
    // Read before any lock is taken: the host may notify us meanwhile.
    const std::optional<int64_t> interval =
        interval_ms(read_config(host, context_for_domain(domain), "commitInterval"));
    MutexLock lock(commit_mutex);
    if (interval) {
        commit_interval_ms = *interval;
        commit_interval_refused = false;
    } else if (!commit_interval_refused) {
        // A value that would make the timer spin is refused; the last
        // accepted interval stays in force, and without one there is no
        // tick: every unit of writes then commits by itself.
        log_invalid_interval(domain, "commitInterval");
        commit_interval_refused = true;
    }
    return commit_interval_ms > 0 ? commit_interval_ms : 0;
}

void VexoChronovault::begin_interval_locked()
{
    if (!commit_transaction) {
        commit_transaction = std::make_unique<Transaction>(database);
    }
    // SQLite's online backup cannot copy a step while the source
    // connection holds a write transaction, so none is opened while a
    // backup copies; the units of writes meanwhile commit one by one.
    if (backup_in_progress.load() || database.in_transaction()) {
        return;
    }
    interval_failures_at_begin = database.failure_count();
    interval_readings = 0;
    if (!commit_transaction->begin().success()) {
        write_failures.failed("Unable to begin transaction.", database.last_failure());
    }
}

CommitOutcome VexoChronovault::commit_interval_locked()
{
    if (!commit_transaction || !commit_transaction->is_active()) {
        return CommitOutcome::Committed;
    }
    return commit_reporting(*commit_transaction, database, write_failures, interval_failures_at_begin);
}

bool VexoChronovault::commit_locked()
{
    // A transaction that SQLite rolled back by itself (a full disk, an I/O
    // error) counts as done: its rows are lost, and the next interval
    // begins a new one instead of retrying a COMMIT with nothing to commit.
    return commit_interval_locked() != CommitOutcome::Pending;
}

void VexoChronovault::start_commit_tick()
{
    const int64_t delay_ms = refresh_commit_interval();
    if (delay_ms <= 0) {
        return;
    }
    {
        MutexLock units(recording_mutex);
        MutexLock lock(commit_mutex);
        begin_interval_locked();
    }
    arm_commit_timer(delay_ms);
}

void VexoChronovault::arm_commit_timer(int64_t delay_ms)
{
    threading.start_new_timer(delay_ms, [this](const boost::system::error_code& error) { on_commit_tick(error); });
}

bool VexoChronovault::commit_open_interval()
{
    MutexLock units(recording_mutex);
    MutexLock lock(commit_mutex);
    return commit_locked();
}

void VexoChronovault::commit_last_interval()
{
    MutexLock units(recording_mutex);
    MutexLock lock(commit_mutex);
    if (commit_interval_locked() != CommitOutcome::Committed && interval_readings > 0) {
        const SqliteFailure cause = database.last_failure();
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_READINGS_LOST", domain.c_str())
            << interval_readings << cause.message << cause.code;
    }
    // Rolls back what could not be committed, so that the connection can close.
    commit_transaction.reset();
}

bool VexoChronovault::commit_and_begin(bool begin_next)
{
    // One hold of the write mutex from COMMIT to BEGIN: no unit of writes
    // falls between the two.
    MutexLock units(recording_mutex);
    MutexLock lock(commit_mutex);
    if (!commit_locked()) {
        return false;
    }
    if (begin_next) {
        begin_interval_locked();
    }
    return true;
}

void VexoChronovault::on_commit_tick(const boost::system::error_code& error)
{
    try {
        if (error == boost::asio::error::operation_aborted || threading.stopped()) {
            // Shutdown: the rows are kept, and a backup still copying on
            // another worker can finish once the write transaction is gone.
            commit_open_interval();
            return;
        }
        const int64_t delay_ms = refresh_commit_interval();
        const bool paused = pause_requested.load();
        if (!commit_and_begin(!paused && delay_ms > 0)) {
            // The transaction stays open with its rows; the next tick retries
            // the COMMIT instead of beginning a new transaction.
            arm_commit_timer(delay_ms > 0 ? std::min(delay_ms, pending_commit_retry_ms) : pending_commit_retry_ms);
            return;
        }
        if (paused) {
            VexoSrv::Log(VexoSrv::Severity::Error, "MSG_RECORDING_PAUSED", domain.c_str());
            while (backup_in_progress.load()) {
                if (threading.stopped()) {
                    return;
                }
                VexoSrv::Algorithm::sleep_for(backup_wait_step_ms);
            }
            start_commit_tick();
            return;
        }
        if (delay_ms > 0) {
            arm_commit_timer(delay_ms);
        }
    } catch (const boost::thread_interrupted&) {
        // The threading service interrupts its workers at shutdown.
    } catch (const std::exception& e) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_COMMIT_FAILED", domain.c_str()) << e.what();
    }
}

} // namespace VexoChronovault

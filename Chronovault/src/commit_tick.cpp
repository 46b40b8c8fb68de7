// The commit tick: every write of the extension runs inside one transaction
// on the main connection, committed every commitInterval.

#include "chronovault/VexoChronovault.h"

#include <algorithm>

#include "chronovault/host_config.h"
#include "chronovault/tick_schedule.h"
#include "chronovault/write_unit.h"
#include "helper/log.h"
#include "helper/transaction.h"

namespace VexoChronovault {

namespace {

// How soon a COMMIT left pending is tried again, at the latest: a reader's
// lock conflict is then measured in seconds, whatever the commitInterval.
constexpr int64_t pending_commit_retry_ms = 1000;

} // namespace

int64_t VexoChronovault::refresh_commit_interval()
{
    // Read before any lock is taken: the host may notify us meanwhile.
    accept_commit_interval(read_config(host, context_for_domain(domain), "commitInterval"));
    MutexLock lock(commit_mutex);
    return commit_interval_ms > 0 ? commit_interval_ms : 0;
}

bool VexoChronovault::accept_commit_interval(const VexoSrv::Value& setting)
{
    const std::optional<int64_t> interval = interval_ms(setting);
    MutexLock lock(commit_mutex);
    if (interval) {
        commit_interval_ms = *interval;
        commit_interval_refused = false;
    } else if (!commit_interval_refused) {
        // A value that would make the timer spin is refused; the last
        // accepted interval stays in force, and without one there is no
        // tick: every unit of writes then commits by itself. Logged once,
        // by the notification or the commit tick, whichever reads it first.
        log_invalid_interval(domain, "commitInterval");
        commit_interval_refused = true;
    }
    return interval.has_value();
}

void VexoChronovault::begin_interval_locked()
{
    if (!commit_transaction) {
        // The write lock is taken at BEGIN: another connection's lock then
        // refuses the BEGIN, never a statement half way through a unit.
        commit_transaction = std::make_unique<Transaction>(database, Transaction::Begin::Immediate);
    }
    // A unit's transaction held open by a reader is committed first.
    if (database.in_transaction()) {
        return;
    }
    if (commit_transaction->is_active()) {
        // SQLite rolled the interval back by itself (a statement met a full
        // disk or an I/O error): its failure and its readings count into the
        // outage before the next interval counts its own.
        commit_reporting(*commit_transaction, database, write_failures, interval_faults_at_begin);
        write_failures.readings_lost(units.uncommitted_readings);
    }
    interval_faults_at_begin = database.fault_count();
    units.uncommitted_readings = 0;
    if (commit_transaction->begin().success()) {
        write_failures.lock_obtained();
    } else if (!own_copy_holds_file(database)) {
        // Units meanwhile take the lock on their own, as soon as it is free.
        write_failures.failed("Unable to begin transaction.", database.last_failure());
    }
}

bool VexoChronovault::begin_interval_for_unit()
{
    MutexLock lock(commit_mutex);
    // Also while recording is paused for a copy: a unit committing by
    // itself, with its syncs, takes a multiple of the time the copy gains.
    if (commit_interval_ms <= 0) {
        return false;
    }
    begin_interval_locked();
    return commit_transaction->is_active();
}

CommitOutcome VexoChronovault::commit_interval_locked()
{
    if (units.held) {
        return units.commit_held(database, write_failures) ? CommitOutcome::Committed : CommitOutcome::Pending;
    }
    if (!commit_transaction || !commit_transaction->is_active()) {
        return CommitOutcome::Committed;
    }
    if (own_copy_holds_file(database)) {
        // Kept open as under any reader's lock, without the attempts, each
        // of which would keep the loops' units waiting for nothing.
        return CommitOutcome::Pending;
    }
    const CommitOutcome outcome =
        commit_reporting(*commit_transaction, database, write_failures, interval_faults_at_begin);
    if (outcome == CommitOutcome::Pending) {
        // The refused COMMIT lost nothing: only later faults count.
        interval_faults_at_begin = database.fault_count();
        return outcome;
    }
    if (outcome == CommitOutcome::RolledBack) {
        write_failures.readings_lost(units.uncommitted_readings);
    }
    units.uncommitted_readings = 0;
    // Without the gap the loops' next unit would take the lock back within
    // a tick, before a writer's busy handler or a backup's step came round.
    write_gap_end_ms.store(steady_now_ms() + write_gap_after_commit());
    return outcome;
}

int64_t VexoChronovault::write_gap_after_commit() const
{
    if (recording_paused()) {
        return std::min(paused_gap_ms, commit_interval_ms / 2);
    }
    return std::min(write_gap_ms, commit_interval_ms / 4);
}

bool VexoChronovault::in_write_gap() const
{
    return !threading.stopped() && steady_now_ms() < write_gap_end_ms.load();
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
    // The interval's transaction begins with the first unit of writes that
    // finds none open: between a COMMIT and the next unit another
    // connection's writer can take its turn.
    const int64_t delay_ms = refresh_commit_interval();
    if (delay_ms <= 0) {
        return;
    }
    arm_commit_timer(delay_ms);
}

void VexoChronovault::arm_commit_timer(int64_t delay_ms)
{
    threading.start_new_timer(delay_ms, [this](const boost::system::error_code& error) { on_commit_tick(error); });
}

bool VexoChronovault::commit_open_interval()
{
    MutexLock lock_units(recording_mutex);
    MutexLock lock(commit_mutex);
    return commit_locked();
}

void VexoChronovault::commit_last_interval()
{
    MutexLock lock_units(recording_mutex);
    MutexLock lock(commit_mutex);
    const int64_t uncommitted = units.uncommitted_readings;
    const CommitOutcome outcome = commit_interval_locked();
    // An interval SQLite rolled back counted its readings into the outage
    // already; readings lost past the held bound are there too. Unless the
    // writes commit again, no end of the outage names them: this line does.
    const int64_t in_outage = write_failures.take_unreported_losses();
    const int64_t lost = (outcome == CommitOutcome::Pending ? uncommitted : 0) + in_outage + shutdown_held_readings;
    shutdown_held_readings = 0;
    if (lost > 0) {
        const SqliteFailure cause = database.last_failure();
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_READINGS_LOST", domain.c_str())
            << lost << cause.message << cause.code;
    }
    // Rolls back what could not be committed, so that the connection can close.
    units.held.reset();
    units.uncommitted_readings = 0;
    commit_transaction.reset();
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
        if (!commit_open_interval()) {
            // The transaction stays open with its rows; the next tick retries
            // the COMMIT instead of beginning a new transaction.
            arm_commit_timer(delay_ms > 0 ? std::min(delay_ms, pending_commit_retry_ms) : pending_commit_retry_ms);
            return;
        }
        // Read after the COMMIT, as its write gap was: a copy that ended
        // meanwhile is no pause, whatever the loops last asked.
        const bool paused = recording_paused();
        if (!pause_logged.exchange(paused) && paused) {
            VexoSrv::Log(VexoSrv::Severity::Error, "MSG_RECORDING_PAUSED", domain.c_str());
        }
        if (delay_ms > 0) {
            // The paused copy's next turn comes within a second, whatever
            // the commitInterval.
            arm_commit_timer(paused ? std::min(delay_ms, paused_commit_ms) : delay_ms);
        }
    } catch (const boost::thread_interrupted&) {
        // The threading service interrupts its workers at shutdown.
    } catch (const std::exception& e) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_COMMIT_FAILED", domain.c_str()) << e.what();
    }
}

} // namespace VexoChronovault

// The commit tick: every write of the extension runs inside one transaction
// on the main connection, committed every commitInterval.

#include "chronovault/VexoChronovault.h"
#include "chronovault/host_config.h"
#include "helper/log.h"
#include "helper/transaction.h"

namespace VexoChronovault {

namespace {

// A COMMIT that meets a busy database (an outside reader holding its lock)
// is tried this often within one call before the retry moves to the next tick.
constexpr int commit_attempts = 3;
constexpr uint64_t commit_retry_pause_ms = 50;
// Step of the wait for a backup that has fallen behind.
constexpr uint64_t backup_wait_step_ms = 50;

} // namespace

void VexoChronovault::start_commit_tick()
{
    int64_t delay_ms = 0;
    {
        std::lock_guard<std::mutex> lock(commit_mutex);
        const std::optional<int64_t> interval =
            interval_ms(read_config(host, context_for_domain(domain), "commitInterval"));
        if (interval) {
            commit_interval_ms = *interval;
            commit_interval_refused = false;
        } else {
            // A value that would make the timer spin is refused; the last
            // accepted interval stays in force, and without one there is no
            // tick: every statement then commits by itself.
            if (!commit_interval_refused) {
                log_invalid_interval(domain, "commitInterval");
                commit_interval_refused = true;
            }
            if (commit_interval_ms <= 0) {
                return;
            }
        }
        delay_ms = commit_interval_ms;
        if (!commit_transaction) {
            commit_transaction = std::make_unique<Transaction>(database);
        }
        // SQLite's online backup cannot copy a step while the source
        // connection holds a write transaction, so none is opened while a
        // backup copies; the statements meanwhile commit one by one.
        // commit_open_interval left nothing open, so this BEGIN never nests.
        if (!backup_in_progress.load()) {
            const VexoSrv::ResultPair begun = commit_transaction->begin();
            if (!begun.success()) {
                VexoSrv::Log(VexoSrv::Severity::Error, "MSG_COMMIT_FAILED", domain.c_str())
                    << begun.text() << database.error_message();
            }
        }
    }
    arm_commit_timer(delay_ms);
}

void VexoChronovault::arm_commit_timer(int64_t delay_ms)
{
    threading.start_new_timer(delay_ms, [this](const boost::system::error_code& error) { on_commit_tick(error); });
}

bool VexoChronovault::commit_open_interval()
{
    std::lock_guard<std::mutex> lock(commit_mutex);
    if (!commit_transaction) {
        return true;
    }
    VexoSrv::ResultPair committed;
    for (int attempt = 0; attempt < commit_attempts; ++attempt) {
        if (attempt > 0) {
            VexoSrv::Algorithm::sleep_for(commit_retry_pause_ms);
        }
        committed = commit_transaction->commit();
        if (committed.success()) {
            commit_failure_logged = false;
            return true;
        }
    }
    if (!commit_failure_logged) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_COMMIT_FAILED", domain.c_str())
            << committed.text() << database.error_message();
        commit_failure_logged = true;
    }
    return false;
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
        if (!commit_open_interval()) {
            // The transaction stays open with its rows; the next tick retries
            // the COMMIT instead of beginning a new transaction.
            int64_t delay_ms = 0;
            {
                std::lock_guard<std::mutex> lock(commit_mutex);
                delay_ms = commit_interval_ms;
            }
            arm_commit_timer(delay_ms);
            return;
        }
        if (pause_requested.load()) {
            VexoSrv::Log(VexoSrv::Severity::Error, "MSG_RECORDING_PAUSED", domain.c_str());
            while (backup_in_progress.load()) {
                if (threading.stopped()) {
                    return;
                }
                VexoSrv::Algorithm::sleep_for(backup_wait_step_ms);
            }
        }
        start_commit_tick();
    } catch (const boost::thread_interrupted&) {
        // The threading service interrupts its workers at shutdown.
    } catch (const std::exception& e) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_COMMIT_FAILED", domain.c_str()) << e.what();
    }
}

} // namespace VexoChronovault

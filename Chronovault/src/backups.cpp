// Backup copies of the database in the server's working directory and the
// pruning of the oldest ones beyond maxBackups.

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "chronovault/VexoChronovault.h"
#include "chronovault/backup_names.h"
#include "chronovault/tick_schedule.h"
#include "helper/file_helper.h"
#include "helper/file_lock.h"
#include "helper/log.h"
#include "historize/historize_db.h"
#include "historize/execute_queries_each_tick.h"
#include "historize/historize_errors.h"
#include "historize/historize_symbol_data.h"
#include "historize/store_queries.h"

namespace VexoChronovault {

namespace {

// How often a copy waiting for its turn looks whether it has come: a
// fraction of the write gap, which the steps then use.
constexpr uint64_t copy_turn_poll_ms = 10;

// Clears backup_in_progress on every way out of the backup job.
class BackupSlot {
public:
    explicit BackupSlot(std::atomic<bool>& flag) : flag(flag) {}
    ~BackupSlot() { flag.store(false); }
    BackupSlot(const BackupSlot&) = delete;
    BackupSlot& operator=(const BackupSlot&) = delete;

private:
    std::atomic<bool>& flag;
};

// Gives up a copy's lock and removes its file. Released first: Windows
// removes no file that is still open without sharing, and nobody needs the
// file afterwards.
void release_and_remove(VexoSrv::File::FileLock& lock)
{
    if (lock.held()) {
        lock.release();
        VexoSrv::File::delete_file(lock.path(), 0);
    }
}

// The lock of a copy that is being written, held from before its temporary
// exists until it has its backup name or is gone; the lock file goes with it.
class CopyLock {
public:
    explicit CopyLock(const std::string& temporary)
        // Not waited for: the name is this copy's own, so only a start-up
        // sweeping leftovers at this very moment can hold it.
        : lock(VexoSrv::File::FileLock::acquire(backup_lock_name(temporary), std::chrono::milliseconds(0)))
    {
    }
    ~CopyLock() { release_and_remove(lock); }
    CopyLock(const CopyLock&) = delete;
    CopyLock& operator=(const CopyLock&) = delete;

    bool held() const { return lock.held(); }
    int error() const { return lock.error(); }

private:
    VexoSrv::File::FileLock lock;
};

// Whether the pruning after a copy may begin one more removal: always while
// the workers run; once they stop, for `allowed` from the first removal
// that saw the stop, which itself always begins.
class RemovalsAtTheStop {
public:
    RemovalsAtTheStop(const VexoSrv::Threading& threading, std::chrono::milliseconds allowed)
        : threading(threading), allowed(allowed)
    {
    }

    bool operator()()
    {
        if (!threading.stopped()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!stop_seen) {
            stop_seen = now;
        }
        return now - *stop_seen <= allowed;
    }

private:
    const VexoSrv::Threading& threading;
    const std::chrono::milliseconds allowed;
    std::optional<std::chrono::steady_clock::time_point> stop_seen;
};

} // namespace

void VexoChronovault::backup()
{
    // One backup at a time, also when two jobs start on two workers at once.
    bool idle = false;
    if (!backup_in_progress.compare_exchange_strong(idle, true)) {
        return;
    }
    records_at_copy_start.store(records_since_backup.load());
    {
        BackupSlot slot(backup_in_progress);
        try {
            if (threading.stopped()) {
                return;
            }
            copy_backup(VexoSrv::File::get_backup_path(backup_extension));
        } catch (const std::exception& e) {
            VexoSrv::Log(VexoSrv::Severity::Error, "MSG_BACKUP_FAILED", domain.c_str()) << e.what();
        } catch (...) {
            VexoSrv::Log(VexoSrv::Severity::Error, "MSG_BACKUP_FAILED", domain.c_str()) << "unknown";
        }
    }
    trim_rings_grown_during_copy();
}

void VexoChronovault::note_ring_grown(const HistorizeSymbolData& data)
{
    MutexLock lock(grown_rings_mutex);
    grown_rings[data.symbol_id] = data.max_entries;
}

void VexoChronovault::trim_rings_grown_during_copy()
{
    if (stopping()) {
        return;  // the shutdown trims them once the workers are gone
    }
    // A tick that saw the copy running appends, and notes its ring, inside
    // its unit: once one unit has come and gone after the copy ended, no
    // ring grows for it any more.
    {
        MutexLock units_done(recording_mutex);
    }
    std::map<int32_t, int32_t> grown;
    {
        MutexLock lock(grown_rings_mutex);
        grown.swap(grown_rings);
    }
    std::shared_ptr<ExecuteQueriesEachTick> queries;
    for (auto ring = grown.begin(); ring != grown.end();) {
        bool trimmed = false;
        // A copy that started meanwhile holds the rings open again: its
        // end trims them.
        if (!backup_in_progress.load() && !stopping()) {
            try {
                trimmed = trim_grown_ring(ring->first, ring->second, queries);
            } catch (const std::exception&) {
                // Left for the next copy's end or the shutdown, and for its
                // own loop's next overwrite meanwhile.
            }
        }
        ring = trimmed ? grown.erase(ring) : std::next(ring);
    }
    MutexLock lock(grown_rings_mutex);
    for (const auto& ring : grown) {
        // One noted again meanwhile keeps its newer bound.
        grown_rings.emplace(ring.first, ring.second);
    }
}

bool VexoChronovault::trim_grown_ring(int32_t symbol_id, int32_t noted_max_entries,
                                      std::shared_ptr<ExecuteQueriesEachTick>& queries)
{
    HistorizeSymbolData data;
    TrimProgress progress;
    while (true) {
        slice_turns.wait_for_turn(slice_turn_wait_ms);
        const int64_t began_ms = steady_now_ms();
        bool done = false;
        {
            SharedLock store_lock(store_mutex);
            WriteUnit unit(database, recording_mutex, write_failures, units);
            if (unit.conflicted()) {
                return trim_given_up(progress);
            }
            if (progress.beyond < 0) {
                const std::optional<SymboldataRow> series = query_symboldata_row(database, symbol_id);
                if (!series || is_detached_name(series->symbol)) {
                    return true;  // its rows went, or go with a deletion's slices
                }
                data.symbol = series->symbol;
                data.symbol_id = symbol_id;
                data.archive = series->archive;
                // The bound of the entry as it is now, renamed or changed since.
                const std::optional<AcceptedEntry> accepted = accepted_counts.entry(series->symbol);
                data.max_entries = accepted ? accepted->counts.max_entries : noted_max_entries;
                if (data.max_entries < 1) {
                    return true;
                }
            }
            done = trim_slice(data, queries, progress);
        }
        const int64_t now_ms = steady_now_ms();
        slice_turns.slice_ended(now_ms, now_ms - began_ms);
        if (progress.last_taken > 0) {
            after_slice();
        }
        if (done) {
            return true;
        }
        if (backup_in_progress.load() || stopping()) {
            return trim_given_up(progress);  // a new copy holds the ring open again: its end goes on
        }
    }
}

bool VexoChronovault::copy_backup(const std::string& name)
{
    // The copy is written under a temporary name and renamed once complete:
    // a copy cut short, by a failure or a kill, never bears a backup name,
    // so it is never counted among the backups nor kept in place of one.
    // A stop makes the copy give way between two steps, so that a large
    // file does not hold up the shutdown.
    // The finished copy carries the domain it copies: several extensions may
    // share the working directory and the names do not tell their backups
    // apart.
    const std::string temporary = backup_temporary_name(name);
    const CopyLock writing(temporary);
    if (!writing.held()) {
        records_since_backup.store(0);
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_BACKUP_FAILED", domain.c_str())
            << (writing.error() != 0 ? writing.error() : SQLITE_BUSY);
        return false;
    }
    int code = database.backup(
        temporary, [this] { return threading.stopped(); }, [this] { wait_for_copy_turn(); });
    records_since_backup.store(0);
    // Copied: no pause helps the renaming and pruning, which take the
    // connection no turn, and the loops' next ask may be a tick away.
    pause_requested.store(false);
    if (code == 0 && !mark_backup_source(temporary, domain)) {
        code = SQLITE_ERROR;
    }
    int error = code;
    if (code == 0 && VexoSrv::File::move_file(temporary, name, VexoSrv::File::MoveNone, error)) {
        // Read now, not when the job was posted: a change made while the
        // copy ran has pruned already and must not be undone by an older value.
        // Also at the stop: a plug-in that is not started again would keep
        // the copy past maxBackups for good. But removing an old copy of a
        // large file takes as long as writing a tenth of it, so the stop
        // waits for a few removals at most; the next start does the rest.
        RemovalsAtTheStop may_remove(threading, stop_pruning_time);
        delete_backups(accepted_max_backups.load(), std::ref(may_remove));
        return true;
    }
    if (!(code == SQLITE_INTERRUPT && threading.stopped())) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_BACKUP_FAILED", domain.c_str()) << error;
    }
    VexoSrv::File::delete_file(journal_name(temporary), 0);
    VexoSrv::File::delete_file(temporary, 0);
    return false;
}

void VexoChronovault::wait_for_copy_turn()
{
    bool units_commit_alone = false;
    {
        MutexLock lock(commit_mutex);
        units_commit_alone = commit_interval_ms <= 0;
    }
    if (units_commit_alone) {
        // Steps back to back would keep the units from the connection.
        VexoSrv::Algorithm::sleep_for(Database::backup_pause_ms);
        return;
    }
    // The interval's transaction is open for all but the write gap after
    // each COMMIT, a longer one while recording is paused for the copy: a
    // step tried meanwhile would only be refused, and in the gap the steps
    // go back to back.
    while (database.in_write_transaction() && !threading.stopped()) {
        VexoSrv::Algorithm::sleep_for(copy_turn_poll_ms);
    }
}

void VexoChronovault::remove_backup_leftovers()
{
    // Only at start-up: no copy of this process is running then. A copy whose
    // lock is held is being written by another extension sharing the working
    // directory; one whose lock is free was cut off by a kill.
    std::set<std::string> temporaries;
    for (const std::string& name : VexoSrv::File::listfiles("", "*", 0, true)) {
        if (const std::optional<std::string> temporary = leftover_temporary(name)) {
            temporaries.insert(*temporary);
        }
    }
    for (const std::string& temporary : temporaries) {
        VexoSrv::File::FileLock abandoned =
            VexoSrv::File::FileLock::acquire(backup_lock_name(temporary), std::chrono::milliseconds(0));
        if (!abandoned.held()) {
            continue;
        }
        VexoSrv::File::delete_file(journal_name(temporary), 0);
        VexoSrv::File::delete_file(temporary, 0);
        release_and_remove(abandoned);
    }
}

VexoSrv::ResultPair VexoChronovault::delete_backups(int max_backups, const std::function<bool()>& may_remove)
{
    // Only files named like our own backups take part: anything else in the
    // working directory that happens to end in "historize" is left alone.
    std::vector<BackupFile> backups = list_backup_files(
        VexoSrv::File::listfiles("", backup_extension, 0, true));
    // Backups marked with another domain belong to another extension sharing
    // the working directory; it prunes them itself. Those without a mark were
    // copied before copies were marked and are pruned as they always were.
    backups.erase(std::remove_if(backups.begin(), backups.end(),
                                 [this](const BackupFile& backup) {
                                     const std::optional<std::string> source = read_backup_source(backup.name);
                                     return source && *source != domain;
                                 }),
                  backups.end());
    // A negative maxBackups keeps every backup.
    if (backups.empty() || max_backups < 0) {
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::SUCCESS);
    }
    // A copy cut off under its own name (as copies were written before they
    // went through a temporary) has its journal beside it and rolls back to
    // an empty database: it goes first and never counts as one of the kept.
    const auto torn = [](const BackupFile& backup) {
        return VexoSrv::File::exists_file(journal_name(backup.name));
    };
    std::stable_partition(backups.begin(), backups.end(), torn);
    const auto sound = std::find_if_not(backups.begin(), backups.end(), torn);
    std::sort(sound, backups.end());
    const size_t keep = static_cast<size_t>(max_backups);
    size_t remaining = static_cast<size_t>(backups.end() - sound);
    for (auto oldest = backups.begin(); oldest != backups.end(); ++oldest) {
        const bool is_torn = oldest < sound;
        if ((!is_torn && remaining <= keep) || (may_remove && !may_remove())) {
            break;
        }
        if (!VexoSrv::File::delete_file(oldest->name, 0)) {
            bool logged = false;
            if (backup_delete_failure_logged.compare_exchange_strong(logged, true)) {
                VexoSrv::Log(VexoSrv::Severity::Error, "MSG_DELETING_BACKUP_FAILED", domain.c_str())
                    << static_cast<int32_t>(::VexoChronovault::INSUFFICIENT_ACCESS);
            }
            return VexoSrv::ResultPair(VexoSrv::ErrorValue::INSUFFICIENT_ACCESS, oldest->name);
        }
        backup_delete_failure_logged.store(false);
        if (is_torn) {
            VexoSrv::File::delete_file(journal_name(oldest->name), 0);
        } else {
            --remaining;
        }
    }
    return VexoSrv::ResultPair(VexoSrv::ErrorValue::SUCCESS);
}

} // namespace VexoChronovault

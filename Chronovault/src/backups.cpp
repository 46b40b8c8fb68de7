// Backup copies of the database in the server's working directory and the
// pruning of the oldest ones beyond maxBackups.

#include <sqlite3.h>

#include <algorithm>
#include <vector>

#include "chronovault/VexoChronovault.h"
#include "chronovault/backup_names.h"
#include "helper/file_helper.h"
#include "helper/log.h"
#include "historize/historize_errors.h"

namespace VexoChronovault {

namespace {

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

} // namespace

void VexoChronovault::backup(int max_backups)
{
    // One backup at a time, also when two jobs start on two workers at once.
    bool idle = false;
    if (!backup_in_progress.compare_exchange_strong(idle, true)) {
        return;
    }
    BackupSlot slot(backup_in_progress);
    try {
        if (threading.stopped()) {
            return;
        }
        copy_backup(VexoSrv::File::get_backup_path(backup_extension), max_backups);
    } catch (const std::exception& e) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_BACKUP_FAILED", domain.c_str()) << e.what();
    } catch (...) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_BACKUP_FAILED", domain.c_str()) << "unknown";
    }
}

bool VexoChronovault::copy_backup(const std::string& name, int max_backups)
{
    // The copy is written under a temporary name and renamed once complete:
    // a copy cut short, by a failure or a kill, never bears a backup name,
    // so it is never counted among the backups nor kept in place of one.
    // A stop makes the copy give way between two steps, so that a large
    // file does not hold up the shutdown.
    const std::string temporary = backup_temporary_name(name);
    const int code = database.backup(temporary, [this] { return threading.stopped(); });
    records_since_backup.store(0);
    int error = code;
    if (code == 0 && VexoSrv::File::move_file(temporary, name, VexoSrv::File::MoveNone, error)) {
        delete_backups(max_backups);
        return true;
    }
    if (!(code == SQLITE_INTERRUPT && threading.stopped())) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_BACKUP_FAILED", domain.c_str()) << error;
    }
    VexoSrv::File::delete_file(journal_name(temporary), 0);
    VexoSrv::File::delete_file(temporary, 0);
    return false;
}

void VexoChronovault::remove_backup_leftovers()
{
    // Only at start-up: no copy of this process is running then.
    for (const std::string& name : VexoSrv::File::listfiles("", "*", 0, true)) {
        if (is_backup_leftover(name)) {
            VexoSrv::File::delete_file(name, 0);
        }
    }
}

VexoSrv::ResultPair VexoChronovault::delete_backups(int max_backups)
{
    // Only files named like our own backups take part: anything else in the
    // working directory that happens to end in "historize" is left alone.
    std::vector<BackupFile> backups = list_backup_files(
        VexoSrv::File::listfiles("", backup_extension, 0, true));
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
        if (!is_torn && remaining <= keep) {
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

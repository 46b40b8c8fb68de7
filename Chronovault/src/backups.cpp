// Backup copies of the database in the server's working directory and the
// pruning of the oldest ones beyond maxBackups.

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
    const int code = database.backup(name);
    records_since_backup.store(0);
    if (code != 0) {
        VexoSrv::Log(VexoSrv::Severity::Error, "MSG_BACKUP_FAILED", domain.c_str()) << code;
        // A partial copy under a backup name would count as a good backup
        // and push a real one out; it goes, and nothing is pruned.
        VexoSrv::File::delete_file(name, 0);
        return false;
    }
    delete_backups(max_backups);
    return true;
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
    std::sort(backups.begin(), backups.end());
    const size_t keep = static_cast<size_t>(max_backups);
    size_t remaining = backups.size();
    for (const BackupFile& oldest : backups) {
        if (remaining <= keep) {
            break;
        }
        if (!VexoSrv::File::delete_file(oldest.name, 0)) {
            bool logged = false;
            if (backup_delete_failure_logged.compare_exchange_strong(logged, true)) {
                VexoSrv::Log(VexoSrv::Severity::Error, "MSG_DELETING_BACKUP_FAILED", domain.c_str())
                    << static_cast<int32_t>(::VexoChronovault::INSUFFICIENT_ACCESS);
            }
            return VexoSrv::ResultPair(VexoSrv::ErrorValue::INSUFFICIENT_ACCESS, oldest.name);
        }
        backup_delete_failure_logged.store(false);
        --remaining;
    }
    return VexoSrv::ResultPair(VexoSrv::ErrorValue::SUCCESS);
}

} // namespace VexoChronovault

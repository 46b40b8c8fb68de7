/*
 * Recognises and builds the file names of backups and of the temporary files beside them, working
 * on text alone without touching the disk. A backup's time is read from its name, and a name
 * counts only if that time formats back to the same text. Leftovers are found by stripping a
 * temporary ending and putting the rest through the same test, so foreign files are never claimed.
 */
#include "chronovault/backup_names.h"

#include <algorithm>

#include "helper/algorithm/string.h"
#include "helper/iso8601.h"

namespace VexoChronovault {

namespace {
constexpr const char* backup_prefix = "backup_";
constexpr const char* backup_suffix = ".historize";
constexpr const char* temporary_suffix = ".partial";
} // namespace

std::optional<int64_t> backup_file_time(const std::string& name)
{
    const std::string prefix = backup_prefix;
    const std::string suffix = backup_suffix;
    // At 17 characters or fewer, prefix (7) and suffix (10) would overlap or leave no time between
    // them.
    if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    std::string iso = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    // A colon would survive the replacement below and let two different names pass for one time.
    if (iso.find(':') != std::string::npos) {
        return std::nullopt;
    }
    // Windows file names cannot hold colons, so T10_20_30 in a name stands for T10:20:30.
    std::replace(iso.begin(), iso.end(), '_', ':');
    int64_t ns = 0;
    // Only the exact text our own backups carry counts: a name that merely
    // parses (another precision, a time zone offset) was written by someone else.
    if (!VexoSrv::try_iso_to_ns(iso.c_str(), ns) || VexoSrv::ns_to_iso(ns) != iso) {
        return std::nullopt;
    }
    return ns;
}

std::vector<BackupFile> list_backup_files(const std::vector<std::string>& names)
{
    std::vector<BackupFile> backups;
    for (const std::string& name : names) {
        // Tests whether a time is present, not its value, so time 0 still counts.
        if (const std::optional<int64_t> time = backup_file_time(name)) {
            backups.push_back(BackupFile{*time, name});
        }
    }
    return backups;
}

std::string backup_temporary_name(const std::string& name)
{
    return name + temporary_suffix;
}

std::string journal_name(const std::string& name)
{
    // SQLite names its rollback journal this way.
    return name + "-journal";
}

std::string backup_lock_name(const std::string& temporary)
{
    return temporary + ".lock";
}

std::optional<std::string> leftover_temporary(const std::string& name)
{
    const std::string temporary = temporary_suffix;
    // For a valid backup name B, B.partial, B.partial-journal and B.partial.lock all yield
    // B.partial.
    for (const std::string& end : {temporary, journal_name(temporary), backup_lock_name(temporary)}) {
        if (!VexoSrv::Algorithm::ends_with(name, end)) {
            continue;
        }
        const std::string backup = name.substr(0, name.size() - end.size());
        if (backup_file_time(backup)) {
            return backup_temporary_name(backup);
        }
    }
    return std::nullopt;
}

bool is_backup_leftover(const std::string& name)
{
    return leftover_temporary(name).has_value();
}

} // namespace VexoChronovault

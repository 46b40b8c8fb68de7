#pragma once
// Names of the backup copies: "backup_" + the ISO 8601 time of the copy with
// every ':' replaced by '_' + ".historize". Pruning must only ever touch
// files of exactly this form, and must order them by the time in the name:
// the fraction drops trailing zeros, so plain text order is wrong within one
// second.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace VexoChronovault {

// The name given to VexoSrv::File::get_backup_path and the pattern the
// working directory is listed with.
inline constexpr const char* backup_extension = "historize";

struct BackupFile {
    int64_t time_ns = 0;  // the time in the name
    std::string name;

    friend bool operator<(const BackupFile& a, const BackupFile& b)
    {
        return std::tie(a.time_ns, a.name) < std::tie(b.time_ns, b.name);
    }
};

// The time of a backup file name, or nothing when the name is not one of ours.
std::optional<int64_t> backup_file_time(const std::string& name);

// The backups among the given file names, in the order given.
std::vector<BackupFile> list_backup_files(const std::vector<std::string>& names);

// A backup is copied under this name beside the backups and renamed to its
// own name once the copy is complete, so a backup name only ever stands for
// a complete copy. The name ends in ".partial": neither the listing of the
// backups nor backup_file_time takes it for a backup.
std::string backup_temporary_name(const std::string& name);

// The file whose lock is held while the copy into `temporary` is written:
// another extension sharing the working directory leaves a copy alone whose
// lock it cannot take.
std::string backup_lock_name(const std::string& temporary);

// The temporary whose copy left the file behind: the temporary of one of our
// backup names itself, SQLite's journal of it or its lock file; nothing for
// any other file.
std::optional<std::string> leftover_temporary(const std::string& name);
// Whether the file is one that a copy, running or cut off, writes beside the
// backups (leftover_temporary finds its temporary).
bool is_backup_leftover(const std::string& name);

// The rollback journal SQLite keeps beside a database file while writing it.
// Beside a backup name (written before copies went through a temporary) it
// marks a copy that was cut off: the file rolls back to an empty database.
std::string journal_name(const std::string& name);

} // namespace VexoChronovault

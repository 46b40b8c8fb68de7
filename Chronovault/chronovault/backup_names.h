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

} // namespace VexoChronovault

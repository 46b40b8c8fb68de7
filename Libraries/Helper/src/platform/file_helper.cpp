#include "helper/file_helper.h"

#include "VexoSrvExtData.h"
#include "helper/algorithm/string.h"
#include "helper/iso8601.h"
#include "helper/singleton.h"
#include "helper/threading.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/lock_guard.hpp>
#include <boost/thread/mutex.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace VexoSrv {
namespace File {

namespace fs = boost::filesystem;

// The directory of the running executable, found once per loaded library.
struct BinaryPathCache {
    std::string path;
    boost::mutex mutex;
};

namespace {

const int kAccessDenied = 5;  // the refusal delete_file reports for read-only files
const int kNotFound = 2;

bool stat_path(const std::string& path, struct stat& status) {
    return ::stat(path.c_str(), &status) == 0;
}

bool is_directory_mode(const struct stat& status) { return S_ISDIR(status.st_mode); }

// "dir" -> "dir/"; "" stays "" (the current directory).
std::string as_directory(std::string directory) {
    if (!directory.empty() && directory.back() != '/') directory += '/';
    return directory;
}

bool matches_pattern(const std::string& entry_path, const std::string& pattern) {
    return pattern == "*" || Algorithm::ends_with(entry_path, pattern);
}

bool is_retryable(const boost::system::error_code& code) {
    return code.value() == EACCES || code.value() == EBUSY;
}

using DirectoryHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

// The Windows build runs these functions on the C runtime's POSIX layer for
// now: files open in binary mode, mkdir takes no mode, and the module file
// name stands for /proc/self/exe.
#if defined(_WIN32)
constexpr int open_mode_flags = O_BINARY;

int make_directory(const char* path) { return ::mkdir(path); }

std::string read_executable_path() {
    std::string buffer(MAX_PATH, '\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) return buffer.substr(0, length);
        buffer.resize(buffer.size() * 2);
    }
}
#else
constexpr int open_mode_flags = O_CLOEXEC;

int make_directory(const char* path) { return ::mkdir(path, 0775); }

// The executable's path from the kernel, growing the buffer until it fits;
// readlink neither terminates nor tells when it cut the text short.
std::string read_executable_path() {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", &buffer[0], buffer.size());
        if (length <= 0) return std::string();
        if (static_cast<size_t>(length) < buffer.size()) return buffer.substr(0, length);
        buffer.resize(buffer.size() * 2);
    }
}
#endif

// Closes a POSIX file descriptor when it goes out of scope.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }
    // Closes now so that a failing close (a full disk, for one) is seen.
    int close() {
        const int result = ::close(fd);
        fd = -1;
        return result;
    }

private:
    int fd;
};

// Read/write copy that overwrites the destination and keeps the source's
// permission bits; 0 or the errno of the failing call.
int copy_by_reading(const std::string& source, const std::string& destination) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | open_mode_flags));
    struct stat status;
    if (in.get() < 0 || ::fstat(in.get(), &status) != 0) return errno;
    FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | open_mode_flags,
                              status.st_mode & 07777));
    if (out.get() < 0) return errno;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(out.get(), buffer.data() + written, static_cast<size_t>(got - written));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return errno;
            written += n;
        }
    }
    return out.close() == 0 ? 0 : errno;
}

// Boost 1.74 copies through copy_file_range and gives up when the kernel
// refuses it between two file systems (EXDEV), which is exactly the case the
// copy fallback of move_file exists for; such copies go through plain reads
// and writes instead.
int copy_regular_file(const std::string& source, const std::string& destination) {
    boost::system::error_code code;
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, code);
    if (code.value() == EXDEV || code.value() == EOPNOTSUPP || code.value() == ENOSYS) {
        return copy_by_reading(source, destination);
    }
    return code.value();
}

}  // namespace

// ---------------------------------------------------------------------------
// Backup names

std::string get_backup_path_prefix() {
    std::string prefix = "backup_" + ns_to_iso(Timestamp::now().nanoseconds());
    Algorithm::replace_all(prefix, ':', '_');
    return prefix;
}

std::string get_backup_path(const char* name) {
    return get_backup_path_prefix() + "." + sanitize_filename(name);
}

std::string sanitize_filename(const std::string& name) {
    std::string result;
    for (char c : name) {
        const bool separator = c == '/' || c == '\\';
        if (result.empty()) {
            result += c;
        } else if (separator && result.back() == c) {
            // doubled separator: keep one
        } else if (separator && result.back() == ':') {
            result.pop_back();
        } else if (separator && result.size() >= 2 && Algorithm::ends_with(result, "..")) {
            result.resize(result.size() - 2);
        } else {
            result += c;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------
// Listing

std::vector<std::string> listfiles(std::string path, const std::string& pattern, int flags,
                                   bool path_is_directory, std::vector<FileInfo>* records) {
    if (records) records->clear();
    std::vector<std::string> out;
    listfiles(std::move(path), pattern, flags, path_is_directory, out, records);
    return out;
}

void listfiles(std::string path, const std::string& pattern, int flags, bool path_is_directory,
               std::vector<std::string>& out, std::vector<FileInfo>* records) {
    // A bare file name has an empty parent: that is the current directory,
    // not the root that a blindly appended "/" would make of it.
    const std::string directory = as_directory(path_is_directory ? path : get_parent_path(path));
    std::string working_pattern = pattern;
    Algorithm::replace_all(working_pattern, "*.", ".");

    DirectoryHandle handle(::opendir(directory.empty() ? "." : directory.c_str()), &::closedir);
    if (!handle) return;

    while (const dirent* entry = ::readdir(handle.get())) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        const std::string entry_path = directory + name;
        struct stat status;
        const bool is_dir = stat_path(entry_path, status) && is_directory_mode(status);

        if (is_dir && (flags & ListRecursive)) {
            listfiles(entry_path, pattern, flags, true, out, records);
        }
        const bool wanted_kind = (!is_dir || (flags & ListDirectories)) && (is_dir || !(flags & ListNoFiles));
        if (!wanted_kind || !matches_pattern(entry_path, working_pattern)) continue;
        out.push_back(entry_path);
        if (records) records->push_back(get_file_info(entry_path));
    }
}

// ---------------------------------------------------------------------------
// Deleting

bool delete_file(const std::string& path, int& error, unsigned retries) {
    struct stat status;
    if (stat_path(path, status)) {
        if (!(status.st_mode & S_IWUSR)) {
            error = kAccessDenied;
            return false;
        }
        if (is_directory_mode(status)) {
            error = kNotFound;
            return false;
        }
    }
    for (;;) {
        boost::system::error_code code;
        const bool removed = fs::remove(path, code);
        if (code && is_retryable(code) && retries > 0) {
            --retries;
            Algorithm::sleep_for(10);
            continue;
        }
        error = code ? code.value() : (removed ? 0 : kNotFound);
        return error == 0;
    }
}

bool delete_file(const std::string& path, unsigned retries) {
    int error = 0;
    return delete_file(path, error, retries);
}

bool delete_directory(const std::string& path, int& error, unsigned retries) {
    if (!is_directory(path)) {
        error = kNotFound;
        return false;
    }
    uintmax_t removed = 0;
    for (;;) {
        boost::system::error_code code;
        const uintmax_t count = fs::remove_all(path, code);
        if (!code) removed += count;
        if (code && is_retryable(code) && retries > 0) {
            --retries;
            Algorithm::sleep_for(10);
            continue;
        }
        error = code.value();
        return error == 0 && removed > 0;
    }
}

bool delete_directory(const std::string& path, unsigned retries) {
    int error = 0;
    return delete_directory(path, error, retries);
}

// ---------------------------------------------------------------------------
// Creating

int create_directory(const std::string& path) {
    if (make_directory(path.c_str()) == 0) return 1;
    return errno == EEXIST ? 2 : 0;
}

bool create_directory_recursive(const std::string& path) {
    const NetworkPath network = network_path_from_string(path);
    const std::string separator = network.server.empty() ? "/" : "\\";
    std::vector<std::string> components = Algorithm::split(network.path, separator);
    if (components.empty()) return true;
    if (network.server.empty() && Algorithm::starts_with(path, '/')) {
        components.front() = "/" + components.front();
    }
    std::string current;
    for (const std::string& component : components) {
        current = join_path(current, component);
        if (is_directory(current)) continue;
        if (make_directory(current.c_str()) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Moving and copying

bool move_file(const std::string& source, const std::string& destination, int options,
               int& error) {
    boost::system::error_code code;
    fs::rename(source, destination, code);
    if (!code) return true;
    if (!(options & MoveAllowCopy)) {
        error = code.value();
        return false;
    }
    if (!copy_file_or_directory(source, destination, {}, error)) return false;
    return is_directory(source) ? delete_directory(source, error, 0) : delete_file(source, error, 0);
}

bool move_file(const std::string& source, const std::string& destination, int options) {
    int error = 0;
    return move_file(source, destination, options, error);
}

bool copy_file_or_directory(const std::string& source, const std::string& destination,
                            const std::vector<std::string>& excluded, int& error) {
    for (const std::string& skip : excluded) {
        if (skip == source) return true;
    }
    if (!is_directory(source)) {
        error = copy_regular_file(source, destination);
        return error == 0;
    }
    if (!create_directory_recursive(destination)) {
        error = kAccessDenied;
        return false;
    }
    for (const std::string& entry : listfiles(source, "*", ListDirectories, true)) {
        // A destination inside the source is not copied into itself.
        if (entry == destination) continue;
        std::string relative = entry;
        Algorithm::replace(relative, source, "");
        if (!copy_file_or_directory(entry, join_path(destination, relative), excluded, error)) {
            return false;
        }
    }
    return true;
}

bool copy_file_or_directory(const std::string& source, const std::string& destination,
                            const std::vector<std::string>& excluded) {
    int error = 0;
    return copy_file_or_directory(source, destination, excluded, error);
}

// ---------------------------------------------------------------------------
// Attributes

int exists_file_or_directory(const std::string& path) {
    struct stat status;
    if (!stat_path(path, status)) return 0;
    return is_directory_mode(status) ? 2 : 1;
}

bool exists_file(const std::string& path) { return exists_file_or_directory(path) == 1; }

bool exists_directory(const std::string& path) { return exists_file_or_directory(path) == 2; }

bool is_directory(const std::string& path) { return exists_directory(path); }

bool is_readonly(const std::string& path) {
    struct stat status;
    return stat_path(path, status) && !(status.st_mode & S_IWUSR);
}

namespace {
bool change_permissions(const std::string& path, fs::perms change) {
    boost::system::error_code code;
    fs::permissions(path, change, code);
    return !code;
}
}  // namespace

bool make_file_readonly(const std::string& path) {
    return change_permissions(path, fs::remove_perms | fs::owner_write | fs::group_write | fs::others_write);
}

bool make_file_readwrite(const std::string& path) {
    return change_permissions(path, fs::add_perms | fs::all_all);
}

bool set_exec_flag(const std::string& path) {
    return change_permissions(path, fs::add_perms | fs::owner_exe | fs::group_exe | fs::others_exe);
}

void FileInfo::from_os(int os_mode, int64_t time, int64_t file_size) {
    mode = static_cast<uint32_t>(os_mode);
    modification_time = time;
    size = file_size;
    if (S_ISREG(static_cast<mode_t>(os_mode))) {
        flags = (os_mode & S_IWUSR) ? 0 : 8;
    } else {
        flags = 1;
    }
}

FileInfo get_file_info(const std::string& path) {
    FileInfo info;
    struct stat status;
    if (stat_path(path, status)) {
        info.from_os(static_cast<int>(status.st_mode), static_cast<int64_t>(status.st_mtime),
                     static_cast<int64_t>(status.st_size));
    }
    return info;
}

bool set_file_info(const std::string& path, const FileInfo& info) {
    return ::chmod(path.c_str(), static_cast<mode_t>(info.mode)) == 0;
}

// ---------------------------------------------------------------------------
// Well-known directories

std::string get_temp_path() { return "/tmp/"; }

std::string get_lockfile_path() { return "/tmp/"; }

std::string get_default_service_path() {
    return "/usr/local/etc/Lumetra/Functions/RX7310-TAVIK-Server";
}

std::string get_binary_path() {
    BinaryPathCache& cache = Singleton<BinaryPathCache>::get();
    {
        boost::lock_guard<boost::mutex> lock(cache.mutex);
        if (!cache.path.empty()) return cache.path;
    }
    // Asked without the lock: two first callers both find the same answer.
    const std::string executable = read_executable_path();
    if (executable.empty()) return std::string();
    const std::string directory = as_directory(get_parent_path(executable));
    boost::lock_guard<boost::mutex> lock(cache.mutex);
    cache.path = directory;
    return directory;
}

std::string current_directory() {
    // getcwd allocates a buffer as large as the path needs.
    std::unique_ptr<char, void (*)(void*)> buffer(::getcwd(nullptr, 0), &std::free);
    return buffer ? std::string(buffer.get()) : std::string();
}

int chdir(const std::string& path) { return ::chdir(path.c_str()); }

// ---------------------------------------------------------------------------
// Errors

int get_last_error() { return errno; }

int api_error_to_tavik(int value) { return value; }

// ---------------------------------------------------------------------------
// Removing an extension's files

namespace {

bool holds_file(const std::string& directory, const std::string& pattern) {
    return !listfiles(directory, pattern, ListFiles, true).empty();
}

// An extension's own directory holds its configuration, its schema and its library.
bool is_extension_directory(const std::string& directory) {
    return holds_file(directory, "Config.json") && holds_file(directory, "Schema.json") &&
           (holds_file(directory, "dll") || holds_file(directory, "so"));
}

}  // namespace

int delete_extension_files(const std::string& directory, const std::vector<std::string>& keep) {
    int result = 0;
    int error = 0;
    auto note = [&result](bool deleted) {
        if (!deleted) result = static_cast<int>(ErrorValue::INSUFFICIENT_ACCESS);
    };

    for (const std::string& subdirectory :
         listfiles(directory, "*", ListDirectories | ListNoFiles, true)) {
        bool kept = false;
        for (const std::string& k : keep) kept = kept || k == subdirectory;
        if (!kept && is_extension_directory(subdirectory)) {
            note(delete_directory(subdirectory, error, 0));
        }
    }
    for (const char* name : {"logger.db", "logger.db-journal"}) {
        const std::string file = join_path(directory, name);
        if (exists_file(file)) note(delete_file(file, error, 0));
    }
    for (const char* name : {"historize", "www"}) {
        const std::string tree = join_path(directory, name);
        if (exists_directory(tree)) note(delete_directory(tree, error, 0));
    }
    return result;
}

}  // namespace File
}  // namespace VexoSrv

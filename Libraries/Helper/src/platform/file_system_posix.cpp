// The POSIX build of the file functions: POSIX calls and Boost.Filesystem.
#include "file_system.h"

#include "helper/algorithm/string.h"
#include "helper/threading.h"

#include <boost/filesystem/operations.hpp>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace VexoSrv {
namespace File {

namespace fs = boost::filesystem;

namespace {

const int kAccessDenied = 5;  // the refusal delete_file reports for read-only files
const int kNotFound = 2;

bool stat_path(const std::string& path, struct stat& status) {
    return ::stat(path.c_str(), &status) == 0;
}

bool is_directory_mode(const struct stat& status) { return S_ISDIR(status.st_mode); }

bool is_retryable(const boost::system::error_code& code) {
    return code.value() == EACCES || code.value() == EBUSY;
}

using DirectoryHandle = std::unique_ptr<DIR, int (*)(DIR*)>;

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
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status;
    if (in.get() < 0 || ::fstat(in.get(), &status) != 0) return errno;
    FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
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

bool change_permissions(const std::string& path, fs::perms change) {
    boost::system::error_code code;
    fs::permissions(path, change, code);
    return !code;
}

}  // namespace

namespace platform {

std::vector<DirectoryEntry> list_directory(const std::string& directory, const std::string& pattern,
                                           bool with_info) {
    std::string suffix = pattern;
    Algorithm::replace_all(suffix, "*.", ".");
    std::vector<DirectoryEntry> entries;
    DirectoryHandle handle(::opendir(directory.empty() ? "." : directory.c_str()), &::closedir);
    if (!handle) return entries;
    while (const dirent* found = ::readdir(handle.get())) {
        DirectoryEntry entry;
        entry.name = found->d_name;
        if (entry.name == "." || entry.name == "..") continue;
        const std::string path = directory + entry.name;
        struct stat status;
        entry.is_directory = stat_path(path, status) && is_directory_mode(status);
        entry.matches = suffix == "*" || Algorithm::ends_with(path, suffix);
        // Examined again: what the record reports is the state when it is made.
        if (with_info && entry.matches) entry.info = get_file_info(path);
        entries.push_back(std::move(entry));
    }
    return entries;
}

int make_directory(const std::string& path) {
    if (::mkdir(path.c_str(), 0775) == 0) return 1;
    return errno == EEXIST ? 2 : 0;
}

int rename_path(const std::string& source, const std::string& destination) {
    boost::system::error_code code;
    fs::rename(source, destination, code);
    return code.value();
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

// Not inherited by programs the process starts, so that none of them keeps
// the lock alive after the holder has gone. flock needs no write access: a
// lock file made read-only is opened for reading and locks all the same.
intptr_t open_lock_file(const std::string& path, int& error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    error = fd < 0 ? errno : 0;
    if (error == EACCES || error == EROFS) {
        // A missing file in a folder that may not be written stays that
        // folder's refusal, not the missing file's.
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) error = 0;
    }
    return fd;
}

// flock rather than fcntl locks: a flock lock belongs to the open file, so
// two opens within one process exclude each other, and closing some other
// descriptor of the file does not drop it.
LockAttempt try_lock_file(intptr_t handle, int& error) {
    for (;;) {
        if (::flock(static_cast<int>(handle), LOCK_EX | LOCK_NB) == 0) return LockAttempt::Taken;
        if (errno == EINTR) continue;
        error = errno;
        return errno == EWOULDBLOCK ? LockAttempt::Busy : LockAttempt::Failed;
    }
}

void close_lock_file(intptr_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace platform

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

// ---------------------------------------------------------------------------
// Attributes

int exists_file_or_directory(const std::string& path) {
    struct stat status;
    if (!stat_path(path, status)) return 0;
    return is_directory_mode(status) ? 2 : 1;
}

bool is_readonly(const std::string& path) {
    struct stat status;
    return stat_path(path, status) && !(status.st_mode & S_IWUSR);
}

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

}  // namespace File
}  // namespace VexoSrv

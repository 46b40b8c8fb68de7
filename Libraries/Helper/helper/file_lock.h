#pragma once
// An exclusive lock on a lock file, held by this object until it is released
// or destroyed: flock on POSIX, LockFileEx on Windows. The lock belongs to
// the operating system, so a holder that is killed leaves no stale lock
// behind, only the file. It only holds off others that take the same lock:
// whoever merely reads or writes the file it guards never notices it.
//
// Thread safety: one object is used by one thread at a time. Two objects on
// one path exclude each other, also within one process.
// Failures: reported by held(), busy() and error(); nothing throws.

#include <chrono>
#include <cstdint>
#include <string>

namespace VexoSrv {
namespace File {

class FileLock {
public:
    FileLock() = default;
    ~FileLock();
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens the file at the path, creating it when missing, and takes its
    // lock; while another holds it, tries again until `wait` has passed.
    static FileLock acquire(const std::string& path, std::chrono::milliseconds wait);

    bool held() const { return handle != no_handle; }
    // Another holder kept the lock for the whole wait.
    bool busy() const { return contended; }
    // The system's error number when the file could not be opened or locked
    // for another reason than a holder; 0 otherwise.
    int error() const { return error_code; }
    const std::string& path() const { return file_path; }

    // Gives the lock up and closes the file; the file itself stays.
    void release();

private:
    static constexpr intptr_t no_handle = -1;

    std::string file_path;
    intptr_t handle = no_handle;  // a file descriptor or a Windows HANDLE
    bool contended = false;
    int error_code = 0;
};

}  // namespace File
}  // namespace VexoSrv

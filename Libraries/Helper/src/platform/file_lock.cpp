/*
 * Holds an exclusive lock on a file for as long as the object returned by acquire keeps its
 * handle. Acquire repeats a non-blocking attempt until it succeeds, fails or runs out of time;
 * release, which the destructor and move assignment also call, closes the handle.
 */
#include "helper/file_lock.h"

#include <thread>
#include <utility>

#include "file_system.h"

namespace VexoSrv {
namespace File {

namespace {
// How often a waiting acquire looks again: short beside any wait worth
// giving, long enough not to busy the machine.
constexpr std::chrono::milliseconds retry_step{20};
}  // namespace

FileLock::~FileLock() { release(); }

FileLock::FileLock(FileLock&& other) noexcept
    : file_path(std::move(other.file_path)),
      handle(std::exchange(other.handle, no_handle)),
      contended(other.contended),
      error_code(other.error_code) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far goes first, since overwriting its handle would leave that file open
        // and locked.
        release();
        file_path = std::move(other.file_path);
        handle = std::exchange(other.handle, no_handle);
        contended = other.contended;
        error_code = other.error_code;
    }
    return *this;
}

FileLock FileLock::acquire(const std::string& path, std::chrono::milliseconds wait) {
    FileLock lock;
    lock.file_path = path;
    const intptr_t file = platform::open_lock_file(path, lock.error_code);
    if (file == no_handle) return lock;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        int error = 0;
        const platform::LockAttempt attempt = platform::try_lock_file(file, error);
        if (attempt == platform::LockAttempt::Taken) {
            // Set only on success, so a failed result owns nothing and the close below is the only
            // one.
            lock.handle = file;
            lock.contended = false;
            return lock;
        }
        if (attempt == platform::LockAttempt::Failed) {
            lock.error_code = error;
            break;
        }
        lock.contended = true;
        // Checked after the attempt, so a zero wait still tries once; a 50 ms wait tries at about
        // 0, 20, 40 and 60 ms.
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(retry_step);
    }
    platform::close_lock_file(file);
    return lock;
}

void FileLock::release() {
    if (handle != no_handle) {
        platform::close_lock_file(std::exchange(handle, no_handle));
    }
}

}  // namespace File
}  // namespace VexoSrv

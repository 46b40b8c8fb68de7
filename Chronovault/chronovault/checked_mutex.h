#pragma once
// The core's mutexes and their scoped guards, declared so that Clang's
// thread-safety analysis follows every hold (chronovault/lock_annotations.h):
// the standard library's and Boost's mutexes carry no such declarations.
// Each is a thin shell: the same mutex underneath, locked and unlocked at
// the same points as the standard guards would.
//
// Thread safety: the mutexes are what makes other members safe; a guard is
// used by the thread that created it only.
// Failures: as the mutex underneath (std::system_error when the system
// cannot lock).

#include <mutex>

#include <boost/thread/shared_mutex.hpp>

#include "chronovault/lock_annotations.h"

namespace VexoChronovault {

// An exclusive, non-recursive mutex.
class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { native.lock(); }
    void unlock() RELEASE() { native.unlock(); }

private:
    std::mutex native;
};

// Holds a Mutex or a SharedMutex exclusively from construction to
// destruction; the type of the mutex is deduced (MutexLock lock(mutex)).
template <typename LockedMutex>
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(LockedMutex& mutex) ACQUIRE(mutex) : mutex(mutex) { mutex.lock(); }
    ~MutexLock() RELEASE() { mutex.unlock(); }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

private:
    LockedMutex& mutex;
};

// A mutex held either by one writer or by any number of readers. Waiting
// writers are preferred, so a steady stream of readers cannot starve them.
class CAPABILITY("shared mutex") SharedMutex {
public:
    SharedMutex() = default;
    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    void lock() ACQUIRE() { native.lock(); }
    void unlock() RELEASE() { native.unlock(); }
    void lock_shared() ACQUIRE_SHARED() { native.lock_shared(); }
    void unlock_shared() RELEASE_SHARED() { native.unlock_shared(); }

private:
    boost::shared_mutex native;
};

// Holds a SharedMutex shared from construction to destruction.
class SCOPED_CAPABILITY SharedLock {
public:
    explicit SharedLock(SharedMutex& mutex) ACQUIRE_SHARED(mutex) : mutex(mutex) { mutex.lock_shared(); }
    ~SharedLock() RELEASE() { mutex.unlock_shared(); }
    SharedLock(const SharedLock&) = delete;
    SharedLock& operator=(const SharedLock&) = delete;

private:
    SharedMutex& mutex;
};

} // namespace VexoChronovault

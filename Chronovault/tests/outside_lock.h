#pragma once
// Another connection's lock on the extension's database file, taken from a
// thread of its own as an operator's shell would take it.

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core_fixture.h"

namespace CoreTest {

enum class Lock { Reader, Writer, Exclusive, Vacuum };

inline const char* name_of(Lock lock)
{
    switch (lock) {
    case Lock::Reader: return "reader";
    case Lock::Writer: return "writer";
    case Lock::Exclusive: return "exclusive";
    case Lock::Vacuum: return "VACUUM";
    }
    return "";
}

// A lock another connection takes on the file from a thread of its own and
// holds for `length` (a VACUUM holds it for as long as it runs), as an
// operator's shell would; release() lets it go sooner, for a lock meant to
// outlast whatever the test waits for.
class OutsideLock {
public:
    OutsideLock(Lock kind, std::chrono::milliseconds length, const std::string& domain = test_domain)
        : worker([this, kind, length, domain] { hold(kind, length, domain); })
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return taken; });
    }
    ~OutsideLock() { join(); }
    OutsideLock(const OutsideLock&) = delete;
    OutsideLock& operator=(const OutsideLock&) = delete;

    // Lets the lock go now, however long it was to be held, and waits
    // until it is gone.
    void release()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        changed.notify_all();
        join();
    }

    // Waits until the lock is let go again.
    void join()
    {
        if (worker.joinable()) {
            worker.join();
        }
    }

private:
    void hold(Lock kind, std::chrono::milliseconds length, const std::string& domain)
    {
        OutsideConnection outside(database_file(domain), kind == Lock::Reader ? Access::Reads : Access::Writes);
        int taking = SQLITE_OK;
        switch (kind) {
        case Lock::Reader:
            taking = outside.exec("BEGIN");
            outside.scalar("SELECT COUNT(*) FROM record");
            break;
        case Lock::Writer:
            taking = outside.exec("BEGIN IMMEDIATE");
            break;
        case Lock::Exclusive:
            taking = outside.exec("BEGIN EXCLUSIVE");
            break;
        case Lock::Vacuum:
            break;
        }
        EXPECT_EQ(taking, SQLITE_OK) << name_of(kind);
        {
            std::lock_guard<std::mutex> lock(mutex);
            taken = true;
        }
        changed.notify_all();
        if (kind == Lock::Vacuum) {
            EXPECT_EQ(outside.exec("VACUUM"), SQLITE_OK);
            return;
        }
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait_for(lock, length, [this] { return released; });
        }
        EXPECT_EQ(outside.exec("COMMIT"), SQLITE_OK);
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false;
    bool released = false;
    std::thread worker;
};

} // namespace CoreTest

// The exclusive lock on a lock file: two holders exclude each other (within
// one process too, which the Windows build is tested by), a waiting acquire
// takes the lock once it is given up, and a holder that dies leaves no lock.

#include "helper/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <optional>
#include <thread>

#include "../scratch_directory.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using VexoSrv::File::FileLock;
using namespace std::chrono_literals;

class FileLockTest : public ::testing::Test {
protected:
    FileLockTest() : dir(helper_test::make_scratch_directory("file_lock_")), path((dir / "db.lock").string()) {}
    ~FileLockTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::filesystem::path dir;
    std::string path;
};

}  // namespace

TEST_F(FileLockTest, OneHolderAtATime)
{
    FileLock first = FileLock::acquire(path, 0ms);
    ASSERT_TRUE(first.held()) << first.error();
    EXPECT_FALSE(first.busy());
    EXPECT_TRUE(std::filesystem::exists(path));

    FileLock second = FileLock::acquire(path, 50ms);
    EXPECT_FALSE(second.held());
    EXPECT_TRUE(second.busy());
    EXPECT_EQ(second.error(), 0);

    // A moved lock stays held; the object it left holds nothing.
    FileLock moved = std::move(first);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(first.held());
    EXPECT_FALSE(FileLock::acquire(path, 0ms).held());

    moved.release();
    EXPECT_FALSE(moved.held());
    EXPECT_TRUE(std::filesystem::exists(path)) << "releasing removed the file";
    FileLock third = FileLock::acquire(path, 0ms);
    EXPECT_TRUE(third.held());
}

TEST_F(FileLockTest, AWaitingAcquireTakesTheLockOnceGivenUp)
{
    std::optional<FileLock> holder(FileLock::acquire(path, 0ms));
    ASSERT_TRUE(holder->held());
    auto waiter = std::async(std::launch::async, [&] { return FileLock::acquire(path, 60s); });
    EXPECT_EQ(waiter.wait_for(200ms), std::future_status::timeout) << "took a lock that is held";
    holder.reset();
    const FileLock taken = waiter.get();
    EXPECT_TRUE(taken.held());
    EXPECT_FALSE(taken.busy());
}

TEST_F(FileLockTest, AFileThatCannotBeOpenedIsAnErrorNotABusyLock)
{
    const FileLock lock = FileLock::acquire((dir / "missing" / "db.lock").string(), 50ms);
    EXPECT_FALSE(lock.held());
    EXPECT_FALSE(lock.busy());
    EXPECT_NE(lock.error(), 0);
}

#ifndef _WIN32
// The lock is the system's: a holder that is killed gives it up with its
// life, and a holder in another process keeps this one out.
TEST_F(FileLockTest, AnotherProcessHoldsItUntilItDies)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        FileLock lock = FileLock::acquire(path, 0ms);
        const char held = lock.held() ? 'y' : 'n';
        (void)!::write(ready[1], &held, 1);
        ::pause();  // killed while holding
        ::_exit(0);
    }
    ::close(ready[1]);
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(held, 'y');
    EXPECT_TRUE(FileLock::acquire(path, 100ms).busy());
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(FileLock::acquire(path, 0ms).held());
}
#endif

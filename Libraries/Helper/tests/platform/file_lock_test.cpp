// The exclusive lock on a lock file: two holders exclude each other (within
// one process too, which the Windows build is tested by), a waiting acquire
// takes the lock once it is given up, and a holder that dies leaves no lock.

#include "helper/file_lock.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <thread>

#include "../scratch_directory.h"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif
#ifdef __linux__
#include <sys/fsuid.h>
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

// Assigning over a lock gives up the lock it held: no descriptor of it is
// left behind to keep others out.
TEST_F(FileLockTest, AssigningOverAHeldLockReleasesIt)
{
    const std::string other = (dir / "other.lock").string();
    FileLock lock = FileLock::acquire(path, 0ms);
    ASSERT_TRUE(lock.held());
    lock = FileLock::acquire(other, 0ms);
    EXPECT_TRUE(lock.held());
    EXPECT_EQ(lock.path(), other);
    EXPECT_TRUE(FileLock::acquire(path, 0ms).held()) << "the first lock is still held";
    EXPECT_FALSE(FileLock::acquire(other, 0ms).held()) << "the assigned lock is not held";

    lock = FileLock();
    EXPECT_FALSE(lock.held());
    EXPECT_TRUE(FileLock::acquire(other, 0ms).held()) << "assigning an empty lock kept the old one";
}

namespace {

// The lock file made read-only and seen as its owner sees it. Where the test
// runs as root on Linux, the file goes to the unprivileged user and the
// calling thread checks file access as that user (root would write any
// file).
class ReadOnlyForItsOwner {
public:
    explicit ReadOnlyForItsOwner(const std::filesystem::path& file)
    {
        using std::filesystem::perms;
        std::filesystem::permissions(file.parent_path(), perms::owner_all | perms::group_read | perms::group_exec |
                                                             perms::others_read | perms::others_exec);
        std::filesystem::permissions(file, perms::owner_read | perms::group_read | perms::others_read);
#ifdef __linux__
        if (::geteuid() == 0) {
            const uid_t nobody = 65534;
            if (::chown(file.string().c_str(), nobody, static_cast<gid_t>(-1)) == 0) {
                previous = ::setfsuid(nobody);
                switched = true;
            }
        }
#endif
    }
    ~ReadOnlyForItsOwner()
    {
#ifdef __linux__
        if (switched) ::setfsuid(previous);
#endif
    }
    ReadOnlyForItsOwner(const ReadOnlyForItsOwner&) = delete;
    ReadOnlyForItsOwner& operator=(const ReadOnlyForItsOwner&) = delete;

private:
#ifdef __linux__
    bool switched = false;
    int previous = 0;
#endif
};

}  // namespace

// Taking the lock needs no write access: a lock file its owner made
// read-only is opened for reading and locked all the same, and still
// excludes a second holder.
TEST_F(FileLockTest, AReadOnlyLockFileLocksAllTheSame)
{
    std::ofstream(path).close();
    bool writable = false;
    {
        ReadOnlyForItsOwner read_only(path);
        writable = std::ofstream(path, std::ios::app).is_open();
        if (!writable) {
            FileLock first = FileLock::acquire(path, 0ms);
            EXPECT_TRUE(first.held()) << "error " << first.error();
            EXPECT_EQ(first.error(), 0);
            const FileLock second = FileLock::acquire(path, 0ms);
            EXPECT_FALSE(second.held());
            EXPECT_TRUE(second.busy());
        }
    }
    // Write access back, so that the scratch folder can be removed everywhere.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    if (writable) {
        GTEST_SKIP() << "this user writes a read-only file (root where the user cannot be changed, or wine run "
                        "as root), so the case cannot be made";
    }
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

// A program the holder starts inherits no descriptor of the lock file: once
// the holder gives the lock up, another takes it while the program still runs.
TEST_F(FileLockTest, AProgramStartedWhileHeldDoesNotKeepTheLock)
{
    FileLock lock = FileLock::acquire(path, 0ms);
    ASSERT_TRUE(lock.held());
    char program[] = "sleep";
    char seconds[] = "60";
    char* arguments[] = {program, seconds, nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawnp(&child, program, nullptr, nullptr, arguments, environ), 0);
    lock.release();
    const FileLock next = FileLock::acquire(path, 0ms);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, WNOHANG), 0) << "the program ended before the check";
    EXPECT_TRUE(next.held()) << "the started program keeps the lock";
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
}
#endif

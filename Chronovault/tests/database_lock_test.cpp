// One process at a time writes a database file: a second extension started
// on the same working directory and domain waits for the first to close the
// file, and fails its start without writing anything when it never does.
// The second extension runs in a process of its own, as a restarted server
// would, where fork exists; the lock holds off a second extension within one
// process as well, which is how the Windows build is tested.

#include <fstream>
#include <functional>

#include "core_fixture.h"
#include "helper/file_lock.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

using namespace CoreTest;
using namespace std::chrono_literals;

namespace {

VexoSrv::Value configuration_listing(const char* symbol)
{
    VexoSrv::Value config = domain_configuration();
    VexoSrv::Value list(VexoSrv::ValueType::Struct);
    list.insert(symbol, symbol_entry(1000, 100));
    config.insert_or_update("historizedSymbolList", list);
    return config;
}

} // namespace

TEST(DatabaseLock, ASecondExtensionInOneProcessIsHeldOffToo)
{
    ScopedWorkDir dir;
    CoreRig rig(configuration_listing("A"));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    CoreProbe second(&rig.host);
    second.database_lock_wait = 100ms;
    EXPECT_EQ(second.init(rig.host.context(test_domain)), VexoSrv::ErrorValue::DATABASE);
    EXPECT_FALSE(second.database.is_open());
    ASSERT_EQ(rig.host.log().count("MSG_DATABASE_OPEN"), 1u);
    EXPECT_EQ(rig.host.log().first("MSG_DATABASE_OPEN")->severity, VexoSrv::Severity::Error);
    EXPECT_NE(rig.host.log().first("MSG_DATABASE_OPEN")->parameter(0).find(database_file()), std::string::npos);
    EXPECT_EQ(second.on_shutdown(rig.host.context(test_domain)), VexoSrv::ErrorValue::SUCCESS);

    // Once the first has shut down, the file is free for the next start.
    ASSERT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    CoreProbe third(&rig.host);
    third.database_lock_wait = 0ms;
    EXPECT_EQ(third.init(rig.host.context(test_domain)), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(third.on_shutdown(rig.host.context(test_domain)), VexoSrv::ErrorValue::SUCCESS);
}

// A start that fails after taking the lock gives it up at once, before any
// shutdown: the operator may repair the file and start again, and another
// instance is not held off by one that does nothing.
TEST(DatabaseLock, AFailedStartGivesTheLockUp)
{
    struct Case {
        const char* label;
        std::function<void()> spoil;
    };
    const Case cases[] = {
        {"a database file that is no database",
         [] { std::ofstream(database_file()) << "not a database, only text long enough to be read as a header"; }},
        {"a folder in place of the database file", [] { std::filesystem::create_directory(database_file()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedWorkDir dir;
        std::filesystem::create_directory("historize");
        c.spoil();
        CoreRig rig(configuration_listing("A"));
        rig.probe->database_lock_wait = 0ms;
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::DATABASE);
        EXPECT_TRUE(VexoSrv::File::FileLock::acquire(database_file() + ".lock", 0ms).held())
            << "the failed start keeps the lock";
        EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }
}

#ifndef _WIN32
namespace {

// What the second process found; its exit status.
enum SecondStart : int {
    AsExpected = 0,
    OtherInitResult = 1,
    NoErrorNamingTheFile = 2,
    OpenedTheDatabase = 3,
};

// A process forked before this one starts any thread (no extension exists
// yet), so that the child may run an extension of its own. It runs `body`
// once told to and reports its result as its exit status.
class SecondProcess {
public:
    explicit SecondProcess(const std::function<int()>& body)
    {
        int go[2];
        if (::pipe(go) != 0) {
            return;
        }
        child = ::fork();
        if (child == 0) {
            ::close(go[1]);
            char start = 0;
            const int status = ::read(go[0], &start, 1) == 1 ? body() : 99;
            ::_exit(status);
        }
        ::close(go[0]);
        go_write = go[1];
    }
    ~SecondProcess()
    {
        if (running()) {
            ::kill(child, SIGKILL);
            exit_status();
        }
        if (go_write >= 0) {
            ::close(go_write);
        }
    }
    SecondProcess(const SecondProcess&) = delete;
    SecondProcess& operator=(const SecondProcess&) = delete;

    bool forked() const { return child > 0; }
    void start()
    {
        const char start = 1;
        (void)!::write(go_write, &start, 1);
    }
    bool running() { return child > 0 && !reap(WNOHANG); }
    int exit_status()
    {
        reap(0);
        return exit_code;
    }

private:
    // Whether the child has ended (its exit code then kept).
    bool reap(int options)
    {
        int status = 0;
        if (!reaped && child > 0 && ::waitpid(child, &status, options) == child) {
            reaped = true;
            exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        return reaped;
    }

    pid_t child = -1;
    int go_write = -1;
    bool reaped = false;
    int exit_code = -1;
};

// The second extension, configured with "X" only: starts with the given
// wait for the file and checks what it met.
int second_start(std::chrono::milliseconds wait, VexoSrv::ErrorValue expected)
{
    CoreRig rig(configuration_listing("X"));
    rig.probe->database_lock_wait = wait;
    const VexoSrv::ResultPair result = rig.init();
    if (result != expected) {
        return OtherInitResult;
    }
    if (expected == VexoSrv::ErrorValue::SUCCESS) {
        return rig.shutdown() == VexoSrv::ErrorValue::SUCCESS ? AsExpected : OtherInitResult;
    }
    if (rig.probe->database.is_open() || rig.probe->second_database.is_open()) {
        return OpenedTheDatabase;
    }
    const std::optional<VexoTestHost::LogEntry> line = rig.host.log().first("MSG_DATABASE_OPEN");
    if (!line || line->severity != VexoSrv::Severity::Error ||
        line->parameter(0).find(database_file()) == std::string::npos ||
        line->parameter(0).find("another process") == std::string::npos) {
        return NoErrorNamingTheFile;
    }
    return AsExpected;
}

// The first extension, configured with "A", after it recorded three values.
struct FirstInstance {
    FirstInstance() : config(configuration_listing("A")), rig(config) {}
    void start_and_record()
    {
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
        SymbolRecorder recorder(*rig.probe, "A", config["historizedSymbolList"], 1000);
        for (int value : {1111, 1111, 1111}) {
            ASSERT_EQ(recorder.tick(VexoSrv::Value(value)), 0);
        }
    }
    VexoSrv::Value config;
    CoreRig rig;
};

} // namespace

TEST(DatabaseLock, ASecondProcessOnTheFileFailsItsStartAndWritesNothing)
{
    ScopedWorkDir dir;
    SecondProcess second([] { return second_start(300ms, VexoSrv::ErrorValue::DATABASE); });
    ASSERT_TRUE(second.forked());
    FirstInstance first;
    first.start_and_record();

    second.start();
    EXPECT_EQ(second.exit_status(), AsExpected)
        << "1: another init result, 2: no Error line naming the file, 3: opened the database";

    // The first goes on recording under its own ids, and keeps all of it.
    SymbolRecorder recorder(*first.rig.probe, "A", first.config["historizedSymbolList"], 1000);
    ASSERT_EQ(recorder.tick(VexoSrv::Value(1111)), 0);
    ASSERT_EQ(first.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    OutsideConnection outside(database_file());
    EXPECT_EQ(outside.text("SELECT group_concat(symbol) FROM symboldata"), "A");
    EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM record WHERE filter = 0 AND symbolid = "
                             "(SELECT rowid FROM symboldata WHERE symbol = 'A')"),
              4);
}

// A server restarted while its former process still shuts down: the new one
// starts once the old one has closed the file, and sees all it wrote.
TEST(DatabaseLock, ASecondProcessWaitsForAnOverlappingShutdown)
{
    ScopedWorkDir dir;
    SecondProcess second([] { return second_start(60s, VexoSrv::ErrorValue::SUCCESS); });
    ASSERT_TRUE(second.forked());
    FirstInstance first;
    first.start_and_record();

    second.start();
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(second.running()) << "started while the file was held";
    ASSERT_EQ(first.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(second.exit_status(), AsExpected);
    // The second lists only "X": it removed "A" at its start, after the first had closed.
    OutsideConnection outside(database_file());
    EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM symboldata"), 0);
    EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM record"), 0);
}
#endif

// Crash safety: the real plug-in records in a child process that is killed
// with SIGKILL at a random moment, once on a fresh database and once more
// after it was restarted on the killed one. Meanwhile the test reads the file
// through a connection of its own and notes every record it saw committed.
// Afterwards SQLite must find the file sound, and every noted record must
// still be there, unchanged, with its value tree. Only the modes that keep
// their journal in memory may lose the file to a kill inside a commit; that
// is reported, not failed.
//
// The kill delays come from a seed printed with each case; setting
// VEXO_CRASH_SEED to it repeats them. Nothing here asserts a duration.

#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>

#include "end_to_end_fixture.h"

#include "chronovault/backup_names.h"

using namespace EndToEnd;

namespace {

using Clock = std::chrono::steady_clock;

// One record row with what it points at: the root value as SQL text and the
// number of member rows below it. A committed record is never rewritten here,
// since no symbol reaches its maxEntries and nothing is deleted.
struct RecordRow {
    int64_t valueid, symbolid, updated, filter, archived;
    std::string root_value;
    int64_t members;

    bool operator==(const RecordRow& other) const
    {
        return std::tie(valueid, symbolid, updated, filter, archived, root_value, members) ==
               std::tie(other.valueid, other.symbolid, other.updated, other.filter, other.archived,
                        other.root_value, other.members);
    }
    bool operator!=(const RecordRow& other) const { return !(*this == other); }
};
using Records = std::map<int64_t, RecordRow>;

const char* const records_sql =
    "SELECT record.id, record.valueid, record.symbolid, record.updated, record.filter, record.archived, "
    "quote(value.value), (SELECT COUNT(*) FROM value AS member WHERE member.root_valueid = record.valueid) "
    "FROM record LEFT JOIN value ON value.id = record.valueid";

// Every committed record, read in one statement (one read transaction); false
// when the file could not be read, for instance while the writer holds it.
bool read_records(sqlite3* db, Records& records)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, records_sql, -1, &statement, nullptr) != SQLITE_OK) {
        return false;
    }
    Records read;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        const unsigned char* root = sqlite3_column_text(statement, 6);
        read[sqlite3_column_int64(statement, 0)] = RecordRow{
            sqlite3_column_int64(statement, 1), sqlite3_column_int64(statement, 2),
            sqlite3_column_int64(statement, 3), sqlite3_column_int64(statement, 4),
            sqlite3_column_int64(statement, 5), root ? reinterpret_cast<const char*>(root) : "NULL",
            sqlite3_column_int64(statement, 7)};
    }
    sqlite3_finalize(statement);
    if (step != SQLITE_DONE) {
        return false;
    }
    records = std::move(read);
    return true;
}

// The test's own view of the file while the child writes it: it only ever
// reads, and waits for the writer's lock rather than failing. It opens the
// file once the child has created it.
class Watcher {
public:
    explicit Watcher(std::string path) : path(std::move(path)) {}
    ~Watcher() { sqlite3_close(db); }
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    // Reads the committed records and adds them to `seen`; the symbols of
    // the records not seen before go to `fresh`. The same committed state
    // is checked for torn value trees; the first one found stays in `torn`.
    void note(Records& seen, std::set<int64_t>& fresh)
    {
        Records now;
        if (!opened() || sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
            return;
        }
        const bool read = read_records(db, now) && (!torn.empty() || check_torn());
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (!read) {
            return;
        }
        for (auto& [id, row] : now) {
            const int64_t symbol = row.symbolid;
            if (seen.emplace(id, std::move(row)).second) {
                fresh.insert(symbol);
            }
        }
    }

    std::string torn;

private:
    // False when the file could not be read; a torn state goes to `torn`.
    bool check_torn()
    {
        for (const char* check : CoreTest::torn_state_checks()) {
            sqlite3_stmt* statement = nullptr;
            int64_t found = 0;
            if (sqlite3_prepare_v2(db, check, -1, &statement, nullptr) != SQLITE_OK ||
                sqlite3_step(statement) != SQLITE_ROW) {
                sqlite3_finalize(statement);
                return false;
            }
            found = sqlite3_column_int64(statement, 0);
            sqlite3_finalize(statement);
            if (found != 0) {
                torn = std::string(check) + " gave " + std::to_string(found);
                return true;
            }
        }
        return true;
    }

    bool opened()
    {
        if (db == nullptr && std::filesystem::exists(path)) {
            if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
                sqlite3_close(db);
                db = nullptr;
                return false;
            }
            sqlite3_busy_timeout(db, 2000);
        }
        return db != nullptr;
    }

    std::string path;
    sqlite3* db = nullptr;
};

std::string describe(int status);

// A forked child that says on a pipe when it is ready; killed and reaped when
// the owner goes out of scope early.
class Child {
public:
    Child(pid_t pid, int ready_fd) : pid(pid), ready_fd(ready_fd) {}
    ~Child()
    {
        if (pid > 0) {
            kill_now();
        }
        ::close(ready_fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Waits for the child's ready byte; the reason when none came.
    std::optional<std::string> wait_ready(std::chrono::seconds limit)
    {
        pollfd ready{ready_fd, POLLIN, 0};
        char byte = 0;
        if (::poll(&ready, 1, static_cast<int>(limit.count() * 1000)) == 1 && ::read(ready_fd, &byte, 1) == 1) {
            return std::nullopt;
        }
        if (auto status = ended()) {
            return "it ended by itself: " + describe(*status);
        }
        return "it said nothing within " + std::to_string(limit.count()) + " s";
    }

    // The child's wait status once it has ended on its own; nullopt while it runs.
    std::optional<int> ended()
    {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return status;
        }
        return std::nullopt;
    }

    // SIGKILL and reap; the wait status.
    int kill_now()
    {
        int status = 0;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        pid = -1;
        return status;
    }

private:
    pid_t pid;
    int ready_fd;
};

std::string describe(int status)
{
    std::ostringstream text;
    if (WIFEXITED(status)) {
        text << "exit code " << WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        text << "signal " << WTERMSIG(status);
    } else {
        text << "status " << status;
    }
    return text.str();
}

// The threads of this process; -1 where the system does not list them.
int threads_in_process()
{
    std::error_code error;
    std::filesystem::directory_iterator tasks("/proc/self/task", error);
    if (error) {
        return -1;
    }
    int count = 0;
    for (auto it = tasks; it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

uint64_t crash_seed()
{
    if (const char* fixed = std::getenv("VEXO_CRASH_SEED")) {
        return std::strtoull(fixed, nullptr, 10);
    }
    return (static_cast<uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
}

// A structured symbol: numeric members and a vector that change every read.
VexoTestHost::Generator machine()
{
    return [](uint64_t read) {
        VexoSrv::Value value(VexoSrv::ValueType::Struct);
        value.insert("speed", VexoSrv::Value(static_cast<double>(read) * 0.5));
        value.insert("count", VexoSrv::Value(static_cast<int>(read)));
        VexoSrv::Value axes(VexoSrv::ValueType::Vector);
        axes.push_back(VexoSrv::Value(static_cast<int>(read % 7)));
        axes.push_back(VexoSrv::Value(read % 2 == 0));
        value.insert("axes", axes);
        return value;
    };
}

// Child exit codes, told apart in the failure message.
enum ChildFailure { plugin_not_started = 3, symbol_not_accepted = 4, never_killed = 5 };

constexpr int32_t never_full = 1000000;  // maxEntries no run of a few seconds reaches

// Forks a child that runs `set_up` (0 when it is ready, else its exit code),
// says so on a pipe and then waits to be killed. It shares no thread with the
// parent, since it forks first. The child once it is ready; nothing (and a
// test failure) otherwise.
template <typename SetUp>
std::unique_ptr<Child> fork_ready_child(SetUp set_up, const char* what)
{
    if (threads_in_process() > 1) {
        ADD_FAILURE() << "fork needs a single-threaded test process";
        return nullptr;
    }
    int ready[2];
    if (::pipe(ready) != 0) {
        ADD_FAILURE() << "pipe failed";
        return nullptr;
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ready[0]);
        if (const int failure = set_up()) {
            std::_Exit(failure);
        }
        const char byte = 1;
        if (::write(ready[1], &byte, 1) != 1) {
            std::_Exit(plugin_not_started);
        }
        std::this_thread::sleep_for(std::chrono::minutes(2));
        std::_Exit(never_killed);
    }
    ::close(ready[1]);
    if (pid < 0) {
        ::close(ready[0]);
        ADD_FAILURE() << "fork failed";
        return nullptr;
    }
    auto child = std::make_unique<Child>(pid, ready[0]);
    if (auto failure = child->wait_ready(std::chrono::seconds(60))) {
        ADD_FAILURE() << "the " << what << " child did not start: " << *failure;
        return nullptr;
    }
    return child;
}

struct RecordedSymbol {
    const char* name;
    int64_t interval_ms;
    VexoTestHost::Generator generator;
};

const RecordedSymbol recorded_symbols[] = {
    {"Fast", 10, rising()},
    {"Steady", 20, VexoTestHost::counter_generator()},
    {"Machine", 20, machine()},
};

class KilledRecorder : public PluginRun, public ::testing::WithParamInterface<int> {
protected:
    // The symbols are listed in the configuration from the start, as the
    // server keeps them across a restart: a plug-in restarted on the killed
    // database must find its symbols still configured.
    KilledRecorder()
    {
        configuration.insert_or_update("mode", VexoSrv::Value(GetParam()));
        VexoSrv::Value list(VexoSrv::ValueType::Struct);
        for (const RecordedSymbol& symbol : recorded_symbols) {
            list.insert(symbol.name, CoreTest::symbol_entry(symbol.interval_ms, never_full));
        }
        configuration.insert_or_update("historizedSymbolList", list);
    }

    // The child's set-up: load the plug-in and announce the symbols.
    int set_up_recording()
    {
        start();
        if (!started) {
            return plugin_not_started;
        }
        for (const RecordedSymbol& symbol : recorded_symbols) {
            if (historize(symbol.name, symbol.interval_ms, never_full, symbol.generator) !=
                VexoSrv::ErrorValue::SUCCESS) {
                return symbol_not_accepted;
            }
        }
        return 0;
    }

    // One run of the child: once it is set up, wait until every symbol has a
    // record committed that was not seen before (so a restarted plug-in
    // proves it records again), watch a little longer, then kill it at the
    // random moment. Nothing reads the file while the plug-in sets it up.
    void run_and_kill(std::mt19937_64& random, Records& seen)
    {
        const std::unique_ptr<Child> started_child = fork_ready_child([this] { return set_up_recording(); }, "recording");
        ASSERT_TRUE(started_child);
        Child& child = *started_child;
        Watcher watcher(CoreTest::database_file(domain));

        const auto give_up = Clock::now() + std::chrono::seconds(30);
        std::set<int64_t> fresh;
        while (fresh.size() < std::size(recorded_symbols) && Clock::now() < give_up) {
            if (auto status = child.ended()) {
                FAIL() << "the recording child ended by itself: " << describe(*status);
            }
            watcher.note(seen, fresh);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(fresh.size(), std::size(recorded_symbols)) << "symbols with new records committed within 30 s";

        const auto kill_at =
            Clock::now() + std::chrono::microseconds(std::uniform_int_distribution<int64_t>(100000, 1500000)(random));
        while (Clock::now() < kill_at) {
            watcher.note(seen, fresh);
            std::this_thread::sleep_until(std::min(kill_at, Clock::now() + std::chrono::milliseconds(30)));
        }
        if (auto status = child.ended()) {
            FAIL() << "the recording child ended by itself: " << describe(*status);
        }
        const int status = child.kill_now();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << describe(status);
        EXPECT_EQ(watcher.torn, "") << "a committed state seen while the child recorded";
    }

    // Modes 2 and 5 keep the rollback journal in memory: a kill that cuts a
    // commit short leaves nothing on disk to roll it back with, so a damaged
    // file is what SQLite promises there, and the mode's known price.
    bool journal_in_memory() const { return GetParam() == 2 || GetParam() == 5; }

    // What must hold of the file after a kill; the first connection to open
    // it rolls back a journal the child left behind. `damaged` is set when a
    // mode with its journal in memory lost the file, which ends the case.
    void expect_sound_and_complete(const Records& seen, bool& damaged)
    {
        // The mode took effect: a persisted journal stays beside the file, an
        // in-memory one never reaches the disk.
        EXPECT_NE(std::filesystem::exists(CoreTest::database_file(domain) + "-journal"), journal_in_memory());

        CoreTest::OutsideConnection after(CoreTest::database_file(domain));
        const std::string integrity = after.text("PRAGMA integrity_check");
        if (integrity != "ok" && journal_in_memory()) {
            std::cout << "mode " << GetParam() << ": the kill cut a commit short and the in-memory journal "
                      << "could not undo it: " << integrity << std::endl;
            RecordProperty("damaged_by_kill", integrity);
            damaged = true;
            return;
        }
        EXPECT_EQ(integrity, "ok");
        // The rows of one value commit together: every link that a committed
        // row holds leads to a committed row, and every tree has its record.
        for (const char* check : CoreTest::torn_state_checks()) {
            EXPECT_EQ(after.scalar(check), 0) << check;
        }

        Records kept;
        ASSERT_TRUE(read_records(after.db, kept)) << sqlite3_errmsg(after.db);
        size_t lost = 0;
        for (const auto& [id, row] : seen) {
            const auto found = kept.find(id);
            if (found == kept.end() || found->second != row) {
                if (++lost <= 5) {
                    ADD_FAILURE() << "record " << id << (found == kept.end() ? " is gone" : " has changed");
                }
            }
        }
        EXPECT_EQ(lost, 0u) << "of " << seen.size() << " records seen committed";
    }
};

TEST_P(KilledRecorder, KeepsEveryCommittedRecordThroughKillAndRestart)
{
    const uint64_t seed = crash_seed();
    std::cout << "mode " << GetParam() << ", seed " << seed << " (VEXO_CRASH_SEED=" << seed
              << " repeats the kill delays)" << std::endl;
    std::mt19937_64 random(seed);

    Records seen;
    bool damaged = false;
    for (int run = 1; run <= 2 && !damaged; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_NO_FATAL_FAILURE(run_and_kill(random, seen));
        ASSERT_NO_FATAL_FAILURE(expect_sound_and_complete(seen, damaged));
    }
    // The structured symbol's records carry their member rows.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const auto& record) { return record.second.members > 0; }));
}

// Backups killed half way: the plug-in backs up every few records while a
// bulky symbol makes each copy take several steps. The child is killed while
// a copy is being written (its journal is on disk), then restarted on the
// same directory and killed during a copy once more. Every file under a
// backup name must then be a complete copy, the cut-off copies must not
// outlive a start-up, and no kill may cost the sound backups their places.
class KilledBackup : public PluginRun {
protected:
    static constexpr int max_backups = 2;

    KilledBackup()
    {
        configuration.insert_or_update("enableBackup", VexoSrv::Value(true));
        configuration.insert_or_update("maxBackups", VexoSrv::Value(max_backups));
        VexoSrv::Value list(VexoSrv::ValueType::Struct);
        list.insert("Often", CoreTest::symbol_entry(10, 40));  // the backup symbol: a copy every 40 records
        list.insert("Bulk", CoreTest::symbol_entry(10, never_full));
        configuration.insert_or_update("historizedSymbolList", list);
    }

    // The child's set-up: load the plug-in and announce the symbols.
    int set_up_backing_up()
    {
        start();
        if (!started) {
            return plugin_not_started;
        }
        // 64 KiB a read, so that the file soon takes several copy steps.
        const auto bulk = [](uint64_t read) {
            return VexoSrv::Value(std::string(65536, static_cast<char>('a' + read % 26)));
        };
        if (historize("Often", 10, 40) != VexoSrv::ErrorValue::SUCCESS ||
            historize("Bulk", 10, never_full, bulk) != VexoSrv::ErrorValue::SUCCESS) {
            return symbol_not_accepted;
        }
        return 0;
    }

    // The journal of a copy being written, whatever name the copy carries.
    static std::optional<std::string> copy_in_progress()
    {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("backup_", 0) == 0 && name.size() > 8 &&
                name.compare(name.size() - 8, 8, "-journal") == 0) {
                return name;
            }
        }
        return std::nullopt;
    }

    // Files named like our backups, and cut-off copies left beside them.
    static std::vector<std::string> files(bool leftovers)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            const std::string name = entry.path().filename().string();
            if (leftovers ? VexoChronovault::is_backup_leftover(name)
                          : VexoChronovault::backup_file_time(name).has_value()) {
                names.push_back(name);
            }
        }
        return names;
    }

    // Starts the child, waits for a copy that is being written once the file
    // is large enough to take several steps, and kills the child a random
    // moment later; the name of the journal that was seen.
    void run_and_kill_during_copy(std::mt19937_64& random, std::string& journal)
    {
        const std::unique_ptr<Child> started_child =
            fork_ready_child([this] { return set_up_backing_up(); }, "backing-up");
        ASSERT_TRUE(started_child);
        Child& child = *started_child;
        const std::string database = CoreTest::database_file(domain);
        constexpr uintmax_t several_steps = 12u << 20;  // 1000 pages a step
        const auto give_up = Clock::now() + std::chrono::seconds(60);
        std::optional<std::string> seen;
        while (Clock::now() < give_up) {
            if (auto status = child.ended()) {
                FAIL() << "the backing-up child ended by itself: " << describe(*status);
            }
            std::error_code error;
            if (std::filesystem::file_size(database, error) > several_steps && (seen = copy_in_progress())) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(seen) << "no copy was seen being written within 60 s";
        journal = *seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 200)(random)));
        const int status = child.kill_now();
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << describe(status);
    }

    // Every file under a backup name opens as a complete copy: sound, with
    // the tables and the records of the symbols.
    static void expect_only_complete_backups()
    {
        for (const std::string& name : files(false)) {
            CoreTest::OutsideConnection copy(name);
            EXPECT_EQ(copy.text("PRAGMA integrity_check"), "ok") << name;
            EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM sqlite_master WHERE name = 'record'"), 1)
                << name << " is an empty database";
            EXPECT_GT(copy.scalar("SELECT COUNT(*) FROM symboldata"), 0) << name;
        }
    }
};

TEST_F(KilledBackup, ACopyCutOffByAKillNeverTakesTheNameOrThePlaceOfABackup)
{
    const uint64_t seed = crash_seed();
    std::cout << "seed " << seed << " (VEXO_CRASH_SEED=" << seed << " repeats the kill delays)" << std::endl;
    std::mt19937_64 random(seed);

    std::set<std::string> cut_off;
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::string journal;
        ASSERT_NO_FATAL_FAILURE(run_and_kill_during_copy(random, journal));
        expect_only_complete_backups();
        // The oldest backups are deleted once the finished copy has its name:
        // a kill between the two leaves one backup more until the next
        // start-up prunes it. A copy cut off before it had its name takes
        // no backup's place.
        const std::vector<std::string> backups = files(false);
        const bool finished = std::any_of(backups.begin(), backups.end(), [&](const std::string& name) {
            return VexoChronovault::journal_name(VexoChronovault::backup_temporary_name(name)) == journal;
        });
        EXPECT_LE(backups.size(), static_cast<size_t>(max_backups) + (finished ? 1 : 0));
        // The previous run's cut-off copy went at this run's start-up.
        for (const std::string& name : cut_off) {
            EXPECT_FALSE(std::filesystem::exists(name)) << name << " outlived a start-up";
        }
        cut_off.clear();
        for (const std::string& name : files(true)) {
            cut_off.insert(name);
        }
    }
    // Two kills during copies leave sound backups in place.
    EXPECT_GE(files(false).size(), 1u);

    // A start after the kills clears what the cut-off copy left, and the
    // main file is sound. No copy of its own may run meanwhile. It runs in a
    // child too: the test process must stay single-threaded for the forks of
    // the other cases.
    configuration.insert_or_update("enableBackup", VexoSrv::Value(false));
    const std::unique_ptr<Child> restarted = fork_ready_child(
        [this] {
            start();
            return started ? 0 : static_cast<int>(plugin_not_started);
        },
        "restarted");
    ASSERT_TRUE(restarted);
    EXPECT_TRUE(files(true).empty());
    EXPECT_LE(files(false).size(), static_cast<size_t>(max_backups)) << "the start-up pruned no backup";
    restarted->kill_now();
    CoreTest::OutsideConnection after(CoreTest::database_file(domain));
    EXPECT_EQ(after.text("PRAGMA integrity_check"), "ok");
    expect_only_complete_backups();
}

// Every pair of SQLite synchronous and journal settings the configuration offers.
INSTANTIATE_TEST_SUITE_P(EveryMode, KilledRecorder, ::testing::Range(0, 6),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "mode_" + std::to_string(info.param);
                         });

} // namespace

// Backup copies in the working directory: they are sound databases, never
// more than maxBackups of them, and nothing else is ever pruned.

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <condition_variable>
#include <iterator>
#include <optional>
#include <thread>
#include <map>
#include <set>

#include "chronovault/write_unit.h"
#include "core_fixture.h"
#include "joined_thread.h"
#include "scheduling_slip.h"
#include "testhost/request_builder.h"

#include "chronovault/backup_names.h"
#include "historize/historize_db.h"
#include "historize/historize_errors.h"

using namespace CoreTest;

namespace {

std::vector<std::string> backup_files()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (VexoChronovault::backup_file_time(name)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A backup name of ours for a given second and fraction text.
std::string backup_name(int second, const char* fraction)
{
    char name[96];
    std::snprintf(name, sizeof name, "backup_2026-12-14T08_20_%02d%sZ.historize", second, fraction);
    return name;
}

// The most records one series of the file holds: its ring's count, raw
// values and aggregates together.
int64_t largest_ring(const std::string& file)
{
    return OutsideConnection(file).scalar(
        "SELECT MAX(n) FROM (SELECT COUNT(r.id) AS n FROM symboldata d LEFT JOIN record r ON "
        "r.symbolid = d.rowid AND r.archived = d.archived GROUP BY d.rowid)");
}

// One backup job with maxBackups accepted as `max_backups`.
void backup_keeping(CoreProbe& probe, int max_backups)
{
    probe.accepted_max_backups.store(max_backups);
    probe.backup();
}

class BackupTest : public ::testing::Test {
protected:
    BackupTest() : rig(domain_configuration(50)) {}
    void SetUp() override
    {
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
        ASSERT_FALSE(rig.probe->database.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('s', 1, 0)"));
        std::ofstream("notes.historize") << "not a backup";
    }
    void TearDown() override { EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS); }

    ScopedWorkDir dir;
    CoreRig rig;
};

} // namespace

TEST_F(BackupTest, CopiesAreSoundAndNeverMoreThanMaxBackups)
{
    std::set<std::string> seen;
    for (int i = 0; i < 5; ++i) {
        rig.probe->records_since_backup.store(7);
        backup_keeping(*rig.probe, 3);
        EXPECT_EQ(rig.probe->records_since_backup.load(), 0);
        const std::vector<std::string> files = backup_files();
        EXPECT_EQ(files.size(), std::min(i + 1, 3));
        seen.insert(files.begin(), files.end());
        for (const std::string& file : files) {
            EXPECT_EQ(VexoChronovault::read_backup_source(file), test_domain) << file;
            OutsideConnection copy(file);
            EXPECT_EQ(copy.text("PRAGMA integrity_check"), "ok") << file;
            EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM symboldata"), 1) << file;
        }
    }
    EXPECT_EQ(seen.size(), 5u);
    EXPECT_TRUE(std::filesystem::exists("notes.historize"));
    EXPECT_EQ(rig.host.log().count("MSG_BACKUP_FAILED"), 0u);
    EXPECT_FALSE(rig.probe->backup_in_progress.load());
}

// A copy that finished as the workers stop prunes to maxBackups too: a
// plug-in that is not started again would keep the extra copy for good. The
// stop waits for the removals it begins within stop_pruning_time of its
// first, which always goes: with no time at all, the oldest copy alone goes.
TEST(BackupAtShutdown, ACopyFinishedAsTheWorkersStopPrunesWithinTheStopsTime)
{
    struct Case {
        std::chrono::milliseconds pruning_time;
        std::vector<int> kept;  // the seconds of the backups left
    };
    const Case cases[] = {
        {std::chrono::milliseconds(VexoChronovault::stop_pruning_ms), {13}},
        {std::chrono::milliseconds(0), {11, 12, 13}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pruning_time.count());
        ScopedWorkDir dir;
        CoreRig rig(domain_configuration(50));
        rig.probe->stop_pruning_time = c.pruning_time;
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
        for (int second : {10, 11, 12}) {
            std::ofstream(backup_name(second, "")) << "good copy";
        }
        rig.probe->accepted_max_backups.store(1);
        rig.probe->threading.stop(5000, VexoSrv::InterruptMode::Join);
        // One step copies the whole small file: no stop is asked between steps.
        EXPECT_TRUE(rig.probe->copy_backup(backup_name(13, "")));
        std::vector<std::string> kept;
        for (int second : c.kept) {
            kept.push_back(backup_name(second, ""));
        }
        EXPECT_EQ(backup_files(), kept);
        EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }
}

TEST_F(BackupTest, PruningTakesTheOldestByTimeAndOnlyOurs)
{
    // Text order would call the whole second (no fraction) the newest.
    for (const std::string& name : {backup_name(41, ".5"), backup_name(41, ""), backup_name(41, ".0000001"),
                                    backup_name(40, ".9999999")}) {
        std::ofstream(name) << "copy";
    }
    std::ofstream("backup_of_my_notes.historize") << "someone else's";

    const VexoSrv::ResultPair result = rig.probe->delete_backups(2);
    EXPECT_EQ(result, VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(backup_files(), (std::vector<std::string>{backup_name(41, ".0000001"), backup_name(41, ".5")}));
    EXPECT_TRUE(std::filesystem::exists("notes.historize"));
    EXPECT_TRUE(std::filesystem::exists("backup_of_my_notes.historize"));

    // A negative maxBackups keeps everything; 0 removes every backup.
    EXPECT_EQ(rig.probe->delete_backups(-1), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(backup_files().size(), 2u);
    EXPECT_EQ(rig.probe->delete_backups(0), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(backup_files().empty());
    EXPECT_TRUE(std::filesystem::exists("notes.historize"));
}

TEST_F(BackupTest, FailedCopyRemovesItsFileAndPrunesNothing)
{
    for (int second : {10, 11, 12}) {
        std::ofstream(backup_name(second, "")) << "good copy";
    }
    // The copy's file holds something that is not a database: the copy fails part way.
    const std::string target = backup_name(13, "");
    const std::string temporary = VexoChronovault::backup_temporary_name(target);
    std::ofstream(temporary) << std::string(8192, 'x');

    rig.probe->accepted_max_backups.store(1);
    EXPECT_FALSE(rig.probe->copy_backup(target));
    ASSERT_EQ(rig.host.log().count("MSG_BACKUP_FAILED"), 1u);
    EXPECT_NE(rig.host.log().first("MSG_BACKUP_FAILED")->parameter(0), "0");
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(backup_files().size(), 3u);
}

// The copy is written under its temporary name and takes the backup name
// only once complete: a copy held up half way is no backup yet.
TEST_F(BackupTest, ACopyTakesItsNameOnlyWhenComplete)
{
    std::optional<OutsideConnection> holder(std::in_place, database_file());
    ASSERT_EQ(holder->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    auto copied = std::async(std::launch::async, [&] { backup_keeping(*rig.probe, 5); });
    ASSERT_TRUE(eventually([&] { return rig.probe->backup_in_progress.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the copy has tried a step
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        if (VexoChronovault::is_backup_leftover(name)) {
            written.push_back(name);
        }
    }
    EXPECT_TRUE(backup_files().empty()) << "a backup name on a copy not yet written";
    EXPECT_FALSE(written.empty()) << "the copy has no file of its own";
    EXPECT_EQ(holder->exec("COMMIT"), SQLITE_OK);
    holder.reset();
    copied.wait();

    ASSERT_EQ(backup_files().size(), 1u);
    for (const std::string& name : written) {
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
    }
    OutsideConnection copy(backup_files().front());
    EXPECT_EQ(copy.text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM symboldata"), 1);
}

// A copy cut off under its own backup name (its journal still beside it, as
// copies were once written) rolls back to an empty database: pruning removes
// it first and keeps the sound backups it would otherwise push out.
TEST_F(BackupTest, PruningNeverKeepsATornCopyInPlaceOfASoundOne)
{
    struct Case {
        std::vector<int> sound;
        std::vector<int> torn;
        int max_backups;
        std::vector<int> kept;
    };
    const Case cases[] = {
        {{10, 11}, {12}, 2, {10, 11}},
        {{10, 11}, {12, 13}, 2, {10, 11}},
        {{11}, {10}, 1, {11}},
        {{10, 11, 12}, {13}, 2, {11, 12}},
        {{}, {10, 11}, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.max_backups);
        for (const std::string& name : backup_files()) {
            std::filesystem::remove(name);
        }
        for (int second : c.sound) {
            std::ofstream(backup_name(second, "")) << "copy";
        }
        for (int second : c.torn) {
            std::ofstream(backup_name(second, "")) << "cut off";
            std::ofstream(VexoChronovault::journal_name(backup_name(second, ""))) << "journal";
        }
        EXPECT_EQ(rig.probe->delete_backups(c.max_backups), VexoSrv::ErrorValue::SUCCESS);
        std::vector<std::string> kept;
        for (int second : c.kept) {
            kept.push_back(backup_name(second, ""));
        }
        EXPECT_EQ(backup_files(), kept);
        for (int second : c.torn) {
            EXPECT_FALSE(std::filesystem::exists(VexoChronovault::journal_name(backup_name(second, ""))));
        }
    }
}

// What a copy killed half way left is removed at start-up; nothing else is.
TEST(BackupAtStartUp, LeftoversOfCutOffCopiesAreRemoved)
{
    ScopedWorkDir dir;
    const std::string cut_off = VexoChronovault::backup_temporary_name(backup_name(30, ".25"));
    const std::vector<std::string> leftovers = {cut_off, VexoChronovault::journal_name(cut_off),
                                                VexoChronovault::backup_lock_name(cut_off)};
    const std::vector<std::string> others = {backup_name(29, ""), "notes.partial", "backup_of_mine.historize.partial",
                                             "notes.historize"};
    for (const std::string& name : leftovers) {
        std::ofstream(name) << "cut off";
    }
    for (const std::string& name : others) {
        std::ofstream(name) << "kept";
    }
    CoreRig rig(domain_configuration(50));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    for (const std::string& name : leftovers) {
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
    }
    for (const std::string& name : others) {
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    }
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

TEST_F(BackupTest, OnlyOneBackupRunsAtATime)
{
    // A job that finds another one running neither copies nor ends the other's run.
    rig.probe->backup_in_progress.store(true);
    backup_keeping(*rig.probe, 3);
    EXPECT_TRUE(backup_files().empty());
    EXPECT_TRUE(rig.probe->backup_in_progress.load());
    rig.probe->backup_in_progress.store(false);

    // Jobs started together on the workers: at most one copies at any moment,
    // and all of them end.
    const auto io = rig.probe->threading.io_context();
    std::atomic<int> finished{0};
    for (int i = 0; i < 6; ++i) {
        boost::asio::post(*io, [&] {
            backup_keeping(*rig.probe, 10);
            finished.fetch_add(1);
        });
    }
    ASSERT_TRUE(eventually([&] { return finished.load() == 6; }));
    EXPECT_FALSE(rig.probe->backup_in_progress.load());
    EXPECT_GE(backup_files().size(), 1u);
    EXPECT_LE(backup_files().size(), 6u);
}

// Jobs released together while an outside writer holds the file: the first
// job's copy waits for the lock, so any second job that slipped past the
// one-at-a-time check would still be waiting too.
TEST_F(BackupTest, JobsStartedTogetherNeverCopyAtOnce)
{
    constexpr int jobs_per_round = 16;
    constexpr int rounds = 8;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        OutsideConnection holder(database_file());
        ASSERT_EQ(holder.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
        std::atomic<bool> go{false};
        std::atomic<int> returned{0};
        std::vector<std::thread> jobs;
        for (int i = 0; i < jobs_per_round; ++i) {
            jobs.emplace_back([&] {
                while (!go.load()) {
                    std::this_thread::yield();
                }
                backup_keeping(*rig.probe, 100);
                returned.fetch_add(1);
            });
        }
        go.store(true);
        // Every job but the copying one finds the copy running and returns.
        EXPECT_TRUE(eventually([&] { return returned.load() == jobs_per_round - 1; }))
            << returned.load() << " of " << jobs_per_round << " jobs returned while the copy waits";
        EXPECT_EQ(holder.exec("COMMIT"), SQLITE_OK);
        for (std::thread& job : jobs) {
            job.join();
        }
        // Backup names carry the time: rounds apart never share one.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(backup_files().size(), static_cast<size_t>(rounds));
    EXPECT_EQ(rig.host.log().count("MSG_BACKUP_FAILED"), 0u);
}

TEST_F(BackupTest, CopyFinishesWhileTheStoreKeepsWriting)
{
    // Writes go on through the same connection while the copy runs.
    Repeating writer([&](uint64_t round) {
        rig.probe->database.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('w" +
                                    std::to_string(round) + "', 0, 0)");
        std::this_thread::yield();
    });
    auto copied = std::async(std::launch::async, [&] { backup_keeping(*rig.probe, 5); });
    const bool finished = copied.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    writer.stop();
    copied.wait();
    EXPECT_TRUE(finished) << "the copy only finished once the writes stopped";
    ASSERT_EQ(backup_files().size(), 1u);
    OutsideConnection copy(backup_files().front());
    EXPECT_EQ(copy.text("PRAGMA integrity_check"), "ok");
}

// The copy takes its steps in the write gaps after the COMMITs while a loop
// keeps the interval's transaction open for the rest of each interval; the
// loop loses no reading meanwhile.
TEST(BackupWhileRecording, CopyFinishesWhileALoopRecordsWithACommitInterval)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(1000));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(record_counter(rig, 10));
    auto copied = std::async(std::launch::async, [&] { backup_keeping(*rig.probe, 5); });
    EXPECT_EQ(copied.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    copied.wait();
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(backup_files().size(), 1u);
    EXPECT_EQ(OutsideConnection(backup_files().front()).text("PRAGMA integrity_check"), "ok");
    const std::vector<int64_t> values = OutsideConnection(database_file()).integers(
        "SELECT CAST(value.value AS INTEGER) FROM record JOIN value ON value.id = record.valueid WHERE "
        "record.filter = 0 ORDER BY record.updated");
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back() - values.front() + 1, static_cast<int64_t>(values.size())) << "readings lost";
}

// A copy that cannot go on (the tick's open transaction, or another
// connection's lock on the file) gives way to the stop: the shutdown ends,
// the main file keeps its rows, and no partial copy is left under any name.
TEST(BackupAtShutdown, ARunningCopyGivesWayToTheShutdown)
{
    for (const bool outside_lock : {false, true}) {
        SCOPED_TRACE(outside_lock ? "another connection locks the file" : "the tick's transaction is open");
        ScopedWorkDir dir;
        CoreRig rig(domain_configuration(3600000));  // the tick's transaction stays open
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
        std::optional<OutsideConnection> holder;
        if (outside_lock) {
            // No tick's transaction open (none is begun before a unit
            // writes): the outside lock can be taken, and the copy never gets
            // a step.
            ASSERT_FALSE(
                rig.probe->database.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('s', 1, 0)"));
            holder.emplace(database_file());
            ASSERT_EQ(holder->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
        } else {
            // A unit of writes begins the tick's transaction; the copy cannot
            // take a step while that write transaction is open.
            VexoChronovault::WriteUnit unit(rig.probe->database, rig.probe->recording_mutex,
                                            rig.probe->write_failures, rig.probe->units);
            ASSERT_TRUE(unit.in_open_transaction());
            ASSERT_FALSE(
                rig.probe->database.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('s', 1, 0)"));
        }
        boost::asio::post(*rig.probe->threading.io_context(), [&] { backup_keeping(*rig.probe, 5); });
        ASSERT_TRUE(eventually([&] { return rig.probe->backup_in_progress.load(); }));

        auto stopped = std::async(std::launch::async, [&] { return rig.shutdown(); });
        const bool finished = stopped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (!finished) {
            // Let the copy go so that the test can end and report.
            if (holder) {
                holder->exec("ROLLBACK");
            } else {
                rig.probe->database.execute("COMMIT");
            }
        }
        EXPECT_TRUE(finished) << "shutdown waited for a copy that waited for the shutdown";
        EXPECT_EQ(stopped.get(), VexoSrv::ErrorValue::SUCCESS);
        holder.reset();

        OutsideConnection outside(database_file());
        EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM symboldata"), 1);
        // A copy that got its last step before the stop is complete and kept.
        for (const std::string& name : backup_files()) {
            OutsideConnection copy(name);
            EXPECT_EQ(copy.text("PRAGMA integrity_check"), "ok");
            EXPECT_EQ(copy.scalar("SELECT COUNT(*) FROM symboldata"), 1);
        }
        if (outside_lock) {
            EXPECT_TRUE(backup_files().empty());
        }
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            EXPECT_FALSE(VexoChronovault::is_backup_leftover(entry.path().filename().string()))
                << entry.path();
        }
        EXPECT_EQ(rig.host.log().count("MSG_BACKUP_FAILED"), 0u);
    }
}

// While a copy runs the ticks append past maxEntries; whatever follows the
// copy, each series of the entry is back within its bound once the copy has
// ended: a switch-off, a rename or the shutdown leave no overwrite that
// would trim it. The copy is stood in for by its flag: set, the ticks hold
// the ring open as for a copy; cleared, the copy's end trims (or the
// shutdown, when the stop cut the copy short).
TEST(BackupWhileRecording, RingsHeldOpenByACopyComeBackWithinMaxEntries)
{
    enum class Then { KeepsRecording, SwitchedOff, Renamed, Shutdown };
    struct Case {
        const char* name;
        Then then;
    };
    const Case cases[] = {
        {"recording on", Then::KeepsRecording},
        {"switched off during the copy", Then::SwitchedOff},
        {"renamed during the copy", Then::Renamed},
        {"shut down as the copy gives way", Then::Shutdown},
    };
    constexpr int32_t max_entries = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        CoreRig rig(domain_configuration(200));
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
        rig.host.add_symbol("Counter", "PLC1", VexoTestHost::counter_generator());
        ASSERT_EQ(rig.host.change_config(test_domain, "historizedSymbolList::Counter",
                                         symbol_entry(100, max_entries)),
                  VexoSrv::ErrorValue::SUCCESS);
        const auto records = [] {
            return OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM record");
        };
        ASSERT_TRUE(eventually([&] { return records() >= max_entries; }));

        rig.probe->backup_in_progress.store(true);
        ASSERT_TRUE(eventually([&] { return records() >= 3 * max_entries; })) << "the copy held no ring open";
        std::string name = "Counter";
        if (c.then == Then::SwitchedOff) {
            ASSERT_EQ(rig.host.change_config(test_domain, "historizedSymbolList::Counter::recordingEnabled",
                                             VexoSrv::Value(false)),
                      VexoSrv::ErrorValue::SUCCESS);
        } else if (c.then == Then::Renamed) {
            ASSERT_EQ(rig.host.rename_config(test_domain, "historizedSymbolList::Counter",
                                             "historizedSymbolList::Renamed"),
                      VexoSrv::ErrorValue::SUCCESS);
            name = "Renamed";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the loop takes the change up
        rig.probe->backup_in_progress.store(false);
        if (c.then != Then::Shutdown) {
            rig.probe->trim_rings_grown_during_copy();
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);

        OutsideConnection outside(database_file());
        outside.each_row("SELECT d.symbol, d.archived, COUNT(r.id) FROM symboldata d LEFT JOIN record r ON "
                         "r.symbolid = d.rowid AND r.archived = d.archived GROUP BY d.rowid",
                         [&](sqlite3_stmt* row) {
                             EXPECT_LE(sqlite3_column_int64(row, 2), max_entries)
                                 << sqlite3_column_text(row, 0) << " archive " << sqlite3_column_int64(row, 1);
                         });
        EXPECT_GT(outside.scalar("SELECT COUNT(*) FROM record"), 0) << "the trim took every record";
        for (const char* check : integrity_checks) {
            EXPECT_EQ(outside.scalar(check), 0) << check;
        }
    }
}

// A server runs for months between stops: a ring a copy held open must be
// back within its maxEntries when the copy ends, not at the shutdown. The
// copy is a real one, started by the backup symbol's records; an outside
// reader refuses the interval's COMMIT, which keeps the copy from its steps
// while the ring grows. From inside the copy on, Tank's reads fail alike:
// only the first failure is written, so the ring gets no overwrite of its
// own that would trim it, and the file is read while the plug-in runs on.
TEST(BackupWhileRecording, ARingACopyHeldOpenIsWithinMaxEntriesOnceTheCopyEnds)
{
    constexpr int32_t max_entries = 5;
    ScopedWorkDir dir;
    VexoSrv::Value configuration = domain_configuration(200);
    configuration.insert_or_update("enableBackup", VexoSrv::Value(true));
    configuration.insert_or_update("maxBackups", VexoSrv::Value(-1));  // the copy stays to be read
    CoreRig rig(configuration);
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    rig.host.add_symbol("Tank", "PLC1", VexoTestHost::counter_generator());
    ASSERT_EQ(rig.host.change_config(test_domain, "historizedSymbolList::Tank", symbol_entry(100, max_entries)),
              VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(eventually(
        [] { return OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM record") >= max_entries; }));
    const auto read_on = [&](uint64_t reads) {
        const uint64_t from = rig.host.symbols().read_count("Tank");
        return eventually([&] { return rig.host.symbols().read_count("Tank") >= from + reads; });
    };

    HeldReadTransaction reader(database_file());
    ASSERT_TRUE(read_on(2));  // a tick wrote since: the interval's transaction stays open
    ASSERT_TRUE(eventually([&] { return rig.probe->backup_in_progress.load(); })) << "no copy started";
    ASSERT_TRUE(read_on(3 * max_entries));  // appended past the bound
    rig.host.symbols().set_default_outcome("Tank", {VexoSrv::ErrorValue::INSUFFICIENT_ACCESS, {}, std::nullopt});
    ASSERT_TRUE(read_on(2));  // the first failure is written, the next is not
    ASSERT_TRUE(rig.probe->backup_in_progress.load()) << "the copy ended under the reader";
    const std::vector<std::string> before = backup_files();
    reader.end();

    std::vector<std::string> copies;
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> now = backup_files();
        copies.clear();
        std::set_difference(now.begin(), now.end(), before.begin(), before.end(), std::back_inserter(copies));
        return !copies.empty();
    })) << "the copy never ended";
    int64_t largest_copied = 0;
    for (const std::string& copy : copies) {
        largest_copied = std::max(largest_copied, largest_ring(copy));
    }
    EXPECT_GT(largest_copied, max_entries) << "the copy held no ring open";
    EXPECT_TRUE(eventually([] { return largest_ring(database_file()) <= max_entries; }))
        << "the ring stays at " << largest_ring(database_file()) << " records for a maxEntries of " << max_entries
        << " after the copy ended";
    EXPECT_GT(OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM record"), 0);

    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// Another connection's COMMIT makes SQLite start a running copy over: with
// one every 50 ms no copy of a file of several steps ever ended, and the
// backup symbol's ring, held open by the copy, grew for as long as the
// writes went on. While they go on, copies end and the ring comes back
// within its bound.
TEST(BackupWhileRecording, CopiesEndWhileAnotherConnectionKeepsCommitting)
{
    constexpr int32_t max_entries = 5;
    ScopedWorkDir dir;
    SchedulingSlip slip;
    VexoSrv::Value configuration = domain_configuration(200);
    configuration.insert_or_update("enableBackup", VexoSrv::Value(true));
    configuration.insert_or_update("maxBackups", VexoSrv::Value(-1));
    CoreRig rig(configuration);
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    const int64_t run_from = SchedulingSlip::now_ms();
    {
        OutsideConnection padding(database_file(), Access::Writes);
        // About 4000 pages: four steps of 1000.
        ASSERT_EQ(padding.exec("CREATE TABLE pad(v BLOB); CREATE TABLE outside(n INTEGER); "
                               "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 4000) "
                               "INSERT INTO pad SELECT randomblob(4000) FROM n"),
                  SQLITE_OK);
    }
    OutsideConnection other(database_file(), Access::Writes);
    Repeating writer([&](uint64_t) {
        other.exec("BEGIN IMMEDIATE; INSERT INTO outside VALUES (1); COMMIT");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    });
    rig.host.add_symbol("Tank", "PLC1", VexoTestHost::counter_generator());
    ASSERT_EQ(rig.host.change_config(test_domain, "historizedSymbolList::Tank", symbol_entry(100, max_entries)),
              VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(eventually([&] { return rig.probe->backup_in_progress.load(); })) << "no copy started";

    EXPECT_TRUE(eventually([] { return backup_files().size() >= 2; }))
        << "no copy ended while another connection committed";
    EXPECT_TRUE(eventually([] { return largest_ring(database_file()) <= max_entries; }))
        << "the ring stays at " << largest_ring(database_file()) << " records for a maxEntries of " << max_entries;
    writer.stop();
    EXPECT_GT(OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM outside"), 0);
    for (const std::string& copy : backup_files()) {
        EXPECT_EQ(OutsideConnection(copy).text("PRAGMA integrity_check"), "ok") << copy;
    }
    // A COMMIT the copy's reader kept waiting is no failure: it waits as
    // for any reader. (A copy that falls behind may pause recording, named
    // by MSG_RECORDING_PAUSED, as at any time.) A loop may fall so far
    // behind that it skips ticks only where the machine held the run up
    // that long.
    for (const VexoTestHost::LogEntry& entry : rig.host.log().entries()) {
        const bool complaint =
            entry.severity == VexoSrv::Severity::Error || entry.severity == VexoSrv::Severity::Warning;
        if (entry.name == "MSG_TICK_OVERRUN") {
            expect_overrun_explained(entry, slip, "into the run", run_from);
        } else {
            EXPECT_FALSE(complaint && entry.name != "MSG_RECORDING_PAUSED") << entry.name << " " << entry.parameter(0);
        }
    }
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

namespace {

// Calls `at_statement` with the text of each statement the connection
// starts, for as long as it lives; SQLite's trace runs under the
// connection's mutex, one call at a time. A last member of its user: gone
// before what the calls use.
class StatementTrace {
public:
    StatementTrace(Database& database, std::function<void(const std::string&)> at_statement)
        : database(database), at_statement(std::move(at_statement))
    {
        sqlite3_trace_v2(database.db(), SQLITE_TRACE_STMT, &StatementTrace::on_statement, this);
    }
    // Returns once no statement of the connection runs: no call is under way.
    ~StatementTrace() { sqlite3_trace_v2(database.db(), 0, nullptr, nullptr); }
    StatementTrace(const StatementTrace&) = delete;
    StatementTrace& operator=(const StatementTrace&) = delete;

private:
    static int on_statement(unsigned, void* context, void* statement, void*)
    {
        const char* text = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<StatementTrace*>(context)->at_statement(text != nullptr ? text : "");
        return 0;
    }

    Database& database;
    const std::function<void(const std::string&)> at_statement;
};

// Another connection's exclusive lock that meets one statement of the
// extension's connection: taken as the first statement whose text begins
// with `sql` starts on a thread other than the test's, and let go as the
// next statement starts, whatever its thread. The statement is refused as
// by an outside writer's COMMIT that lands on it; the rest run as without.
class LockOnOneStatement {
public:
    LockOnOneStatement(Database& database, const std::string& sql)
        : trace(database, [this, sql, test_thread = std::this_thread::get_id()](const std::string& text) {
              if (holding) {
                  EXPECT_EQ(outside.exec("COMMIT"), SQLITE_OK);
                  holding = false;
                  released.store(true);
              } else if (!taken && std::this_thread::get_id() != test_thread && text.rfind(sql, 0) == 0) {
                  taken = true;
                  holding = outside.exec("BEGIN EXCLUSIVE") == SQLITE_OK;
                  EXPECT_TRUE(holding) << "no lock for " << text;
              }
          })
    {
    }

    // Whether the lock met its statement and is gone again.
    bool done() const { return released.load(); }

private:
    // Touched by the trace alone, one call at a time.
    OutsideConnection outside{database_file(), Access::Writes};
    bool taken = false;
    bool holding = false;
    std::atomic<bool> released{false};
    StatementTrace trace;
};

} // namespace

// The first refresh of a new entry's loop chooses the backup symbol; an
// outside writer's COMMIT that refused that look-up, and nothing else of the
// refresh, left no symbol chosen, and no copy was ever made until the
// configuration changed. The loop chooses again at its next tick. Units
// commit by themselves here, so that no transaction of the extension's
// keeps the outside lock away.
TEST(BackupWhileRecording, ABackupChoiceALockRefusedIsMadeAtTheNextTick)
{
    ScopedWorkDir dir;
    VexoSrv::Value configuration = domain_configuration(0);
    configuration.insert_or_update("enableBackup", VexoSrv::Value(true));
    configuration.insert_or_update("maxBackups", VexoSrv::Value(-1));
    CoreRig rig(configuration);
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    rig.host.add_symbol("Tank", "PLC1", VexoTestHost::counter_generator());
    {
        LockOnOneStatement lock(rig.probe->database, "SELECT rowid FROM symboldata WHERE symbol = ?");
        ASSERT_EQ(rig.host.change_config(test_domain, "historizedSymbolList::Tank", symbol_entry(100, 5)),
                  VexoSrv::ErrorValue::SUCCESS);
        ASSERT_TRUE(eventually([&] { return lock.done(); })) << "the loop looked up no symbol";
    }
    ASSERT_EQ(rig.probe->backup_threshold.load(), 0) << "the lock refused no choice";
    // Each read follows its tick's refresh.
    const uint64_t reads = rig.host.symbols().read_count("Tank");
    ASSERT_TRUE(eventually([&] { return rig.host.symbols().read_count("Tank") >= reads + 2; }));
    EXPECT_EQ(rig.probe->backup_threshold.load(), 5);
    EXPECT_EQ(rig.probe->backup_symbol_id.load(),
              scalar(rig.probe->database, "SELECT rowid FROM symboldata WHERE symbol = 'Tank'"));
    EXPECT_TRUE(eventually([] { return !backup_files().empty(); })) << "no copy was made";
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

namespace {

// A copy of the extension's file taken by the extension's own connection, as
// its backup job takes it, in an order the test controls: another connection
// commits after its first step, so that it starts over and goes on through
// its own reader; once that reader holds the file, the copy waits between
// two steps until the test lets it go on.
class HeldCopy {
public:
    // `at_each_step` runs between every two steps, before the copy waits.
    explicit HeldCopy(CoreProbe& probe, std::function<void()> at_each_step = {})
        : probe(probe), at_each_step(std::move(at_each_step))
    {
        OutsideConnection padding(database_file(), Access::Writes);
        // About 2500 pages: three steps of 1000.
        EXPECT_EQ(padding.exec("CREATE TABLE pad(v BLOB); "
                               "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 2500) "
                               "INSERT INTO pad SELECT randomblob(4000) FROM n"),
                  SQLITE_OK);
        copying = std::async(std::launch::async,
                             [this] { return this->probe.database.backup("held.copy", [this] { return between_steps(); }, [] {}); });
    }
    ~HeldCopy() { let_go(); }
    HeldCopy(const HeldCopy&) = delete;
    HeldCopy& operator=(const HeldCopy&) = delete;

    // Waits until the copy's reader holds the file; false when the copy
    // ended first.
    bool held()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return holding || ended; });
        return holding;
    }
    // Lets the copy go on to its end; its result.
    int let_go()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            go = true;
        }
        changed.notify_all();
        if (copying.valid()) {
            result = copying.get();
        }
        return result;
    }

private:
    bool between_steps()
    {
        if (++steps == 1) {
            EXPECT_EQ(OutsideConnection(database_file(), Access::Writes).exec("INSERT INTO pad VALUES (1)"), SQLITE_OK);
        }
        if (at_each_step) {
            at_each_step();
        }
        std::unique_lock<std::mutex> lock(mutex);
        if (probe.database.backup_phase() == Database::BackupPhase::HoldsFile) {
            holding = true;
            changed.notify_all();
            changed.wait(lock, [this] { return go; });
        }
        // A copy that never holds the file is given up, so that the test ends.
        ended = steps >= 20;
        changed.notify_all();
        return ended;
    }

    CoreProbe& probe;
    const std::function<void()> at_each_step;
    std::future<int> copying;
    int result = SQLITE_OK;
    int steps = 0;
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false;
    bool ended = false;
    bool go = false;
};

} // namespace

// While the extension's own copy holds the file through its reader, every
// COMMIT on the file waits for it, and a writer of another connection that
// waits for it holds the write lock that refuses the extension's BEGIN. Such
// a wait is the copy's, no other connection's lock: it is reported nowhere,
// however long the copy lasts (here every refusal would be reported at
// once), and the rows written meanwhile are committed once the copy ends.
TEST(BackupWhileRecording, TheOwnCopysHoldOnTheFileIsNoLockConflict)
{
    struct Case {
        const char* name;
        int64_t commit_interval_ms;
    };
    const Case cases[] = {
        {"the commit interval's transaction", 3600000},
        {"units that commit by themselves", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        CoreRig rig(domain_configuration(c.commit_interval_ms));
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
        rig.probe->write_failures.set_conflict_bound(std::chrono::milliseconds(0));
        HeldCopy copy(*rig.probe);
        ASSERT_TRUE(copy.held()) << "the copy never went on through its own reader";
        {
            OutsideConnection writer(database_file(), Access::Writes);
            ASSERT_EQ(writer.exec("BEGIN IMMEDIATE"), SQLITE_OK);
            VexoChronovault::WriteUnit refused(rig.probe->database, rig.probe->recording_mutex,
                                               rig.probe->write_failures, rig.probe->units);
            EXPECT_TRUE(refused.conflicted());
        }
        {
            VexoChronovault::WriteUnit unit(rig.probe->database, rig.probe->recording_mutex,
                                            rig.probe->write_failures, rig.probe->units);
            ASSERT_FALSE(unit.conflicted());
            ASSERT_FALSE(
                rig.probe->database.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('held', 1, 0)"));
        }
        EXPECT_FALSE(rig.probe->commit_open_interval()) << "a COMMIT went through while the copy held the file";
        EXPECT_EQ(copy.let_go(), SQLITE_OK);
        EXPECT_TRUE(rig.probe->commit_open_interval());
        EXPECT_EQ(OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM symboldata WHERE symbol = 'held'"), 1);
        EXPECT_EQ(rig.host.log().count("MSG_COMMIT_FAILED"), 0u);
        EXPECT_EQ(rig.host.log().count("MSG_COMMIT_RECOVERED"), 0u);
        EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }
}

// A copy that fell behind pauses recording while it takes its steps in the
// turns between the extension's write transactions. Through its own reader
// it takes no turns, nor once it is copied (the backup job still renames
// and prunes, and the loops' next ask may be a tick away): no pause is in
// force then, whatever the loops asked.
TEST(BackupWhileRecording, NoPauseWhereTheCopyTakesNoTurns)
{
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(3600000));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    rig.probe->backup_in_progress.store(true);
    rig.probe->pause_requested.store(true);
    std::map<Database::BackupPhase, bool> paused;
    {
        HeldCopy copy(*rig.probe, [&] { paused[rig.probe->database.backup_phase()] = rig.probe->recording_paused(); });
        ASSERT_TRUE(copy.held());
        EXPECT_EQ(copy.let_go(), SQLITE_OK);
    }
    EXPECT_TRUE(paused[Database::BackupPhase::Steps]) << "a copy that takes turns";
    EXPECT_FALSE(paused[Database::BackupPhase::HoldsFile]) << "a copy whose reader holds the file";
    EXPECT_TRUE(rig.probe->copy_backup(backup_name(10, "")));
    EXPECT_FALSE(rig.probe->recording_paused()) << "a copy that is copied";
    rig.probe->backup_in_progress.store(false);
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// A copy falls behind by what is recorded while it runs, not by what was
// recorded before it began (while the copy before it pruned, say): a copy
// of a large file began already "behind" and logged MSG_RECORDING_PAUSED
// at its first commit. The copy waits here in its first turn, which the
// interval's open write transaction keeps from it.
TEST(BackupWhileRecording, ACopyFallsBehindByWhatIsRecordedWhileItRuns)
{
    constexpr int32_t threshold = 5;
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(3600000));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    {
        VexoChronovault::WriteUnit unit(rig.probe->database, rig.probe->recording_mutex, rig.probe->write_failures,
                                        rig.probe->units);
        ASSERT_TRUE(unit.in_open_transaction());
        ASSERT_FALSE(rig.probe->database.execute("INSERT INTO symboldata (symbol, count, archived) VALUES ('s', 1, 0)"));
    }
    rig.probe->records_since_backup.store(2 * threshold + 2);
    boost::asio::post(*rig.probe->threading.io_context(), [&] { backup_keeping(*rig.probe, 5); });
    ASSERT_TRUE(eventually([&] { return rig.probe->database.backup_phase() == Database::BackupPhase::Steps; }));
    EXPECT_FALSE(rig.probe->copy_fell_behind(threshold));
    rig.probe->records_since_backup.fetch_add(2 * threshold);
    EXPECT_FALSE(rig.probe->copy_fell_behind(threshold));
    rig.probe->records_since_backup.fetch_add(1);
    EXPECT_TRUE(rig.probe->copy_fell_behind(threshold));
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// The stop cuts a copy short after the loop's last tick: the rows that tick
// and those before it appended while the copy held the ring open are
// overwritten by no loop any more, and the shutdown trims them before its
// last commit.
TEST(BackupAtShutdown, RingsACopyCutShortHeldOpenComeBackWithinMaxEntries)
{
    constexpr int32_t max_entries = 5;
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(3600000));  // the tick's transaction stays open: the copy gets no step
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    rig.host.add_symbol("Counter", "PLC1", VexoTestHost::counter_generator());
    ASSERT_EQ(rig.host.change_config(test_domain, "historizedSymbolList::Counter", symbol_entry(100, max_entries)),
              VexoSrv::ErrorValue::SUCCESS);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the ring fills
    boost::asio::post(*rig.probe->threading.io_context(), [&] { backup_keeping(*rig.probe, 5); });
    ASSERT_TRUE(eventually([&] { return rig.probe->backup_in_progress.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the ticks append past the bound
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);

    OutsideConnection outside(database_file());
    EXPECT_GT(outside.scalar("SELECT COUNT(*) FROM record"), 0);
    outside.each_row("SELECT d.symbol, d.archived, COUNT(r.id) FROM symboldata d LEFT JOIN record r ON "
                     "r.symbolid = d.rowid AND r.archived = d.archived GROUP BY d.rowid",
                     [&](sqlite3_stmt* row) {
                         EXPECT_LE(sqlite3_column_int64(row, 2), max_entries)
                             << sqlite3_column_text(row, 0) << " archive " << sqlite3_column_int64(row, 1);
                     });
    for (const char* check : integrity_checks) {
        EXPECT_EQ(outside.scalar(check), 0) << check;
    }
}

namespace {

// One symbol's ticks driven by hand, every fifth of them closing a second
// (200 ms) and so writing the second's minimum and maximum beside the raw
// value, on an extension whose interval transaction stays open throughout.
// A copy is stood in for by its flag, and its end by the trim that follows
// it.
class BackupDuringATick : public ::testing::Test {
protected:
    BackupDuringATick() : rig(domain_configuration(3600000, true)) {}
    void SetUp() override { ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS); }
    void TearDown() override
    {
        recorder.reset();
        EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }

    SymbolRecorder& record(const std::string& symbol, int32_t max_entries)
    {
        VexoSrv::Value list(VexoSrv::ValueType::Struct);
        list.insert(symbol, symbol_entry(200, max_entries));
        recorder = std::make_unique<SymbolRecorder>(*rig.probe, symbol, list, 200);
        return *recorder;
    }
    // The ring's records, raw values and aggregates together, as the
    // extension's own connection sees them inside its open transaction.
    int64_t ring()
    {
        return scalar(rig.probe->database,
                      "SELECT COUNT(*) FROM record WHERE symbolid = " + std::to_string(recorder->data.symbol_id));
    }
    void copy_ends()
    {
        rig.probe->backup_in_progress.store(false);
        rig.probe->trim_rings_grown_during_copy();
    }
    void expect_sound_links()
    {
        for (const char* check : integrity_checks) {
            EXPECT_EQ(scalar(rig.probe->database, check), 0) << check;
        }
    }

    ScopedWorkDir dir;
    CoreRig rig;
    std::unique_ptr<SymbolRecorder> recorder;
};

// A copy that begins inside a tick: the backup flag is set from SQLite's
// trace of the extension's connection, as the first statement whose text
// begins with `sql` starts, and so between that tick's own look at the flag
// and the rest of its work.
class CopyBeginsAt {
public:
    CopyBeginsAt(CoreProbe& probe, const std::string& sql)
        : trace(probe.database, [this, &probe, sql](const std::string& text) {
              if (text.rfind(sql, 0) == 0 && !begun.exchange(true)) {
                  probe.backup_in_progress.store(true);
              }
          })
    {
    }

    bool began() const { return begun.load(); }

private:
    std::atomic<bool> begun{false};
    StatementTrace trace;
};

// What of symboldata the extension's connection refuses while one lives:
// the writes of the count alone, or every statement that reads or writes
// the table, its look-ups of the count too.
enum class Refused { CountWrites, EveryStatement };

class RefusedSymboldata {
public:
    RefusedSymboldata(Database& database, Refused refused) : database(database), refused(refused)
    {
        if (refused == Refused::CountWrites) {
            EXPECT_FALSE(database.execute("CREATE TRIGGER refuse_count BEFORE UPDATE OF count ON symboldata "
                                          "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        } else {
            // Setting an authorizer makes the prepared statements compile
            // again, and so meet it.
            sqlite3_set_authorizer(database.db(), &RefusedSymboldata::authorize, nullptr);
        }
    }
    ~RefusedSymboldata()
    {
        if (refused == Refused::CountWrites) {
            EXPECT_FALSE(database.execute("DROP TRIGGER refuse_count"));
        } else {
            sqlite3_set_authorizer(database.db(), nullptr, nullptr);
        }
    }
    RefusedSymboldata(const RefusedSymboldata&) = delete;
    RefusedSymboldata& operator=(const RefusedSymboldata&) = delete;

private:
    static int authorize(void*, int action, const char* table, const char*, const char*, const char*)
    {
        const bool on_symboldata = (action == SQLITE_READ || action == SQLITE_UPDATE) && table != nullptr &&
                                   std::string(table) == "symboldata";
        return on_symboldata ? SQLITE_DENY : SQLITE_OK;
    }

    Database& database;
    const Refused refused;
};

} // namespace

// A copy that begins after the tick found none running and chose to
// overwrite, and before it trims: the ring the overwrite leaves past its
// bound (a lowered maxEntries whose own clean-up has not come yet) is held
// open, and trimmed when the copy ends, for its own next overwrite may never
// come.
TEST_F(BackupDuringATick, ARingACopyBeganUnderItsOverwriteIsTrimmedWhenTheCopyEnds)
{
    SymbolRecorder& s = record("Level", 6);
    for (int i = 1; i <= 9; ++i) {
        ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
    }
    ASSERT_EQ(ring(), 6);
    s.data.max_entries = 2;  // taken up by the loop before the change's clean-up trims
    {
        CopyBeginsAt copy(*rig.probe, "UPDATE record SET valueid");
        ASSERT_EQ(s.tick(VexoSrv::Value(10)), 0);
        ASSERT_TRUE(copy.began()) << "the tick overwrote no record";
    }
    ASSERT_GT(ring(), 2) << "the tick trimmed the ring a copy held open";
    copy_ends();
    EXPECT_EQ(ring(), 2);
    expect_sound_links();
}

// A tick whose append fails half way while a copy runs: its raw record and
// its second's first aggregate stand, and the counts that should follow them
// are refused. The copy's end counts the ring by its rows. Read again after
// the failure, the stored count would call the ring within its bound when
// only its writes were refused, and end the tick by an exception, in place
// of the append's failure, when its look-up is refused too.
TEST_F(BackupDuringATick, ARingAFailedAppendGrewIsTrimmedWhenTheCopyEnds)
{
    struct Case {
        const char* symbol;
        Refused refused;
    };
    const Case cases[] = {
        {"CountWritesRefused", Refused::CountWrites},
        {"EveryStatementRefused", Refused::EveryStatement},
    };
    constexpr int32_t max_entries = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        SymbolRecorder& s = record(c.symbol, max_entries);
        for (int i = 1; i <= 4; ++i) {
            ASSERT_EQ(s.tick(VexoSrv::Value(i)), 0) << i;
        }
        ASSERT_EQ(ring(), max_entries);
        rig.probe->backup_in_progress.store(true);
        int32_t result = 0;
        {
            RefusedSymboldata refusal(rig.probe->database, c.refused);
            EXPECT_NO_THROW(result = s.tick(VexoSrv::Value(5)));  // closes the second
        }
        EXPECT_EQ(result, VexoChronovault::DATABASE);
        ASSERT_GT(ring(), max_entries) << "the failed append left no record";
        copy_ends();
        EXPECT_EQ(ring(), max_entries);
        expect_sound_links();
    }
}

namespace {

// Two extensions of two domains, and so of two database files, on one host
// and one working directory.
class SharedFolderTest : public ::testing::Test {
protected:
    SharedFolderTest()
    {
        VexoTestHost::fail_test_on_violation(host);
        for (const char* domain : {"D1", "D2"}) {
            host.config().set(domain, "", domain_configuration(50));
        }
        VexoSrv::initialize_api(&host);
        d1 = std::make_unique<CoreProbe>(&host);
        d2 = std::make_unique<CoreProbe>(&host);
    }
    void TearDown() override
    {
        EXPECT_EQ(d1->on_shutdown(host.context("D1")), VexoSrv::ErrorValue::SUCCESS);
        EXPECT_EQ(d2->on_shutdown(host.context("D2")), VexoSrv::ErrorValue::SUCCESS);
    }
    // The backups in the folder by the domain they carry ("" for none).
    std::map<std::string, int> backups_by_source()
    {
        std::map<std::string, int> sources;
        for (const std::string& name : backup_files()) {
            ++sources[VexoChronovault::read_backup_source(name).value_or("")];
        }
        return sources;
    }

    ScopedWorkDir dir;
    VexoTestHost::TestHost host;
    std::unique_ptr<CoreProbe> d1;
    std::unique_ptr<CoreProbe> d2;
};

} // namespace

TEST_F(SharedFolderTest, EachPrunesOnlyItsOwnBackups)
{
    ASSERT_EQ(d1->init(host.context("D1")), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(d2->init(host.context("D2")), VexoSrv::ErrorValue::SUCCESS);
    // Copied before backups were marked: nobody's in particular, pruned as ever.
    std::ofstream(backup_name(10, "")) << "unmarked";
    for (int i = 0; i < 4; ++i) {
        backup_keeping(*d1, 5);
    }
    EXPECT_EQ(backups_by_source(), (std::map<std::string, int>{{"", 1}, {"D1", 4}}));
    for (int i = 0; i < 2; ++i) {
        backup_keeping(*d2, 1);
    }
    EXPECT_EQ(backups_by_source(), (std::map<std::string, int>{{"D1", 4}, {"D2", 1}}));
    for (int i = 0; i < 2; ++i) {
        backup_keeping(*d1, 5);
    }
    EXPECT_EQ(backups_by_source(), (std::map<std::string, int>{{"D1", 5}, {"D2", 1}}));
    EXPECT_EQ(host.log().count("MSG_BACKUP_FAILED"), 0u);
    EXPECT_EQ(host.log().count("MSG_DELETING_BACKUP_FAILED"), 0u);
}

// D2 starts while D1 copies: its sweep of cut-off copies leaves D1's alone.
TEST_F(SharedFolderTest, AStartUpLeavesAnotherExtensionsRunningCopyAlone)
{
    ASSERT_EQ(d1->init(host.context("D1")), VexoSrv::ErrorValue::SUCCESS);
    std::optional<OutsideConnection> holder(std::in_place, database_file("D1"));
    ASSERT_EQ(holder->exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    auto copied = std::async(std::launch::async, [&] { backup_keeping(*d1, 5); });
    const auto running_copy = [] {
        for (const auto& entry : std::filesystem::directory_iterator(".")) {
            const std::string name = entry.path().filename().string();
            if (VexoChronovault::leftover_temporary(name) == name) {
                return name;
            }
        }
        return std::string();
    };
    ASSERT_TRUE(eventually([&] { return !running_copy().empty(); }));
    const std::string copy = running_copy();

    ASSERT_EQ(d2->init(host.context("D2")), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(std::filesystem::exists(copy)) << "D2 removed D1's running copy";
    EXPECT_EQ(holder->exec("COMMIT"), SQLITE_OK);
    holder.reset();
    copied.wait();

    EXPECT_EQ(backups_by_source(), (std::map<std::string, int>{{"D1", 1}}));
    EXPECT_EQ(host.log().count("MSG_BACKUP_FAILED"), 0u);
}

// Each kind of file a cut-off copy leaves is swept by itself too: a kill may
// leave any one of them alone (the lock file after the copy's own files were
// gone, the journal after the copy was removed).
TEST(BackupAtStartUp, EachLeftoverAloneIsRemoved)
{
    const std::string cut_off = VexoChronovault::backup_temporary_name(backup_name(31, ".5"));
    struct Case {
        const char* kind;
        std::string name;
    };
    const Case cases[] = {
        {"the copy", cut_off},
        {"its journal", VexoChronovault::journal_name(cut_off)},
        {"its lock file", VexoChronovault::backup_lock_name(cut_off)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ScopedWorkDir dir;
        std::ofstream(c.name) << "cut off";
        CoreRig rig(domain_configuration(50));
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
        EXPECT_FALSE(std::filesystem::exists(c.name)) << c.name;
        EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }
}

namespace {

// A rig whose symbols are counters read by its loops; copies stay off, so
// that records_since_backup, the count the copies follow, is never reset
// and shows which series counts towards them.
struct CountingRig {
    CountingRig() : rig(domain_configuration(50))
    {
        started = rig.init() == VexoSrv::ErrorValue::SUCCESS;
    }
    ~CountingRig() { EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS); }

    bool historize(const std::string& symbol, int64_t interval_ms, int32_t max_entries)
    {
        rig.host.add_symbol(symbol, "PLC1", VexoTestHost::counter_generator());
        return rig.host.change_config(test_domain, "historizedSymbolList::" + symbol,
                                      symbol_entry(interval_ms, max_entries)) == VexoSrv::ErrorValue::SUCCESS;
    }

    // The symbol's current series (its newest archive); -1 without one.
    int64_t series_id(const std::string& symbol)
    {
        return scalar(rig.probe->database, "SELECT rowid FROM symboldata WHERE symbol = " + sql_literal(symbol) +
                                               " ORDER BY archived DESC LIMIT 1");
    }

    // The newest counter value written into the symbol's current series,
    // through the extension's own connection: written, not yet committed,
    // included. 0 before the first.
    int64_t newest_written(const std::string& symbol)
    {
        return scalar(rig.probe->database,
                      "SELECT MAX(CAST(value.value AS INTEGER)) FROM record JOIN value ON value.id = record.valueid "
                      "WHERE record.filter = 0 AND record.symbolid = " + std::to_string(series_id(symbol)));
    }

    // How far records_since_backup moves while the symbol's next `readings`
    // readings are written. Each raw record of the backup symbol's series
    // counts once, appended or overwriting; its aggregates count too. A
    // reading seen written was counted, since the loop counts it before it
    // writes the next one.
    int64_t counted_over(const std::string& symbol, int64_t readings)
    {
        const int64_t before = rig.probe->records_since_backup.load();
        const int64_t from = newest_written(symbol);
        EXPECT_TRUE(eventually([&] { return newest_written(symbol) > from + readings; }))
            << symbol << " stopped recording";
        return rig.probe->records_since_backup.load() - before;
    }

    ScopedWorkDir dir;
    CoreRig rig;
    bool started = false;
};

} // namespace

// A rename chooses the backup symbol again, as an addition or a removal
// does: the renamed backup symbol counts on under its new name, and a
// rename that leaves another entry first among those of the smallest
// interval × maxEntries makes that one count. Left on the old name's closed
// series, no record would count and no copy would be made again.
TEST(BackupSymbolChoice, ARenameChoosesTheBackupSymbolAgain)
{
    struct Case {
        const char* name;
        int32_t beta_max_entries;  // Beta every 200 ms; Alpha, every 100 ms with 10, is the backup symbol
        const char* counted;       // after Alpha's rename to Gamma
    };
    const Case cases[] = {
        {"the backup symbol renamed", 50, "Gamma"},
        {"another entry of the same figure first once renamed", 5, "Beta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CountingRig counting;
        ASSERT_TRUE(counting.started);
        ASSERT_TRUE(counting.historize("Alpha", 100, 10));
        ASSERT_TRUE(counting.historize("Beta", 200, c.beta_max_entries));
        ASSERT_TRUE(eventually([&] { return counting.newest_written("Beta") > 0; }));
        ASSERT_GE(counting.counted_over("Alpha", 5), 5) << "Alpha is not the backup symbol";

        counting.rig.host.add_symbol("Gamma", "PLC1", VexoTestHost::counter_generator());
        ASSERT_EQ(counting.rig.host.rename_config(test_domain, "historizedSymbolList::Alpha",
                                                  "historizedSymbolList::Gamma"),
                  VexoSrv::ErrorValue::SUCCESS);
        // Once the loops have taken the rename up.
        ASSERT_TRUE(eventually([&] { return counting.newest_written("Gamma") > 0; }));
        counting.counted_over(c.counted, 2);
        EXPECT_GE(counting.counted_over(c.counted, 10), 10) << c.counted << " counts towards no copy";
        EXPECT_EQ(counting.rig.probe->backup_symbol_id.load(), counting.series_id(c.counted));
    }
}

// A deletion of every entry takes the backup symbol's row, and its id goes
// with it: a symbol read more often registers its row again first, and
// once the deleted rows are gone it may get that very id; it must not count
// towards the copies (one every reading, with maxEntries 1, and recording
// paused behind them). The backup symbol, read every minute, is not read
// again during the test, so nothing may count under its old id.
TEST(BackupSymbolChoice, ADeletionTakesTheBackupSymbolsIdAlong)
{
    CountingRig counting;
    ASSERT_TRUE(counting.started);
    ASSERT_TRUE(counting.historize("Seldom", 60000, 1));  // 60 s × 1, below Often's 100 ms × 1000
    ASSERT_TRUE(counting.historize("Often", 100, 1000));
    ASSERT_TRUE(eventually([&] { return counting.newest_written("Often") > 0; }));
    const int64_t seldom_id = counting.series_id("Seldom");
    ASSERT_EQ(counting.rig.probe->backup_symbol_id.load(), seldom_id);
    const int32_t counted_before = counting.rig.probe->records_since_backup.load();

    VexoSrv::Value write(VexoSrv::ValueType::Struct);
    write.insert("symbolName", VexoSrv::Value(""));
    write.insert("disableRecording", VexoSrv::Value(false));
    VexoSrv::CommandGroup group =
        VexoTestHost::RequestBuilder(test_domain).command("DeleteDatabaseEntries", write).build();
    counting.rig.host.request(test_domain, group);
    ASSERT_EQ(group[0].result(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(eventually([&] { return counting.series_id("Often") > 0 && !counting.rig.probe->deletions_pending(); }));
    EXPECT_NE(counting.rig.probe->backup_symbol_id.load(), seldom_id)
        << "the deleted backup symbol's id still counts towards the copies";

    counting.counted_over("Often", 20);
    EXPECT_EQ(counting.rig.probe->records_since_backup.load(), counted_before)
        << "Often counted towards the copies under the deleted backup symbol's id";
}

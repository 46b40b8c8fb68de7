// Another connection's lock on the database file (an operator's reader, a
// writer, an exclusive lock, a VACUUM) on every path that writes: within the
// bound it is a wait that loses nothing and logs nothing; past it, it is
// named once, its end says what it cost, and no loop ends.
//
// The symbol is a counter that rises by one per read: a gap in its stored
// values is a reading that was read and never stored.

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core_fixture.h"
#include "testhost/request_builder.h"

using namespace CoreTest;
using namespace std::chrono_literals;

namespace {

// The bound of the tests: a lock held "briefly" lets go well within it, one
// held "past" it well after.
constexpr auto bound = 1000ms;
constexpr auto brief = 300ms;
constexpr auto past = 2500ms;

enum class Lock { Reader, Writer, Exclusive, Vacuum };

const char* name_of(Lock lock)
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
// operator's shell would.
class OutsideLock {
public:
    OutsideLock(Lock kind, std::chrono::milliseconds length)
        : worker([this, kind, length] { hold(kind, length); })
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [this] { return taken; });
    }
    ~OutsideLock() { worker.join(); }
    OutsideLock(const OutsideLock&) = delete;
    OutsideLock& operator=(const OutsideLock&) = delete;

    // Waits until the lock is let go again.
    void join()
    {
        if (worker.joinable()) {
            worker.join();
        }
    }

private:
    void hold(Lock kind, std::chrono::milliseconds length)
    {
        OutsideConnection outside(database_file());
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
        std::this_thread::sleep_for(length);
        EXPECT_EQ(outside.exec("COMMIT"), SQLITE_OK);
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool taken = false;
    std::thread worker;
};

// The extension recording a counter (every 100 ms unless told), with the
// shortened bound; started once `first` readings are committed.
struct CounterRig {
    explicit CounterRig(int64_t commit_interval_ms, int64_t interval_ms = 100, size_t first = 3)
        : rig(domain_configuration(commit_interval_ms))
    {
        rig.probe->lock_conflict_wait = bound;
        started = rig.init() == VexoSrv::ErrorValue::SUCCESS;
        rig.host.add_symbol("Counter", "PLC1", VexoTestHost::counter_generator());
        started = started && rig.host.change_config(test_domain, "historizedSymbolList::Counter",
                                                    symbol_entry(interval_ms, 100000)) == VexoSrv::ErrorValue::SUCCESS;
        started = started && eventually([this, first] { return stored().size() >= first; });
    }

    // The counter's stored raw values, oldest first.
    std::vector<int64_t> stored()
    {
        OutsideConnection outside(database_file());
        return outside.integers("SELECT CAST(value.value AS INTEGER) FROM record JOIN value ON value.id = "
                                "record.valueid JOIN symboldata ON symboldata.rowid = record.symbolid WHERE "
                                "record.filter = 0 AND symboldata.symbol = 'Counter' ORDER BY record.updated");
    }

    // Readings missing between the first and the last stored one.
    int64_t gaps()
    {
        const std::vector<int64_t> values = stored();
        return values.empty() ? 0 : values.back() - values.front() + 1 - static_cast<int64_t>(values.size());
    }

    // Waits for `more` readings beyond those stored now: the loop goes on.
    bool goes_on(size_t more = 5)
    {
        const size_t now = stored().size();
        return eventually([&] { return stored().size() >= now + more; }, 10s);
    }

    // Error and Warning lines, but for the refused commitInterval of rows
    // that leave every write to commit by itself.
    size_t complaints()
    {
        size_t count = 0;
        for (const VexoTestHost::LogEntry& entry : rig.host.log().entries()) {
            const bool complaint =
                entry.severity == VexoSrv::Severity::Error || entry.severity == VexoSrv::Severity::Warning;
            count += complaint && entry.name != "MSG_INVALID_INTERVAL" ? 1 : 0;
        }
        return count;
    }

    VexoSrv::CommandGroup request(const char* command, const VexoSrv::Value& write)
    {
        VexoSrv::CommandGroup group = VexoTestHost::RequestBuilder(test_domain).command(command, write).build();
        rig.host.request(test_domain, group);
        return group;
    }

    ScopedWorkDir dir;
    CoreRig rig;
    bool started = false;
};

// What a conflict past the bound leaves in the log: named once, its end
// counting the readings it cost.
void expect_named_once_and_ended(CounterRig& counter, const std::string& lost)
{
    EXPECT_EQ(counter.rig.host.log().count("MSG_COMMIT_FAILED"), 1u);
    ASSERT_TRUE(counter.rig.host.log().wait_for("MSG_COMMIT_RECOVERED", 10s));
    EXPECT_EQ(counter.rig.host.log().first("MSG_COMMIT_RECOVERED")->parameter(3), lost);
}

} // namespace

// A tick's writes, with a commit interval, with every write committing by
// itself and while a backup copies (the writes go into the interval's
// transaction as ever), under each kind of lock, briefly and past the bound.
TEST(LockConflict, TicksKeepEveryReading)
{
    struct Case {
        int64_t commit_interval_ms;  // 0: refused, every write commits by itself
        Lock lock;
        std::chrono::milliseconds length;
        bool copying = false;  // a backup copies meanwhile
    };
    std::vector<Case> cases;
    for (const int64_t commit_interval_ms : {200, 0}) {
        for (const Lock lock : {Lock::Reader, Lock::Writer, Lock::Exclusive}) {
            for (const auto length : {brief, past}) {
                cases.push_back({commit_interval_ms, lock, std::chrono::duration_cast<std::chrono::milliseconds>(length)});
            }
        }
        cases.push_back({commit_interval_ms, Lock::Vacuum, 0ms});
    }
    for (const Lock lock : {Lock::Reader, Lock::Writer}) {
        cases.push_back({200, lock, std::chrono::duration_cast<std::chrono::milliseconds>(past), true});
    }
    // A COMMIT left pending is tried again within a second, however long the
    // interval: the reader that outlasts the bound is named while it lasts.
    cases.push_back({3000, Lock::Reader, 5000ms});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.lock)) + " held " + std::to_string(c.length.count()) +
                     " ms, commitInterval " + std::to_string(c.commit_interval_ms) +
                     (c.copying ? ", a backup copying" : ""));
        CounterRig counter(c.commit_interval_ms);
        ASSERT_TRUE(counter.started);
        counter.rig.probe->backup_in_progress.store(c.copying);
        {
            OutsideLock held(c.lock, c.length);
        }
        counter.rig.probe->backup_in_progress.store(false);
        EXPECT_TRUE(counter.goes_on());
        EXPECT_EQ(counter.gaps(), 0);
        EXPECT_EQ(counter.rig.host.log().count("MSG_SOURCE_ERROR"), 0u);
        EXPECT_EQ(counter.rig.host.log().count("MSG_DATABASE_STORE_ERROR"), 0u);
        if (c.length < bound) {
            EXPECT_EQ(counter.complaints(), 0u);
        } else {
            expect_named_once_and_ended(counter, "0");
        }
        EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
        EXPECT_EQ(counter.gaps(), 0);
    }
}

// A DeleteDatabaseEntries answered while a writer holds the file is carried
// out once the writer lets go, and the loop goes on meanwhile.
TEST(LockConflict, ADeletionAnsweredIsCarriedOutOnceTheLockIsGone)
{
    for (const auto length : {brief, past}) {
        SCOPED_TRACE(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(length).count()) + " ms");
        CounterRig counter(200);
        ASSERT_TRUE(counter.started);
        const int64_t newest_before = counter.stored().back();
        {
            OutsideLock held(Lock::Writer, std::chrono::duration_cast<std::chrono::milliseconds>(length));
            VexoSrv::Value write(VexoSrv::ValueType::Struct);
            write.insert("symbolName", VexoSrv::Value("Counter"));
            write.insert("disableRecording", VexoSrv::Value(false));
            const VexoSrv::CommandGroup answer = counter.request("DeleteDatabaseEntries", write);
            ASSERT_EQ(answer.size(), 1u);
            EXPECT_EQ(answer[0].result(), VexoSrv::ErrorValue::SUCCESS);
        }
        EXPECT_TRUE(eventually([&] {
            const std::vector<int64_t> values = counter.stored();
            return !values.empty() && values.front() > newest_before;
        }, 10s)) << "the rows before the deletion stay";
        EXPECT_TRUE(counter.goes_on());
        EXPECT_EQ(counter.rig.host.log().count("MSG_DATABASE_STORE_ERROR"), 0u);
        EXPECT_EQ(counter.rig.host.log().count("MSG_DELETE_FAILED"), 0u);
        EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }
}

// Changes the host asks for wait for a writer within the bound; past it they
// are answered with 267 and leave nothing half done; the loop goes on.
TEST(LockConflict, ChangesWaitWithinTheBoundAndAreRefusedWholePastIt)
{
    struct Case {
        const char* change;
        std::function<VexoSrv::ResultPair(CounterRig&)> apply;
        // What the change leaves, read from outside: "Counter" rows left in
        // the ring, or the symbol name the rows are under.
        std::function<int64_t(CounterRig&)> effect;
    };
    const auto under = [](const char* symbol) {
        return [symbol](CounterRig&) {
            OutsideConnection outside(database_file());
            return outside.scalar(std::string("SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = "
                                              "record.symbolid WHERE symboldata.symbol = '") + symbol + "'");
        };
    };
    const Case cases[] = {
        {"maxEntries made smaller",
         [](CounterRig& counter) {
             return counter.rig.host.change_config(test_domain, "historizedSymbolList::Counter", symbol_entry(100, 2));
         },
         [](CounterRig& counter) { return static_cast<int64_t>(counter.stored().size()) <= 3 ? 1 : 0; }},
        {"the entry renamed",
         [](CounterRig& counter) {
             return counter.rig.host.rename_config(test_domain, "historizedSymbolList::Counter",
                                                   "historizedSymbolList::Renamed");
         },
         [under](CounterRig& counter) { return under("Renamed")(counter) > 0 ? 1 : 0; }},
    };
    for (const Case& c : cases) {
        for (const auto length : {brief, past}) {
            const auto held_ms = std::chrono::duration_cast<std::chrono::milliseconds>(length);
            SCOPED_TRACE(std::string(c.change) + ", writer held " + std::to_string(held_ms.count()) + " ms");
            CounterRig counter(200);
            ASSERT_TRUE(counter.started);
            VexoSrv::ResultPair answer;
            {
                OutsideLock held(Lock::Writer, held_ms);
                answer = c.apply(counter);
            }
            if (length < bound) {
                EXPECT_EQ(answer, VexoSrv::ErrorValue::SUCCESS);
                EXPECT_TRUE(eventually([&] { return c.effect(counter) == 1; }, 5s));
            } else {
                EXPECT_EQ(answer, VexoSrv::ErrorValue::DATABASE);
                std::this_thread::sleep_for(500ms);  // a commit tick has passed
                EXPECT_EQ(c.effect(counter), 0) << "done in part";
                EXPECT_EQ(counter.gaps(), 0);
                EXPECT_TRUE(counter.goes_on());
            }
            EXPECT_EQ(counter.rig.host.log().count("MSG_DATABASE_STORE_ERROR"), 0u);
            counter.rig.shutdown();
        }
    }
}

// A look-up that a lock refuses answers "no row": the rename's check that
// its new name has no rows is made where the write lock is held, so an
// exclusive lock at that moment cannot let two series merge.
TEST(LockConflict, ARenameOntoANameWithRowsIsRefusedUnderALock)
{
    CounterRig counter(200);
    ASSERT_TRUE(counter.started);
    {
        OutsideConnection outside(database_file());
        ASSERT_EQ(outside.exec("INSERT INTO symboldata (symbol, count, archived) VALUES ('Taken', 0, 0)"), SQLITE_OK);
    }
    VexoSrv::ResultPair answer;
    {
        OutsideLock held(Lock::Exclusive, brief);
        answer = counter.rig.host.rename_config(test_domain, "historizedSymbolList::Counter",
                                                "historizedSymbolList::Taken");
    }
    EXPECT_EQ(answer, VexoSrv::ErrorValue::INVALID_PARAMETER);
    std::this_thread::sleep_for(500ms);  // a commit tick has passed
    OutsideConnection outside(database_file());
    EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM symboldata WHERE symbol = 'Taken'"), 1);
    EXPECT_TRUE(counter.goes_on());
    counter.rig.shutdown();
}

// A writer or an exclusive lock held into the shutdown is waited for as a
// reader is; what it costs past the wait is counted as it is for a reader.
TEST(LockConflict, ShutdownWaitsForEveryKindOfLock)
{
    for (const Lock lock : {Lock::Reader, Lock::Writer, Lock::Exclusive}) {
        for (const bool lets_go : {true, false}) {
            SCOPED_TRACE(std::string(name_of(lock)) + (lets_go ? " letting go during the shutdown" : " staying"));
            CounterRig counter(200);
            ASSERT_TRUE(counter.started);
            VexoSrv::ErrorValue answer;
            {
                // 1.5 s: well within the shutdown's 5 s wait; 7 s: past it.
                OutsideLock held(lock, lets_go ? 1500ms : 7000ms);
                std::this_thread::sleep_for(500ms);  // readings pile up behind the lock
                answer = counter.rig.shutdown();
            }
            const uint64_t reads = counter.rig.host.symbols().read_count("Counter");
            const std::vector<int64_t> values = counter.stored();
            ASSERT_FALSE(values.empty());
            EXPECT_EQ(counter.gaps(), 0);
            const int64_t lost = static_cast<int64_t>(reads) - static_cast<int64_t>(values.size());
            const std::string newest_flag = OutsideConnection(database_file())
                                                .text("SELECT value.flag FROM record JOIN value ON value.id = "
                                                      "record.valueid WHERE record.filter = 0 ORDER BY "
                                                      "record.updated DESC LIMIT 1");
            if (lets_go) {
                EXPECT_EQ(answer, VexoSrv::ErrorValue::SUCCESS);
                EXPECT_EQ(lost, 0);
                EXPECT_EQ(newest_flag, "2");
                EXPECT_EQ(counter.rig.host.log().count("MSG_READINGS_LOST"), 0u);
            } else {
                EXPECT_EQ(answer, VexoSrv::ErrorValue::DATABASE);
                EXPECT_GT(lost, 0);
                ASSERT_EQ(counter.rig.host.log().count("MSG_READINGS_LOST"), 1u);
                EXPECT_EQ(counter.rig.host.log().first("MSG_READINGS_LOST")->parameter(0), std::to_string(lost));
                EXPECT_EQ(counter.rig.host.log().count("MSG_STOP_FLAGS_LOST"), 1u);
            }
        }
    }
}

// The Stop flags wait for a lock of their own: here the interval has nothing
// to commit (its last reading is committed, the next is 2 s away), so the
// reader that lets go 1.5 s into the shutdown meets the flags first.
TEST(LockConflict, TheStopFlagsWaitForALockTheirOwn)
{
    CounterRig counter(200, 2000, 1);
    ASSERT_TRUE(counter.started);
    std::this_thread::sleep_for(300ms);  // the commit tick has committed the reading
    VexoSrv::ErrorValue answer;
    {
        OutsideLock held(Lock::Reader, 1500ms);
        answer = counter.rig.shutdown();
    }
    EXPECT_EQ(answer, VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(counter.rig.host.log().count("MSG_STOP_FLAGS_LOST"), 0u);
    EXPECT_EQ(OutsideConnection(database_file())
                  .text("SELECT value.flag FROM record JOIN value ON value.id = record.valueid WHERE "
                        "record.filter = 0 ORDER BY record.updated DESC LIMIT 1"),
              "2");
}

// Stop flags lost to a lock are named with five names at the most.
TEST(LockConflict, LostStopFlagsNameFiveSymbolsAtTheMost)
{
    CounterRig counter(200);
    ASSERT_TRUE(counter.started);
    for (const char* symbol : {"S1", "S2", "S3", "S4", "S5"}) {
        counter.rig.host.add_symbol(symbol, "PLC1", VexoTestHost::counter_generator());
        ASSERT_EQ(counter.rig.host.change_config(test_domain, std::string("historizedSymbolList::") + symbol,
                                                 symbol_entry(100, 1000)),
                  VexoSrv::ErrorValue::SUCCESS);
    }
    std::this_thread::sleep_for(500ms);
    OutsideLock held(Lock::Writer, std::chrono::milliseconds(VexoChronovault::shutdown_lock_wait_ms + 2000));
    EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::DATABASE);
    ASSERT_EQ(counter.rig.host.log().count("MSG_STOP_FLAGS_LOST"), 1u);
    const VexoTestHost::LogEntry lost = *counter.rig.host.log().first("MSG_STOP_FLAGS_LOST");
    EXPECT_EQ(lost.parameter(0), "6");
    const std::string names = lost.parameter(1);
    EXPECT_EQ(std::count(names.begin(), names.end(), ','), 5) << names;
    EXPECT_NE(names.find(", ..."), std::string::npos) << names;
}

// A start-up that meets a lock past its wait names it.
TEST(LockConflict, AStartUpPastItsWaitNamesTheLock)
{
    for (const Lock lock : {Lock::Writer, Lock::Exclusive}) {
        SCOPED_TRACE(name_of(lock));
        ScopedWorkDir dir;
        {
            CoreRig first;
            ASSERT_EQ(first.init(), VexoSrv::ErrorValue::SUCCESS);
            ASSERT_EQ(first.shutdown(), VexoSrv::ErrorValue::SUCCESS);
        }
        CoreRig rig;
        OutsideLock held(lock, std::chrono::milliseconds(VexoChronovault::startup_lock_wait_ms + 2000));
        EXPECT_EQ(rig.init(), VexoSrv::ErrorValue::DATABASE);
        bool named = false;
        for (const VexoTestHost::LogEntry& entry : rig.host.log().entries()) {
            if (entry.severity != VexoSrv::Severity::Error) {
                continue;
            }
            for (size_t i = 0; i < 4; ++i) {
                named = named || entry.parameter(i).find("database is locked") != std::string::npos;
            }
        }
        EXPECT_TRUE(named);
        rig.shutdown();
    }
}

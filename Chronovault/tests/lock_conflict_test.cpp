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
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <cstdlib>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>
#include <tuple>

#include "chronovault/backup_names.h"
#include "chronovault/tick_schedule.h"
#include "core_fixture.h"
#include "joined_thread.h"
#include "outside_lock.h"
#include "scheduling_slip.h"
#include "testhost/request_builder.h"

using namespace CoreTest;
using namespace std::chrono_literals;

namespace {

// The bound of the tests: a lock held "briefly" lets go well within it, one
// held "past" it well after.
constexpr auto bound = 1000ms;
constexpr auto brief = 300ms;
constexpr auto past = 2500ms;

// The extension recording a counter (every 100 ms unless told), with a
// shortened bound (`lock_wait`); started once `first` readings are committed.
struct CounterRig {
    explicit CounterRig(int64_t commit_interval_ms, int64_t interval_ms = 100, size_t first = 3,
                        int64_t held_limit = VexoChronovault::held_readings_bound,
                        std::chrono::milliseconds lock_wait = bound)
        : rig(domain_configuration(commit_interval_ms))
    {
        rig.probe->lock_conflict_wait = lock_wait;
        rig.probe->held_readings_limit = held_limit;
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

    // Whether the counter's rows were inserted in the order they were read
    // (held readings written oldest first).
    bool inserted_in_order()
    {
        OutsideConnection outside(database_file());
        const std::vector<int64_t> values = outside.integers(
            "SELECT CAST(value.value AS INTEGER) FROM record JOIN value ON value.id = record.valueid JOIN symboldata "
            "ON symboldata.rowid = record.symbolid WHERE record.filter = 0 AND symboldata.symbol = 'Counter' ORDER "
            "BY record.id");
        return std::is_sorted(values.begin(), values.end());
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

// A lock that ends within the wait leaves no Error or Warning line, unless
// the machine stalled the run as long as the lock left to spare: the wait
// giving up (`wait` after the lock was met), or a tick the lock kept falling
// so far behind that the ticks passed are skipped (MSG_TICK_OVERRUN). Only
// the measure beside the run explains a complaint: a sleeping thread that
// woke that late, or a synced COMMIT of its own that the disk held up that
// long (the loop's COMMIT after the lock, of what it held, waits as long).
void expect_no_complaints(CounterRig& counter, const SchedulingSlip& slip, std::chrono::milliseconds length,
                          std::chrono::milliseconds wait)
{
    const int64_t to_wait_end = (wait - length).count();
    const int64_t to_skipping = VexoChronovault::TickSchedule::catch_up_floor_ms - length.count();
    const int64_t spare_ms = std::min(to_wait_end, to_skipping);
    const SchedulingSlip::Allowance beside = slip.allowance();
    const std::string measure = "the lock left " + std::to_string(spare_ms) + " ms to spare, against " +
                                SchedulingSlip::measure_text(beside);
    if (beside.total() < spare_ms) {
        EXPECT_EQ(counter.complaints(), 0u) << measure;
    } else {
        std::cout << "complaints not asked: " << measure << std::endl;
    }
}

// The host's rename in its two steps, so that a test acts between them:
// the listeners' agreement, then the rename of the value with its notice.
VexoSrv::ResultPair agree_to_rename(VexoTestHost::TestHost& host, const std::string& old_path,
                                    const std::string& new_path)
{
    const VexoSrv::Context context = host.context(test_domain);
    VexoSrv::ResultPair agreed(VexoSrv::ErrorValue::UNEXPECTED);
    host.listeners().each_config(test_domain, old_path, VexoSrv::ConfigBeforeRename,
                                 [&](VexoSrv::IVexoSrvConfigListener& listener) {
                                     agreed = listener.before_rename(context, old_path.c_str(), new_path.c_str(), "");
                                     return false;
                                 });
    return agreed;
}

bool carry_out_rename(VexoTestHost::TestHost& host, const std::string& old_path, const std::string& new_path)
{
    if (!host.config().rename(test_domain, old_path, new_path)) {
        return false;
    }
    const VexoSrv::Context context = host.context(test_domain);
    host.listeners().each_config(test_domain, old_path, VexoSrv::ConfigOnRename,
                                 [&](VexoSrv::IVexoSrvConfigListener& listener) {
                                     listener.on_rename(context, old_path.c_str(), new_path.c_str(), "");
                                     return true;
                                 });
    return true;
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
        SchedulingSlip slip;
        CounterRig counter(c.commit_interval_ms);
        ASSERT_TRUE(counter.started);
        counter.rig.probe->backup_in_progress.store(c.copying);
        {
            OutsideLock held(c.lock, c.length);
        }
        counter.rig.probe->backup_in_progress.store(false);
        EXPECT_TRUE(counter.goes_on());
        EXPECT_EQ(counter.gaps(), 0);
        EXPECT_TRUE(counter.inserted_in_order());
        EXPECT_EQ(counter.rig.host.log().count("MSG_SOURCE_ERROR"), 0u);
        EXPECT_EQ(counter.rig.host.log().count("MSG_DATABASE_STORE_ERROR"), 0u);
        if (c.length < bound) {
            expect_no_complaints(counter, slip, c.length, bound);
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

// A deletion waiting for a lock takes every reading taken before its
// request and none taken after it. Reads slowed to 80 ms leave the lock
// room to end between the deletion's attempt at a tick's start and that
// tick's writes: a tick that wrote then would have its readings, taken after
// the request, deleted by the next tick's attempt.
TEST(LockConflict, ADeletionWaitingForALockKeepsEveryReadingTakenAfterItsRequest)
{
    for (const int64_t held_ms : {250, 330, 410, 490}) {
        SCOPED_TRACE("writer held " + std::to_string(held_ms) + " ms");
        CounterRig counter(200);
        ASSERT_TRUE(counter.started);
        counter.rig.host.symbols().set_default_outcome("Counter", {VexoSrv::ErrorValue::SUCCESS, 80ms, std::nullopt});
        ASSERT_TRUE(counter.goes_on(3));
        int64_t first_after = 0;
        {
            OutsideLock held(Lock::Writer, std::chrono::milliseconds(held_ms));
            VexoSrv::Value write(VexoSrv::ValueType::Struct);
            write.insert("symbolName", VexoSrv::Value("Counter"));
            write.insert("disableRecording", VexoSrv::Value(false));
            // A read under way now may be dated before the request or after it.
            first_after = static_cast<int64_t>(counter.rig.host.symbols().read_count("Counter")) + 1;
            const VexoSrv::CommandGroup answer = counter.request("DeleteDatabaseEntries", write);
            ASSERT_EQ(answer.size(), 1u);
            EXPECT_EQ(answer[0].result(), VexoSrv::ErrorValue::SUCCESS);
        }
        ASSERT_TRUE(counter.goes_on(5));
        EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
        const std::vector<int64_t> values = counter.stored();
        ASSERT_FALSE(values.empty());
        EXPECT_LE(values.front(), first_after) << "readings taken after the request were deleted";
        EXPECT_GE(values.front(), first_after - 2) << "readings taken before the request stay";
        EXPECT_EQ(counter.gaps(), 0);
    }
}

// A removal that a lock keeps out past its wait gives up while the lock
// lasts, named by MSG_DELETE_FAILED, and its rows stay for the next start:
// under the lock the removal's tries first ask the lock, and that answer
// gives it up as a refused attempt does.
TEST(LockConflict, ARemovalPastItsWaitGivesUpWhileTheLockLasts)
{
    for (const Lock kind : {Lock::Exclusive, Lock::Writer}) {
        SCOPED_TRACE(name_of(kind));
        CounterRig counter(200);
        ASSERT_TRUE(counter.started);
        const size_t rows = counter.stored().size();
        {
            OutsideLock held(kind, past);
            ASSERT_EQ(counter.rig.host.delete_config(test_domain, "historizedSymbolList::Counter"),
                      VexoSrv::ErrorValue::SUCCESS);
            EXPECT_TRUE(counter.rig.host.log().wait_for("MSG_DELETE_FAILED", past - 500ms))
                << "the removal went on waiting past its wait";
        }
        std::this_thread::sleep_for(500ms);
        EXPECT_GE(counter.stored().size(), rows) << "the rows went after the removal gave up";
        const std::optional<VexoTestHost::LogEntry> named = counter.rig.host.log().first("MSG_DELETE_FAILED");
        ASSERT_TRUE(named.has_value());
        EXPECT_EQ(named->parameter(0), "Counter");
        EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }
}

// The write value of a DeleteDatabaseEntries of the symbol ("" for every
// entry) that leaves recording on.
VexoSrv::Value delete_write(const char* symbol)
{
    VexoSrv::Value write(VexoSrv::ValueType::Struct);
    write.insert("symbolName", VexoSrv::Value(symbol));
    write.insert("disableRecording", VexoSrv::Value(false));
    return write;
}

// A removal and a deletion of the same rows, both waiting for one lock: the
// removal gives up past its wait, and the log names the symbol exactly when
// its rows stay. A deletion asked before the removal is never given up, so
// it takes the rows once the lock goes and the removal has nothing to name.
TEST(LockConflict, ARemovalAndADeletionUnderOneLockLeaveWhatTheLogSays)
{
    const auto remove = [](CounterRig& counter) {
        EXPECT_EQ(counter.rig.host.delete_config(test_domain, "historizedSymbolList::Counter"),
                  VexoSrv::ErrorValue::SUCCESS);
    };
    const struct {
        const char* order;
        std::function<void(CounterRig&)> under_lock;
        bool rows_stay;
    } cases[] = {
        {"its deletion, then its removal",
         [&](CounterRig& counter) {
             EXPECT_EQ(counter.request("DeleteDatabaseEntries", delete_write("Counter"))[0].result(),
                       VexoSrv::ErrorValue::SUCCESS);
             remove(counter);
         },
         false},
        {"its removal, then a deletion of everything",
         [&](CounterRig& counter) {
             remove(counter);
             EXPECT_EQ(counter.request("DeleteDatabaseEntries", delete_write(""))[0].result(),
                       VexoSrv::ErrorValue::SUCCESS);
         },
         false},
        {"its removal, then its deletion, refused without an entry",
         [&](CounterRig& counter) {
             remove(counter);
             EXPECT_EQ(counter.request("DeleteDatabaseEntries", delete_write("Counter"))[0].extension_result(),
                       11u);
         },
         true},
    };
    const auto counter_rows = [] {
        return OutsideConnection(database_file())
            .scalar("SELECT COUNT(*) FROM symboldata LEFT JOIN record ON record.symbolid = symboldata.rowid "
                    "WHERE symboldata.symbol = 'Counter'");
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        CounterRig counter(200);
        ASSERT_TRUE(counter.started);
        {
            OutsideLock held(Lock::Exclusive, past);
            c.under_lock(counter);
            // The removal's wait ends within the lock.
            std::this_thread::sleep_for(bound + 500ms);
        }
        // Whatever is carried out once the lock goes has been by then, and
        // the shutdown commits it.
        ASSERT_TRUE(eventually([&] { return !counter.rig.probe->deletions_pending(); }, 10s));
        EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
        const bool named = counter.rig.host.log().count("MSG_DELETE_FAILED") != 0;
        const bool rows_stay = counter_rows() > 0;
        EXPECT_EQ(rows_stay, c.rows_stay);
        EXPECT_EQ(named, rows_stay) << "the log says the rows " << (named ? "stay" : "went");
    }
}

// Deletions of everything and of one symbol asked while one lock lasts: each
// takes every reading taken before its own request, whichever came first.
TEST(LockConflict, EveryDeletionUnderOneLockTakesTheReadingsBeforeItsRequest)
{
    for (const bool everything_first : {true, false}) {
        for (const Lock kind : {Lock::Exclusive, Lock::Writer}) {
            SCOPED_TRACE(std::string(everything_first ? "everything, then Counter" : "Counter, then everything") +
                         ", " + name_of(kind));
            CounterRig counter(200);
            ASSERT_TRUE(counter.started);
            int64_t first_after = 0;
            {
                OutsideLock held(kind, past);
                EXPECT_EQ(counter.request("DeleteDatabaseEntries", delete_write(everything_first ? "" : "Counter"))[0]
                              .result(),
                          VexoSrv::ErrorValue::SUCCESS);
                std::this_thread::sleep_for(800ms);
                // A read under way now may be dated before the request or after it.
                first_after = static_cast<int64_t>(counter.rig.host.symbols().read_count("Counter")) + 1;
                EXPECT_EQ(counter.request("DeleteDatabaseEntries", delete_write(everything_first ? "Counter" : ""))[0]
                              .result(),
                          VexoSrv::ErrorValue::SUCCESS);
            }
            ASSERT_TRUE(counter.goes_on(5));
            EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
            const std::vector<int64_t> values = counter.stored();
            ASSERT_FALSE(values.empty());
            EXPECT_GE(values.front(), first_after - 2) << "readings taken before the later request stay";
            EXPECT_LE(values.front(), first_after) << "readings taken after the later request were deleted";
        }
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
        // 1.5 s: past the bound, but within the wait of a write made before
        // the change's own (a lock outlasting every wait would not tell).
        for (const std::chrono::milliseconds length : {std::chrono::milliseconds(brief), 1500ms,
                                                       std::chrono::milliseconds(past)}) {
            const auto held_ms = length;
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

// A value refused under a lock stays in the host, which stored it before it
// asked: the entry records as before until a change of it is accepted,
// which reads the whole entry and so takes the refused value up too. Set
// again, the value in force comes back.
TEST(LockConflict, ARefusedValueComesIntoForceWithTheNextAcceptedChangeOfItsEntry)
{
    const std::string entry = "historizedSymbolList::Counter";
    const auto step_ms = [] {
        OutsideConnection outside(database_file());
        const std::vector<int64_t> times = outside.integers(
            "SELECT record.updated FROM record JOIN symboldata ON symboldata.rowid = record.symbolid WHERE "
            "record.filter = 0 AND symboldata.symbol = 'Counter' ORDER BY record.updated DESC LIMIT 5");
        std::vector<int64_t> steps;
        for (size_t i = 1; i < times.size(); ++i) {
            steps.push_back(times[i - 1] - times[i]);
        }
        std::sort(steps.begin(), steps.end());
        return steps.size() < 3 ? int64_t{0} : steps[steps.size() / 2];
    };
    const auto records_every = [&](int64_t interval_ms) {
        return eventually([&] { return std::abs(step_ms() - interval_ms) <= interval_ms / 4; }, 5s);
    };
    CounterRig counter(200);
    ASSERT_TRUE(counter.started);
    {
        OutsideLock held(Lock::Writer, std::chrono::milliseconds(past));
        EXPECT_EQ(counter.rig.host.change_config(test_domain, entry + "::interval", milliseconds(400)),
                  VexoSrv::ErrorValue::DATABASE);
    }
    EXPECT_TRUE(counter.goes_on(8));
    EXPECT_TRUE(records_every(100)) << "the refused interval was taken up";

    EXPECT_EQ(counter.rig.host.change_config(test_domain, entry + "::maxEntries", VexoSrv::Value(50000)),
              VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(records_every(400)) << "the accepted change did not take the entry as the host holds it";

    EXPECT_EQ(counter.rig.host.change_config(test_domain, entry + "::interval", milliseconds(100)),
              VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(records_every(100)) << "set again, the interval did not come back";
    EXPECT_EQ(counter.gaps(), 0);
    EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// An entry removed and added back at once under a lock: its loop keeps the
// entry while the addition waits for its answer, and drops it as soon as
// the addition is refused, not at whatever change of the list comes next;
// the refused entry the host keeps is taken up by no loop, its interval's
// included, until a change of it is accepted.
TEST(LockConflict, AnEntryRemovedAndAddedBackIsDroppedOnceTheAdditionIsRefused)
{
    const std::string entry = "historizedSymbolList::Counter";
    CounterRig counter(200);
    ASSERT_TRUE(counter.started);
    OutsideLock held(Lock::Exclusive, std::chrono::milliseconds(past));
    EXPECT_EQ(counter.rig.host.delete_config(test_domain, entry), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(counter.rig.host.change_config(test_domain, entry, symbol_entry(100, 100000)),
              VexoSrv::ErrorValue::DATABASE);
    EXPECT_TRUE(counter.rig.host.log().wait_for("MSG_HISTORIZE_FINISHED", 1s))
        << "the removed entry was still read after the addition was refused";
    held.release();
    // Another entry's change makes the loops look at the list again.
    counter.rig.host.add_symbol("Other", "PLC1", VexoTestHost::counter_generator());
    EXPECT_EQ(counter.rig.host.change_config(test_domain, "historizedSymbolList::Other", symbol_entry(100, 10)),
              VexoSrv::ErrorValue::SUCCESS);
    std::this_thread::sleep_for(500ms);  // a few ticks of the loop
    size_t counter_starts = 0;
    for (const VexoTestHost::LogEntry& line : counter.rig.host.log().entries("MSG_HISTORIZE_START")) {
        counter_starts += line.parameter(0) == "Counter" ? 1 : 0;
    }
    EXPECT_EQ(counter_starts, 1u) << "the refused addition was taken up";
    EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// The same refused entry renamed: the rename lets go of the old name's
// settings, its refusal included, before the host renames it. A refresh of
// the loop of the refused interval in between reads the list with the old
// name still in it, and took it up as a new entry: a start of recording
// named under a name that records nothing, beside the new name's own. The
// host's rename is played step by step, the loop's refresh waited for
// between the two steps.
TEST(LockConflict, ARefusedEntryIsTakenUpByNoLoopWhileTheHostRenamesIt)
{
    const std::string old_path = "historizedSymbolList::Counter";
    const std::string new_path = "historizedSymbolList::Renamed";
    CounterRig counter(200);
    ASSERT_TRUE(counter.started);
    VexoTestHost::TestHost& host = counter.rig.host;
    // Keeps the loop of the refused interval running once the counter is dropped.
    host.add_symbol("Other", "PLC1", VexoTestHost::counter_generator());
    ASSERT_EQ(host.change_config(test_domain, "historizedSymbolList::Other", symbol_entry(100, 10)),
              VexoSrv::ErrorValue::SUCCESS);
    {
        OutsideLock held(Lock::Exclusive, std::chrono::milliseconds(past));
        EXPECT_EQ(host.delete_config(test_domain, old_path), VexoSrv::ErrorValue::SUCCESS);
        EXPECT_EQ(host.change_config(test_domain, old_path, symbol_entry(100, 100000)), VexoSrv::ErrorValue::DATABASE);
        ASSERT_TRUE(host.log().wait_for("MSG_HISTORIZE_FINISHED", 1s));
        held.release();
    }
    host.add_symbol("Renamed", "PLC2", VexoTestHost::counter_generator());
    ASSERT_EQ(agree_to_rename(host, old_path, new_path), VexoSrv::ErrorValue::SUCCESS);
    // The second reading of the other symbol from now on comes from a tick
    // that began after the rename was agreed to, and refreshed first.
    const uint64_t reads = host.symbols().read_count("Other");
    EXPECT_TRUE(eventually([&] { return host.symbols().read_count("Other") >= reads + 2; }, 10s));
    size_t counter_starts = 0;
    for (const VexoTestHost::LogEntry& line : host.log().entries("MSG_HISTORIZE_START")) {
        counter_starts += line.parameter(0) == "Counter" ? 1 : 0;
    }
    EXPECT_EQ(counter_starts, 1u) << "the refused entry was taken up under the name it is renamed away from";
    ASSERT_TRUE(carry_out_rename(host, old_path, new_path));
    EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// Readings a lock held go to the loop of the entry's new interval by the
// state they were read in, which that loop's record of the entry, started
// afresh, does not know: a refused switch-off that comes into force with a
// later change waiting for a lock keeps what was read before that change's
// answer; an entry switched off, removed and added back at once keeps
// nothing read while it was off, and its start is named once, with the
// interval in force.
TEST(LockConflict, HeldReadingsMoveToTheNewIntervalByTheStateTheyWereReadIn)
{
    const std::string entry = "historizedSymbolList::Counter";
    {
        SCOPED_TRACE("a refused switch-off in force with a later change");
        CounterRig counter(200);
        ASSERT_TRUE(counter.started);
        {
            OutsideLock held(Lock::Writer, past);
            EXPECT_EQ(counter.rig.host.change_config(test_domain, entry + "::recordingEnabled", VexoSrv::Value(false)),
                      VexoSrv::ErrorValue::DATABASE);
        }
        EXPECT_TRUE(counter.goes_on());
        uint64_t read_before_answer = 0;
        {
            OutsideLock held(Lock::Exclusive, 700ms);
            EXPECT_EQ(counter.rig.host.change_config(test_domain, entry + "::interval", milliseconds(300)),
                      VexoSrv::ErrorValue::SUCCESS);
            read_before_answer = counter.rig.host.symbols().read_count("Counter");
        }
        std::this_thread::sleep_for(1500ms);  // the readings held have moved and are written
        EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
        const std::vector<int64_t> values = counter.stored();
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(counter.gaps(), 0);
        EXPECT_GE(values.back() + 2, static_cast<int64_t>(read_before_answer))
            << "readings taken while the entry still recorded were dropped";
    }
    {
        SCOPED_TRACE("switched off, removed and added back at once");
        CounterRig counter(200);
        ASSERT_TRUE(counter.started);
        // Keeps the loop of the first interval going once the entry has left it.
        counter.rig.host.add_symbol("Other", "PLC1", VexoTestHost::counter_generator());
        ASSERT_EQ(counter.rig.host.change_config(test_domain, "historizedSymbolList::Other", symbol_entry(100, 100000)),
                  VexoSrv::ErrorValue::SUCCESS);
        ASSERT_EQ(counter.rig.host.change_config(test_domain, entry + "::recordingEnabled", VexoSrv::Value(false)),
                  VexoSrv::ErrorValue::SUCCESS);
        const auto off_from = static_cast<int64_t>(counter.rig.host.symbols().read_count("Counter"));
        std::this_thread::sleep_for(300ms);
        int64_t added_at = 0;
        {
            OutsideLock held(Lock::Exclusive, 700ms);
            std::this_thread::sleep_for(300ms);  // readings of the entry while off, held behind the lock
            ASSERT_EQ(counter.rig.host.delete_config(test_domain, entry), VexoSrv::ErrorValue::SUCCESS);
            added_at = static_cast<int64_t>(counter.rig.host.symbols().read_count("Counter"));
            const size_t starts_before = counter.rig.host.log().count("MSG_HISTORIZE_START");
            ASSERT_EQ(counter.rig.host.change_config(test_domain, entry, symbol_entry(400, 100000)),
                      VexoSrv::ErrorValue::SUCCESS);
            EXPECT_TRUE(counter.goes_on(3));
            const std::vector<VexoTestHost::LogEntry> starts = counter.rig.host.log().entries("MSG_HISTORIZE_START");
            ASSERT_EQ(starts.size(), starts_before + 1) << "one start logged more than once";
            EXPECT_EQ(starts.back().parameter(1), "400");
        }
        EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
        for (const int64_t value : counter.stored()) {
            EXPECT_FALSE(value > off_from + 1 && value < added_at) << "reading " << value << " taken while off is stored";
        }
    }
}

// The readings a conflict keeps in memory are bounded: those beyond the bound
// are counted into the outage's end, never dropped silently, and the ones
// kept are written oldest first.
TEST(LockConflict, ReadingsBeyondTheHeldBoundAreCountedLost)
{
    CounterRig counter(200, 100, 3, 8);
    ASSERT_TRUE(counter.started);
    {
        OutsideLock held(Lock::Exclusive, past);
    }
    // The held readings are written first, possibly over more than one
    // commit: the hole shows once a reading taken after the lock is stored.
    EXPECT_TRUE(eventually([&] { return counter.gaps() > 0; }, 10s)) << "the bound was not applied";
    EXPECT_TRUE(counter.goes_on());
    const int64_t gaps = counter.gaps();
    expect_named_once_and_ended(counter, std::to_string(gaps));
    EXPECT_TRUE(counter.inserted_in_order());
    counter.rig.shutdown();
}

// A symbol read seldom does not keep a reading a lock (or the write gap)
// held until its next read: the loop writes it as soon as the lock lets it,
// and the rename of any entry meanwhile is not kept waiting by it.
TEST(LockConflict, AHeldReadingOfASlowSymbolIsWrittenBeforeItsNextRead)
{
    constexpr int64_t slow = 3000;
    CounterRig counter(200, slow, 1);
    ASSERT_TRUE(counter.started);
    counter.rig.host.add_symbol("Fast", "PLC1", VexoTestHost::counter_generator());
    ASSERT_EQ(counter.rig.host.change_config(test_domain, "historizedSymbolList::Fast", symbol_entry(100, 100000)),
              VexoSrv::ErrorValue::SUCCESS);
    {
        // Taken once the first reading is stored, let go after the second
        // read and long before the third.
        OutsideLock held(Lock::Exclusive, std::chrono::milliseconds(slow) + 500ms);
    }
    EXPECT_EQ(counter.rig.host.rename_config(test_domain, "historizedSymbolList::Fast", "historizedSymbolList::Quick"),
              VexoSrv::ErrorValue::SUCCESS)
        << "the rename waited for the slow symbol's next read";
    ASSERT_TRUE(eventually([&] { return counter.stored().size() >= 2; }, 10s));
    EXPECT_EQ(counter.stored(), (std::vector<int64_t>{0, 1})) << "written only with the next read";
    counter.rig.shutdown();
}

// Readings held of a symbol whose interval is changed to a long one are
// handed to the loop of that interval, which writes them before its first
// read of the symbol, not with it.
TEST(LockConflict, ReadingsHandedToASlowLoopAreWrittenBeforeItsFirstRead)
{
    constexpr int64_t slow = 5000;
    CounterRig counter(200);
    ASSERT_TRUE(counter.started);
    VexoSrv::ResultPair answer;
    {
        OutsideLock held(Lock::Exclusive, 700ms);
        std::this_thread::sleep_for(300ms);  // readings held
        answer = counter.rig.host.change_config(test_domain, "historizedSymbolList::Counter",
                                                symbol_entry(slow, 100000));
    }
    EXPECT_EQ(answer, VexoSrv::ErrorValue::SUCCESS);
    std::this_thread::sleep_for(300ms);  // the fast loop has let the symbol go
    const auto read = static_cast<size_t>(counter.rig.host.symbols().read_count("Counter"));
    EXPECT_TRUE(eventually([&] { return counter.stored().size() >= read; }, std::chrono::milliseconds(slow) - 1s))
        << "written only with the slow loop's first read";
    std::vector<int64_t> every(read);
    std::iota(every.begin(), every.end(), 0);
    EXPECT_EQ(counter.stored(), every);
    counter.rig.shutdown();
}

// The trim of a smaller maxEntries waits for another connection's lock
// within the bound, and past it is refused whole: the ring stays as it was.
TEST(LockConflict, ATrimWaitsForALockAndIsRefusedWholePastIt)
{
    for (const auto length : {brief, past}) {
        const auto held_ms = std::chrono::duration_cast<std::chrono::milliseconds>(length);
        SCOPED_TRACE("exclusive lock held " + std::to_string(held_ms.count()) + " ms");
        CounterRig counter(200);
        ASSERT_TRUE(counter.started);
        ASSERT_TRUE(eventually([&] { return counter.stored().size() >= 8; }));
        VexoChronovault::HistorizeSymbolData data;
        data.set_data(counter.rig.probe->database, counter.rig.host.config().get(test_domain, "historizedSymbolList"),
                      "Counter");
        data.max_entries = 3;
        std::shared_ptr<ExecuteQueriesEachTick> queries;
        bool refused = false;
        // Read before the lock: an outside read waits for an exclusive lock.
        const int64_t oldest = counter.stored().front();
        {
            OutsideLock held(Lock::Exclusive, held_ms);
            const size_t reads_before = counter.rig.host.symbols().read_count("Counter");
            const auto began = std::chrono::steady_clock::now();
            try {
                counter.rig.probe->max_entries_changed_cleanup_database(queries, data);
            } catch (const VexoChronovault::LockConflictException&) {
                refused = true;
            }
            // The loop reads every 100 ms while the trim waits: the store is
            // the trim's for one attempt at a time, not for its whole wait.
            const auto waited = std::chrono::steady_clock::now() - began;
            const size_t reads = counter.rig.host.symbols().read_count("Counter") - reads_before;
            EXPECT_GE(std::chrono::milliseconds(400 * (reads + 1)), waited)
                << reads << " reads while the trim waited " << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
                << " ms";
        }
        EXPECT_EQ(refused, length > bound);
        // The loop goes on appending (its own maxEntries is the large one):
        // the oldest rows tell whether the trim took place.
        if (refused) {
            std::this_thread::sleep_for(500ms);  // a commit tick has passed
            EXPECT_EQ(counter.stored().front(), oldest) << "trimmed although refused";
        } else {
            // Committed with the interval.
            EXPECT_TRUE(eventually([&] { return counter.stored().front() > oldest + 3; }, 5s)) << "not trimmed";
        }
        counter.rig.shutdown();
    }
}

// A rename waits for the readings held of the symbol it renames, which
// belong before its boundary, and for no others: at thousands of symbols
// some loop holds readings at every moment (the write gap after each
// COMMIT), and no other connection's lock is in the way. A loop of the
// test's own holds the reading and lets it go, or keeps it; without a lock
// the rename is never answered "database is locked".
TEST(LockConflict, ARenameWaitsOnlyForTheReadingsHeldOfItsSymbol)
{
    struct Case {
        const char* name;
        const char* held;  // the symbol whose reading is held
        bool let_go;       // during the rename's wait; otherwise once it is answered
        VexoSrv::ErrorValue answer;
    };
    const Case cases[] = {
        {"another symbol's reading held", "Unrelated", false, VexoSrv::ErrorValue::SUCCESS},
        {"the symbol's reading held, then written", "Counter", true, VexoSrv::ErrorValue::SUCCESS},
        {"the symbol's reading kept held", "Counter", false, VexoSrv::ErrorValue::DATABASE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CounterRig counter(200);
        ASSERT_TRUE(counter.started);
        counter.rig.host.add_symbol("Renamed", "PLC1", VexoTestHost::counter_generator());
        VexoChronovault::LoopData holding;
        VexoChronovault::HeldTick tick;
        tick.read_time = VexoSrv::Timestamp::now();
        tick.answers.add(VexoSrv::Command(c.held));
        counter.rig.probe->hold_tick(holding, std::move(tick));

        std::atomic<bool> let_go{false};
        std::thread writer;
        if (c.let_go) {
            writer = std::thread([&] {
                std::this_thread::sleep_for(brief);
                let_go.store(true);
                counter.rig.probe->forget_held(*holding.held);
            });
        }
        const VexoSrv::ResultPair answer = counter.rig.host.rename_config(
            test_domain, "historizedSymbolList::Counter", "historizedSymbolList::Renamed");
        EXPECT_EQ(answer.value(), c.answer) << answer.text();
        EXPECT_NE(answer.text(), "database is locked");
        if (c.let_go) {
            writer.join();
            EXPECT_TRUE(let_go.load()) << "answered before the held reading was written";
        } else {
            counter.rig.probe->forget_held(*holding.held);
        }
        counter.rig.shutdown();
    }
}

// At thousands of symbols the write gap after each COMMIT keeps some
// readings held at every moment, those of the renamed symbol among them:
// the rename has them written at once, into the old name's series before
// its boundary, rather than wait for a moment no gap holds any. Here one
// gap that does not end holds them.
TEST(LockConflict, ARenameHasTheReadingsAWriteGapHoldsWrittenFirst)
{
    // The interval's transaction stays open; no wait for a lock ends while
    // the test runs (asking whether one is in the way opens an interval).
    CounterRig counter(3600000, 100, 0, VexoChronovault::held_readings_bound, 60s);
    ASSERT_TRUE(counter.started);
    counter.rig.host.add_symbol("Renamed", "PLC1", VexoTestHost::counter_generator());
    const auto written = [&] {
        return scalar(counter.rig.probe->database, "SELECT COUNT(*) FROM record WHERE filter = 0");
    };
    ASSERT_TRUE(eventually([&] { return written() >= 3; }));
    // The gap after this COMMIT never ends.
    ASSERT_TRUE(counter.rig.probe->commit_open_interval());
    counter.rig.probe->write_gap_end_ms.store(std::numeric_limits<int64_t>::max());
    const int64_t written_before_gap = written();
    ASSERT_TRUE(eventually([&] { return counter.rig.probe->held_readings.load() >= 3; }));
    const int64_t held = counter.rig.probe->held_readings.load();

    auto answer = std::async(std::launch::async, [&] {
        return counter.rig.host.rename_config(test_domain, "historizedSymbolList::Counter",
                                              "historizedSymbolList::Renamed");
    });
    EXPECT_TRUE(eventually([&] { return answer.wait_for(0s) == std::future_status::ready; }))
        << "the rename waited for the gap to end";
    counter.rig.probe->write_gap_end_ms.store(0);
    EXPECT_EQ(answer.get(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    const std::vector<int64_t> old_series = OutsideConnection(database_file()).integers(
        "SELECT CAST(value.value AS INTEGER) FROM record JOIN value ON value.id = record.valueid JOIN symboldata ON "
        "symboldata.rowid = record.symbolid WHERE record.filter = 0 AND symboldata.symbol = 'Renamed' AND "
        "symboldata.archived = (SELECT MIN(archived) FROM symboldata WHERE symbol = 'Renamed') ORDER BY "
        "record.updated");
    ASSERT_FALSE(old_series.empty());
    EXPECT_GE(static_cast<int64_t>(old_series.size()), written_before_gap + held) << "held readings left out";
    EXPECT_EQ(old_series.back() - old_series.front() + 1, static_cast<int64_t>(old_series.size())) << "a gap";
}

// A look-up that a lock refuses answers "no row": the rename's check that
// its new name has no rows is made where the write lock is held, so an
// exclusive lock at that moment cannot let two series merge.
TEST(LockConflict, ARenameOntoANameWithRowsIsRefusedUnderALock)
{
    CounterRig counter(200);
    ASSERT_TRUE(counter.started);
    {
        OutsideConnection outside(database_file(), Access::Writes);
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

// The host renames an entry once every listener has agreed, and the
// extension moves the old name's rows when it agrees: what the old name's
// loop reads in between belongs to the new name's series, whether it is
// handed on at once or still held (a lock) when the loop drops the old name.
// Here another, slower listener keeps the host from renaming for 600 ms.
// A new name of another server domain records in a loop of its own, which
// meanwhile finds it in no entry of the list and must keep it, moved rows
// and all.
TEST(LockConflict, ReadingsTakenWhileTheHostRenamesGoOnTheNewName)
{
    const struct {
        const char* name;
        bool locked;
        const char* new_domain;
    } cases[] = {
        {"no lock", false, "PLC1"},
        {"an exclusive lock over the host's rename", true, "PLC1"},
        {"the new name in another domain's loop", false, "PLC2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CounterRig counter(200);
        ASSERT_TRUE(counter.started);
        VexoTestHost::TestHost& host = counter.rig.host;
        constexpr int64_t renamed_base = 1000000;
        host.add_symbol("Renamed", c.new_domain,
                        [](uint64_t read) { return VexoSrv::Value(static_cast<int>(renamed_base + read)); });
        // A symbol after the counter in its loop: under the lock its reading
        // is held, and with it the rest of every later tick, the counter's
        // readings included.
        host.add_symbol("Other", "PLC1", VexoTestHost::counter_generator());
        ASSERT_EQ(host.change_config(test_domain, "historizedSymbolList::Other", symbol_entry(100, 100000)),
                  VexoSrv::ErrorValue::SUCCESS);
        std::this_thread::sleep_for(300ms);  // the loop has taken it up
        const std::string old_path = "historizedSymbolList::Counter";
        const std::string new_path = "historizedSymbolList::Renamed";
        ASSERT_EQ(agree_to_rename(host, old_path, new_path), VexoSrv::ErrorValue::SUCCESS);
        {
            std::optional<OutsideLock> held;
            if (c.locked) {
                held.emplace(Lock::Exclusive, 2500ms);
            }
            std::this_thread::sleep_for(600ms);
            ASSERT_TRUE(carry_out_rename(host, old_path, new_path));
        }
        // The counter answers 0, 1, 2, ... one per read: every reading it
        // gave is stored once, under the new name.
        const auto counter_values = [&] {
            OutsideConnection outside(database_file());
            return outside.integers(
                "SELECT CAST(value.value AS INTEGER) FROM record JOIN value ON value.id = record.valueid JOIN "
                "symboldata ON symboldata.rowid = record.symbolid WHERE record.filter = 0 AND symboldata.symbol = "
                "'Renamed' AND value.value < " + std::to_string(renamed_base) + " ORDER BY value.value");
        };
        const auto reads = [&] { return static_cast<int64_t>(host.symbols().read_count("Counter")); };
        EXPECT_TRUE(eventually([&] {
            const std::vector<int64_t> values = counter_values();
            return !values.empty() && values.back() == reads() - 1;
        }, 10s)) << "readings of the old name lost";
        std::vector<int64_t> every(static_cast<size_t>(reads()));
        std::iota(every.begin(), every.end(), 0);
        EXPECT_EQ(counter_values(), every);
        EXPECT_TRUE(counter.stored().empty()) << "rows left under the old name";
        // The rename took every row of the old name along: its loop drops the
        // name with nothing to remove, so no lock, however long, makes a
        // removal of it fail.
        EXPECT_EQ(host.log().count("MSG_DELETE_FAILED"), 0u);
        EXPECT_EQ(host.log().count("MSG_READINGS_LOST"), 0u);
        // The loop's refresh that meets the lock cannot look the new name up:
        // it tries again later, and its other symbol is read all along.
        EXPECT_EQ(host.log().count("MSG_DATABASE_STORE_ERROR"), 0u);
        OutsideConnection outside(database_file());
        const std::vector<int64_t> times = outside.integers(
            "SELECT record.updated FROM record JOIN symboldata ON symboldata.rowid = record.symbolid WHERE "
            "record.filter = 0 AND symboldata.symbol = 'Other' ORDER BY record.updated");
        int64_t widest = 0;
        for (size_t i = 1; i < times.size(); ++i) {
            widest = std::max(widest, times[i] - times[i - 1]);
        }
        EXPECT_LT(widest, 1200) << "readings of the other symbol not taken";
        counter.rig.shutdown();
    }
}

// An entry removed under a lock and added back after its loop let it go:
// what the loop held of the removed entry goes with it, the readings of
// ticks the lock kept whole included, and the entry added back starts with
// its own first reading. Another symbol after the counter in its loop holds
// the rest of each tick, so that the loop still holds some of the counter's
// readings when the entry joins it again.
TEST(LockConflict, AnEntryAddedBackAfterItsLoopLetItGoTakesNoneOfTheReadingsHeldOfIt)
{
    for (const Lock kind : {Lock::Exclusive, Lock::Writer}) {
        SCOPED_TRACE(name_of(kind));
        CounterRig counter(1000, 500, 1, VexoChronovault::held_readings_bound, 3000ms);
        ASSERT_TRUE(counter.started);
        VexoTestHost::TestHost& host = counter.rig.host;
        host.add_symbol("Other", "PLC1", VexoTestHost::counter_generator());
        ASSERT_EQ(host.change_config(test_domain, "historizedSymbolList::Other", symbol_entry(500, 100000)),
                  VexoSrv::ErrorValue::SUCCESS);
        std::this_thread::sleep_for(700ms);  // the loop reads both
        const auto reads = [&] { return static_cast<int64_t>(host.symbols().read_count("Counter")); };
        int64_t first_held = 0;
        int64_t added_from = 0;
        {
            OutsideLock held(kind, 4000ms);
            first_held = reads();
            std::this_thread::sleep_for(1200ms);
            ASSERT_EQ(host.delete_config(test_domain, "historizedSymbolList::Counter"), VexoSrv::ErrorValue::SUCCESS);
            std::this_thread::sleep_for(1500ms);  // the loop lets it go
            // Waits for the lock, within the bound.
            ASSERT_EQ(host.change_config(test_domain, "historizedSymbolList::Counter", symbol_entry(500, 100000)),
                      VexoSrv::ErrorValue::SUCCESS);
            added_from = reads();
        }
        ASSERT_GE(added_from - first_held, 2) << "too few readings held";
        ASSERT_TRUE(counter.goes_on(2));
        std::vector<int64_t> written_of_removed;
        for (const int64_t value : counter.stored()) {
            if (value >= first_held && value < added_from) {
                written_of_removed.push_back(value);
            }
        }
        EXPECT_EQ(written_of_removed, std::vector<int64_t>()) << "readings held of the removed entry written";
        counter.rig.shutdown();
    }
}

// An entry whose interval changed is held by two loops until the loop of
// its former interval takes the change up. Renamed meanwhile, its old name
// leaves both with nothing to remove, whichever drops it first: the rename
// took the rows along. A lock past the bound, taken right after the rename,
// would show a removal queued for the name (MSG_DELETE_FAILED). The former
// interval is 2 s, so that its loop drops the name under the lock, a second
// before the lock goes at the latest.
TEST(LockConflict, ANameRenamedWhileTwoLoopsHoldItLeavesNothingToRemove)
{
    CounterRig counter(200, 2000, 1);
    ASSERT_TRUE(counter.started);
    VexoTestHost::TestHost& host = counter.rig.host;
    host.add_symbol("Renamed", "PLC1", VexoTestHost::counter_generator());
    ASSERT_EQ(host.change_config(test_domain, "historizedSymbolList::Counter", symbol_entry(100, 100000)),
              VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(host.rename_config(test_domain, "historizedSymbolList::Counter", "historizedSymbolList::Renamed"),
              VexoSrv::ErrorValue::SUCCESS);
    {
        OutsideLock held(Lock::Exclusive, 4000ms);
    }
    const auto renamed_rows = [] {
        OutsideConnection outside(database_file());
        return outside.scalar("SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid "
                              "WHERE record.filter = 0 AND symboldata.symbol = 'Renamed'");
    };
    const int64_t after_lock = renamed_rows();
    EXPECT_TRUE(eventually([&] { return renamed_rows() >= after_lock + 5; }, 10s)) << "the new name records on";
    EXPECT_EQ(host.log().count("MSG_DELETE_FAILED"), 0u);
    EXPECT_TRUE(counter.stored().empty()) << "rows left under the old name";
    EXPECT_EQ(host.log().count("MSG_READINGS_LOST"), 0u);
    counter.rig.shutdown();
}

// Every store loop reads on at its interval through another connection's
// exclusive lock while a backup copy waits for the file and work asked for
// under the lock waits for it too (removals, a deletion, a smaller ring):
// each attempt of that work costs the shared connection a busy retry, and a
// removal or a trim takes the store from every loop while it tries; none
// may keep the loops from reading for longer than a tick. Many loops (three
// server domains, several intervals), a small ring that asks for a copy
// about every half second, and a copy started under the lock besides. Under
// a sanitizer every tick takes several times as long, so there are fewer
// loops; under wine every file lock is a round trip to the wine server, and
// a tick may start later too.
TEST(LoopsUnderALock, ReadOnWhileACopyAndTheWorkAskedForWait)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    const std::vector<int64_t> intervals = {200, 400};
    constexpr int64_t late_tick_ms = 0;
#elif defined(_WIN32)
    const std::vector<int64_t> intervals = {200, 400};
    constexpr int64_t late_tick_ms = 100;
#else
    const std::vector<int64_t> intervals = {100, 150, 200, 250, 300, 400, 500};
    constexpr int64_t late_tick_ms = 0;
#endif
    using Names = std::map<std::string, int64_t>;  // the entries the loops read, by interval
    const auto entry_path = [](const std::string& name) { return "historizedSymbolList::" + name; };
    const struct {
        const char* name;
        std::function<void(CoreRig&, Names&)> under_lock;
    } cases[] = {
        {"two entries removed",
         [&](CoreRig& rig, Names& read) {
             for (const std::string name : {"PLC1_200a", "PLC2_400b"}) {
                 EXPECT_EQ(rig.host.delete_config(test_domain, entry_path(name)), VexoSrv::ErrorValue::SUCCESS);
                 read.erase(name);
                 std::this_thread::sleep_for(500ms);
             }
         }},
        {"a deletion of an entry's rows",
         [&](CoreRig& rig, Names&) {
             VexoSrv::Value write(VexoSrv::ValueType::Struct);
             write.insert("symbolName", VexoSrv::Value("PLC2_200a"));
             write.insert("disableRecording", VexoSrv::Value(false));
             VexoSrv::CommandGroup group =
                 VexoTestHost::RequestBuilder(test_domain).command("DeleteDatabaseEntries", write).build();
             rig.host.request(test_domain, group);
             ASSERT_EQ(group.size(), 1u);
             EXPECT_EQ(group[0].result(), VexoSrv::ErrorValue::SUCCESS);
         }},
        {"a smaller ring, which waits for the lock",
         [&](CoreRig& rig, Names&) {
             std::this_thread::sleep_for(1500ms);  // so that the lock ends within the change's wait
             EXPECT_EQ(rig.host.change_config(test_domain, entry_path("PLC3_400a") + "::maxEntries",
                                              VexoSrv::Value(3)),
                       VexoSrv::ErrorValue::SUCCESS);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SchedulingSlip slip;
        ScopedWorkDir dir;
        VexoSrv::Value configuration = domain_configuration(500);
        configuration.insert_or_update("enableBackup", VexoSrv::Value(true));
        configuration.insert_or_update("maxBackups", VexoSrv::Value(1));
        CoreRig rig(configuration);
        ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);

        std::mutex reads_mutex;
        std::map<std::string, std::vector<int64_t>> reads;  // by symbol, when each reading was taken
        Names interval_of;
        const auto add = [&](const std::string& name, const std::string& server_domain, int64_t interval_ms,
                             int32_t max_entries) {
            interval_of[name] = interval_ms;
            rig.host.add_symbol(name, server_domain, [&reads_mutex, &reads, name](uint64_t read) {
                std::lock_guard<std::mutex> lock(reads_mutex);
                reads[name].push_back(VexoSrv::Timestamp::now().milliseconds());
                return VexoSrv::Value(static_cast<int>(read));
            });
            ASSERT_EQ(rig.host.change_config(test_domain, entry_path(name), symbol_entry(interval_ms, max_entries)),
                      VexoSrv::ErrorValue::SUCCESS);
        };
        for (const std::string server_domain : {"PLC1", "PLC2", "PLC3"}) {
            for (const int64_t interval_ms : intervals) {
                for (const char* suffix : {"a", "b"}) {
                    add(server_domain + "_" + std::to_string(interval_ms) + suffix, server_domain, interval_ms,
                        100000);
                }
            }
        }
        add("Small", "PLC1", 100, 5);  // the backup symbol
        const auto copied = [] {
            for (const auto& entry : std::filesystem::directory_iterator(".")) {
                if (VexoChronovault::backup_file_time(entry.path().filename().string())) {
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(eventually(copied)) << "no copy was made";
        std::this_thread::sleep_for(1s);

        int64_t lock_from = 0;
        int64_t lock_to = 0;
        {
            OutsideLock held(Lock::Exclusive, 6000ms);
            lock_from = VexoSrv::Timestamp::now().milliseconds();
            // Whatever copy the loops asked for, one runs under the lock.
            JoinedThread copy([&rig] { rig.probe->backup(); });
            std::this_thread::sleep_for(500ms);
            c.under_lock(rig, interval_of);
            held.join();
            lock_to = VexoSrv::Timestamp::now().milliseconds();
            copy.join();
        }
        std::this_thread::sleep_for(500ms);
        EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);

        std::lock_guard<std::mutex> lock(reads_mutex);
        for (const auto& [name, interval_ms] : interval_of) {
            const std::vector<int64_t>& times = reads[name];
            for (size_t i = 1; i < times.size(); ++i) {
                // On top of a tick's own limit, the slip a sleeping thread
                // beside the loops saw meanwhile and the longest synced
                // COMMIT of the thread beside them: a loop's tick waits for
                // the COMMIT under way, as long as the disk holds it up.
                const int64_t apart = times[i] - times[i - 1];
                if (times[i] >= lock_from && times[i - 1] <= lock_to && apart > 2 * interval_ms + late_tick_ms) {
                    const SchedulingSlip::Allowance beside = slip.allowance_between(times[i - 1], times[i]);
                    EXPECT_LE(apart, 2 * interval_ms + late_tick_ms + beside.total())
                        << name << " was not read for " << apart << " ms from " << times[i - 1] - lock_from
                        << " ms into the lock ("
                        << SchedulingSlip::limit_text(2 * interval_ms + late_tick_ms, beside) << " allowed)";
                }
            }
        }
        for (const VexoTestHost::LogEntry& line : rig.host.log().entries("MSG_TICK_OVERRUN")) {
            const int64_t at = line.time_raised.milliseconds();
            if (at >= lock_from && at <= lock_to) {
                expect_overrun_explained(line, slip, "into the lock", lock_from);
            }
        }
    }
}

// A change of the symbol rows (an entry added, renamed, a deletion) makes
// every loop read its symbols' ids again at its next reading. When an
// exclusive lock lands before that reading, the lock refuses even those
// reads: the readings of the tick are held as under any lock, never dropped.
// The counter is read every 2 s, so that the change and the lock both come
// between two of its readings.
TEST(LockConflict, ReadingsWhoseSymbolRowALockKeepsFromBeingReadAreHeld)
{
    const struct {
        const char* name;
        std::function<void(CounterRig&)> change;
    } cases[] = {
        {"another entry added",
         [](CounterRig& counter) {
             EXPECT_EQ(counter.rig.host.change_config(test_domain, "historizedSymbolList::Added",
                                                      symbol_entry(100, 100000)),
                       VexoSrv::ErrorValue::SUCCESS);
         }},
        {"another entry renamed",
         [](CounterRig& counter) {
             EXPECT_EQ(counter.rig.host.rename_config(test_domain, "historizedSymbolList::Other",
                                                      "historizedSymbolList::Renamed"),
                       VexoSrv::ErrorValue::SUCCESS);
         }},
        {"another entry's rows deleted",
         [](CounterRig& counter) {
             const auto before = static_cast<int64_t>(counter.rig.host.symbols().read_count("Other"));
             VexoSrv::Value write(VexoSrv::ValueType::Struct);
             write.insert("symbolName", VexoSrv::Value("Other"));
             write.insert("disableRecording", VexoSrv::Value(false));
             EXPECT_EQ(counter.request("DeleteDatabaseEntries", write)[0].result(), VexoSrv::ErrorValue::SUCCESS);
             // Carried out by the other entry's loop within a tick or two.
             EXPECT_TRUE(eventually([&] {
                 OutsideConnection outside(database_file());
                 return outside.scalar("SELECT MIN(CAST(value.value AS INTEGER)) FROM record JOIN value ON value.id = "
                                       "record.valueid JOIN symboldata ON symboldata.rowid = record.symbolid WHERE "
                                       "record.filter = 0 AND symboldata.symbol = 'Other'") >= before;
             }, 5s));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CounterRig counter(200, 2000, 1);
        ASSERT_TRUE(counter.started);
        VexoTestHost::TestHost& host = counter.rig.host;
        host.add_symbol("Other", "PLC1", VexoTestHost::counter_generator());
        host.add_symbol("Added", "PLC1", VexoTestHost::counter_generator());
        ASSERT_EQ(host.change_config(test_domain, "historizedSymbolList::Other", symbol_entry(100, 100000)),
                  VexoSrv::ErrorValue::SUCCESS);
        // Just after a reading of the counter is stored.
        const size_t stored = counter.stored().size();
        ASSERT_TRUE(eventually([&] { return counter.stored().size() > stored; }, 5s));
        c.change(counter);
        {
            OutsideLock held(Lock::Exclusive, 2500ms);
        }
        const auto reads = [&] { return static_cast<int64_t>(host.symbols().read_count("Counter")); };
        EXPECT_TRUE(eventually([&] {
            const std::vector<int64_t> values = counter.stored();
            return !values.empty() && values.back() == reads() - 1 && reads() >= 3;
        }, 10s)) << "readings under the lock lost";
        std::vector<int64_t> every(static_cast<size_t>(reads()));
        std::iota(every.begin(), every.end(), 0);
        EXPECT_EQ(counter.stored(), every);
        EXPECT_EQ(host.log().count("MSG_READINGS_LOST"), 0u);
        EXPECT_EQ(host.log().count("MSG_DATABASE_STORE_ERROR"), 0u) << "a lock is no failure of the tick";
        counter.rig.shutdown();
    }
}

// A writer or an exclusive lock held into the shutdown is waited for as a
// reader is; what it costs past the wait is counted as it is for a reader.
// A lock that stays past the shutdown after the loops held all they may:
// the readings lost past the held bound during the outage, which no end of
// it will name, are in the shutdown's count too.
TEST(LockConflict, ShutdownWaitsForEveryKindOfLock)
{
    struct Case {
        Lock lock;
        bool lets_go;
        int64_t held_limit;
    };
    std::vector<Case> cases;
    for (const Lock lock : {Lock::Reader, Lock::Writer, Lock::Exclusive}) {
        for (const bool lets_go : {true, false}) {
            cases.push_back({lock, lets_go, VexoChronovault::held_readings_bound});
        }
    }
    cases.push_back({Lock::Exclusive, false, 2});
    cases.push_back({Lock::Writer, false, 2});
    for (const Case& c : cases) {
        const Lock lock = c.lock;
        const bool lets_go = c.lets_go;
        {
            SCOPED_TRACE(std::string(name_of(lock)) + (lets_go ? " letting go during the shutdown" : " staying") +
                         ", held bound " + std::to_string(c.held_limit));
            CounterRig counter(200, 100, 3, c.held_limit);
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
    for (const Lock lock : {Lock::Reader, Lock::Writer, Lock::Exclusive}) {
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
        // The write that failed names SQLite's own reason.
        for (const VexoTestHost::LogEntry& entry : rig.host.log().entries()) {
            if (entry.name == "MSG_UPDATE_FAILED") {
                EXPECT_NE(entry.parameter(0).find("database is locked"), std::string::npos) << entry.parameter(0);
            }
        }
        rig.shutdown();
    }
}

// ---- Work that waits because of a lock meets the next event
//
// Every piece of waiting work (readings held in memory, a deletion answered
// and not yet carried out, a change waiting for the lock, a change answered
// 267 or 269) against every event that can come meanwhile: each cell checks
// that what the answers say is what happened, that no reading of the counter
// is lost without being counted, and that every loss is named once.

namespace {

enum class Waiting { Held, DeletionPending, ChangeWaiting, Refused267, Refused269 };
enum class Event {
    Interval,
    Rename,
    MaxEntries,
    Removal,
    ListEmptied,
    SwitchedOff,
    Deletion,
    Unrelated,
    ShutdownLockEnds,
    ShutdownLockStays
};

const char* name_of(Waiting waiting)
{
    switch (waiting) {
    case Waiting::Held: return "ReadingsHeld";
    case Waiting::DeletionPending: return "DeletionPending";
    case Waiting::ChangeWaiting: return "ChangeWaiting";
    case Waiting::Refused267: return "ChangeRefused267";
    case Waiting::Refused269: return "ChangeRefused269";
    }
    return "";
}

const char* name_of(Event event)
{
    switch (event) {
    case Event::Interval: return "IntervalChange";
    case Event::Rename: return "Rename";
    case Event::MaxEntries: return "MaxEntriesChange";
    case Event::Removal: return "EntryRemoved";
    case Event::ListEmptied: return "ListEmptied";
    case Event::SwitchedOff: return "RecordingSwitchedOff";
    case Event::Deletion: return "DeleteDatabaseEntries";
    case Event::Unrelated: return "UnrelatedChange";
    case Event::ShutdownLockEnds: return "ShutdownLockEndingInItsWait";
    case Event::ShutdownLockStays: return "ShutdownLockPastItsWait";
    }
    return "";
}

const std::string counter_entry = "historizedSymbolList::Counter";
const std::string renamed_entry = "historizedSymbolList::Renamed";
const std::string other_entry = "historizedSymbolList::Other";

// The intervals the cells set: the counter's own, the one a waiting or
// refused change asks for, and the one the interval event sets.
constexpr int64_t own_interval = 100;
constexpr int64_t waiting_interval = 250;
constexpr int64_t event_interval = 500;
// How far the steps between the newest records may stray from the interval
// in force, as a share of it.
constexpr double interval_tolerance = 0.3;
constexpr int32_t ring = 100000;
constexpr int32_t small_ring = 5;
// The table's bound, twice the other tests': a rename that follows a change
// waiting for the lock waits on past the lock for the readings the lock
// held, which the change handed to the loop of its new interval. That loop
// writes them at its first tick, a waiting_interval after it starts, or a
// tick later when that one falls into the write gap after a COMMIT; under
// load that took more than the half second a 1 s bound left after the lock.
constexpr auto table_bound = 2000ms;
// The host's symbol behind the new name counts from here, so that its
// values never mix with the counter's own series.
constexpr int64_t renamed_base = 1000000;

class WaitingWork : public ::testing::TestWithParam<std::tuple<Waiting, Event>> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(counter.started);
        counter.rig.host.add_symbol("Other", "PLC1", VexoTestHost::counter_generator());
        counter.rig.host.add_symbol("Renamed", "PLC1",
                                    [](uint64_t index) { return VexoSrv::Value(static_cast<int>(renamed_base + index)); });
        // More readings than the small ring keeps, so that trimming shows.
        ASSERT_TRUE(eventually([this] { return counter.stored().size() > static_cast<size_t>(small_ring) + 2; }));
        ASSERT_EQ(counter.rig.host.change_config(test_domain, other_entry, symbol_entry(own_interval, ring)),
                  VexoSrv::ErrorValue::SUCCESS);
    }

    bool shutdown_event() const
    {
        const Event event = std::get<1>(GetParam());
        return event == Event::ShutdownLockEnds || event == Event::ShutdownLockStays;
    }

    // How long the lock of the waiting work lasts: within the bound, into
    // the shutdown's wait, or past it. The shutdown's wait begins once a
    // change still waiting for the lock has its answer, up to table_bound
    // after the lock was taken.
    std::chrono::milliseconds lock_length() const
    {
        switch (std::get<1>(GetParam())) {
        case Event::ShutdownLockEnds: return 3000ms;
        case Event::ShutdownLockStays:
            return table_bound + std::chrono::milliseconds(VexoChronovault::shutdown_lock_wait_ms + 2000);
        default: return 700ms;
        }
    }

    // The stored raw values of the counter under a name, oldest first.
    std::vector<int64_t> values_of(const std::string& symbol)
    {
        OutsideConnection outside(database_file());
        return outside.integers("SELECT CAST(value.value AS INTEGER) FROM record JOIN value ON value.id = "
                                "record.valueid JOIN symboldata ON symboldata.rowid = record.symbolid WHERE "
                                "record.filter = 0 AND symboldata.symbol = " + sql_literal(symbol) +
                                " ORDER BY record.id");
    }

    // The counter's own series under both of its names, in value order.
    std::vector<int64_t> all_values()
    {
        std::vector<int64_t> values = values_of("Counter");
        for (const int64_t value : values_of("Renamed")) {
            if (value < renamed_base) {
                values.push_back(value);
            }
        }
        std::sort(values.begin(), values.end());
        return values;
    }

    // What the new name records once renamed.
    size_t renamed_values()
    {
        const std::vector<int64_t> values = values_of("Renamed");
        return static_cast<size_t>(std::count_if(values.begin(), values.end(),
                                                 [](int64_t value) { return value >= renamed_base; }));
    }

    int64_t reads(const char* symbol = "Counter")
    {
        return static_cast<int64_t>(counter.rig.host.symbols().read_count(symbol));
    }

    // The interval the counter's newest records were taken at (median of
    // the steps between its last five raw records), in milliseconds; 0
    // while fewer than four are stored.
    int64_t newest_step(const std::string& symbol)
    {
        OutsideConnection outside(database_file());
        const std::vector<int64_t> times = outside.integers(
            "SELECT record.updated FROM record JOIN symboldata ON symboldata.rowid = record.symbolid WHERE "
            "record.filter = 0 AND symboldata.symbol = " + sql_literal(symbol) + " ORDER BY record.updated DESC LIMIT 5");
        if (times.size() < 4) {
            return 0;
        }
        std::vector<int64_t> steps;
        for (size_t i = 1; i < times.size(); ++i) {
            steps.push_back(times[i - 1] - times[i]);
        }
        std::sort(steps.begin(), steps.end());
        return steps[steps.size() / 2];
    }

    // The newest step, read again until it is `expected` within
    // interval_tolerance or 5 s have passed; the last one read. One reading
    // may miss it for no fault: in a ring of small_ring the minimum and
    // maximum written at the end of each second (more at a minute's) take
    // slots until the next ticks overwrite them, leaving three raw records
    // or fewer for a commit or two; and under load a tick that ran late is
    // followed by one that catches up, so that a few steps scatter.
    int64_t recorded_interval(const std::string& symbol, int64_t expected)
    {
        int64_t step = 0;
        eventually([&] {
            step = newest_step(symbol);
            return std::abs(step - expected) <= expected * interval_tolerance;
        }, 5s);
        return step;
    }

    VexoSrv::ResultPair set_counter(int64_t interval_ms, int32_t max_entries, bool enabled = true)
    {
        return counter.rig.host.change_config(test_domain, counter_entry,
                                              symbol_entry(interval_ms, max_entries, enabled));
    }

    VexoSrv::ResultPair delete_counter_rows()
    {
        VexoSrv::Value write(VexoSrv::ValueType::Struct);
        write.insert("symbolName", VexoSrv::Value("Counter"));
        write.insert("disableRecording", VexoSrv::Value(false));
        const VexoSrv::CommandGroup answer = counter.request("DeleteDatabaseEntries", write);
        return answer.size() == 1 ? VexoSrv::ResultPair(answer[0].result()) : VexoSrv::ResultPair();
    }

    SchedulingSlip slip;
    CounterRig counter{200, own_interval, 3, VexoChronovault::held_readings_bound, table_bound};
};

TEST_P(WaitingWork, WhatTheAnswersSayIsWhatHappens)
{
    const Waiting waiting = std::get<0>(GetParam());
    const Event event = std::get<1>(GetParam());
    const bool shutdown = shutdown_event();

    // 1. The waiting work.
    std::optional<OutsideLock> lock;
    VexoSrv::ResultPair waiting_answer;  // outlives the thread that sets it
    std::optional<JoinedThread> waiting_change;
    int64_t deleted_below = -1;  // the counter's values below it are deleted by a request
    // The counter's reads once that request was answered: a reading taken
    // while the request was under way may be dated before it or after it,
    // however long a busy machine kept the call.
    int64_t deleted_until = -1;
    int64_t expected_interval = own_interval;
    switch (waiting) {
    case Waiting::Held:
        lock.emplace(Lock::Exclusive, lock_length());
        std::this_thread::sleep_for(300ms);
        break;
    case Waiting::DeletionPending:
        lock.emplace(Lock::Exclusive, lock_length());
        std::this_thread::sleep_for(200ms);
        deleted_below = reads();
        ASSERT_EQ(delete_counter_rows(), VexoSrv::ErrorValue::SUCCESS);
        deleted_until = reads();
        break;
    case Waiting::ChangeWaiting:
        lock.emplace(Lock::Exclusive, lock_length());
        waiting_change.emplace([&] { waiting_answer = set_counter(waiting_interval, ring); });
        std::this_thread::sleep_for(200ms);
        expected_interval = waiting_interval;
        break;
    case Waiting::Refused267: {
        OutsideLock refusing(Lock::Exclusive, table_bound + 1500ms);
        EXPECT_EQ(set_counter(waiting_interval, small_ring), VexoSrv::ErrorValue::DATABASE);
        break;
    }
    case Waiting::Refused269:
        EXPECT_EQ(set_counter(-waiting_interval, small_ring), VexoSrv::ErrorValue::INVALID_PARAMETER);
        break;
    }
    if (shutdown) {
        // Readings after the waiting work, held until the shutdown.
        if (!lock) {
            lock.emplace(Lock::Exclusive, lock_length());
        }
        std::this_thread::sleep_for(300ms);
    }

    // 2. The event.
    bool stops = false;        // the counter records nothing after the event
    bool rows_go = false;      // and its rows go
    bool ring_trimmed = false;
    std::string name = "Counter";
    VexoSrv::ResultPair answer;
    // An entry whose settings in the host are refused is not renamed (269):
    // nothing moves and it records on under its name.
    const bool renamed = event == Event::Rename && waiting != Waiting::Refused269;
    int64_t reads_at_event = reads();
    switch (event) {
    case Event::Interval:
        answer = set_counter(event_interval, ring);
        expected_interval = event_interval;
        break;
    case Event::Rename:
        answer = counter.rig.host.rename_config(test_domain, counter_entry, renamed_entry);
        name = renamed ? "Renamed" : "Counter";
        break;
    case Event::MaxEntries:
        answer = set_counter(own_interval, small_ring);
        expected_interval = own_interval;
        ring_trimmed = true;
        break;
    case Event::Removal:
        answer = counter.rig.host.delete_config(test_domain, counter_entry);
        stops = rows_go = true;
        break;
    case Event::ListEmptied:
        answer = counter.rig.host.delete_config(test_domain, counter_entry);
        EXPECT_EQ(answer, VexoSrv::ErrorValue::SUCCESS);
        answer = counter.rig.host.delete_config(test_domain, other_entry);
        stops = rows_go = true;
        break;
    case Event::SwitchedOff:
        answer = set_counter(own_interval, ring, false);
        stops = true;
        break;
    case Event::Deletion:
        deleted_below = reads_at_event;
        answer = delete_counter_rows();
        deleted_until = reads();
        break;
    case Event::Unrelated:
        answer = counter.rig.host.change_config(test_domain, other_entry, symbol_entry(own_interval, ring - 1));
        break;
    case Event::ShutdownLockEnds:
    case Event::ShutdownLockStays:
        answer = VexoSrv::ResultPair(counter.rig.shutdown());
        break;
    }
    reads_at_event = std::max(reads_at_event, reads() - 1);

    // 3. The lock goes; a waiting change has its answer.
    lock.reset();
    waiting_change.reset();

    // 4. What the answers say.
    if (event == Event::ShutdownLockStays) {
        EXPECT_EQ(answer, VexoSrv::ErrorValue::DATABASE);
    } else if (event == Event::Rename && !renamed) {
        EXPECT_EQ(answer, VexoSrv::ErrorValue::INVALID_PARAMETER);
    } else {
        EXPECT_EQ(answer, VexoSrv::ErrorValue::SUCCESS);
    }
    if (waiting == Waiting::ChangeWaiting) {
        // Within the bound the change is made; a lock that outlasts it
        // (into a shutdown) refuses it whole.
        EXPECT_EQ(waiting_answer,
                  lock_length() < table_bound ? VexoSrv::ErrorValue::SUCCESS : VexoSrv::ErrorValue::DATABASE);
    }

    if (shutdown) {
        // The host destroys the extension after its shutdown call: what the
        // shutdown logged is all that may be logged.
        counter.rig.probe.reset();
        const std::vector<int64_t> values = all_values();
        const int64_t total = reads();
        int64_t deleted = 0;
        if (deleted_below >= 0 && event == Event::ShutdownLockEnds) {
            // Carried out within the shutdown's wait; what was read after
            // the request stays.
            ASSERT_FALSE(values.empty()) << "the readings after the deletion's request went too";
            EXPECT_GE(values.front(), deleted_below - 1) << "a pending deletion was not carried out";
            EXPECT_LE(values.front(), deleted_until + 1) << "readings after the deletion's request went";
            deleted = values.front();
        }
        const int64_t lost = total - deleted - static_cast<int64_t>(values.size());
        // The other symbol, untouched by any of it, loses nothing but what is counted.
        const std::vector<int64_t> others = values_of("Other");
        const int64_t others_lost = reads("Other") - static_cast<int64_t>(others.size());
        if (event == Event::ShutdownLockEnds) {
            EXPECT_EQ(lost, 0);
            EXPECT_EQ(others_lost, 0);
            EXPECT_EQ(counter.rig.host.log().count("MSG_READINGS_LOST"), 0u);
            EXPECT_EQ(counter.rig.host.log().count("MSG_DELETE_FAILED"), 0u);
        } else {
            // Counted in one line, with the other symbol's readings.
            ASSERT_EQ(counter.rig.host.log().count("MSG_READINGS_LOST"), 1u);
            EXPECT_EQ(std::stoll(counter.rig.host.log().first("MSG_READINGS_LOST")->parameter(0)), lost + others_lost);
            EXPECT_GT(lost, 0);
            if (deleted_below >= 0) {
                EXPECT_EQ(counter.rig.host.log().count("MSG_DELETE_FAILED"), 1u) << "a deletion not done is named";
            }
        }
        EXPECT_TRUE(counter.rig.host.violations().empty());
        return;
    }

    // Later events are settled once the lock is gone and a few ticks passed.
    const int64_t other_reads = reads("Other");
    if (event == Event::ListEmptied) {
        std::this_thread::sleep_for(1500ms);  // nothing is read any more
    } else {
        EXPECT_TRUE(eventually([&] { return reads("Other") > other_reads + 12; }, 10s));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3 * event_interval));
    // What the event and the waiting work lead to comes within a bound: the
    // loops catch up after the lock at their own pace, which load slows.
    // The checks below read the rows once it has come, or once the bound
    // has passed.
    eventually([&] {
        const std::vector<int64_t> now = all_values();
        if (rows_go) {
            return now.empty();
        }
        if (now.empty()) {
            return stops && deleted_below >= 0;  // a deletion may take every value of an entry that stopped
        }
        if (deleted_below >= 0 && !ring_trimmed && now.front() < deleted_below - 1) {
            return false;  // the deletion is still to be carried out
        }
        if (stops) {
            return true;
        }
        if (renamed) {
            return now.back() == reads() - 1 && renamed_values() > 5u;
        }
        return now.back() > reads_at_event + 2;
    }, 10s);

    const std::vector<int64_t> counter_values = values_of("Counter");
    const std::vector<int64_t> values = all_values();
    if (rows_go) {
        EXPECT_TRUE(eventually([&] { return all_values().empty(); }, 5s)) << "the removed entry's rows stay";
    } else if (stops) {
        // A deletion carried out meanwhile may have taken every value.
        ASSERT_TRUE(!values.empty() || deleted_below >= 0);
        EXPECT_LE(values.empty() ? 0 : values.back(), reads_at_event) << "recorded after it was switched off";
    } else if (renamed) {
        // The counter's series ends at the rename with every reading it
        // took; the new name records on.
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.back(), reads() - 1) << "readings of the old name lost";
        EXPECT_GT(renamed_values(), 5u) << "the new name does not record";
        EXPECT_NEAR(static_cast<double>(recorded_interval(name, expected_interval)),
                    static_cast<double>(expected_interval), expected_interval * interval_tolerance)
            << "the interval in force";
    } else {
        ASSERT_FALSE(values.empty());
        EXPECT_GT(values.back(), reads_at_event + 2) << "the counter stopped recording";
        EXPECT_NEAR(static_cast<double>(recorded_interval(name, expected_interval)),
                    static_cast<double>(expected_interval), expected_interval * interval_tolerance)
            << "the interval in force";
    }
    if (renamed) {
        EXPECT_TRUE(values_of("Counter").empty()) << "rows left under the old name";
    }
    if (!rows_go && !values.empty()) {
        if (deleted_below >= 0 && !ring_trimmed) {
            EXPECT_GE(values.front(), deleted_below - 1) << "rows read before the deletion stay";
            EXPECT_LE(values.front(), deleted_until + 1) << "rows read after the deletion went";
        }
        // No reading lost: the values kept are one run without a hole.
        int64_t holes = values.back() - values.front() + 1 - static_cast<int64_t>(values.size());
        if (ring_trimmed || waiting == Waiting::Refused267) {
            holes = 0;  // checked below
        }
        EXPECT_EQ(holes, 0);
    }
    if (ring_trimmed) {
        EXPECT_TRUE(eventually([&] { return values_of("Counter").size() <= static_cast<size_t>(small_ring); }, 5s));
    } else if ((event == Event::Unrelated || event == Event::Rename) &&
               (waiting == Waiting::Refused267 || waiting == Waiting::Refused269)) {
        // The events that leave the counter's entry as it is: the refused
        // maxEntries stays refused.
        EXPECT_GT(counter_values.size() + values_of("Renamed").size(), static_cast<size_t>(small_ring))
            << "a refused maxEntries was carried out";
    }
    EXPECT_EQ(counter.rig.host.log().count("MSG_DELETE_FAILED"), 0u);
    EXPECT_EQ(counter.rig.host.log().count("MSG_READINGS_LOST"), 0u);
    if (waiting != Waiting::Refused267) {
        expect_no_complaints(counter, slip, waiting == Waiting::Refused269 ? 0ms : lock_length(), table_bound);
    }
    EXPECT_EQ(counter.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    if (waiting == Waiting::Refused267) {
        // Ended by a later commit, or with no writes left by the shutdown.
        expect_named_once_and_ended(counter, "0");
    }
    EXPECT_TRUE(counter.rig.host.violations().empty());
}

INSTANTIATE_TEST_SUITE_P(
    StatesAndEvents, WaitingWork,
    ::testing::Combine(::testing::Values(Waiting::Held, Waiting::DeletionPending, Waiting::ChangeWaiting,
                                         Waiting::Refused267, Waiting::Refused269),
                       ::testing::Values(Event::Interval, Event::Rename, Event::MaxEntries, Event::Removal,
                                         Event::ListEmptied, Event::SwitchedOff, Event::Deletion, Event::Unrelated,
                                         Event::ShutdownLockEnds, Event::ShutdownLockStays)),
    [](const ::testing::TestParamInfo<std::tuple<Waiting, Event>>& info) {
        return std::string(name_of(std::get<0>(info.param))) + "_" + name_of(std::get<1>(info.param));
    });

} // namespace

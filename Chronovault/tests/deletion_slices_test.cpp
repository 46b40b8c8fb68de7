// A deletion, a removal, a deletion of everything, a trim and the trim of a
// ring a copy held open take a symbol's rows in slices of a bounded number of records, a loop's unit
// of writes gets the store between two slices, a loop's tick waits for one slice at most, and rows set aside wait
// for loops fallen behind, to a least pace. The slices are counted, not
// timed: the slice bound is lowered by the test, and a hook the extension
// calls after each slice records readings, reads the file and asks for more
// in the order the test chooses. Sliced or in one slice, a deletion takes
// the same rows.

#include <sqlite3.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "historize/detached_rows.h"
#include "outside_lock.h"
#include "testhost/request_builder.h"

using namespace CoreTest;
using namespace std::chrono_literals;

namespace {

// What is asked of the extension once the rows are there.
enum class Action { DeleteSymbol, RemoveEntry, DeleteEverything, Trim, GrownRing };

const char* action_name(Action action)
{
    switch (action) {
    case Action::DeleteSymbol: return "DeleteSymbol";
    case Action::RemoveEntry: return "RemoveEntry";
    case Action::DeleteEverything: return "DeleteEverything";
    case Action::Trim: return "Trim";
    case Action::GrownRing: return "GrownRing";
    }
    return "";
}

constexpr int64_t interval_ms = 100;
// Readings of the big symbol and of a bystander: some 10% more records
// than readings for the per-second aggregates.
constexpr int big_readings = 230;
constexpr int bystander_readings = 40;
// The ring a trim leaves.
constexpr int32_t trimmed_ring = 20;

VexoSrv::Value list_of(int32_t max_entries)
{
    VexoSrv::Value list(VexoSrv::ValueType::Struct);
    list.insert("Big", symbol_entry(interval_ms, max_entries));
    list.insert("Bystander", symbol_entry(interval_ms, max_entries));
    return list;
}

// The extension with both symbols listed but no loop started (nothing
// announces the entries), their readings recorded tick by tick from the
// test, and the slice bound and the hook set before init.
struct SlicedRig {
    explicit SlicedRig(int32_t slice_rows) : rig(configuration())
    {
        rig.probe->deletion_slice_rows = slice_rows;
        rig.probe->after_deletion_slice = [this] {
            ++slices;
            if (between_slices) {
                between_slices();
            }
        };
        started = rig.init() == VexoSrv::ErrorValue::SUCCESS;
        if (!started) {
            return;
        }
        rig.host.add_symbol("Big", "PLC1", VexoTestHost::counter_generator());
        rig.host.add_symbol("Bystander", "PLC1", VexoTestHost::counter_generator());
        big = std::make_unique<SymbolRecorder>(*rig.probe, "Big", list_of(100000), interval_ms);
        bystander = std::make_unique<SymbolRecorder>(*rig.probe, "Bystander", list_of(100000), interval_ms);
        for (int i = 0; i < big_readings; ++i) {
            big->tick(VexoSrv::Value(i));
        }
        for (int i = 0; i < bystander_readings; ++i) {
            bystander->tick(VexoSrv::Value(i));
        }
    }

    static VexoSrv::Value configuration()
    {
        VexoSrv::Value config = domain_configuration();
        config.insert_or_update("historizedSymbolList", list_of(100000));
        return config;
    }

    // Asks for the action and waits until its rows are gone; false when
    // they did not go.
    bool act(Action action)
    {
        switch (action) {
        case Action::DeleteSymbol:
            return request_deletion("Big") && detached_rows_gone();
        case Action::DeleteEverything:
            return request_deletion("") && detached_rows_gone();
        case Action::RemoveEntry:
            return rig.host.delete_config(test_domain, "historizedSymbolList::Big") == VexoSrv::ErrorValue::SUCCESS &&
                   detached_rows_gone();
        case Action::Trim: {
            VexoChronovault::HistorizeSymbolData data = big->data;
            data.max_entries = trimmed_ring;
            std::shared_ptr<ExecuteQueriesEachTick> queries;
            return rig.probe->max_entries_changed_cleanup_database(queries, data) == 0;
        }
        case Action::GrownRing: {
            // As a copy's end finds a ring its loop noted past the bound.
            VexoChronovault::HistorizeSymbolData data = big->data;
            data.max_entries = trimmed_ring;
            rig.probe->note_ring_grown(data);
            rig.probe->trim_rings_grown_during_copy();
            return true;
        }
        }
        return false;
    }

    bool request_deletion(const std::string& symbol)
    {
        VexoSrv::Value write(VexoSrv::ValueType::Struct);
        write.insert("symbolName", VexoSrv::Value(symbol));
        write.insert("disableRecording", VexoSrv::Value(false));
        VexoSrv::CommandGroup group =
            VexoTestHost::RequestBuilder(test_domain).command("DeleteDatabaseEntries", write).build();
        rig.host.request(test_domain, group);
        return group.result() == VexoSrv::ErrorValue::SUCCESS;
    }

    // No loop runs: a worker detaches the rows, and the slices follow on
    // workers too.
    bool detached_rows_gone()
    {
        return eventually([this] {
            return !rig.probe->deletions_pending() &&
                   scalar(rig.probe->database, "SELECT COUNT(*) FROM symboldata WHERE symbol LIKE '::%'") == 0 &&
                   !rig.probe->detached_rows_running.load();
        });
    }

    int64_t raw_records_of(const std::string& symbol)
    {
        return scalar(rig.probe->database,
                      "SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid WHERE "
                      "record.filter = 0 AND symboldata.symbol = " + sql_literal(symbol));
    }

    int64_t records_of(const std::string& symbol)
    {
        return scalar(rig.probe->database,
                      "SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid WHERE "
                      "symboldata.symbol = " + sql_literal(symbol));
    }

    ScopedWorkDir dir;
    CoreRig rig;
    bool started = false;
    std::unique_ptr<SymbolRecorder> big;
    std::unique_ptr<SymbolRecorder> bystander;
    std::atomic<int> slices{0};
    std::function<void()> between_slices;
};

// One reading handled as a loop handles it; a reading the write gap after a
// COMMIT holds is handed in again once the gap has passed, as the loop does.
bool record_reading(SymbolRecorder& symbol, int64_t value)
{
    for (int attempt = 0; attempt < 400; ++attempt) {
        VexoSrv::Command command(symbol.data.symbol);
        command.set_read_value(VexoSrv::Value(value));
        const auto outcome = symbol.probe.process_answer(symbol.data, command, symbol.queries, symbol.record_data,
                                                         VexoSrv::Timestamp::now());
        if (outcome == CoreProbe::AnswerOutcome::Recorded) {
            return true;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

int64_t slices_for(int64_t rows, int64_t slice_rows)
{
    return (rows + slice_rows - 1) / slice_rows;
}

// The records each action takes from the big symbol, counted before it.
int64_t rows_taken(SlicedRig& sliced, Action action)
{
    if (action == Action::Trim || action == Action::GrownRing) {
        return sliced.records_of("Big") - trimmed_ring;
    }
    if (action == Action::DeleteEverything) {
        return sliced.records_of("Big") + sliced.records_of("Bystander");
    }
    return sliced.records_of("Big");
}

class DeletionSlices : public ::testing::TestWithParam<Action> {};

// N records go in ceil(N / slice) slices, and between two of them the
// store is free: a reading of the bystander and one of the symbol being
// deleted, read after the deletion's cut-off, are recorded there, each in
// a unit of its own, and both survive the slices that follow. Between two
// slices the file is as a crash at a commit would leave it: no torn value
// tree, and each series' count true.
TEST_P(DeletionSlices, TakeCeilNOverSliceSlicesAndTheLoopsWriteBetweenThem)
{
    const Action action = GetParam();
    constexpr int32_t slice_rows = 25;
    SlicedRig sliced(slice_rows);
    ASSERT_TRUE(sliced.started);
    const int64_t taken = rows_taken(sliced, action);
    ASSERT_GT(taken, 4 * slice_rows);
    const int64_t bystander_before = sliced.raw_records_of("Bystander");

    int64_t written_between = 0;
    int64_t torn = 0;
    int64_t untrue_counts = 0;
    sliced.between_slices = [&] {
        for (const char* check : integrity_checks) {
            torn += scalar(sliced.rig.probe->database, check);
        }
        untrue_counts += scalar(sliced.rig.probe->database,
                                "SELECT COUNT(*) FROM symboldata WHERE count <> (SELECT COUNT(*) FROM record WHERE "
                                "record.symbolid = symboldata.rowid)");
        if (action == Action::Trim || action == Action::GrownRing || action == Action::DeleteEverything) {
            return;  // the bystander is among the rows taken, or not involved
        }
        bool recorded = record_reading(*sliced.bystander, 1000 + written_between);
        if (action == Action::DeleteSymbol) {
            recorded = record_reading(*sliced.big, 1000 + written_between) && recorded;
        }
        written_between += recorded ? 1 : 0;
    };
    ASSERT_TRUE(sliced.act(action)) << action_name(action);

    EXPECT_EQ(sliced.slices.load(), slices_for(taken, slice_rows)) << taken << " records";
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(untrue_counts, 0);
    if (action == Action::Trim || action == Action::GrownRing) {
        EXPECT_EQ(sliced.records_of("Big"), trimmed_ring);
    } else if (action == Action::DeleteEverything) {
        EXPECT_EQ(scalar(sliced.rig.probe->database, "SELECT COUNT(*) FROM record"), 0);
        EXPECT_EQ(scalar(sliced.rig.probe->database, "SELECT COUNT(*) FROM value"), 0);
    } else {
        ASSERT_GT(written_between, 2);
        // The bystander lost nothing, and gained what was read between slices.
        EXPECT_EQ(sliced.raw_records_of("Bystander"), bystander_before + written_between);
        EXPECT_EQ(sliced.raw_records_of("Big"), action == Action::DeleteSymbol ? written_between : 0);
    }
    EXPECT_EQ(sliced.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    OutsideConnection outside(database_file());
    for (const char* check : torn_state_checks()) {
        EXPECT_EQ(outside.scalar(check), 0) << check;
    }
}

INSTANTIATE_TEST_SUITE_P(Deletions, DeletionSlices,
                         ::testing::Values(Action::DeleteSymbol, Action::RemoveEntry, Action::DeleteEverything,
                                           Action::Trim, Action::GrownRing),
                         [](const ::testing::TestParamInfo<Action>& info) { return action_name(info.param); });

class SlicesAndTicks : public ::testing::TestWithParam<Action> {};

// A loop's tick waits for one slice at most: once a slice has ended, the
// next begins only when every tick then under way is over, so that a tick
// of many symbols, each written in a unit of its own, never waits for one
// slice per unit. A symbol's read makes its loop's tick last as long as the
// test wants: until three slices have ended, or `longest` has passed (below
// slice_turn_wait_ms, so that a trim's slice too waits for the tick's end).
// The slices counted meanwhile are the one the tick met at most; slices
// that rested between themselves and took the store back at once came
// three times within that tick.
TEST_P(SlicesAndTicks, ATickWaitsForOneSliceAtMost)
{
    const Action action = GetParam();
    constexpr auto longest = 800ms;
    SlicedRig sliced(10);
    ASSERT_TRUE(sliced.started);
    // Set by the test's hook, taken up by the loop's read, on workers.
    std::atomic<bool> hold_read{false};
    std::atomic<bool> read_held{false};
    std::atomic<int> slices_during_read{0};
    sliced.rig.host.add_symbol("Slow", "PLC2", [&](uint64_t index) {
        if (hold_read.exchange(false)) {
            read_held.store(true);
            eventually([&] { return slices_during_read.load() >= 3; }, longest);
            read_held.store(false);
        }
        return VexoSrv::Value(static_cast<int64_t>(index));
    });
    ASSERT_EQ(sliced.rig.host.change_config(test_domain, "historizedSymbolList::Slow",
                                            symbol_entry(interval_ms, 100000)),
              VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(eventually([&] { return sliced.raw_records_of("Slow") > 0; }));
    sliced.between_slices = [&] {
        if (read_held.load()) {
            ++slices_during_read;
        } else if (sliced.slices.load() == 1) {
            hold_read.store(true);
            EXPECT_TRUE(eventually([&] { return read_held.load(); }, 5s));
        }
    };
    ASSERT_TRUE(sliced.act(action)) << action_name(action);
    ASSERT_GT(sliced.slices.load(), 4) << "too few slices to show an order";
    EXPECT_LE(slices_during_read.load(), 1) << action_name(action);
    EXPECT_EQ(sliced.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

INSTANTIATE_TEST_SUITE_P(Deletions, SlicesAndTicks,
                         ::testing::Values(Action::DeleteSymbol, Action::RemoveEntry, Action::DeleteEverything,
                                           Action::Trim, Action::GrownRing),
                         [](const ::testing::TestParamInfo<Action>& info) { return action_name(info.param); });

// Rows set aside take only what the loops leave: a loop whose every read
// takes two intervals begins its ticks past their due time. With a rest
// between slices longer than the test, the slices while it reads on are
// the first at most, which found the loops keeping up as far as it knew;
// with their own rest the rows still go while the loop stays behind: the
// slices never stop for good.
TEST(SlicesAndTicks, ALoopFallenBehindLeavesTheSlicesTheirLeastPace)
{
    SlicedRig sliced(10);
    ASSERT_TRUE(sliced.started);
    sliced.rig.probe->slice_turns.set_rest(VexoChronovault::SliceTurns::rest_factor_default, 3600 * 1000);
    std::atomic<int> slow_reads{0};
    sliced.rig.host.add_symbol("Slow", "PLC2", [&](uint64_t index) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * interval_ms));
        ++slow_reads;
        return VexoSrv::Value(static_cast<int64_t>(index));
    });
    ASSERT_EQ(sliced.rig.host.change_config(test_domain, "historizedSymbolList::Slow",
                                            symbol_entry(interval_ms, 100000)),
              VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(eventually([&] { return slow_reads.load() >= 4; }));
    ASSERT_TRUE(sliced.request_deletion("Big"));
    const int reads_at_request = slow_reads.load();
    ASSERT_TRUE(eventually([&] { return slow_reads.load() >= reads_at_request + 8; }));
    EXPECT_LE(sliced.slices.load(), 1) << "slices while the loop fell behind";

    sliced.rig.probe->slice_turns.set_rest(VexoChronovault::SliceTurns::rest_factor_default, 0);
    EXPECT_TRUE(sliced.detached_rows_gone()) << sliced.slices.load() << " slices, then none";
    EXPECT_GT(sliced.slices.load(), 4);
    EXPECT_EQ(sliced.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// What the file holds after an action, ids aside: every record with its
// value, every series with its count, every type row.
std::vector<std::string> contents(Database& db)
{
    std::vector<std::string> rows;
    SqlReader reader = reader_of(db);
    reader.each_row("SELECT symboldata.symbol || '|' || record.updated || '|' || record.filter || '|' || "
                    "record.archived || '|' || IFNULL(value.value, 'null') FROM record JOIN symboldata ON "
                    "symboldata.rowid = record.symbolid LEFT JOIN value ON value.id = record.valueid ORDER BY 1",
                    [&](sqlite3_stmt* row) {
                        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)));
                    });
    reader.each_row("SELECT 'symboldata|' || symbol || '|' || count || '|' || archived FROM symboldata ORDER BY 1",
                    [&](sqlite3_stmt* row) {
                        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)));
                    });
    reader.each_row("SELECT 'structure|' || symbol || '|' || type || '|' || archived FROM structure ORDER BY 1",
                    [&](sqlite3_stmt* row) {
                        rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(row, 0)));
                    });
    rows.push_back("values|" + std::to_string(reader.scalar("SELECT COUNT(*) FROM value")));
    rows.push_back("records|" + std::to_string(reader.scalar("SELECT COUNT(*) FROM record")));
    return rows;
}

class SlicedLikeWhole : public ::testing::TestWithParam<Action> {};

// Sliced or in one slice, an action takes the same records, value trees,
// aggregates, series and type rows, and the counts it leaves are the same.
TEST_P(SlicedLikeWhole, TakesWhatOneSliceTakes)
{
    const Action action = GetParam();
    std::vector<std::string> results[2];
    int slices[2] = {0, 0};
    const int32_t slice_rows[2] = {1000000, 7};
    for (int run = 0; run < 2; ++run) {
        SlicedRig sliced(slice_rows[run]);
        ASSERT_TRUE(sliced.started);
        ASSERT_TRUE(sliced.act(action)) << action_name(action);
        slices[run] = sliced.slices.load();
        results[run] = contents(sliced.rig.probe->database);
        EXPECT_EQ(sliced.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }
    EXPECT_EQ(slices[0], 1);
    EXPECT_GT(slices[1], 10);
    EXPECT_EQ(results[0], results[1]);
}

INSTANTIATE_TEST_SUITE_P(Deletions, SlicedLikeWhole,
                         ::testing::Values(Action::DeleteSymbol, Action::RemoveEntry, Action::DeleteEverything,
                                           Action::Trim, Action::GrownRing),
                         [](const ::testing::TestParamInfo<Action>& info) { return action_name(info.param); });

// A ring far past a smaller bound is trimmed by its own loop one slice per
// tick, not at once: every loop waits for the unit that trims it.
TEST(RingTrim, ARingFarPastItsBoundLosesOneSliceATick)
{
    constexpr int32_t slice_rows = 25;
    SlicedRig sliced(slice_rows);
    ASSERT_TRUE(sliced.started);
    sliced.big->data.max_entries = trimmed_ring;
    int64_t records = sliced.records_of("Big");
    ASSERT_GT(records, trimmed_ring + 4 * slice_rows);
    int ticks = 0;
    while (records > trimmed_ring && ticks < 100) {
        ASSERT_EQ(sliced.big->tick(VexoSrv::Value(5000 + ticks)), 0);
        ++ticks;
        const int64_t now = sliced.records_of("Big");
        // Overwritten in place, then one slice at most taken.
        EXPECT_EQ(now, std::max<int64_t>(records - slice_rows, trimmed_ring)) << "tick " << ticks;
        records = now;
    }
    EXPECT_EQ(records, trimmed_ring);
    EXPECT_EQ(sliced.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// Between two slices of a trim the symbol's loop may still record with its
// former bound, appending: the trim ends with the ring at the new bound all
// the same, and its stored count true.
TEST(RingTrim, WhatTheLoopAppendsBetweenSlicesIsTrimmedToo)
{
    constexpr int32_t slice_rows = 25;
    SlicedRig sliced(slice_rows);
    ASSERT_TRUE(sliced.started);
    // A reading after each of the first slices: a loop reads at its own
    // pace, and one appending after every slice would keep any trim going.
    constexpr int readings = 5;
    int appended = 0;
    int slices = 0;
    sliced.between_slices = [&] {
        if (++slices <= readings) {
            appended += record_reading(*sliced.big, 9000 + slices) ? 1 : 0;
        }
    };
    ASSERT_TRUE(sliced.act(Action::Trim));
    EXPECT_EQ(appended, readings);
    EXPECT_GT(slices, readings + 1);
    EXPECT_EQ(sliced.records_of("Big"), trimmed_ring);
    EXPECT_EQ(scalar(sliced.rig.probe->database,
                     "SELECT count FROM symboldata WHERE symbol = 'Big' ORDER BY archived DESC LIMIT 1"),
              trimmed_ring);
    EXPECT_EQ(sliced.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// A change that lowers the bound and switches recording off trims the ring
// before the loop takes it up: what the loop writes meanwhile with the
// former bound (here readings taken while the change waits for its answer,
// as held readings are written after a lock) is past the new bound, and the
// loop, recording no more, never overwrites again. The shutdown trims it.
TEST(RingTrim, WhatALoopWritesBeforeItTakesALowerBoundUpIsTrimmed)
{
    constexpr int32_t max_entries = 10;
    ScopedWorkDir dir;
    CoreRig rig(domain_configuration(200));
    ASSERT_EQ(rig.init(), VexoSrv::ErrorValue::SUCCESS);
    rig.host.add_symbol("Tank", "PLC1", VexoTestHost::counter_generator());
    ASSERT_EQ(rig.host.change_config(test_domain, "historizedSymbolList::Tank", symbol_entry(100, 1000)),
              VexoSrv::ErrorValue::SUCCESS);
    const auto records = [&] {
        return scalar(rig.probe->database, "SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = "
                                           "record.symbolid WHERE symboldata.symbol = 'Tank'");
    };
    ASSERT_TRUE(eventually([&] { return records() >= 3 * max_entries; }));
    bool appended_after_trim = false;
    rig.probe->after_deletion_slice = [&] {
        if (!appended_after_trim) {
            appended_after_trim = eventually([&] { return records() >= max_entries + 3; });
        }
    };
    ASSERT_EQ(rig.host.change_config(test_domain, "historizedSymbolList::Tank", symbol_entry(100, max_entries, false)),
              VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(appended_after_trim);
    ASSERT_TRUE(eventually([&] { return rig.host.log().count("MSG_HISTORIZE_FINISHED") == 1; }));
    EXPECT_EQ(rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM record"), max_entries);
}

// A deletion asked for between two slices of an earlier one (of the same
// symbol, whose new series took readings meanwhile, and of the bystander)
// is carried out too: nothing of either symbol read before its cut-off is
// left, and the earlier deletion's slices resume and end.
TEST(DeletionSlicesMeet, ADeletionAskedBetweenSlicesTakesItsOwnRowsToo)
{
    SlicedRig sliced(20);
    ASSERT_TRUE(sliced.started);
    // Set by the worker that runs the slices, read by the test.
    std::atomic<bool> asked{false};
    sliced.between_slices = [&] {
        if (asked.exchange(true)) {
            return;
        }
        EXPECT_TRUE(record_reading(*sliced.big, 5000));
        std::this_thread::sleep_for(5ms);  // the second cut-off comes after that reading
        EXPECT_TRUE(sliced.request_deletion("Big"));
        EXPECT_TRUE(sliced.request_deletion("Bystander"));
    };
    ASSERT_TRUE(sliced.request_deletion("Big"));
    ASSERT_TRUE(eventually([&] { return asked.load(); }));
    ASSERT_TRUE(sliced.detached_rows_gone());
    EXPECT_EQ(sliced.records_of("Big"), 0);
    EXPECT_EQ(sliced.records_of("Bystander"), 0);
    EXPECT_EQ(scalar(sliced.rig.probe->database, "SELECT COUNT(*) FROM record"), 0);
    EXPECT_EQ(sliced.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// Another connection's lock that lands between two slices holds the rest
// back until it goes: the slices resume where they stopped, none is lost or
// done twice, and what they leave is whole.
TEST(DeletionSlicesMeet, ALockBetweenSlicesHoldsTheRestUntilItGoes)
{
    constexpr int32_t slice_rows = 30;
    SlicedRig sliced(slice_rows);
    ASSERT_TRUE(sliced.started);
    const int64_t taken = sliced.records_of("Big");
    std::unique_ptr<OutsideLock> lock;
    std::atomic<bool> locked{false};
    sliced.between_slices = [&] {
        if (!locked.load()) {
            lock = std::make_unique<OutsideLock>(Lock::Exclusive, 400ms);
            locked.store(true);
        }
    };
    ASSERT_TRUE(sliced.request_deletion("Big"));
    ASSERT_TRUE(eventually([&] { return locked.load(); }));
    lock->join();  // read from here on: the file is locked until then
    ASSERT_TRUE(sliced.detached_rows_gone());
    EXPECT_EQ(sliced.slices.load(), slices_for(taken, slice_rows));
    EXPECT_EQ(sliced.records_of("Big"), 0);
    EXPECT_EQ(sliced.raw_records_of("Bystander"), bystander_readings);
    EXPECT_EQ(sliced.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    OutsideConnection outside(database_file());
    for (const char* check : torn_state_checks()) {
        EXPECT_EQ(outside.scalar(check), 0) << check;
    }
}

// A reading of a structured symbol: a text and a vector of 8 in a
// structure, eleven value rows.
VexoSrv::Value structured_reading(int i)
{
    VexoSrv::Value samples(VexoSrv::ValueType::Vector);
    for (int k = 0; k < 8; ++k) {
        samples.push_back(VexoSrv::Value(8 * i + k));
    }
    VexoSrv::Value value(VexoSrv::ValueType::Struct);
    value.insert("label", VexoSrv::Value("reading " + std::to_string(i)));
    value.insert("samples", samples);
    return value;
}

// The file a first run leaves: `readings` of Big (structured or a counter)
// and as many of Bystander, committed by a shutdown.
void record_first_run(bool structured, int readings)
{
    CoreRig first(SlicedRig::configuration());
    ASSERT_EQ(first.init(), VexoSrv::ErrorValue::SUCCESS);
    SymbolRecorder big(*first.probe, "Big", list_of(100000), interval_ms);
    SymbolRecorder bystander(*first.probe, "Bystander", list_of(100000), interval_ms);
    for (int i = 0; i < readings; ++i) {
        ASSERT_EQ(big.tick(structured ? structured_reading(i) : VexoSrv::Value(i)), 0);
        ASSERT_EQ(bystander.tick(VexoSrv::Value(i)), 0);
    }
    EXPECT_EQ(first.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

const char* const set_aside_series = "SELECT COUNT(*) FROM symboldata WHERE symbol LIKE '::%'";
const char* const set_aside_records =
    "SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid WHERE symboldata.symbol "
    "LIKE '::%'";
// Value rows of a tree whose root no record refers to: members whose root
// went, roots whose record went.
const char* const rows_of_no_record =
    "SELECT COUNT(*) FROM value WHERE COALESCE(root_valueid, id) NOT IN (SELECT valueid FROM record)";
// The ids a deletion of everything noted, until nothing is left up to them.
const char* const noted_ids = "SELECT COUNT(*) FROM state_variables WHERE name LIKE 'deleted%up_to'";

// What a stop between two slices leaves (the rows detached, one slice taken,
// by the store's own functions): the next start hands it to the slices,
// which take each value tree whole, also a structured symbol's, whose type
// tree went with the detachment, and for a deletion of everything also the
// rows no series held below the ids it noted in the file (here a member row
// whose root had gone). The configured symbols keep their rows.
TEST(RowsSetAside, TheNextStartHandsThemToTheSlices)
{
    struct Case {
        const char* name;
        bool structured;
        Action action;
    };
    const Case cases[] = {
        {"a counter deleted", false, Action::DeleteSymbol},
        {"a structure deleted", true, Action::DeleteSymbol},
        {"a structure removed", true, Action::RemoveEntry},
        {"everything deleted", true, Action::DeleteEverything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedWorkDir dir;
        record_first_run(c.structured, 50);
        int64_t kept = 0;
        {
            Database db;
            db.open(database_file());
            ASSERT_TRUE(db.is_open());
            kept = scalar(db, "SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid "
                              "WHERE symboldata.symbol = 'Bystander'");
            if (c.action == Action::DeleteEverything) {
                kept = 0;
                ASSERT_EQ(reader_of(db).exec("INSERT INTO value (value, root_valueid) VALUES (7, 999999999)"),
                          SQLITE_OK);
                VexoChronovault::detach_all_rows(db);
            } else {
                ASSERT_EQ(VexoChronovault::detach_symbol_rows(db, "Big"), 0);
            }
            ASSERT_TRUE(VexoChronovault::delete_detached_slice(db, 10).more);
            ASSERT_GT(scalar(db, set_aside_records), 0);
        }
        VexoSrv::Value config = SlicedRig::configuration();
        if (c.action == Action::RemoveEntry) {
            VexoSrv::Value list(VexoSrv::ValueType::Struct);
            list.insert("Bystander", symbol_entry(interval_ms, 100000));
            config.insert_or_update("historizedSymbolList", list);
        }
        CoreRig second(config);
        second.probe->deletion_slice_rows = 25;
        std::atomic<int> slices{0};
        second.probe->after_deletion_slice = [&] { ++slices; };
        ASSERT_EQ(second.init(), VexoSrv::ErrorValue::SUCCESS);
        EXPECT_TRUE(eventually([&] { return !second.probe->detached_rows_running.load(); }));
        EXPECT_GT(slices.load(), 1);
        EXPECT_EQ(scalar(second.probe->database, set_aside_series), 0);
        EXPECT_EQ(scalar(second.probe->database, noted_ids), 0);
        EXPECT_EQ(scalar(second.probe->database, rows_of_no_record), 0);
        EXPECT_EQ(scalar(second.probe->database, "SELECT COUNT(*) FROM record"), kept);
        EXPECT_EQ(second.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }
}

// The loops do not wait for the rows a stop left set aside: with the slices
// held after the first, a listed counter's reading is stored while they are
// still there.
TEST(RowsSetAside, TheLoopsReadBeforeTheyAreGone)
{
    ScopedWorkDir dir;
    record_first_run(true, 200);
    {
        Database db;
        db.open(database_file());
        ASSERT_TRUE(db.is_open());
        ASSERT_EQ(VexoChronovault::detach_symbol_rows(db, "Big"), 0);
    }
    CoreRig second(SlicedRig::configuration());
    second.probe->deletion_slice_rows = 20;
    const auto counter_records = [&] {
        return scalar(second.probe->database, "SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = "
                                              "record.symbolid WHERE symboldata.symbol = 'Counter'");
    };
    // Written by the worker that runs the slices, read by the test.
    std::atomic<int64_t> set_aside_at_first_reading{-1};
    second.probe->after_deletion_slice = [&] {
        if (set_aside_at_first_reading.load() < 0 && eventually([&] { return counter_records() > 0; })) {
            set_aside_at_first_reading.store(scalar(second.probe->database, set_aside_records));
        }
    };
    ASSERT_EQ(second.init(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(record_counter(second, 50));
    EXPECT_TRUE(eventually([&] { return !second.probe->detached_rows_running.load(); }));
    EXPECT_GT(set_aside_at_first_reading.load(), 0);
    EXPECT_EQ(scalar(second.probe->database, set_aside_series), 0);
    EXPECT_EQ(scalar(second.probe->database, rows_of_no_record), 0);
    EXPECT_EQ(second.shutdown(), VexoSrv::ErrorValue::SUCCESS);
}

// The shutdown deletes none of the rows set aside that the slices had not
// come to: it leaves them whole (each series' count true, each value tree
// whole) to the next start, which deletes them in slices, for a deletion of
// everything also below the ids it noted.
TEST(RowsSetAside, TheShutdownLeavesThemToTheNextStart)
{
    for (const Action action : {Action::DeleteSymbol, Action::DeleteEverything}) {
        SCOPED_TRACE(action_name(action));
        SlicedRig sliced(20);
        ASSERT_TRUE(sliced.started);
        const int64_t bystander_kept = action == Action::DeleteSymbol ? sliced.records_of("Bystander") : 0;
        // The first slice ends once the shutdown has stopped the workers.
        sliced.between_slices = [&] {
            if (sliced.slices.load() == 1) {
                eventually([&] { return sliced.rig.probe->threading.stopped(); });
            }
        };
        ASSERT_TRUE(sliced.request_deletion(action == Action::DeleteSymbol ? "Big" : ""));
        ASSERT_TRUE(eventually([&] { return sliced.slices.load() > 0; }));
        EXPECT_EQ(sliced.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
        EXPECT_EQ(sliced.slices.load(), 1);
        {
            OutsideConnection outside(database_file());
            EXPECT_GT(outside.scalar(set_aside_records), 0);
            for (const char* check : torn_state_checks()) {
                EXPECT_EQ(outside.scalar(check), 0) << check;
            }
            EXPECT_EQ(outside.scalar("SELECT COUNT(*) FROM symboldata WHERE count <> (SELECT COUNT(*) FROM record "
                                     "WHERE record.symbolid = symboldata.rowid)"),
                      0);
        }

        // The next start, on the file the stop left.
        sliced.big.reset();
        sliced.bystander.reset();
        sliced.rig.probe.reset();
        CoreRig second(SlicedRig::configuration());
        ASSERT_EQ(second.init(), VexoSrv::ErrorValue::SUCCESS);
        EXPECT_TRUE(eventually([&] { return !second.probe->detached_rows_running.load(); }));
        EXPECT_EQ(scalar(second.probe->database, set_aside_series), 0);
        EXPECT_EQ(scalar(second.probe->database, noted_ids), 0);
        EXPECT_EQ(scalar(second.probe->database, rows_of_no_record), 0);
        EXPECT_EQ(scalar(second.probe->database, "SELECT COUNT(*) FROM record"), bystander_kept);
        EXPECT_EQ(second.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    }
}

} // namespace

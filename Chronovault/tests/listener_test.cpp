// The configuration listeners through the real plug-in: which changes are
// refused, what an entry's change does at once, and what a changed symbol
// schema on the server does to the symbol's archive.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "chronovault/host_config.h"
#include "end_to_end_fixture.h"
#include "outside_lock.h"

using namespace EndToEnd;
using VexoSrv::Value;

TEST_F(PluginRun, OnlyTheLastNameOfAPathIsCheckedAgainstTheReservedSymbols)
{
    start();
    struct Case {
        std::string path;
        bool refused;
    };
    const Case cases[] = {
        {entry_path("Restart"), true},
        {entry_path("Shutdown"), true},
        {entry_path("ForceLogout"), true},
        {"Restart", true},
        {entry_path("restart"), false},
        {entry_path("Shutdown") + "::maxEntries", false},
    };
    for (const Case& c : cases) {
        const VexoSrv::ResultPair result = host.change_config(domain, c.path, Value(5));
        EXPECT_EQ(result.value() == VexoSrv::ErrorValue::BLACKLISTED, c.refused) << c.path;
        EXPECT_EQ(host.config().exists(domain, c.path), !c.refused) << c.path;
    }
}

// An entry the plug-in cannot record is refused with 269 and one line. A
// name that begins with the separator is filed by the host under an entry
// named "" ("::A" under "" as "A"); "deleted::A" is the entry "deleted"
// holding "A", which has no interval of its own.
TEST_F(PluginRun, AnEntryWithoutAUsableIntervalOrNameStartsNoLoop)
{
    start();
    struct Case {
        std::string name;
        int64_t interval_ms;
        const char* logged;
    };
    const Case cases[] = {
        {"Stuck", 0, "MSG_INVALID_INTERVAL"},
        {"::A", 100, "MSG_EMPTY_SYMBOL"},
        {"::deleted::A", 100, "MSG_EMPTY_SYMBOL"},
        {"deleted::A", 100, "MSG_INVALID_INTERVAL"},
    };
    for (const Case& c : cases) {
        host.add_symbol(c.name, "PLC1", rising());
        const size_t logged = host.log().count(c.logged);
        EXPECT_EQ(host.change_config(domain, entry_path(c.name), entry(c.interval_ms, 1000)).value(),
                  VexoSrv::ErrorValue::INVALID_PARAMETER)
            << c.name;
        EXPECT_EQ(host.log().count(c.logged), logged + 1) << c.name;
    }
    EXPECT_EQ(host.log().count("MSG_HISTORIZE_START"), 0u);
    // The list itself is no entry: nothing happens.
    EXPECT_EQ(host.change_config(domain, "historizedSymbolList", host.config().get(domain, "historizedSymbolList")),
              VexoSrv::ErrorValue::SUCCESS);
    for (const Case& c : cases) {
        EXPECT_EQ(host.symbols().read_count(c.name), 0u) << c.name;
    }
}

// A commitInterval set at run time is answered as the other settings are:
// a value that is no interval is refused with 269 and logged once, however
// many commit ticks read it afterwards; a valid one is taken.
TEST_F(PluginRun, ACommitIntervalThatIsNoIntervalIsRefusedAtOnce)
{
    start();
    const VexoSrv::Value refused[] = {Value(VexoSrv::Timespan::from_milliseconds(0)),
                                      Value(VexoSrv::Timespan::from_milliseconds(-500)), Value("abc")};
    for (const VexoSrv::Value& value : refused) {
        SCOPED_TRACE(value.get_string());
        const size_t logged = host.log().count("MSG_INVALID_INTERVAL");
        EXPECT_EQ(host.change_config(domain, "commitInterval", value).value(), VexoSrv::ErrorValue::INVALID_PARAMETER);
        EXPECT_EQ(host.log().count("MSG_INVALID_INTERVAL"), logged + 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // commit ticks read it too
        EXPECT_EQ(host.log().count("MSG_INVALID_INTERVAL"), logged + 1);
        EXPECT_EQ(host.change_config(domain, "commitInterval", Value(VexoSrv::Timespan::from_milliseconds(50))).value(),
                  VexoSrv::ErrorValue::SUCCESS);
    }
}

TEST_F(PluginRun, ASmallerMaxEntriesTrimsAtOnceAndKeepsTheRing)
{
    start();
    ASSERT_EQ(historize("Ring", 100, 1000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Ring", 15));

    ASSERT_EQ(host.change_config(domain, entry_path("Ring") + "::maxEntries", Value(5)), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(eventually([&] { return raw_records("Ring") <= 5; }));
    // The newest values stay, and the ring keeps overwriting the oldest.
    const int64_t newest = scalar("SELECT MAX(value.value) FROM record JOIN value ON value.id = record.valueid");
    ASSERT_TRUE(eventually([&] {
        return scalar("SELECT MIN(value.value) FROM record JOIN value ON value.id = record.valueid "
                      "WHERE record.filter = 0") > newest;
    }));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM symboldata WHERE symbol LIKE '%::%'"), 0);
    EXPECT_EQ(broken_links_after_shutdown(), 0);
    // The per-second rows share the ring with the raw ones and are counted
    // by it only while it grows, so the ring holds about maxEntries rows,
    // not exactly maxEntries raw ones; the 1000 of before are far away.
    EXPECT_LE(scalar("SELECT COUNT(*) FROM record"), 2 * 5);
}

// ---- counts of an entry

TEST(CountSetting, OnlyAnIntegerFromZeroTo2Pow31Minus1IsACount)
{
    struct Case {
        const char* name;
        Value value;
        std::optional<int32_t> count;
    };
    const Case cases[] = {
        {"zero", Value(0), 0},
        {"largest", Value(2147483647), 2147483647},
        {"largest as a 64-bit integer", Value(2147483647LL), 2147483647},
        {"whole double", Value(100.0), 100},
        {"number text", Value("100"), 100},
        {"2^31", Value(2147483648LL), std::nullopt},
        {"-1", Value(-1), std::nullopt},
        {"-2^31", Value(-2147483647 - 1), std::nullopt},
        {"text", Value("abc"), std::nullopt},
        {"null", Value(), std::nullopt},
        {"1e300", Value(1e300), std::nullopt},
        {"fraction", Value(2.5), std::nullopt},
        {"not a number", Value(std::nan("")), std::nullopt},
        {"bool", Value(true), std::nullopt},
        {"map", Value(VexoSrv::ValueType::Map), std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VexoChronovault::count_setting(c.value), c.count) << c.name;
    }
}

// A key that is left out reads as 0, as it always has; one that is there with
// null is refused like any other value that is no count.
TEST(CountSetting, AMissingKeyIsZeroAndANullOneIsRefused)
{
    Value entry(VexoSrv::ValueType::Map);
    entry.insert("maxEntries", Value());
    EXPECT_EQ(VexoChronovault::entry_count(entry, "rowLimit"), 0);
    EXPECT_EQ(VexoChronovault::entry_count(entry, "maxEntries"), std::nullopt);
    entry.insert_or_update("maxEntries", Value(7));
    EXPECT_EQ(VexoChronovault::entry_count(entry, "maxEntries"), 7);
}

namespace {

// The values of maxEntries and rowLimit that an entry is refused for.
struct BadCount {
    const char* setting;
    Value value;
};
const BadCount bad_counts[] = {
    {"maxEntries", Value(2147483648LL)}, {"maxEntries", Value("abc")}, {"maxEntries", Value()},
    {"maxEntries", Value(1e300)},        {"maxEntries", Value(-1)},    {"rowLimit", Value(2147483648LL)},
    {"rowLimit", Value("abc")},          {"rowLimit", Value()},
};

std::string describe(const BadCount& bad) { return std::string(bad.setting) + " = " + bad.value.get_string(); }

// Every row the store holds for the symbol, raw and aggregate.
std::string rows_of(const std::string& symbol)
{
    return "SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid "
           "WHERE symboldata.symbol = '" + symbol + "'";
}

} // namespace

TEST_F(PluginRun, ACountThatIsNoCountIsRefusedAndTrimsNothing)
{
    start();
    ASSERT_EQ(historize("Ring", 100, 1000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Mate", 100, 1000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Ring", 5));
    for (const BadCount& bad : bad_counts) {
        const int64_t before = scalar(rows_of("Ring"));
        const size_t refusals = host.log().count("MSG_INVALID_COUNT");
        const std::string path = entry_path("Ring") + "::" + bad.setting;
        EXPECT_EQ(host.change_config(domain, path, bad.value).value(), VexoSrv::ErrorValue::INVALID_PARAMETER)
            << describe(bad);
        ASSERT_EQ(host.log().count("MSG_INVALID_COUNT"), refusals + 1) << describe(bad);
        const VexoTestHost::LogEntry logged = host.log().entries("MSG_INVALID_COUNT").back();
        EXPECT_EQ(logged.parameter(0), bad.setting);
        EXPECT_EQ(logged.parameter(1), "Ring");
        // Another entry's change makes the loop read the list again, the
        // refused value included: Ring goes on recording with its old counts.
        ASSERT_EQ(host.change_config(domain, entry_path("Mate"), entry(100, 1000)), VexoSrv::ErrorValue::SUCCESS);
        EXPECT_TRUE(eventually([&] { return scalar(rows_of("Ring")) >= before + 3; })) << describe(bad);
        ASSERT_EQ(host.change_config(domain, entry_path("Ring"), entry(100, 1000)), VexoSrv::ErrorValue::SUCCESS);
    }
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

TEST_F(PluginRun, ARestartWithACountThatIsNoCountKeepsTheSymbolsRows)
{
    start();
    ASSERT_EQ(historize("Kept", 100, 1000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Mate", 100, 1000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Kept", 5));
    host.shutdown();
    host.unload();
    const int64_t kept_rows = scalar(rows_of("Kept"));

    VexoSrv::Value list(VexoSrv::ValueType::Struct);
    list.insert("Kept", entry(100, 1000));
    list.insert("Mate", entry(100, 1000));
    configuration.insert_or_update("historizedSymbolList", list);
    for (const BadCount& bad : bad_counts) {
        configuration["historizedSymbolList"]["Kept"].insert_or_update(bad.setting, bad.value);
        const int64_t mate_rows = scalar(rows_of("Mate"));
        CountingHost restarted;
        restarted.config().set(domain, "", configuration);
        restarted.add_symbol("Kept", "PLC1", rising());
        restarted.add_symbol("Mate", "PLC1", rising());
        ASSERT_EQ(restarted.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
        ASSERT_EQ(restarted.init(domain), VexoSrv::ErrorValue::SUCCESS);
        // The server announces each entry once the extension listens.
        EXPECT_EQ(restarted.change_config(domain, entry_path("Kept"), configuration["historizedSymbolList"]["Kept"])
                      .value(),
                  VexoSrv::ErrorValue::INVALID_PARAMETER)
            << describe(bad);
        EXPECT_EQ(restarted.change_config(domain, entry_path("Mate"), configuration["historizedSymbolList"]["Mate"]),
                  VexoSrv::ErrorValue::SUCCESS);
        // Mate's loop reads the list again at its first tick, Kept's entry
        // included; it must not take Kept up.
        EXPECT_TRUE(eventually([&] { return scalar(rows_of("Mate")) >= mate_rows + 3; })) << describe(bad);
        restarted.shutdown();
        restarted.unload();
        EXPECT_EQ(scalar(rows_of("Kept")), kept_rows) << describe(bad);
        for (const VexoTestHost::LogEntry& start : restarted.log().entries("MSG_HISTORIZE_START")) {
            EXPECT_NE(start.parameter(0), "Kept") << describe(bad);
        }
        EXPECT_EQ(restarted.log().count("MSG_INVALID_COUNT"), 1u) << describe(bad);
        configuration["historizedSymbolList"]["Kept"] = entry(100, 1000);
    }
}

// A maxBackups is any 32-bit integer, a negative one keeping every backup; a
// configuration without it reads as 0.
TEST(MaxBackupsSetting, AnyIntegerOf32BitsAndAMissingKeyIsZero)
{
    struct Case {
        const char* name;
        std::optional<Value> value;  // nothing: the key is left out
        std::optional<int32_t> max_backups;
    };
    const Case cases[] = {
        {"missing", std::nullopt, 0},
        {"3", Value(3), 3},
        {"-1", Value(-1), -1},
        {"number text", Value("4"), 4},
        {"whole double", Value(2.0), 2},
        {"text", Value("abc"), std::nullopt},
        {"null", Value(), std::nullopt},
        {"2^31", Value(2147483648LL), std::nullopt},
        {"fraction", Value(1.5), std::nullopt},
        {"bool", Value(true), std::nullopt},
    };
    for (const Case& c : cases) {
        Value configuration(VexoSrv::ValueType::Struct);
        if (c.value) {
            configuration.insert("maxBackups", *c.value);
        }
        EXPECT_EQ(VexoChronovault::max_backups_setting(configuration), c.max_backups) << c.name;
    }
}

// ---- a refused entry and the other entries

namespace {

// The maxEntries values of an entry that is refused while others run.
const Value refused_max_entries[] = {Value("abc"), Value(-1), Value(2147483648LL)};

// A run in a working directory of its own, where the backups are written.
class InWorkDir : public PluginRun {
protected:
    size_t backups() const { return backup_names().size(); }
    static std::vector<std::string> backup_names()
    {
        std::vector<std::string> names;
        for (const auto& file : std::filesystem::directory_iterator(".")) {
            const std::string name = file.path().filename().string();
            if (name.rfind("backup_", 0) == 0 && name.size() > 10 &&
                name.compare(name.size() - 10, 10, ".historize") == 0) {
                names.push_back(name);
            }
        }
        return names;
    }
    // Backups of an earlier day, as a former run left them.
    static void leave_old_backups(int count)
    {
        for (const std::string& name : backup_names()) {
            std::filesystem::remove(name);
        }
        for (int i = 0; i < count; ++i) {
            std::ofstream("backup_2020-01-01T00_00_0" + std::to_string(i) + "Z.historize") << "copy";
        }
    }

    CoreTest::ScopedWorkDir dir;
};

} // namespace

// Pump is the backup symbol (100 ms x 20); Tank, refused, would be chosen
// if its count were read as a number, and never reaches any threshold.
TEST_F(InWorkDir, AnEntryWithRefusedCountsTakesNoPartInTheBackupChoice)
{
    configuration.insert_or_update("enableBackup", Value(true));
    configuration.insert_or_update("maxBackups", Value(10));
    for (const Value& bad : refused_max_entries) {
        Value list(VexoSrv::ValueType::Struct);
        list.insert("Pump", entry(100, 20));
        list.insert("Extra", entry(1000, 1000));
        list.insert("Tank", entry(100, 1000));
        list["Tank"].insert_or_update("maxEntries", bad);
        configuration.insert_or_update("historizedSymbolList", list);
        CountingHost run;
        VexoTestHost::fail_test_on_violation(run);
        run.config().set(domain, "", configuration);
        for (const char* name : {"Pump", "Extra", "Tank"}) {
            run.add_symbol(name, "PLC1", rising());
        }
        ASSERT_EQ(run.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
        ASSERT_EQ(run.init(domain), VexoSrv::ErrorValue::SUCCESS);
        const size_t before = backups();
        for (const char* name : {"Pump", "Extra", "Tank"}) {
            const VexoSrv::ErrorValue expected = std::string(name) == "Tank" ? VexoSrv::ErrorValue::INVALID_PARAMETER
                                                                             : VexoSrv::ErrorValue::SUCCESS;
            EXPECT_EQ(run.change_config(domain, entry_path(name), list[name]).value(), expected) << name;
        }
        EXPECT_TRUE(eventually([&] { return backups() > before; })) << "no backup with Tank's maxEntries "
                                                                     << bad.get_string();
        run.shutdown();
        run.unload();
    }
}

TEST_F(PluginRun, AnotherEntryIsDeletedWhileOneHasRefusedCounts)
{
    start();
    ASSERT_EQ(historize("Kept", 100), VexoSrv::ErrorValue::SUCCESS);
    host.add_symbol("Tank", "PLC1", rising());
    int round = 0;
    for (const Value& bad : refused_max_entries) {
        const std::string extra = "Extra" + std::to_string(++round);
        ASSERT_EQ(historize(extra, 100), VexoSrv::ErrorValue::SUCCESS);
        Value tank = entry(100, 1000);
        tank.insert_or_update("maxEntries", bad);
        ASSERT_EQ(host.change_config(domain, entry_path("Tank"), tank).value(), VexoSrv::ErrorValue::INVALID_PARAMETER);
        ASSERT_TRUE(records_reach(extra, 3));

        EXPECT_EQ(host.delete_config(domain, entry_path(extra)).value(), VexoSrv::ErrorValue::SUCCESS)
            << bad.get_string();
        EXPECT_TRUE(eventually([&] { return scalar("SELECT COUNT(*) FROM symboldata WHERE symbol = '" + extra + "'") == 0; }))
            << bad.get_string();
        const auto finished = [&] {
            for (const VexoTestHost::LogEntry& logged : host.log().entries("MSG_HISTORIZE_FINISHED")) {
                if (logged.parameter(0) == extra) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(eventually(finished)) << bad.get_string();
    }
    const int64_t kept = raw_records("Kept");
    EXPECT_TRUE(records_reach("Kept", kept + 3));
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

// The entry that the host renames is read under its old name: its refused
// count would give the renamed symbol a ring of 0 and trim its history away.
TEST_F(PluginRun, AnEntryWithRefusedCountsIsNotRenamed)
{
    start();
    ASSERT_EQ(historize("Ring", 100), VexoSrv::ErrorValue::SUCCESS);
    host.add_symbol("Renamed", "PLC1", rising());
    ASSERT_TRUE(records_reach("Ring", 5));
    ASSERT_EQ(host.change_config(domain, entry_path("Ring") + "::maxEntries", Value("abc")).value(),
              VexoSrv::ErrorValue::INVALID_PARAMETER);
    const int64_t before = scalar(rows_of("Ring"));
    const size_t refusals = host.log().count("MSG_INVALID_COUNT");

    EXPECT_EQ(host.rename_config(domain, entry_path("Ring"), entry_path("Renamed")).value(),
              VexoSrv::ErrorValue::INVALID_PARAMETER);
    EXPECT_EQ(host.log().count("MSG_INVALID_COUNT"), refusals + 1);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM symboldata WHERE symbol = 'Renamed'"), 0);
    EXPECT_GE(scalar(rows_of("Ring")), before);
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

// A rename onto a name that is taken is refused by the plug-in itself, before
// it moves any row: delivered here straight to its listener, as a host would
// that does not check the new name first. So is one onto a name the host
// files under an entry named "" ("::deleted::Valve"), which the plug-in
// could neither record nor keep apart from the rows it sets aside.
TEST_F(PluginRun, ARenameOntoATakenOrUnusableNameChangesNothing)
{
    start();
    ASSERT_EQ(historize("Pump", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Valve", 200), VexoSrv::ErrorValue::SUCCESS);
    // Tank: an entry whose counts were refused, so it has no rows.
    host.add_symbol("Tank", "PLC1", rising());
    VexoSrv::Value tank = entry(100, 1000);
    tank.insert_or_update("maxEntries", Value("abc"));
    ASSERT_EQ(host.change_config(domain, entry_path("Tank"), tank).value(), VexoSrv::ErrorValue::INVALID_PARAMETER);
    // Gone: rows without an entry, as between an entry's deletion and its
    // loop's next look at the list (the host store is changed unnotified).
    ASSERT_EQ(historize("Gone", 150), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Pump", 3) && records_reach("Valve", 3) && records_reach("Gone", 3));
    ASSERT_TRUE(host.config().remove(domain, entry_path("Gone")));

    const auto before_rename = [&](const std::string& from, const std::string& to) {
        VexoSrv::ResultPair answer;
        const std::string old_path = entry_path(from);
        const std::string new_path = entry_path(to);
        host.listeners().each_config(domain, old_path, VexoSrv::ConfigBeforeRename,
                                     [&](VexoSrv::IVexoSrvConfigListener& listener) {
                                         answer = listener.before_rename(host.context(domain), old_path.c_str(),
                                                                         new_path.c_str(), "");
                                         return false;
                                     });
        return answer;
    };
    // Which series there are and where their archives stand; the counts go
    // on growing while the loops record.
    const auto series = [&] {
        return CoreTest::OutsideConnection(CoreTest::database_file(domain))
            .text("SELECT group_concat(symbol || ':' || archived, ' ') FROM (SELECT rowid, symbol, archived FROM "
                  "symboldata UNION ALL SELECT id, symbol, archived FROM structure WHERE parentid IS NULL "
                  "ORDER BY 1, 2)");
    };
    const std::string untouched = series();
    for (const char* taken : {"Pump", "Tank", "Gone", "::deleted::Valve", "::Valve"}) {
        EXPECT_EQ(before_rename("Valve", taken).value(), VexoSrv::ErrorValue::INVALID_PARAMETER) << taken;
        // Pump's next rows come with a commit after the rename's writes.
        ASSERT_TRUE(records_reach("Pump", raw_records("Pump") + 2)) << taken;
        EXPECT_EQ(series(), untouched) << taken;
    }
    EXPECT_EQ(host.log().count("MSG_EMPTY_SYMBOL"), 2u);
    // Through the host: it keeps the entry, which records on under its name.
    EXPECT_EQ(host.rename_config(domain, entry_path("Valve"), entry_path("::deleted::Valve")).value(),
              VexoSrv::ErrorValue::INVALID_PARAMETER);
    EXPECT_TRUE(host.config().exists(domain, entry_path("Valve")));
    const int64_t valve = raw_records("Valve");
    EXPECT_TRUE(records_reach("Valve", valve + 3)) << "Valve records on under its own name";
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM symboldata WHERE symbol = 'Pump'"), 1);
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

// ---- maxBackups

TEST_F(InWorkDir, AMaxBackupsThatIsNoIntegerPrunesNothingAtStart)
{
    struct Case {
        const char* name;
        std::optional<Value> max_backups;  // nothing: the key is left out
        size_t kept;
        bool refused;
    };
    const Case cases[] = {
        {"text", Value("abc"), 2, true},       {"null", Value(), 2, true},
        {"2^31", Value(2147483648LL), 2, true}, {"fraction", Value(1.5), 2, true},
        {"-1 keeps every backup", Value(-1), 2, false}, {"1", Value(1), 1, false},
        {"missing reads as 0", std::nullopt, 0, false},
    };
    for (const Case& c : cases) {
        leave_old_backups(2);
        configuration.get_map().remove("maxBackups");
        if (c.max_backups) {
            configuration.insert("maxBackups", *c.max_backups);
        }
        CountingHost run;
        VexoTestHost::fail_test_on_violation(run);
        run.config().set(domain, "", configuration);
        ASSERT_EQ(run.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
        ASSERT_EQ(run.init(domain), VexoSrv::ErrorValue::SUCCESS) << c.name;
        EXPECT_EQ(backups(), c.kept) << c.name;
        ASSERT_EQ(run.log().count("MSG_INVALID_COUNT"), c.refused ? 1u : 0u) << c.name;
        if (c.refused) {
            const VexoTestHost::LogEntry logged = *run.log().first("MSG_INVALID_COUNT");
            EXPECT_EQ(logged.parameter(0), "maxBackups") << c.name;
            EXPECT_EQ(logged.severity, VexoSrv::Severity::Error) << c.name;
        }
        run.shutdown();
        run.unload();
    }
}

// The refused value is neither used at once nor taken by the loops, which
// go on backing up with the last accepted one.
TEST_F(InWorkDir, AMaxBackupsThatIsNoIntegerIsRefusedAtRunTime)
{
    configuration.insert_or_update("enableBackup", Value(true));
    configuration.insert_or_update("maxBackups", Value(10));
    start();
    ASSERT_EQ(historize("Pump", 100, 5), VexoSrv::ErrorValue::SUCCESS);
    leave_old_backups(3);
    const std::vector<std::string> old = backup_names();
    const Value refused[] = {Value("abc"), Value(), Value(2147483648LL), Value(1.5)};
    for (const Value& bad : refused) {
        const size_t refusals = host.log().count("MSG_INVALID_COUNT");
        EXPECT_EQ(host.change_config(domain, "maxBackups", bad).value(), VexoSrv::ErrorValue::INVALID_PARAMETER)
            << bad.get_string();
        ASSERT_EQ(host.log().count("MSG_INVALID_COUNT"), refusals + 1);
        EXPECT_EQ(host.log().entries("MSG_INVALID_COUNT").back().parameter(0), "maxBackups");
        for (const std::string& name : old) {
            EXPECT_TRUE(std::filesystem::exists(name)) << name << " after " << bad.get_string();
        }
    }
    // Another entry's change makes the loop read the configuration again.
    ASSERT_EQ(historize("Other", 100), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(eventually([&] { return backups() >= old.size() + 3; }));
    for (const std::string& name : old) {
        EXPECT_TRUE(std::filesystem::exists(name)) << name;
    }
    // An accepted value prunes at once, the oldest first.
    EXPECT_EQ(host.change_config(domain, "maxBackups", Value(1)).value(), VexoSrv::ErrorValue::SUCCESS);
    for (const std::string& name : old) {
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
    }
}

// A maxBackups accepted at run time governs every later pruning, not only
// the one the change itself makes: the loops started before the change go on
// posting copies, and those are pruned to the new value.
TEST_F(InWorkDir, AChangedMaxBackupsGovernsEveryLaterCopy)
{
    struct Case {
        const char* name;
        Value at_start;
        int32_t changed_to;
    };
    const Case cases[] = {
        {"10 -> 1", Value(10), 1},
        {"1 -> -1 keeps every copy", Value(1), -1},
        {"refused at start -> 2", Value("abc"), 2},
    };
    configuration.insert_or_update("enableBackup", Value(true));
    for (const Case& c : cases) {
        leave_old_backups(0);
        configuration.insert_or_update("maxBackups", c.at_start);
        Value list(VexoSrv::ValueType::Struct);
        list.insert("Pump", entry(100, 5));
        configuration.insert_or_update("historizedSymbolList", list);
        CountingHost run;
        VexoTestHost::fail_test_on_violation(run);
        run.config().set(domain, "", configuration);
        run.add_symbol("Pump", "PLC1", rising());
        ASSERT_EQ(run.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
        ASSERT_EQ(run.init(domain), VexoSrv::ErrorValue::SUCCESS);
        ASSERT_EQ(run.change_config(domain, entry_path("Pump"), list["Pump"]), VexoSrv::ErrorValue::SUCCESS);
        ASSERT_TRUE(eventually([&] { return backups() >= 1; })) << c.name;

        ASSERT_EQ(run.change_config(domain, "maxBackups", Value(c.changed_to)), VexoSrv::ErrorValue::SUCCESS)
            << c.name;
        // Every name a copy has had since the change; a kept count of 1
        // leaves each copy in place until the next one, long enough to see.
        std::set<std::string> seen;
        const std::vector<std::string> at_change = backup_names();
        const std::set<std::string> before(at_change.begin(), at_change.end());
        ASSERT_TRUE(eventually([&] {
            for (const std::string& name : backup_names()) {
                if (before.count(name) == 0) {
                    seen.insert(name);
                }
            }
            return seen.size() >= 3;
        })) << c.name;
        run.shutdown();
        run.unload();

        if (c.changed_to < 0) {
            for (const std::string& name : seen) {
                EXPECT_TRUE(std::filesystem::exists(name)) << c.name << ": " << name;
            }
        } else {
            EXPECT_EQ(backups(), static_cast<size_t>(c.changed_to)) << c.name;
        }
    }
}

// ---- the server domain

class SchemaChange : public PluginRun {
protected:
    SchemaChange() { domain = "VexoChronovault"; }

    // The server tells that the symbol's schema changed.
    VexoSrv::ResultPair schema_changed(const std::string& symbol)
    {
        return host.change_config(VexoTestHost::server_domain, "SYMBOLS::" + symbol + "::SCHEMA", Value("changed"));
    }
    int64_t archives(const std::string& symbol)
    {
        return scalar("SELECT COUNT(*) FROM symboldata WHERE symbol = '" + symbol + "'");
    }

    // A symbol whose reads turn from numbers into texts once `as_text` is set.
    // Once switch_at_read arms it, its next read is a number read just
    // before the switch: the server tells of the new schema while the tick
    // still holds that number, and the symbol turns into texts at the
    // notification's own read, so that no tick reads a text before it. The
    // number's read waits for the notification to end, up to a bound, so
    // that it can end before the tick writes the number; a notification
    // that waits for the tick instead ends after it.
    // With lock_at_switch, another connection's lock keeps that number from
    // the database, so that its loop holds it, and the notification's read
    // lets the lock go: the number is written after a notification that
    // did not wait for it.
    VexoTestHost::Generator switching()
    {
        return [this](uint64_t read) {
            if (!switch_claimed.exchange(true)) {
                if (lock_at_switch) {
                    holding_the_number = std::make_unique<CoreTest::OutsideLock>(CoreTest::Lock::Writer,
                                                                                 std::chrono::seconds(1), domain);
                }
                const std::shared_future<VexoSrv::ResultPair> told =
                    std::async(std::launch::async, [this] {
                        notifying_thread = std::this_thread::get_id();
                        return schema_changed(switch_at_next_read);
                    }).share();
                notification = told;
                notified = true;
                if (!lock_at_switch) {
                    told.wait_for(std::chrono::seconds(1));
                }
                return Value(static_cast<double>(read));
            }
            if (std::this_thread::get_id() == notifying_thread.load()) {
                as_text = true;
                if (holding_the_number) {
                    holding_the_number->release();
                }
            }
            return as_text ? Value("text " + std::to_string(read)) : Value(static_cast<double>(read));
        };
    }
    // Arms the switch, and answers the notification it sent.
    VexoSrv::ResultPair switch_at_read(const std::string& symbol)
    {
        switch_at_next_read = symbol;
        switch_claimed = false;
        if (!eventually([&] { return notified.load(); })) {
            return VexoSrv::ResultPair(VexoSrv::ErrorValue::REMOTE_TIMEOUT, "no read of " + symbol);
        }
        return notification.get();
    }

    // Values stored in an archive whose root type says otherwise: numbers
    // under a String root, texts under a Double root.
    int64_t values_against_their_type(const std::string& symbol)
    {
        return scalar("SELECT COUNT(*) FROM record JOIN value ON value.id = record.valueid JOIN structure ON "
                      "structure.symbol = '" + symbol + "' AND structure.parentid IS NULL AND structure.archived = "
                      "record.archived JOIN symboldata ON symboldata.rowid = record.symbolid AND symboldata.symbol = "
                      "structure.symbol WHERE record.filter = 0 AND typeof(value.value) <> CASE structure.type WHEN " +
                      std::to_string(static_cast<int>(VexoSrv::ValueType::String)) + " THEN 'text' WHEN " +
                      std::to_string(static_cast<int>(VexoSrv::ValueType::Double)) + " THEN 'real' END");
    }

    std::atomic<bool> as_text{false};
    bool lock_at_switch = false;             // set before the symbol is historized
    // Taken by the read that switches, before the notification begins.
    std::unique_ptr<CoreTest::OutsideLock> holding_the_number;
    std::string switch_at_next_read;         // written before switch_claimed is cleared
    std::atomic<bool> switch_claimed{true};  // the read that switches has begun
    std::shared_future<VexoSrv::ResultPair> notification;  // written before notified is set
    std::atomic<bool> notified{false};
    std::atomic<std::thread::id> notifying_thread;
};

TEST_F(SchemaChange, ANewTypeClosesTheArchive)
{
    start();
    ASSERT_EQ(historize("Shape", 100, 1000, switching()), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Shape", 2));
    EXPECT_EQ(schema_changed("Shape"), VexoSrv::ErrorValue::SUCCESS);
    // Records written after the notification are visible only once what it
    // wrote is committed too.
    ASSERT_TRUE(records_reach("Shape", raw_records("Shape") + 2));
    EXPECT_EQ(archives("Shape"), 1) << "same type: the archive stays";

    // The number read before the switch belongs to the archive of numbers,
    // not under the texts' type.
    EXPECT_EQ(switch_at_read("Shape"), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(eventually([&] {
        return scalar("SELECT COUNT(*) FROM record WHERE archived = 1 AND filter = 0") >= 2;
    }));
    EXPECT_EQ(schema_changed("Unlisted"), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(host.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(archives("Shape"), 2);
    EXPECT_EQ(scalar("SELECT type FROM structure WHERE symbol = 'Shape' AND parentid IS NULL AND archived = 1"),
              static_cast<int64_t>(VexoSrv::ValueType::String));
    EXPECT_EQ(scalar("SELECT type FROM structure WHERE symbol = 'Shape' AND parentid IS NULL AND archived = 0"),
              static_cast<int64_t>(VexoSrv::ValueType::Double));
    EXPECT_EQ(values_against_their_type("Shape"), 0);
}

TEST_F(SchemaChange, ANumberALockHeldIsWrittenBeforeTheArchiveCloses)
{
    lock_at_switch = true;
    start();
    ASSERT_EQ(historize("Shape", 100, 1000, switching()), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Shape", 2));
    EXPECT_EQ(switch_at_read("Shape"), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(eventually([&] {
        return scalar("SELECT COUNT(*) FROM record WHERE archived = 1 AND filter = 0") >= 2;
    }));
    ASSERT_EQ(host.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(archives("Shape"), 2);
    EXPECT_EQ(scalar("SELECT type FROM structure WHERE symbol = 'Shape' AND parentid IS NULL AND archived = 1"),
              static_cast<int64_t>(VexoSrv::ValueType::String));
    EXPECT_EQ(values_against_their_type("Shape"), 0);
}

TEST_F(SchemaChange, AFailedReadLeavesTheArchiveOpen)
{
    start();
    ASSERT_EQ(historize("Hidden", 100, 1000, switching()), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Hidden", 2));

    as_text = true;
    host.symbols().set_readable("Hidden", false);
    EXPECT_EQ(schema_changed("Hidden"), VexoSrv::ErrorValue::SUCCESS);
    // The shutdown commits whatever the notification wrote.
    ASSERT_EQ(host.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(archives("Hidden"), 1);
    const auto logged = host.log().first("MSG_SOURCE_ERROR");
    ASSERT_TRUE(logged.has_value());
    EXPECT_EQ(logged->parameter(0), "Hidden");
    EXPECT_EQ(logged->parameter(1), "INSUFFICIENT_ACCESS");
}

// Under a domain other than the default name the server listener must still
// find the extension's symbol list.
class SchemaChangeInOwnDomain : public SchemaChange {
protected:
    SchemaChangeInOwnDomain() { domain = "Plant7"; }
};

TEST_F(SchemaChangeInOwnDomain, ANewTypeClosesTheArchive)
{
    start();
    ASSERT_EQ(historize("Shape", 100, 1000, switching()), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Shape", 2));
    EXPECT_EQ(switch_at_read("Shape"), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(eventually([&] { return archives("Shape") == 2; }));
}

// A notification per listed symbol reads that symbol's entry and its own
// domain, never the whole list or the server's SYMBOLS: a list of thousands
// of symbols, each listed by a notification of its own, would otherwise be
// read thousands of times over. The symbols still join their loop.
TEST_F(PluginRun, ANotificationReadsItsOwnEntryNotTheWholeList)
{
    start();
    const size_t before = host.whole_reads_of_this_thread();
    constexpr int symbols = 20;
    for (int i = 0; i < symbols; ++i) {
        EXPECT_EQ(historize("Listed" + std::to_string(i), 100), VexoSrv::ErrorValue::SUCCESS);
    }
    EXPECT_EQ(host.whole_reads_of_this_thread(), before);
    for (int i = 0; i < symbols; ++i) {
        EXPECT_TRUE(records_reach("Listed" + std::to_string(i), 1)) << i;
    }
}

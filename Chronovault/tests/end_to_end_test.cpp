// Store loops through the real plug-in: started by notifications, reading
// through the host, recording in order with their aggregates and trees,
// moving, trimming, renaming and stopping as the configuration changes.

#include <algorithm>
#include <chrono>
#include <thread>

#include "end_to_end_fixture.h"

using namespace EndToEnd;

namespace {

const std::string raw_values_of = "SELECT value.value FROM record JOIN value ON value.id = record.valueid "
                                  "JOIN symboldata ON symboldata.rowid = record.symbolid WHERE symboldata.symbol = ";

std::string values_sql(const std::string& symbol, int filter)
{
    return raw_values_of + "'" + symbol + "' AND record.filter = " + std::to_string(filter) +
           " ORDER BY record.updated, record.id";
}

} // namespace

TEST_F(PluginRun, FastSymbolRecordsInOrderWithPerSecondMinMaxPairs)
{
    start();
    ASSERT_EQ(historize("Fast", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(eventually([&] { return scalar("SELECT COUNT(*) FROM record WHERE filter = 2") >= 2; }));

    const std::vector<double> raw = column(values_sql("Fast", 0));
    ASSERT_GE(raw.size(), 20u);
    for (size_t i = 1; i < raw.size(); ++i) {
        EXPECT_LT(raw[i - 1], raw[i]) << "raw value " << i << " out of order";
    }
    // Every completed second has its minimum and its maximum; the rising
    // symbol has its minimum below its maximum in each, also in the first,
    // whose first value starts the recording.
    ASSERT_TRUE(eventually([&] { return column(values_sql("Fast", 1)).size() == column(values_sql("Fast", 2)).size(); }));
    const std::vector<double> minima = column(values_sql("Fast", 1));
    const std::vector<double> maxima = column(values_sql("Fast", 2));
    ASSERT_GE(minima.size(), 2u);
    EXPECT_EQ(minima[0], raw[0]);
    for (size_t i = 0; i < std::min(minima.size(), maxima.size()); ++i) {
        EXPECT_LT(minima[i], maxima[i]) << "second " << i;
    }
    EXPECT_EQ(host.log().count("MSG_HISTORIZE_START"), 1u);
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

TEST_F(PluginRun, StructSymbolStoresItsTree)
{
    start();
    auto machine = [](uint64_t read) {
        VexoSrv::Value value(VexoSrv::ValueType::Struct);
        value.insert("a", VexoSrv::Value(static_cast<int>(read)));
        VexoSrv::Value flags(VexoSrv::ValueType::Vector);
        flags.push_back(VexoSrv::Value(true));
        flags.push_back(VexoSrv::Value(false));
        value.insert("b", flags);
        return value;
    };
    ASSERT_EQ(historize("Machine", 100, 1000, machine), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Machine", 3));

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM structure WHERE archived = 0 AND "
                     "(symbol = 'Machine' OR path LIKE 'Machine::%')"),
              5);
    // Each raw value is a root row with four rows below it, each tied to its
    // structure node.
    const int64_t root = scalar("SELECT MIN(valueid) FROM record WHERE filter = 0");
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM value WHERE root_valueid = " + std::to_string(root)), 4);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM value WHERE root_valueid = " + std::to_string(root) +
                     " AND structureid IS NULL"),
              0);
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

TEST_F(PluginRun, FirstReadNotMappedDelaysTheNextTick)
{
    start();
    host.add_symbol("Late", "PLC1", rising());
    host.symbols().queue_outcome("Late", {VexoSrv::ErrorValue::SYMBOL_NOT_MAPPED, {}, {}});
    ASSERT_EQ(host.change_config(domain, entry_path("Late"), entry(100, 1000)),
              VexoSrv::ErrorValue::SUCCESS);

    ASSERT_TRUE(eventually([&] { return host.symbols().read_count("Late") >= 1; }));
    // A timer never fires early: at 100 ms there would be ten reads by now.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(host.symbols().read_count("Late"), 1u);

    ASSERT_TRUE(records_reach("Late", 2));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM value WHERE result = 513"), 0) << "the unmapped read is not recorded";
}

TEST_F(PluginRun, ChangingTheIntervalMovesTheSymbolToAnotherLoop)
{
    start();
    ASSERT_EQ(historize("Moving", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Moving", 3));

    const int64_t changed_ms = VexoSrv::Timestamp::now().milliseconds();
    ASSERT_EQ(host.change_config(domain, entry_path("Moving") + "::interval", CoreTest::milliseconds(1000)),
              VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(eventually([&] { return host.log().count("MSG_HISTORIZE_START") >= 2; }));

    // The new loop's first tick falls due a whole interval after the change;
    // the old loop drops the symbol at its next tick, long before that.
    const auto reads_after_move = [&] {
        std::vector<int64_t> times = read_times("Moving");
        times.erase(times.begin(), std::upper_bound(times.begin(), times.end(), changed_ms + 900));
        return times;
    };
    ASSERT_TRUE(eventually([&] { return reads_after_move().size() >= 3; }));
    // Three reads of the 100 ms loop would lie within about 200 ms.
    EXPECT_GE(shortest_span(reads_after_move(), 2), 1000 - 10) << "a read of the 100 ms loop after the move";
    // The key inside the entry named the entry; no symbol of that name appeared.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM symboldata WHERE symbol LIKE '%::%'"), 0);
}

TEST_F(PluginRun, RemovingAnEntryDeletesItsRowsAtTheNextTick)
{
    start();
    ASSERT_EQ(historize("Kept", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Gone", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Gone", 3));

    ASSERT_EQ(host.delete_config(domain, entry_path("Gone")), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(eventually([&] { return scalar("SELECT COUNT(*) FROM symboldata WHERE symbol = 'Gone'") == 0; }));
    EXPECT_TRUE(eventually([&] { return host.log().count("MSG_HISTORIZE_FINISHED") == 1; }));
    const int64_t kept = raw_records("Kept");
    EXPECT_TRUE(records_reach("Kept", kept + 3)) << "the loop goes on for the other symbol";
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

TEST_F(PluginRun, RenamingKeepsTheHistoryUnderTheNewName)
{
    start();
    ASSERT_EQ(historize("Before", 100), VexoSrv::ErrorValue::SUCCESS);
    host.add_symbol("After", "PLC1", rising());
    ASSERT_TRUE(records_reach("Before", 3));

    ASSERT_EQ(host.rename_config(domain, entry_path("Before"), entry_path("After")),
              VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(eventually([&] {
        return scalar("SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid "
                      "WHERE symboldata.symbol = 'After' AND symboldata.archived = 1 AND record.filter = 0") >= 3;
    }));
    EXPECT_TRUE(eventually([&] { return scalar("SELECT COUNT(*) FROM symboldata WHERE symbol = 'Before'") == 0; }));
    // The closed archive holds what was recorded before the rename, counted.
    EXPECT_GE(scalar("SELECT count FROM symboldata WHERE symbol = 'After' AND archived = 0"), 3);
    EXPECT_GE(scalar("SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid "
                     "WHERE symboldata.symbol = 'After' AND symboldata.archived = 0 AND record.filter = 0"),
              3);
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

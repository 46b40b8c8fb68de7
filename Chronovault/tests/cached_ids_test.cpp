// A loop keeps each symbol's symboldata id and stored count in the symbol's
// record instead of looking them up per value. While the loops run, a rename,
// a deletion of one symbol, emptying the tables, a new archive and a smaller
// ring change symboldata under them: every record must still land on its
// symbol's newest row, with that row's count matching its records.

#include "end_to_end_fixture.h"

using namespace EndToEnd;
using VexoSrv::Value;

namespace {

class CachedIds : public PluginRun {
protected:
    // Rows that break the links between the tables: a record under a stale
    // symbol id names a symboldata row that is gone.
    int64_t broken_links()
    {
        int64_t broken = 0;
        for (const char* check : CoreTest::integrity_checks) {
            broken += scalar(check);
        }
        return broken;
    }

    // The newest symboldata row's count less the records it holds. It does
    // not move while the symbol records on the growth path: a count moved
    // on another row than the records (a stale id) or not at all shows here.
    int64_t count_lead(const std::string& symbol)
    {
        return scalar("SELECT s.count - (SELECT COUNT(*) FROM record WHERE record.symbolid = s.rowid AND "
                      "record.archived = s.archived) FROM symboldata AS s WHERE s.symbol = '" + symbol +
                      "' ORDER BY s.archived DESC LIMIT 1");
    }

    // Records of the symbol's newest symboldata row.
    int64_t newest_records(const std::string& symbol)
    {
        return scalar("SELECT COUNT(*) FROM record WHERE symbolid = (SELECT rowid FROM symboldata WHERE symbol = '" +
                      symbol + "' ORDER BY archived DESC LIMIT 1)");
    }

    // Waits until the symbol's loop has read it `ticks` more times.
    bool ticks_pass(const std::string& symbol, uint64_t ticks)
    {
        const uint64_t reads = host.symbols().read_count(symbol);
        return eventually([&] { return host.symbols().read_count(symbol) >= reads + ticks; });
    }

    std::atomic<bool> as_text{false};
};

} // namespace

TEST_F(CachedIds, IdsAndCountsFollowEveryChangeOfSymboldataWhileLoopsRun)
{
    start();
    ASSERT_EQ(historize("Kept", 50, 100000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Moved", 50, 100000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Typed", 50, 100000,
                        [this](uint64_t read) {
                            return as_text ? Value("text " + std::to_string(read)) : Value(static_cast<double>(read));
                        }),
              VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Ring", 50, 6), VexoSrv::ErrorValue::SUCCESS);
    host.add_symbol("Arrived", "PLC1", rising());  // the server's symbol of the new name
    ASSERT_TRUE(records_reach("Kept", 3));

    struct Step {
        const char* name;
        std::function<void()> change;
        std::vector<std::string> recording;  // symbols that go on recording afterwards
    };
    const Step steps[] = {
        {"a rename",
         [&] {
             ASSERT_EQ(host.rename_config(domain, entry_path("Moved"), entry_path("Arrived")),
                       VexoSrv::ErrorValue::SUCCESS);
         },
         {"Kept", "Arrived", "Typed"}},
        {"a new archive",
         [&] {
             as_text = true;
             ASSERT_EQ(host.change_config(VexoTestHost::server_domain, "SYMBOLS::Typed::SCHEMA", Value("changed")),
                       VexoSrv::ErrorValue::SUCCESS);
         },
         {"Kept", "Arrived", "Typed"}},
        {"a smaller ring",
         [&] { ASSERT_EQ(host.change_config(domain, entry_path("Ring"), entry(50, 3)), VexoSrv::ErrorValue::SUCCESS); },
         {"Kept", "Arrived", "Typed"}},
        {"one symbol deleted",
         [&] {
             EXPECT_EQ(request(requests().command("DeleteDatabaseEntries", delete_write("Kept")))[0].result(),
                       VexoSrv::ErrorValue::SUCCESS);
         },
         {"Kept", "Arrived", "Typed"}},
        {"everything deleted",
         [&] {
             EXPECT_EQ(request(requests().command("DeleteDatabaseEntries", delete_write("")))[0].result(),
                       VexoSrv::ErrorValue::SUCCESS);
         },
         {"Kept", "Arrived", "Typed"}},
    };
    for (const Step& step : steps) {
        step.change();
        // Past the change, and enough ticks for a stale id or count to show;
        // then a record read after them is committed, and the change with it.
        ASSERT_TRUE(ticks_pass("Kept", 2)) << step.name;
        const int64_t now_ms = VexoSrv::Timestamp::now().milliseconds();
        ASSERT_TRUE(eventually([&] {
            return scalar("SELECT COUNT(*) FROM record WHERE updated >= " + std::to_string(now_ms)) > 0;
        })) << step.name;
        for (const std::string& symbol : step.recording) {
            const int64_t before = newest_records(symbol);
            const int64_t lead = count_lead(symbol);
            ASSERT_TRUE(eventually([&] { return newest_records(symbol) >= before + 3; }))
                << step.name << ": " << symbol << " records no more under its newest row";
            EXPECT_EQ(count_lead(symbol), lead) << step.name << ": " << symbol << "'s count stopped following its records";
        }
        EXPECT_EQ(broken_links(), 0) << step.name;
        EXPECT_LE(scalar("SELECT COUNT(*) FROM record WHERE symbolid IN (SELECT rowid FROM symboldata WHERE symbol "
                         "= 'Ring')"),
                  6 + 4)
            << step.name << ": the ring grew past its size";
    }
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

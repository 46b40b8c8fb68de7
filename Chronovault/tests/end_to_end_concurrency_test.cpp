// Everything at once through the real plug-in: requests, configuration
// changes and deletions while several loops record structured values, and a
// shutdown while requests are still arriving. Run under the sanitizers too.

#include <atomic>
#include <thread>
#include <vector>

#include "end_to_end_fixture.h"
#include "joined_thread.h"

using namespace EndToEnd;
using CoreTest::Repeating;
using VexoSrv::Value;
using VexoSrv::ValueType;

namespace {

VexoTestHost::Generator machine()
{
    return [](uint64_t read) {
        Value value(ValueType::Struct);
        value.insert("speed", Value(static_cast<double>(read % 50)));
        Value axes(ValueType::Vector);
        axes.push_back(Value(static_cast<int>(read)));
        axes.push_back(Value(read % 2 == 0));
        value.insert("axes", axes);
        return value;
    };
}

} // namespace

TEST_F(PluginRun, RequestsChangesAndDeletionsWhileLoopsRecordKeepTheTablesLinked)
{
    start();
    const char* const machines[] = {"MachineA", "MachineB", "MachineC"};
    ASSERT_EQ(historize(machines[0], 50, 40, machine(), "PLC1"), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize(machines[1], 100, 60, machine(), "PLC1"), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize(machines[2], 70, 1000, machine(), "PLC2"), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Level", 50, 30), VexoSrv::ErrorValue::SUCCESS);
    host.add_symbol("Extra", "PLC2", machine());
    ASSERT_TRUE(records_reach(machines[2], 5));
    {
        Repeating requests_thread([&](uint64_t round) {
            const std::string symbol = machines[round % 3];
            VexoSrv::CommandGroup group = request(this->requests()
                                                      .command("Diagnostics")
                                                      .command("GetTrendLineWindow", trend_write(Value("First"), Value("Latest"), symbol))
                                                      .command("GetTrendLineData", trend_write(Value("First"), Value("Latest"), symbol + "::speed")));
            (void)group;
        });
        Repeating changes_thread([&](uint64_t round) {
            switch (round % 4) {
            case 0: host.change_config(domain, entry_path(machines[0]) + "::maxEntries", Value(10 + int(round % 30))); break;
            case 1: host.change_config(domain, entry_path(machines[1]) + "::interval", CoreTest::milliseconds(round % 8 ? 100 : 50)); break;
            case 2: host.change_config(domain, entry_path("Extra"), entry(70, 100)); break;
            case 3: host.delete_config(domain, entry_path("Extra")); break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        });
        Repeating deletions_thread([&](uint64_t round) {
            request(this->requests().command("DeleteDatabaseEntries",
                                             delete_write(round % 5 == 4 ? std::string() : machines[round % 3])));
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        });
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    // Still recording after all that.
    const int64_t before = scalar("SELECT COUNT(*) FROM value");
    EXPECT_TRUE(eventually([&] { return scalar("SELECT MAX(id) FROM value") > before; }));
    ASSERT_EQ(host.shutdown(), VexoSrv::ErrorValue::SUCCESS);

    for (const char* check : CoreTest::integrity_checks) {
        EXPECT_EQ(scalar(check), 0) << check;
    }
    CoreTest::OutsideConnection outside(CoreTest::database_file(domain));
    EXPECT_EQ(outside.text("PRAGMA integrity_check"), "ok");
}

TEST_F(PluginRun, ShutdownWhileRequestsAndNotificationsArrive)
{
    start();
    ASSERT_EQ(historize("Busy", 50, 100, machine()), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Busy", 3));
    std::atomic<int> refused{0};
    {
        std::vector<std::unique_ptr<Repeating>> callers;
        for (int i = 0; i < 3; ++i) {
            callers.push_back(std::make_unique<Repeating>([&](uint64_t) {
                VexoSrv::CommandGroup group = request(this->requests()
                                                          .command("Diagnostics")
                                                          .command("GetTrendLineData", trend_write(Value("First"), Value("Latest"), "Busy")));
                if (static_cast<int32_t>(group.result()) == 12) {
                    ++refused;
                }
            }));
        }
        callers.push_back(std::make_unique<Repeating>([&](uint64_t round) {
            host.change_config(domain, entry_path("Busy") + "::maxEntries", Value(50 + int(round % 50)));
        }));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(host.shutdown(), VexoSrv::ErrorValue::SUCCESS);
        // Requests after shutdown are turned away without touching the host or
        // the closed connection; the guard fails the test on any host call.
        // Counted rather than timed: a loaded machine may run few in a while.
        EXPECT_TRUE(eventually([&] { return refused.load() >= 30; }));
    }
    VexoSrv::CommandGroup late = request(requests().command("Diagnostics"));
    EXPECT_EQ(static_cast<int32_t>(late.result()), 12);
    EXPECT_EQ(late[0].extension_result(), 12u);
    EXPECT_TRUE(host.violations().empty());
}

// A reader polling the file while several loops record structured values:
// every state it sees committed holds whole, referenced value trees (no record
// without its tree, no tree without its record, no tree missing members), with a
// commit interval and without one (each value's rows then commit together).
class CommittedStates : public PluginRun, public ::testing::WithParamInterface<int64_t> {};

TEST_P(CommittedStates, HoldOnlyWholeReferencedTrees)
{
    configuration = domain_configuration(GetParam());
    start();
    ASSERT_EQ(historize("MachineA", 20, 100000, machine(), "PLC1"), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("MachineB", 30, 100000, machine(), "PLC1"), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("MachineC", 20, 100000, machine(), "PLC2"), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("MachineC", 3));

    CoreTest::OutsideConnection reader(CoreTest::database_file(domain));
    int states = 0;
    std::string first_torn;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until && first_torn.empty()) {
        // One read transaction: all checks see the same committed state.
        ASSERT_EQ(reader.exec("BEGIN"), SQLITE_OK);
        for (const char* check : CoreTest::torn_state_checks()) {
            const int64_t torn = reader.scalar(check);
            if (torn != 0 && first_torn.empty()) {
                first_torn = std::string(check) + " gave " + std::to_string(torn);
            }
        }
        ASSERT_EQ(reader.exec("COMMIT"), SQLITE_OK);
        ++states;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(first_torn, "") << "after " << states << " states";
    EXPECT_GT(raw_records("MachineA"), 10);
}

INSTANTIATE_TEST_SUITE_P(CommitInterval, CommittedStates, ::testing::Values(20, 0),
                         [](const ::testing::TestParamInfo<int64_t>& info) {
                             return info.param > 0 ? "Every" + std::to_string(info.param) + "ms" : std::string("None");
                         });

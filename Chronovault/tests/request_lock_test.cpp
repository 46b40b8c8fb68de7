// Requests that meet another connection's exclusive lock on the database
// file: a request waits for it as the paths that write do, and one that
// outlasts the bound is answered with DATABASE and the lock named, never
// with a bare code at once.

#include <sqlite3.h>

#include <future>

#include "end_to_end_fixture.h"

using namespace CoreTest;
using namespace std::chrono_literals;
using EndToEnd::trend_write;
using VexoSrv::Value;

namespace {

// The bound of the tests: a lock held "briefly" lets go well within it, one
// held "past" it well after.
constexpr auto bound = 1000ms;
constexpr auto brief = 300ms;
constexpr auto past = 2500ms;

// The extension recording one symbol with the shortened bound; started once
// a few readings are committed, so that every request has data to answer.
struct RecordingRig {
    RecordingRig() : rig(domain_configuration(200))
    {
        rig.probe->lock_conflict_wait = bound;
        started = rig.init() == VexoSrv::ErrorValue::SUCCESS;
        // In the extension's own domain: the test host lets a request's
        // access check see only the symbols of the request's domain.
        rig.host.add_symbol("Counter", test_domain, VexoTestHost::counter_generator());
        started = started && rig.host.change_config(test_domain, "historizedSymbolList::Counter",
                                                    EndToEnd::entry(100, 1000)) == VexoSrv::ErrorValue::SUCCESS;
        started = started && eventually([] {
            return OutsideConnection(database_file()).scalar("SELECT COUNT(*) FROM record") >= 3;
        });
    }

    ScopedWorkDir dir;
    CoreRig rig;
    bool started = false;
};

// Sends the command while another connection holds the file exclusively,
// with a write of its own pending, for `held`: the request runs on a thread
// of its own, as a client's does, and the lock is let go meanwhile.
VexoSrv::CommandGroup request_under_lock(RecordingRig& recording, const char* command, const Value& write,
                                         std::chrono::milliseconds held)
{
    OutsideConnection outside(database_file(), Access::Writes);
    EXPECT_EQ(outside.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    EXPECT_EQ(outside.exec("UPDATE symboldata SET count = count"), SQLITE_OK);
    std::future<VexoSrv::CommandGroup> answer = std::async(std::launch::async, [&] {
        VexoSrv::CommandGroup group = VexoTestHost::RequestBuilder(test_domain).command(command, write).build();
        recording.rig.host.request(test_domain, group);
        return group;
    });
    std::this_thread::sleep_for(held);
    EXPECT_EQ(outside.exec("COMMIT"), SQLITE_OK);
    return answer.get();
}

} // namespace

TEST(RequestUnderLock, WaitsWithinTheBoundAndNamesTheLockPastIt)
{
    struct Case {
        const char* command;
        Value write;
        // Whether the answer holds what the recorded readings give.
        std::function<bool(const Value&)> has_data;
    };
    const Case cases[] = {
        {"GetTrendLineData", trend_write(Value("First"), Value("Latest"), "Counter"),
         [](const Value& answer) { return answer["axesData"][0].size() >= 3; }},
        {"GetTrendLineWindow", trend_write(Value("First"), Value("Latest"), "Counter"),
         [](const Value& answer) {
             return answer.find("xAxisStart") != nullptr &&
                    answer["xAxisStart"].get_timestamp() < answer["xAxisEnd"].get_timestamp();
         }},
        {"Diagnostics", Value(), [](const Value& answer) { return answer["numEntries"].get_int32() >= 3; }},
    };
    for (const Case& c : cases) {
        for (const std::chrono::milliseconds held : {brief, past}) {
            SCOPED_TRACE(std::string(c.command) + ", exclusive lock held " + std::to_string(held.count()) + " ms");
            RecordingRig recording;
            ASSERT_TRUE(recording.started);
            const VexoSrv::CommandGroup group = request_under_lock(recording, c.command, c.write, held);
            ASSERT_EQ(group.size(), 1u);
            const VexoSrv::Command& answer = group[0];
            const std::string text = answer.result_string() != nullptr ? answer.result_string() : "";
            if (held < bound) {
                EXPECT_EQ(answer.extension_result(), 0u) << text;
                EXPECT_EQ(group.result(), VexoSrv::ErrorValue::SUCCESS);
                EXPECT_TRUE(c.has_data(answer.read_value()));
            } else {
                EXPECT_EQ(answer.extension_result(), 12u);  // DATABASE
                EXPECT_EQ(text, "database is locked");
                EXPECT_FALSE(answer.read_value().isset()) << "half an answer";
            }
            EXPECT_EQ(recording.rig.shutdown(), VexoSrv::ErrorValue::SUCCESS);
        }
    }
}

// Ctrl-C and SIGTERM under vexo-host: the first ends the timeline and shuts
// the plug-in down as the scenario's end does; a second ends the process.

#include <gtest/gtest.h>
#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "scenario.h"
#include "scenario_runner.h"
#include "scratch_directory.h"
#include "stop_signals.h"

namespace {

// Runs `json` against the test plug-in in a fresh folder; the plug-in's log
// lines (written to standard error) and the answers file come back.
struct StoppedRun {
    int status = -1;
    double seconds = 0;
    std::string log;
    std::string answers;
};

StoppedRun run_interrupted(const char* json, int signal, std::chrono::milliseconds after) {
    const ScratchDirectory directory("vexo_host_stop");
    StoppedRun result;
    std::ostringstream log;
    std::streambuf* const standard_error = std::cerr.rdbuf(log.rdbuf());
    {
        const VexoHost::StopSignals stop_signals;
        std::ostringstream summary;
        VexoHost::ScenarioRunner runner(VexoHost::parse_scenario(json), summary);
        std::thread sender([&] {
            std::this_thread::sleep_for(after);
            std::raise(signal);
        });
        const auto start = std::chrono::steady_clock::now();
        result.status = runner.run(VEXO_TEST_PLUGIN);
        result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        sender.join();
    }
    std::cerr.rdbuf(standard_error);
    result.log = log.str();
    std::ifstream file(directory.path / "historize" / "answers.json");
    result.answers.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return result;
}

}  // namespace

TEST(StopSignals, TheFirstEndsTheTimelineAndShutsThePluginDown)
{
    // A request, then a run far longer than the test waits, then a request
    // that must never be sent.
    const char* const scenario = R"({"domain": "Test", "configuration": {}, "timeline": [
        {"request": [{"command": "Echo", "write": 1}]},
        {"run": "PT60S"},
        {"request": [{"command": "Echo", "write": 2}]}]})";
    struct Case {
        int signal;
        int status;
    };
    const Case cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        const StoppedRun run = run_interrupted(scenario, c.signal, std::chrono::milliseconds(300));
        EXPECT_EQ(run.status, c.status) << run.log;
        EXPECT_LT(run.seconds, 10.0) << "the run step was not cut short";
        EXPECT_NE(run.log.find("MSG_TEST_SHUTDOWN"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find(VexoHost::stop_signal_name(c.signal) + std::string(" before step 2")), std::string::npos)
            << run.log;
        EXPECT_NE(run.answers.find("\"step\": 0"), std::string::npos) << run.answers;
        EXPECT_EQ(run.answers.find("\"step\": 2"), std::string::npos) << run.answers;
        EXPECT_EQ(VexoHost::stop_signal(), 0) << "forgotten once the handlers are put back";
    }
}

#if GTEST_HAS_DEATH_TEST && !defined(_WIN32)
TEST(StopSignals, ASecondEndsTheProcessAtOnce)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int first;
        int second;
    };
    const Case cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGTERM, SIGINT}};
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                const VexoHost::StopSignals stop_signals;
                std::raise(c.first);
                if (VexoHost::stop_signal() != c.first) std::_Exit(3);  // the first must only be noted
                std::raise(c.second);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(c.second), "")
            << c.first << " then " << c.second;
    }
}
#endif

#pragma once
// Runs a loaded scenario against a plug-in in the in-process test host:
// enters the configuration and the simulated symbols, loads and initialises
// the plug-in in the working directory, notifies every configured symbol as
// the server does at start, then plays the timeline. Each request's answer
// goes to `answers` as one summary line per command and in full to
// historize/answers.json; log messages go to standard error.
//
// Thread safety: one runner, one thread; the plug-in's own threads only reach
// the test host, which is thread-safe.

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "scenario.h"
#include "echoing_host.h"

namespace VexoHost {

// One request step's entry of the answers file, indented JSON: the group's
// result and every command with its results, text and read value, and
// whether the plug-in handled it at all.
std::string answer_json(size_t step, const VexoSrv::CommandGroup& group);

class ScenarioRunner {
public:
    ScenarioRunner(Scenario scenario, std::ostream& answers);

    // Runs everything; the process exit status (0 ran, 1 load or init
    // failed, 128 + its number when a stop signal ended the timeline early,
    // see StopSignals). The current directory must already be the working
    // directory.
    int run(const std::string& plugin);

private:
    void enter_configuration();
    void enter_symbols();
    void notify_configured_symbols();
    void play_timeline();
    void name_stop_signal(const std::string& moment);
    void run_step(size_t index, const Step& step);
    void run_for(std::chrono::milliseconds duration);
    void send_request(size_t index, const Step& step);
    void write_svg(const Step& step, const VexoSrv::CommandGroup& group);
    void write_answers_file();
    void shut_down();
    const std::string& domain_of(const Step& step) const;
    void report_change(const std::string& moment, const char* what, const VexoSrv::ResultPair& result);

    Scenario scenario;
    std::ostream& answers;
    EchoingHost host;
    bool shutdown_done = false;
    bool stop_named = false;
    std::vector<std::string> answered;  // each request group's answer as JSON text
};

}  // namespace VexoHost

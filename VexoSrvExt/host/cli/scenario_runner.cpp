/*
 * Drives one scenario from start to exit status. run() keeps a fixed order: configuration and
 * symbols go into the host before the plug-in is loaded and initialised, then the configured
 * entries are announced, then the steps are played and the plug-in is shut down. A request step
 * goes from the command group through the result texts to the summary lines, the answers file and
 * the optional chart. Two flags join the paths: shutdown_done ends the timeline and keeps shutdown
 * from running twice, and stop_named keeps a stop signal from being reported twice.
 */
#include "scenario_runner.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iostream>
#include <thread>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "answer_summary.h"
#include "helper/file_helper.h"
#include "stop_signals.h"
#include "testhost/request_builder.h"
#include "trend_svg.h"
#include "value_json.h"

namespace VexoHost {
namespace {

using VexoSrv::Value;

// Both the key read from the extension's configuration and the first part of each announced path.
const char* const symbol_list = "historizedSymbolList";
// The database, the chart and the answers file live below the working directory here.
const char* const database_directory = "historize";
const char* const answers_file = "answers.json";
// How soon a run step notices a stop signal.
constexpr std::chrono::milliseconds stop_poll{20};
const char* const stop_consequence =
    ": the plug-in shuts down as at the scenario's end (a second signal ends vexo-host at once)";

// Texts of a command may be unset (null).
const char* text(const char* value) { return value != nullptr ? value : ""; }

using AnswerWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// A command the plug-in left untouched says so: its zero results and null
// value would otherwise read as a success.
void write_command(AnswerWriter& writer, const VexoSrv::Command& command, bool handled) {
    writer.StartObject();
    writer.Key("command");
    // The mapping may be null, and the writer needs a real string, so it goes through text(), as
    // the result text does below.
    writer.String(text(command.mapping()));
    writer.Key("handled");
    writer.Bool(handled);
    writer.Key("result");
    writer.Int(static_cast<int>(command.result()));
    writer.Key("extensionResult");
    writer.Uint(command.extension_result());
    writer.Key("resultText");
    writer.String(text(command.result_string()));
    writer.Key("readValue");
    write_value(writer, command.read_value());
    writer.EndObject();
}

// The symbol names of a trend-line request's axes, in order.
std::vector<std::string> axis_labels(const RequestSpec& request) {
    // Called for every request of a step, not only for trend-line ones, so the lookup also runs on
    // write values without yAxes.
    std::vector<std::string> labels;
    const Value& axes = request.write_value["yAxes"];
    for (auto axis = axes.begin(); axis != axes.end(); ++axis) labels.push_back((*axis)["symbol"].get_string());
    return labels;
}

}  // namespace

std::string answer_json(size_t step, const VexoSrv::CommandGroup& group) {
    // Written indented at once: read back and written again, a number could
    // come out as another.
    rapidjson::StringBuffer text;
    AnswerWriter writer(text);
    writer.SetIndent(' ', 2);
    writer.StartObject();
    writer.Key("step");
    writer.Uint64(step);
    writer.Key("groupResult");
    writer.Int(static_cast<int>(group.result()));
    writer.Key("commands");
    writer.StartArray();
    // Whether a command was handled depends on the ones before it, so the flags are worked out for
    // the whole group: a failure at index 1 of four gives true, true, false, false.
    const std::vector<bool> handled = handled_commands(group);
    for (size_t i = 0; i < group.size(); ++i) write_command(writer, group[i], handled[i]);
    writer.EndArray();
    writer.EndObject();
    return text.GetString();
}

ScenarioRunner::ScenarioRunner(Scenario scenario, std::ostream& answers)
    : scenario(std::move(scenario)), answers(answers) {
    // The parameter of the same name has been moved from by now, so the domain must be read
    // through this->.
    host.echo_to(std::cerr, this->scenario.domain);
}

int ScenarioRunner::run(const std::string& plugin) {
    enter_configuration();
    enter_symbols();
    const VexoSrv::ResultPair loaded = host.load(plugin);
    if (!loaded.success()) {
        std::cerr << "vexo-host: cannot load " << plugin << ": " << loaded.text() << "\n";
        return 1;
    }
    const VexoSrv::ResultPair initialised = host.init(scenario.domain);
    if (!initialised.success()) {
        std::cerr << "vexo-host: init failed with " << static_cast<int>(initialised.value()) << "\n";
        // The load succeeded, so the host is shut down even though init failed. This path returns
        // 1 whether or not a stop signal has arrived.
        host.shutdown();
        return 1;
    }
    notify_configured_symbols();
    play_timeline();
    // Does nothing when a Shutdown step of the timeline has already shut the plug-in down.
    shut_down();
    host.unload();
    // Read once: a signal after this point is too late to change what ran,
    // and the status must agree with the lines printed.
    const int signal = stop_signal();
    if (signal != 0 && !stop_named) name_stop_signal("while the plug-in shut down");
    // SIGINT is 2 and gives 130, SIGTERM is 15 and gives 143.
    return signal != 0 ? 128 + signal : 0;
}

// A stop signal ends the timeline between steps; a run step is cut short.
void ScenarioRunner::play_timeline() {
    const std::vector<Step>& steps = scenario.timeline;
    // A Shutdown step sets shutdown_done, so the steps listed after it are not run.
    for (size_t i = 0; i < steps.size() && !shutdown_done; ++i) {
        if (stop_signal() != 0) {
            // A signal that arrives during step 2 is found here with i already at 3 and is
            // reported as before step 3.
            name_stop_signal("before step " + std::to_string(i) + stop_consequence);
            return;
        }
        run_step(i, steps[i]);
    }
    // The check in the loop cannot see a signal that arrives during the last step, so it is looked
    // for once more. After a Shutdown step the naming is left to run().
    if (stop_signal() == 0 || shutdown_done) return;
    const std::string moment =
        steps.empty() ? "before the timeline" : "in step " + std::to_string(steps.size() - 1) + ", the last";
    name_stop_signal(moment + stop_consequence);
}

// Named whatever step was under way: where no step is left out, this line is
// all that tells why the exit status is not 0.
void ScenarioRunner::name_stop_signal(const std::string& moment) {
    // Tells run() that the line is already out, so that it does not print a second one.
    stop_named = true;
    std::cerr << "vexo-host: " << stop_signal_name(stop_signal()) << " " << moment << "\n";
}

void ScenarioRunner::run_for(std::chrono::milliseconds duration) {
    // Short slices: a signal handler cannot wake a waiting thread portably.
    const auto until = std::chrono::steady_clock::now() + duration;
    // The clock is read again after each slice because a sleep may last longer than asked. A run
    // of 50 ms sleeps 20, 20 and at most 10 ms; a duration of 0 returns at once.
    for (auto now = std::chrono::steady_clock::now(); now < until && stop_signal() == 0;
         now = std::chrono::steady_clock::now())
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, stop_poll));
}

void ScenarioRunner::enter_configuration() {
    // The empty path stands for the root of the domain, so the whole configuration is entered in
    // one call.
    host.config().set(scenario.domain, "", scenario.configuration);
    host.config().set(VexoTestHost::server_domain, "", scenario.server);
}

void ScenarioRunner::enter_symbols() {
    // One start time for all symbols, so that their generators run on the same time axis.
    const auto start = std::chrono::steady_clock::now();
    for (const SymbolSpec& symbol : scenario.symbols) {
        // The callback keeps its own copy of the generator and so does not refer to the loop's
        // symbol.
        Generator generator = symbol.generator;
        host.add_symbol(symbol.name, symbol.domain, [generator, start](uint64_t read) {
            std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            return generator(read, elapsed.count());
        });
        // The queued results are used up before the default below applies: first_results {1, 1}
        // with result 0 fails two reads and then succeeds.
        for (int32_t result : symbol.first_results)
            host.symbols().queue_outcome(symbol.name, {static_cast<VexoSrv::ErrorValue>(result), {}, {}});
        host.symbols().set_default_outcome(symbol.name, {static_cast<VexoSrv::ErrorValue>(symbol.result), {}, {}});
    }
}

// The server announces every configured entry once the extension listens;
// that is what starts the store loops.
void ScenarioRunner::notify_configured_symbols() {
    const Value entries = host.config().get(scenario.domain, symbol_list);
    for (auto entry = entries.begin(); entry != entries.end(); ++entry) {
        // For an entry named Sine the path is "historizedSymbolList::Sine". The value sent is the
        // one already configured; what counts is the notification. A refused entry is reported and
        // the loop goes on.
        const std::string path = std::string(symbol_list) + "::" + entry.name();
        report_change("at start", path.c_str(), host.change_config(scenario.domain, path, *entry));
    }
}

void ScenarioRunner::run_step(size_t index, const Step& step) {
    const std::string moment = "step " + std::to_string(index);
    switch (step.kind) {
    case Step::Kind::Run:
        run_for(std::chrono::milliseconds(step.duration_ms));
        break;
    case Step::Kind::Request:
        send_request(index, step);
        break;
    case Step::Kind::Set:
        report_change(moment, "set", host.change_config(domain_of(step), step.path, step.value));
        break;
    case Step::Kind::Delete:
        report_change(moment, "delete", host.delete_config(domain_of(step), step.path));
        break;
    case Step::Kind::Rename:
        report_change(moment, "rename", host.rename_config(domain_of(step), step.path, step.new_path));
        break;
    case Step::Kind::ReadResult:
        // Replaces only the default, so results still queued from first_results are answered
        // before this one.
        host.symbols().set_default_outcome(step.symbol, {static_cast<VexoSrv::ErrorValue>(step.result), {}, {}});
        break;
    case Step::Kind::Shutdown:
        shut_down();
        break;
    }
}

void ScenarioRunner::send_request(size_t index, const Step& step) {
    VexoTestHost::RequestBuilder builder(scenario.domain);
    // Commands are added in the order of step.requests, so group[i] answers step.requests[i]. The
    // axis labels and write_svg rely on this.
    for (const RequestSpec& request : step.requests) builder.command(request.command, request.write_value);
    VexoSrv::CommandGroup group = builder.build();
    host.request(scenario.domain, group);
    const ErrorNamer name_of = [this](uint32_t code) { return host.extension()->error_string(code).str(); };
    // Must come before the summary and the JSON, since both show the result text filled in here.
    fill_empty_result_texts(group, name_of);

    std::vector<std::vector<std::string>> labels;
    for (const RequestSpec& request : step.requests) labels.push_back(axis_labels(request));
    for (const std::string& line : summarize_group(group, labels, name_of))
        answers << "step " << index << ": " << line << "\n";
    // Flushed per step, so a reader of the stream has these lines before the next step begins.
    answers.flush();

    answered.push_back(answer_json(index, group));
    write_answers_file();

    if (!step.svg.empty()) write_svg(step, group);
}

// The whole file is written anew after every request, so it is a complete
// JSON array whenever the scenario stops.
void ScenarioRunner::write_answers_file() {
    VexoSrv::File::create_directory_recursive(database_directory);
    const std::string path = std::string(database_directory) + "/" + answers_file;
    std::ofstream out(path, std::ios::trunc);
    out << "[\n";
    for (size_t i = 0; i < answered.size(); ++i) out << answered[i] << (i + 1 < answered.size() ? ",\n" : "\n");
    out << "]\n";
    // Printed after the first request only. The signal test waits for the words "full answers in"
    // before it sends its signal, so they must stay the same.
    if (answered.size() == 1) std::cerr << "vexo-host: full answers in " << path << "\n";
}

void ScenarioRunner::write_svg(const Step& step, const VexoSrv::CommandGroup& group) {
    for (size_t i = 0; i < group.size(); ++i) {
        // Only the first trend-line command of the request is drawn, as the function returns after
        // it; the message at the end is reached when there is none.
        if (std::string(text(group[i].mapping())) != "GetTrendLineData") continue;
        VexoSrv::File::create_directory_recursive(database_directory);
        const std::string path = std::string(database_directory) + "/" + step.svg;
        std::ofstream(path) << trend_svg(group[i].read_value(), axis_labels(step.requests[i]));
        std::cerr << "vexo-host: trend line drawn in " << path << "\n";
        return;
    }
    std::cerr << "vexo-host: no GetTrendLineData in the request, no " << step.svg << "\n";
}

void ScenarioRunner::shut_down() {
    if (shutdown_done) return;
    // Set whatever the plug-in answers: a failed shutdown is printed but neither tried again nor
    // reflected in the exit status.
    shutdown_done = true;
    const VexoSrv::ErrorValue result = host.shutdown();
    if (result != VexoSrv::ErrorValue::SUCCESS)
        std::cerr << "vexo-host: shutdown answered " << static_cast<int>(result) << "\n";
}

const std::string& ScenarioRunner::domain_of(const Step& step) const {
    // The reference points into the step or into the scenario member, so it stays good while the
    // scenario is unchanged.
    return step.config_domain.empty() ? scenario.domain : step.config_domain;
}

void ScenarioRunner::report_change(const std::string& moment, const char* what, const VexoSrv::ResultPair& result) {
    // Successes stay silent. A refused change gives a line such as "step 3 set answered", the code
    // and any text, and the timeline goes on.
    if (!result.success())
        std::cerr << "vexo-host: " << moment << " " << what << " answered " << static_cast<int>(result.value())
                  << (result.text().empty() ? "" : " " + result.text()) << "\n";
}

}  // namespace VexoHost

/*
 * Turns the JSON text of a scenario into a Scenario value and holds the help text that describes
 * the format. load_scenario reads the file and hands its text to parse_scenario, which passes each
 * symbol to parse_symbol and each timeline element to parse_step, keeping the order of the arrays.
 * Checks fail by throwing std::runtime_error, and each level the exception passes puts its own
 * place in front of the message. The whole timeline is parsed before anything is returned, so a
 * malformed last step is found before the first one can be played.
 */
#include "scenario.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include "json/json_helper.h"
#include "value_json.h"

namespace VexoHost {
namespace {

using VexoSrv::Value;

// Finds a member that has to be there. The reference points into the JSON document and is valid
// only as long as that document lives.
const rapidjson::Value& member(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) throw std::runtime_error(std::string("missing \"") + name + "\"");
    return it->value;
}

// The fallback stands in for a missing member only; a member with another type, null included, is
// an error rather than a default.
std::string text_member(const rapidjson::Value& object, const char* name, const std::string& fallback) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) return fallback;
    if (!it->value.IsString()) throw std::runtime_error(std::string("\"") + name + "\" must be a text");
    return it->value.GetString();
}

// Differs from text_member in that a missing member throws too, from member(). An empty text is
// accepted.
std::string required_text(const rapidjson::Value& object, const char* name) {
    const auto& value = member(object, name);
    if (!value.IsString()) throw std::runtime_error(std::string("\"") + name + "\" must be a text");
    return value.GetString();
}

int64_t int_member(const rapidjson::Value& object, const char* name, int64_t fallback) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd()) return fallback;
    // A number written with a fraction, such as 1.0, is refused as well, because RapidJSON holds
    // it as a double.
    if (!it->value.IsInt64()) throw std::runtime_error(std::string("\"") + name + "\" must be an integer");
    return it->value.GetInt64();
}

// "line 12, column 5" of a byte offset, both counted from 1 as editors
// count them: a column is a character, not a byte of one.
std::string line_and_column(const std::string& text, size_t offset) {
    size_t line = 1, column = 1;
    // The second condition keeps an offset past the end of the text from reading beyond it.
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++line;
            // The newline itself belongs to the line it ends, so the next byte is at column 1.
            column = 1;
        } else if ((byte & 0xC0) != 0x80) {  // not a UTF-8 continuation byte
            // Only the first byte of a character counts: é is the bytes C3 A9, and A9 is passed
            // over, so it takes one column.
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Builds one entry of "symbols". Errors name only the field; parse_scenario adds which symbol it
// was.
SymbolSpec parse_symbol(const rapidjson::Value& json) {
    if (!json.IsObject()) throw std::runtime_error("a symbol is an object");
    SymbolSpec symbol;
    symbol.name = required_text(json, "name");
    symbol.domain = required_text(json, "domain");
    // The generator is built here and not at the first read, so a bad one fails the load. "value"
    // is required, as are the name and the domain.
    symbol.generator = make_generator(member(json, "value"));
    symbol.result = static_cast<int32_t>(int_member(json, "result", 0));
    // Optional; when it is missing, first_results keeps its initial state. The order of the array
    // is kept, since the results are meant for the first reads in turn.
    auto first = json.FindMember("firstResults");
    if (first != json.MemberEnd()) {
        if (!first->value.IsArray()) throw std::runtime_error("\"firstResults\" must be an array");
        for (const auto& r : first->value.GetArray()) {
            // IsInt also checks the range, so a number that does not fit 32 bits is refused here
            // and GetInt below is valid.
            if (!r.IsInt()) throw std::runtime_error("\"firstResults\" holds integers");
            symbol.first_results.push_back(r.GetInt());
        }
    }
    return symbol;
}

// Builds a complete step of its own for parse_step. All commands of one "request" array go into
// the same step and keep their order.
Step parse_request(const rapidjson::Value& json) {
    Step step;
    step.kind = Step::Kind::Request;
    const auto& commands = member(json, "request");
    if (!commands.IsArray()) throw std::runtime_error("\"request\" must be an array of commands");
    for (const auto& c : commands.GetArray()) {
        if (!c.IsObject()) throw std::runtime_error("a request command is an object");
        RequestSpec request;
        // Any text is taken as a command name; none is compared with a list here.
        request.command = required_text(c, "command");
        auto write = c.FindMember("write");
        // Without "write" the request keeps the write_value it was constructed with.
        if (write != c.MemberEnd()) request.write_value = read_value(write->value);
        step.requests.push_back(std::move(request));
    }
    // A missing "svg" and an empty one look the same afterwards: both leave an empty name, which
    // passes the check below.
    step.svg = text_member(json, "svg", "");
    // The chart goes beside the database and nowhere else.
    if (step.svg.find('/') != std::string::npos || step.svg == "." || step.svg == "..")
        throw std::runtime_error("\"svg\" must be a plain file name");
    return step;
}

// The kind of a step follows from which key it has, tried in the order below; with two such keys
// the first one tried wins, so a step with both "run" and "request" is a run. Each branch fills
// only the fields its kind needs, and the others keep their initial values.
Step parse_step(const rapidjson::Value& json) {
    if (!json.IsObject()) throw std::runtime_error("a step is an object");
    Step step;
    // Read for every kind of step before the kind is known; empty means that no domain was given.
    step.config_domain = text_member(json, "domain", "");
    if (json.HasMember("run")) {
        step.kind = Step::Kind::Run;
        // The text is converted while loading, so a step carries its duration as a number of
        // milliseconds.
        step.duration_ms = duration_ms(required_text(json, "run"));
    } else if (json.HasMember("request")) {
        // This replaces the whole step, including the config_domain read above, so a request step
        // ends up without one.
        step = parse_request(json);
    } else if (json.HasMember("set")) {
        step.kind = Step::Kind::Set;
        step.path = required_text(json, "set");
        // "value" must be present, but JSON null is a value like any other for this lookup, so
        // member() does not object to it.
        step.value = read_value(member(json, "value"));
    } else if (json.HasMember("delete")) {
        step.kind = Step::Kind::Delete;
        step.path = required_text(json, "delete");
    } else if (json.HasMember("rename")) {
        step.kind = Step::Kind::Rename;
        step.path = required_text(json, "rename");
        // The old path and the new one are both required; whether they name existing entries is
        // not looked at while parsing.
        step.new_path = required_text(json, "to");
    } else if (json.HasMember("readResult")) {
        // The settings lie one level deeper here, in an object of their own. "symbol" is required,
        // while "result" falls back to 0.
        const auto& change = member(json, "readResult");
        if (!change.IsObject()) throw std::runtime_error("\"readResult\" must be an object");
        step.kind = Step::Kind::ReadResult;
        step.symbol = required_text(change, "symbol");
        step.result = static_cast<int32_t>(int_member(change, "result", 0));
    } else if (json.HasMember("shutdown")) {
        step.kind = Step::Kind::Shutdown;
    } else {
        // Reached when none of the known keys is present, which includes a misspelt one. A new
        // kind of step needs a branch above and a place in this message and in steps_help.
        throw std::runtime_error("unknown step: expected run, request, set, delete, rename, readResult or shutdown");
    }
    return step;
}

}  // namespace

// Works on text alone, without touching a file, so the messages thrown here carry no file name.
Scenario parse_scenario(const std::string& json_text) {
    // The copy is needed for two reasons: parsing in place changes its buffer, while the error
    // position below must be counted in the untouched json_text. It is declared before doc, so it
    // is destroyed after it and the document's strings stay valid.
    std::string text = json_text;  // parsed in place: the document's strings point into it
    rapidjson::Document doc;
    VexoSrv::parse_json(doc, text);
    // Has to come before any member is looked up, since a failed parse leaves no usable document.
    if (doc.HasParseError())
        throw std::runtime_error("JSON error at " + line_and_column(json_text, doc.GetErrorOffset()) + ": " +
                                 rapidjson::GetParseError_En(doc.GetParseError()));
    if (!doc.IsObject()) throw std::runtime_error("a scenario is a JSON object");

    Scenario scenario;
    // The domain already in the new Scenario serves as the fallback, so the default is kept in one
    // place, the type itself.
    scenario.domain = text_member(doc, "domain", scenario.domain);
    scenario.configuration = read_value(member(doc, "configuration"));
    auto server = doc.FindMember("server");
    // Without "server" the value is an empty struct rather than a null, so it can be handled as a
    // struct with no members.
    scenario.server = server == doc.MemberEnd() ? Value(VexoSrv::ValueType::Struct) : read_value(server->value);

    auto symbols = doc.FindMember("symbols");
    // "symbols" may be left out, but when present it has to be an array.
    if (symbols != doc.MemberEnd()) {
        if (!symbols->value.IsArray()) throw std::runtime_error("\"symbols\" must be an array");
        for (const auto& s : symbols->value.GetArray()) {
            try {
                scenario.symbols.push_back(parse_symbol(s));
            } catch (const std::exception& e) {
                // The entry that failed was not appended, so the size is its index counted from 0:
                // if the third symbol is bad, two are stored and the message says "symbol 2".
                throw std::runtime_error("symbol " + std::to_string(scenario.symbols.size()) + ": " + e.what());
            }
        }
    }
    // Unlike "symbols" the timeline is required, though an empty array is accepted and gives a
    // scenario without steps.
    const auto& timeline = member(doc, "timeline");
    if (!timeline.IsArray()) throw std::runtime_error("\"timeline\" must be an array");
    for (const auto& s : timeline.GetArray()) {
        try {
            scenario.timeline.push_back(parse_step(s));
        } catch (const std::exception& e) {
            // The same counting from 0 as for symbols, and the same numbering that steps_help
            // explains to the user.
            throw std::runtime_error("step " + std::to_string(scenario.timeline.size()) + ": " + e.what());
        }
    }
    return scenario;
}

// Adds the file name to whatever goes wrong, which completes the message: a second step with
// "rename" but no "to" in demo.json ends as demo.json: step 1: missing "to".
Scenario load_scenario(const std::string& file) {
    // Binary mode keeps line endings as they are in the file, so error offsets refer to its real
    // bytes.
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(file + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    try {
        return parse_scenario(text.str());
    } catch (const std::exception& e) {
        throw std::runtime_error(file + ": " + e.what());
    }
}

namespace {

// The sections of `vexo-host --help`, in the order they are printed.
const char synopsis_help[] = R"(Usage: vexo-host --plugin <libVexoChronovault.so> --workdir <dir> <scenario.json>

Loads the plug-in into an in-process host, runs the scenario in <dir> (the
database is <dir>/historize/<domain>.historize.db), prints one summary line
per answered request command on standard output, writes every answer in full
to <dir>/historize/answers.json, and prints the plug-in's log messages on
standard error ("22:50:01.123 Info    MSG_HISTORIZE_START Sine 100 100000":
time in UTC, severity, message key, parameters). Exit status: 0 when the
scenario ran, 1 on a bad scenario or a failed init, 2 on bad arguments,
130 or 143 when Ctrl-C or SIGTERM stopped it.

Ctrl-C (SIGINT) or SIGTERM ends the timeline after the step under way (a
run step at once) and shuts the plug-in down as the scenario's end does:
the open commit interval is written, the Stop flags are set and
answers.json holds the requests answered so far. A second signal ends
vexo-host at once, without that shutdown.

)";

// The entries marked REQUIRED are those parse_scenario fetches through member(), which throws when
// they are missing; keep the two in step.
const char scenario_file_help[] = R"(Scenario file (JSON):
{
  "domain": "VexoChronovault",        extension domain (default VexoChronovault)
  "configuration": { ... },           REQUIRED: the extension domain's whole
                                      configuration (keys below)
  "server": { ... },                  more configuration of domain "VexoSrv"
  "symbols": [ <symbol>, ... ],
  "timeline": [ <step>, ... ]         REQUIRED
}

)";

// None of these keys is looked up by the parser: "configuration" passes through read_value as a
// whole, so a misspelt key does not fail the load here.
const char configuration_keys_help[] = R"(Configuration keys (in "configuration"):
  historizedSymbolList  {"<symbol>": <entry>, ...}: the symbols to record
    <entry>: {"interval": {"$timespan": "PT0.1S"},  read and record this often
              "maxEntries": 100000,                 rows kept (a ring), raw
                                                    and aggregate rows together
              "rowLimit": 100000,                   most rows one trend-line
                                                    axis reads at one level
              "recordingEnabled": true}             false: read, not recorded
  commitInterval   {"$timespan": "PT1S"}: rows become durable this often
  mode             0 to 5: how safely SQLite writes (0 and 1 safest, 5 fastest;
                   2 and 5 keep the journal in memory and can lose the
                   database in a crash; see docs/configuration.md)
  inMemory         true: a database in memory, gone at shutdown
  vacuumOnStartup  true: compact the database file at start
  enableBackup     true: copy the database now and then (see maxBackups)
  maxBackups       backup copies kept in <dir>; the oldest go first

)";

// A description for the user only. parse_request takes the command as text and the write value as
// read_value gives it, and checks neither against this list.
const char requests_help[] = R"(Requests the plug-in answers ("command" and "write" of a request step):
  GetTrendLineData       {"xAxisStart": <point>, "xAxisEnd": <point>,
                          "displayWidth": 800, "yAxes": [{"symbol": "Sine"},
                          {"symbol": "Machine::speed"}]}
                         answers {"axesData": [[{"x": <time>, "y": 1.5}, ...],
                         ...]}, one list per axis; a failed read is
                         {"x": <time>, "error": <result>}; "flags": "Start" or
                         "Stop" marks where recording began (or moved to a
                         new interval) or ended
  GetTrendLineWindow     {"xAxisStart": <point>, "xAxisEnd": <point>,
                          "yAxes": [...]}
                         answers {"xAxisStart": <time>, "xAxisEnd": <time>}
  Diagnostics            no write value; answers "databaseSize" (bytes),
                         "numEntries", "numEntriesLifetime", "recordingTime",
                         "estimatedDatabaseSizePerSymbol" (bytes per symbol),
                         "estimatedDatabaseSize" (bytes)
  DeleteDatabaseEntries  {"symbolName": "Sine", "disableRecording": false};
                         no "symbolName" (or "") deletes every symbol's rows
  <point>: "First" (start only), "Latest" (end only), a time
  {"$timestamp": "2026-01-01T00:00:00Z"}, or a duration {"$timespan": "PT1M"}
  counted back from the end or on from the start; "Null" at both ends asks
  for nothing. A failed command answers its code in "extensionResult" (e.g.
  10 INVALID_CMD for a command the plug-in does not know) with its name in
  "resultText"; one the host failed keeps "extensionResult" 0 and has a
  "result" other than 0. Either way the group's later commands are not
  handled.

)";

// These forms apply wherever the parser calls read_value: the configuration, "server", write
// values, the value of a set step and the values of sequence and constant generators.
const char values_help[] = R"(Values: JSON null, booleans, numbers, texts, arrays (vector) and objects
(struct) as they are; integers beyond 32 bits become int64. Types JSON lacks
are written as one-member objects: {"$timespan": "PT0.1S"},
{"$timestamp": "2026-01-01T00:00:00Z"}, {"$int64": 5}, {"$map": {...}},
{"$binary": "<base64>"}. Durations are ISO 8601 texts ("PT0.1S", "PT10M").

)";

// The result shown, 0, is also what parse_symbol uses when "result" is left out; name, domain and
// value have no default.
const char symbols_help[] = R"(Symbol: {"name": "Sine", "domain": "PLC1", "value": <generator>,
         "result": 0, "firstResults": [513]}
  "result" answers every read (e.g. 4101); "firstResults" answers the first
  reads in order (e.g. 513: not mapped yet) before "result" applies. Each
  symbol gets SYMBOLS::<name>::DOMAIN in domain "VexoSrv".

)";

// Must follow generators.cpp, which does the parsing. The numbers shown are its defaults except
// for the ramp's max: left out, it is 0, and the ramp wraps only when max is above start.
const char generators_help[] = R"(Generator:
  {"generator": "sine", "amplitude": 1, "period": "PT10S", "offset": 0}
  {"generator": "ramp", "start": 0, "slope": 1, "max": 100}   per second, wraps
  {"generator": "counter", "start": 0, "step": 1}              per read
  {"generator": "random", "min": 0, "max": 1, "seed": 1}
  {"generator": "sequence", "values": [1, "two", 3.5]}         per read, cycled
  {"generator": "constant", "value": <value>}
  {"struct": {"member": <generator>, ...}}
  {"vector": [<generator>, ...]}
  Numeric generators take "type": bool, int, int64, double (default) or
  string; the counter defaults to int.

)";

// The first key of each form is the one parse_step looks for, so a kind added or renamed there has
// to be changed here too.
const char steps_help[] = R"(Steps, run in order and numbered from 0 ("step 1" is the second):
  {"run": "PT2S"}                                  let the host run
  {"request": [{"command": "Diagnostics", "write": <value>}, ...],
   "svg": "trend.svg"}                             one request group; "svg" draws
                                                   the first GetTrendLineData answer
                                                   beside the database
  {"set": "historizedSymbolList::S::interval", "value": <value>}
  {"delete": "historizedSymbolList::S"}
  {"rename": "historizedSymbolList::S", "to": "historizedSymbolList::T"}
                                                   refused (279) before the plug-in
                                                   hears of it when T exists or
                                                   cannot be an entry; 292 when S
                                                   is missing
  {"readResult": {"symbol": "S", "result": 4101}}
  {"shutdown": true}                               also done after the last step
  set, delete and rename take "domain" for another configuration domain
  (e.g. "VexoSrv"); the default is the extension's domain. While another
  connection locks the database, a set or rename waits for the plug-in's
  answer, 5 s at most, and the timeline with it.

)";

// Steps are numbered from 0 here as well, so a number can be compared with those in error
// messages.
const char answers_file_help[] = R"(Answers file: a JSON array, one object per request step: {"step": 3,
  "groupResult": 0, "commands": [{"command": "...", "handled": true,
  "result": 0, "extensionResult": 0, "resultText": "", "readValue": ...}]}
  "handled" is false for the commands after a failed one: the plug-in did
  not handle them, and their zero results and null value mean nothing.
)";

}  // namespace

const char* usage_text() {
    // Joined at the first call and kept for the rest of the program. It has to be static, because
    // the returned pointer leads into this string and would dangle if it were a local one. The
    // sections bring their own blank lines, so they are joined without separators; a new section
    // shows up only when it is added here.
    static const std::string text = std::string(synopsis_help) + scenario_file_help + configuration_keys_help +
                                    requests_help + values_help + symbols_help + generators_help + steps_help +
                                    answers_file_help;
    return text.c_str();
}

}  // namespace VexoHost

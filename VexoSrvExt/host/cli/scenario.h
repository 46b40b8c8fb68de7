#pragma once
// A scenario file for vexo-host: the configuration of the extension's domain
// and of the server domain, the simulated symbols, and a timeline of steps.
// The format is described in `vexo-host --help` (usage_text()).
//
// Failures: load_scenario throws std::runtime_error with the file name and
// what is wrong; nothing is run for a scenario that does not load.

#include <cstdint>
#include <string>
#include <vector>

#include "VexoSrvExtData.h"
#include "generators.h"

namespace VexoHost {

struct SymbolSpec {
    std::string name;
    std::string domain;
    Generator generator;
    // Answered on every read unless first_results still has entries.
    int32_t result = 0;
    // Results of the first reads, in order; afterwards `result` applies.
    std::vector<int32_t> first_results;
};

struct RequestSpec {
    std::string command;  // the mapping the extension dispatches on
    VexoSrv::Value write_value;
};

struct Step {
    enum class Kind { Run, Request, Set, Delete, Rename, ReadResult, Shutdown };
    Kind kind = Kind::Run;
    int64_t duration_ms = 0;               // Run
    std::vector<RequestSpec> requests;     // Request
    std::string svg;                       // Request: file name beside the database
    std::string config_domain;             // Set, Delete, Rename: "" = the extension's domain
    std::string path;                      // Set, Delete, Rename (old path)
    std::string new_path;                  // Rename
    VexoSrv::Value value;                  // Set
    std::string symbol;                    // ReadResult
    int32_t result = 0;                    // ReadResult
};

struct Scenario {
    std::string domain = "VexoChronovault";
    VexoSrv::Value configuration;  // the extension domain's whole configuration
    VexoSrv::Value server;         // extra configuration of "VexoSrv"; SYMBOLS is completed from `symbols`
    std::vector<SymbolSpec> symbols;
    std::vector<Step> timeline;
};

Scenario load_scenario(const std::string& file);
Scenario parse_scenario(const std::string& json_text);

// The --help text, which documents the scenario format.
const char* usage_text();

}  // namespace VexoHost

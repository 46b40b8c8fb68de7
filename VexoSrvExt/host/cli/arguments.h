#pragma once
// vexo-host's command line: --plugin <library> --workdir <dir> <scenario.json>,
// or --help.

#include <string>
#include <vector>

namespace VexoHost {

struct Arguments {
    std::string plugin;
    std::string workdir;
    std::string scenario;
    bool help = false;
};

// Reads the command line into `args`. Returns what is wrong with it, one
// line per fault (an unknown option, an option without its value, each
// missing part with what it is for); empty when vexo-host can run.
std::vector<std::string> parse_arguments(int argc, const char* const* argv, Arguments& args);

}  // namespace VexoHost

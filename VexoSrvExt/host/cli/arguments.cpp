/*
 * Reads the options and the scenario path in one pass, then checks which parts are still missing.
 * Faults are collected instead of ending the pass, so a user sees them all at once.
 */
#include "arguments.h"

namespace VexoHost {

std::vector<std::string> parse_arguments(int argc, const char* const* argv, Arguments& args) {
    std::vector<std::string> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            args.help = true;
        } else if (arg == "--plugin" || arg == "--workdir") {
            // An empty value counts as missing, but one that starts with a dash is accepted.
            // Advancing i keeps the value from being read again as the scenario.
            if (i + 1 < argc && argv[i + 1][0] != '\0') {
                (arg == "--plugin" ? args.plugin : args.workdir) = argv[++i];
            } else {
                faults.push_back(arg + " needs a value");
            }
        } else if (!arg.empty() && arg[0] == '-') {
            faults.push_back("unknown option " + arg);
        } else if (!args.scenario.empty()) {
            faults.push_back("one scenario file only, not both " + args.scenario + " and " + arg);
        } else {
            args.scenario = arg;
        }
    }
    // Help needs no other parts, so those checks are skipped, though faults found in the loop are
    // still returned.
    if (args.help) return faults;
    if (args.plugin.empty())
        faults.push_back("missing --plugin <library>: the plug-in to load, e.g. build/Chronovault/libVexoChronovault.so");
    if (args.workdir.empty())
        faults.push_back("missing --workdir <dir>: where the plug-in works (its database goes to <dir>/historize/)");
    if (args.scenario.empty())
        faults.push_back("missing <scenario.json>: the scenario to play, e.g. examples/demo.json");
    return faults;
}

}  // namespace VexoHost

// vexo-host: runs a scenario file against a plug-in in the in-process host.

#include <cstring>
#include <iostream>
#include <string>

#include "helper/file_helper.h"
#include "scenario.h"
#include "scenario_runner.h"

#include <unistd.h>

namespace {

struct Arguments {
    std::string plugin;
    std::string workdir;
    std::string scenario;
    bool help = false;
};

// False on a malformed command line.
bool parse_arguments(int argc, char** argv, Arguments& args) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            args.help = true;
        } else if ((arg == "--plugin" || arg == "--workdir") && i + 1 < argc) {
            (arg == "--plugin" ? args.plugin : args.workdir) = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && args.scenario.empty()) {
            args.scenario = arg;
        } else {
            return false;
        }
    }
    return args.help || (!args.plugin.empty() && !args.workdir.empty() && !args.scenario.empty());
}

// Paths given relative to where vexo-host was started stay valid after it
// moves into the working directory.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    char* cwd = getcwd(nullptr, 0);
    std::string result = std::string(cwd ? cwd : ".") + "/" + path;
    free(cwd);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    Arguments args;
    if (!parse_arguments(argc, argv, args)) {
        std::cerr << VexoHost::usage_text();
        return 2;
    }
    if (args.help) {
        std::cout << VexoHost::usage_text();
        return 0;
    }
    try {
        VexoHost::Scenario scenario = VexoHost::load_scenario(args.scenario);
        const std::string plugin = absolute(args.plugin);
        if (!VexoSrv::File::create_directory_recursive(args.workdir) || chdir(args.workdir.c_str()) != 0) {
            std::cerr << "vexo-host: cannot use working directory " << args.workdir << ": " << std::strerror(errno)
                      << "\n";
            return 1;
        }
        VexoHost::ScenarioRunner runner(std::move(scenario), std::cout);
        return runner.run(plugin);
    } catch (const std::exception& e) {
        std::cerr << "vexo-host: " << e.what() << "\n";
        return 1;
    }
}

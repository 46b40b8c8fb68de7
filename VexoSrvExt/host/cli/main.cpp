// vexo-host: runs a scenario file against a plug-in in the in-process host.

#include <cstring>
#include <iostream>
#include <string>

#include "arguments.h"
#include "helper/file_helper.h"
#include "scenario.h"
#include "scenario_runner.h"
#include "stop_signals.h"

#include <unistd.h>

namespace {

// Paths given relative to where vexo-host was started stay valid after it
// moves into the working directory.
std::string absolute(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    // With a null buffer the C library allocates one of the right size, which the caller has to
    // free; freeing the null of a failed call does nothing.
    char* cwd = getcwd(nullptr, 0);
    std::string result = std::string(cwd ? cwd : ".") + "/" + path;
    free(cwd);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    VexoHost::Arguments args;
    const std::vector<std::string> faults = VexoHost::parse_arguments(argc, argv, args);
    // Faults are handled before help, and only they give exit status 2.
    if (!faults.empty()) {
        for (const std::string& fault : faults) std::cerr << "vexo-host: " << fault << "\n";
        std::cerr << "Usage: vexo-host --plugin <library> --workdir <dir> <scenario.json>"
                     " (vexo-host --help tells more)\n";
        return 2;
    }
    if (args.help) {
        std::cout << VexoHost::usage_text();
        return 0;
    }
    try {
        // Both the scenario and the plug-in path must be resolved before chdir below, since
        // relative ones are meant from the starting directory.
        VexoHost::Scenario scenario = VexoHost::load_scenario(args.scenario);
        const std::string plugin = absolute(args.plugin);
        // The directory is created when missing, then entered, so relative paths used from here on
        // lie inside it.
        if (!VexoSrv::File::create_directory_recursive(args.workdir) || chdir(args.workdir.c_str()) != 0) {
            std::cerr << "vexo-host: cannot use working directory " << args.workdir << ": " << std::strerror(errno)
                      << "\n";
            return 1;
        }
        // Declared before the runner, so it is destroyed after it and stays in place for the
        // runner's whole life.
        const VexoHost::StopSignals stop_signals;
        VexoHost::ScenarioRunner runner(std::move(scenario), std::cout);
        return runner.run(plugin);
    } catch (const std::exception& e) {
        std::cerr << "vexo-host: " << e.what() << "\n";
        return 1;
    }
}

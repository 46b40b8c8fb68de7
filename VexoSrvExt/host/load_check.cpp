// Loads a plug-in into the in-process host and prints the handshake: a quick
// check that a built plug-in can be loaded, initialised and shut down.
// Usage: vexo-load-check [plugin path [domain]]; defaults to the test plug-in.

#include <iostream>

#include "testhost/test_host.h"

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : VEXO_TEST_PLUGIN;
    const std::string domain = argc > 2 ? argv[2] : "LoadCheck";

    VexoTestHost::TestHost host;
    host.config().set(domain, "", VexoSrv::Value(VexoSrv::ValueType::Struct));

    VexoSrv::ResultPair loaded = host.load(path);
    if (!loaded.success()) {
        std::cerr << "load failed: " << static_cast<int>(loaded.value()) << " " << loaded.text() << "\n";
        return 1;
    }
    std::cout << "loaded " << path << "\n";
    std::cout << "interface version " << host.plugin().version() << "\n";

    VexoSrv::ResultPair init = host.init(domain);
    std::cout << "init: " << static_cast<int>(init.value()) << "\n";
    std::cout << "listeners: request " << host.listeners().count(VexoSrv::ListenerType::Request) << ", shutdown "
              << host.listeners().count(VexoSrv::ListenerType::Shutdown) << ", config "
              << host.listeners().count(VexoSrv::ListenerType::Config) << "\n";
    for (const auto& entry : host.log().entries()) std::cout << "log: " << entry.name << "\n";

    VexoSrv::ErrorValue down = host.shutdown();
    std::cout << "shutdown: " << static_cast<int>(down) << "\n";
    host.unload();
    if (!host.violations().empty()) {
        for (const auto& v : host.violations()) std::cerr << "violation: " << v << "\n";
        return 1;
    }
    return init.success() && down == VexoSrv::ErrorValue::SUCCESS ? 0 : 1;
}

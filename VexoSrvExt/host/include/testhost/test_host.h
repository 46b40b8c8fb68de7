#pragma once
// An in-process host for tests and demos: implements the host interface,
// loads a plug-in, and drives it the way the server does.
//
// It keeps the configuration of every domain (ConfigStore), the registered
// listeners (ListenerRegistry), simulated symbols (SymbolSimulator) and the
// log messages the plug-in sends (LogCollector). Configuration changes made
// through change_config, delete_config and rename_config, and the plug-in's
// own writes through slot 14, reach the listeners synchronously on the
// calling thread as before_* (a non-zero result vetoes and is returned) and
// then on_*, with the changed entry's path and a context of the changed
// domain; no host lock is held while a handler runs. A rename onto a name
// that exists or cannot be one (see ConfigStore::rename_refusal) is refused
// before any listener is called.
//
// Shutdown guard: once shutdown() has delivered on_shutdown, every further
// call of the plug-in into the host is a violation: it is recorded, handed to
// the violation handler (tests install one that fails the test, see
// gtest_support.h), and then carried out as usual.
//
// Thread safety: the host interface and the inspection members may be used
// from any thread; load, init, shutdown and unload from one driving thread.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VexoSrvExtApi.h"
#include "testhost/config_store.h"
#include "testhost/listener_registry.h"
#include "testhost/log_collector.h"
#include "testhost/plugin_loader.h"
#include "testhost/symbol_simulator.h"

namespace VexoTestHost {

// The server's own configuration domain.
inline const std::string server_domain = "VexoSrv";

class TestHost : public VexoSrv::IVexoSrvExtHost {
public:
    TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;
    // Unloads the plug-in and clears the process-wide host pointer if it is this host.
    ~TestHost() override;

    ConfigStore& config() { return config_store; }
    SymbolSimulator& symbols() { return symbol_simulator; }
    LogCollector& log() { return log_collector; }
    ListenerRegistry& listeners() { return listener_registry; }

    // ---- the plug-in's life
    VexoSrv::ResultPair load(const std::string& path);
    VexoSrv::IVexoSrvExt* extension() const { return loader.extension(); }
    const PluginLoader& plugin() const { return loader; }
    // Calls init with a context of that domain (and the test session).
    VexoSrv::ResultPair init(const std::string& domain);
    // Delivers on_shutdown to every shutdown listener, then arms the guard.
    // Returns the first non-zero answer, else 0.
    VexoSrv::ErrorValue shutdown();
    // Destroys the extension object and closes the library.
    void unload();

    // The context the host uses for calls into the plug-in.
    VexoSrv::Context context(const std::string& domain) const;

    // ---- configuration changes as the server makes them
    VexoSrv::ResultPair change_config(const std::string& domain, const std::string& path,
                                      const VexoSrv::Value& value);
    VexoSrv::ResultPair delete_config(const std::string& domain, const std::string& path);
    VexoSrv::ResultPair rename_config(const std::string& domain, const std::string& old_path,
                                      const std::string& new_path);
    // Whether the plug-in's own slot 14 writes notify listeners (default true).
    void set_notify_plugin_writes(bool notify);

    // A simulated symbol, also entered into the server configuration as
    // SYMBOLS::<name>::DOMAIN (without notification).
    void add_symbol(const std::string& name, const std::string& domain, Generator generator);

    // Hands a request to the request listeners of `domain`.
    void request(const std::string& domain, VexoSrv::CommandGroup& group);

    // ---- shutdown guard
    bool is_shut_down() const { return shut_down.load(); }
    std::vector<std::string> violations() const;
    void set_violation_handler(std::function<void(const std::string&)> handler);

    // ---- the host interface
    VexoSrv::ErrorValue send_log_message(const VexoSrv::Context& context, const VexoSrv::Message& message) override;
    VexoSrv::ErrorValue reserved_slot_1() override;
    VexoSrv::ErrorValue reserved_slot_2() override;
    VexoSrv::ErrorValue reserved_slot_3() override;
    VexoSrv::ErrorValue execute_command_group(const VexoSrv::Context& context, VexoSrv::CommandGroup& group) override;
    VexoSrv::ErrorValue execute_command(const VexoSrv::Context& context, VexoSrv::Command& command) override;
    VexoSrv::ErrorValue reserved_slot_6() override;
    VexoSrv::ErrorValue register_listener(const VexoSrv::Context& context, VexoSrv::IVexoSrvListener* listener) override;
    VexoSrv::ErrorValue reserved_slot_8() override;
    VexoSrv::ErrorValue register_config_listener(const VexoSrv::Context& context,
                                                 VexoSrv::IVexoSrvConfigListener* listener,
                                                 const VexoSrv::Value& settings) override;
    VexoSrv::ErrorValue register_domain_config_listener(const VexoSrv::Context& context, const char* domain,
                                                        VexoSrv::IVexoSrvConfigListener* listener,
                                                        const VexoSrv::Value& settings) override;
    VexoSrv::ErrorValue unregister_listener(const VexoSrv::Context& context,
                                            VexoSrv::IVexoSrvListener* listener) override;
    VexoSrv::ErrorValue reserved_slot_12() override;
    VexoSrv::ErrorValue reserved_slot_13() override;
    VexoSrv::ErrorValue set_config_value(const VexoSrv::Context& context, const char* path,
                                         const VexoSrv::Value& value) override;
    VexoSrv::Value get_config_value(const VexoSrv::Context& context, const char* path) override;
    VexoSrv::ErrorValue reserved_slot_16() override;

private:
    using Handler = std::function<VexoSrv::ResultPair(VexoSrv::IVexoSrvConfigListener&)>;
    // before_* to the listeners with `before_flag` (the first non-zero answer
    // vetoes), then `apply`, then on_* to those with `after_flag`.
    VexoSrv::ResultPair notified_change(const std::string& domain, const std::string& path, int32_t before_flag,
                                        const Handler& before, const std::function<VexoSrv::ResultPair()>& apply,
                                        int32_t after_flag, const Handler& after);
    // Every host operation starts here: the guard's check.
    void called(const char* operation);

    ConfigStore config_store;
    SymbolSimulator symbol_simulator;
    LogCollector log_collector;
    ListenerRegistry listener_registry;
    PluginLoader loader;

    std::atomic<bool> shut_down{false};
    std::atomic<bool> notify_plugin_writes{true};

    // Guarded by guard_mutex.
    mutable std::mutex guard_mutex;
    std::vector<std::string> guard_violations;
    std::function<void(const std::string&)> violation_handler;
};

}  // namespace VexoTestHost

/*
 * Plays the server for one plug-in: it loads the plug-in, passes itself in as the host interface
 * and drives init, requests, configuration changes and shutdown. Tests call the upper methods,
 * which reach the plug-in through the listener registry. The plug-in calls back through the
 * interface methods at the end, which lead to the log collector, the configuration store, the
 * symbol simulator or the registry. The expected order is load, init, shutdown, unload. Each
 * interface method first passes the shutdown guard, which reports calls made after shutdown.
 */
#include "testhost/test_host.h"

#include <iostream>

namespace VexoTestHost {

using VexoSrv::ConfigListenerFlags;
using VexoSrv::Context;
using VexoSrv::ErrorValue;
using VexoSrv::ResultPair;
using VexoSrv::Value;

TestHost::TestHost() = default;

// The plug-in goes first, because its destructor may still call the host through the shared
// pointer. The pointer is cleared only if it is this host's, so that another host's stays.
TestHost::~TestHost() {
    unload();
    if (VexoSrv::host() == this) VexoSrv::initialize_api(nullptr);
}

// ---- the plug-in's life

ResultPair TestHost::load(const std::string& path) {
    // Reset before loading, as the plug-in may call the host while it is being loaded.
    shut_down = false;
    return loader.load(path, this);
}

// Init, shutdown, requests and configuration notifications all take their context from here, so
// only the domain differs between them.
Context TestHost::context(const std::string& domain) const {
    Context context(domain.c_str());
    context.session().set_id("test-session");
    context.session().set_user("test");
    context.session().set_endpoint_info(VexoSrv::EndpointInfo::Internal);
    return context;
}

ResultPair TestHost::init(const std::string& domain) {
    if (!loader.extension()) return ResultPair(ErrorValue::EXTENSION, "no plug-in loaded");
    return loader.extension()->init(context(domain));
}

// Each listener is called even if an earlier one failed, and the first failure is returned:
// answers of SUCCESS, A, B give A.
ErrorValue TestHost::shutdown() {
    ErrorValue first = ErrorValue::SUCCESS;
    listener_registry.each_shutdown([&](VexoSrv::IVexoSrvShutdownListener& listener, const std::string& domain) {
        ErrorValue answer = listener.on_shutdown(context(domain));
        if (first == ErrorValue::SUCCESS) first = answer;
    });
    // Set only after the listeners have run, since they may still log or unregister in
    // on_shutdown. From here on called() reports whatever the plug-in sends.
    shut_down = true;
    return first;
}

void TestHost::unload() { loader.unload(); }

// ---- configuration changes

ResultPair TestHost::notified_change(const std::string& domain, const std::string& path, int32_t before_flag,
                                     const Handler& before, const std::function<ResultPair()>& apply,
                                     int32_t after_flag, const Handler& after) {
    // Runs a change in three phases: the before handlers, the change itself, then the after
    // handlers. A refusal in the first phase or a failed change ends it, so no after handler hears
    // of something that did not happen.
    ResultPair veto;
    listener_registry.each_config(domain, path, before_flag, [&](VexoSrv::IVexoSrvConfigListener& listener) {
        veto = before(listener);
        return veto.success();
    });
    if (!veto.success()) return veto;
    ResultPair applied = apply();
    if (!applied.success()) return applied;
    // The change is already made and is not undone here. Later handlers therefore still hear of
    // it, and the first failure is only reported, so a failed answer can come with a changed
    // configuration.
    ResultPair answer;
    listener_registry.each_config(domain, path, after_flag, [&](VexoSrv::IVexoSrvConfigListener& listener) {
        ResultPair result = after(listener);
        if (answer.success()) answer = result;
        return true;
    });
    return answer;
}

ResultPair TestHost::change_config(const std::string& domain, const std::string& path, const Value& value) {
    // One copy is handed by reference from listener to listener, so each sees the edits of those
    // before it, and the final state is stored.
    Value stored = value;  // before_change may still change it
    const Context call = context(domain);
    return notified_change(
        domain, path, VexoSrv::ConfigBeforeChange,
        [&](auto& listener) { return listener.before_change(call, path.c_str(), stored, ""); },
        [&] {
            return config_store.set(domain, path, stored) ? ResultPair() : ResultPair(ErrorValue::INVALID_PATH, path);
        },
        VexoSrv::ConfigOnChange, [&](auto& listener) { return listener.on_change(call, path.c_str(), ""); });
}

ResultPair TestHost::delete_config(const std::string& domain, const std::string& path) {
    // A missing entry is refused before a listener is told about it.
    if (!config_store.exists(domain, path)) return ResultPair(ErrorValue::ENTRY_NOT_FOUND, path);
    // Fetched before the removal, because on_delete still needs the value afterwards.
    const Value current = config_store.get(domain, path);
    const Context call = context(domain);
    return notified_change(
        domain, path, VexoSrv::ConfigBeforeDelete,
        [&](auto& listener) { return listener.before_delete(call, path.c_str(), current, ""); },
        [&] {
            return config_store.remove(domain, path) ? ResultPair() : ResultPair(ErrorValue::ENTRY_NOT_FOUND, path);
        },
        VexoSrv::ConfigOnDelete, [&](auto& listener) { return listener.on_delete(call, path.c_str(), current, ""); });
}

ResultPair TestHost::rename_config(const std::string& domain, const std::string& old_path,
                                   const std::string& new_path) {
    // Refused before any listener hears of it: a listener's before_rename
    // may already move data to the new name.
    const ErrorValue refusal = config_store.rename_refusal(domain, old_path, new_path);
    // The text names the path at fault: the old one if it is missing, otherwise the new one.
    if (refusal == ErrorValue::ENTRY_NOT_FOUND) return ResultPair(refusal, old_path);
    if (refusal != ErrorValue::SUCCESS) return ResultPair(refusal, new_path);
    const Context call = context(domain);
    // Listeners are selected by the old path; the new one is only passed along.
    return notified_change(
        domain, old_path, VexoSrv::ConfigBeforeRename,
        [&](auto& listener) { return listener.before_rename(call, old_path.c_str(), new_path.c_str(), ""); },
        [&] {
            // The store can still refuse here, since a before_rename handler may have changed the
            // configuration after the first check.
            return config_store.rename(domain, old_path, new_path) ? ResultPair()
                                                                   : ResultPair(ErrorValue::INVALID_PATH, new_path);
        },
        VexoSrv::ConfigOnRename,
        [&](auto& listener) { return listener.on_rename(call, old_path.c_str(), new_path.c_str(), ""); });
}

// Affects set_config_value() only; a test's own change_config(), delete_config() and
// rename_config() still notify.
void TestHost::set_notify_plugin_writes(bool notify) { notify_plugin_writes = notify; }

void TestHost::add_symbol(const std::string& name, const std::string& domain, Generator generator) {
    symbol_simulator.add(name, domain, std::move(generator));
    // Mirrors the symbol into the server configuration, so "Pump" in "Field" gives
    // SYMBOLS::Pump::DOMAIN = "Field". It writes straight to the store, so no listener is
    // notified.
    config_store.set(server_domain, "SYMBOLS::" + name + "::DOMAIN", Value(domain));
}

void TestHost::request(const std::string& domain, VexoSrv::CommandGroup& group) {
    listener_registry.each_request(domain, [&](VexoSrv::IVexoSrvRequestListener& listener) {
        listener.on_request(context(domain), &group);
    });
}

// ---- shutdown guard

void TestHost::called(const char* operation) {
    // A late call is recorded but not blocked: the interface method carries on with its work
    // afterwards.
    if (!shut_down.load()) return;
    std::string what = std::string(operation) + " called after shutdown";
    std::function<void(const std::string&)> handler;
    {
        std::lock_guard<std::mutex> lock(guard_mutex);
        guard_violations.push_back(what);
        // Copied so that it runs outside the lock; a handler that calls violations() would
        // otherwise deadlock.
        handler = violation_handler;
    }
    if (handler) handler(what);
    else std::cerr << "vexo test host: " << what << "\n";
}

std::vector<std::string> TestHost::violations() const {
    std::lock_guard<std::mutex> lock(guard_mutex);
    return guard_violations;
}

// Replaces the output to std::cerr, and an empty function brings it back. Violations are recorded
// either way.
void TestHost::set_violation_handler(std::function<void(const std::string&)> handler) {
    std::lock_guard<std::mutex> lock(guard_mutex);
    violation_handler = std::move(handler);
}

// ---- the host interface

ErrorValue TestHost::send_log_message(const Context& context, const VexoSrv::Message& message) {
    called("send_log_message");
    log_collector.add(context, message);
    return ErrorValue::SUCCESS;
}

// Uses the domain of the group, not of the context. The group reports SUCCESS once all commands
// have been tried; whether a single read failed is found in that command's own result.
ErrorValue TestHost::execute_command_group(const Context&, VexoSrv::CommandGroup& group) {
    called("execute_command_group");
    for (VexoSrv::Command& command : group) symbol_simulator.read(group.domain(), command, false);
    group.set_result(ErrorValue::SUCCESS);
    return ErrorValue::SUCCESS;
}

ErrorValue TestHost::execute_command(const Context& context, VexoSrv::Command& command) {
    called("execute_command");
    bool check = VexoSrv::has_flag(command.options(), VexoSrv::CommandOption::Check);
    return symbol_simulator.read(context.domain(), command, check);
}

ErrorValue TestHost::register_listener(const Context& context, VexoSrv::IVexoSrvListener* listener) {
    called("register_listener");
    if (!listener) return ErrorValue::INVALID_POINTER;
    switch (listener->type()) {
    case VexoSrv::ListenerType::Request:
        listener_registry.add_request(static_cast<VexoSrv::IVexoSrvRequestListener*>(listener), context.domain());
        return ErrorValue::SUCCESS;
    case VexoSrv::ListenerType::Shutdown:
        listener_registry.add_shutdown(static_cast<VexoSrv::IVexoSrvShutdownListener*>(listener), context.domain());
        return ErrorValue::SUCCESS;
    // Configuration listeners end up here too: they need settings and so have their own two
    // register methods.
    default:
        return ErrorValue::NOT_IMPLEMENTED;
    }
}

ErrorValue TestHost::register_config_listener(const Context& context, VexoSrv::IVexoSrvConfigListener* listener,
                                              const Value& settings) {
    called("register_config_listener");
    if (!listener) return ErrorValue::INVALID_POINTER;
    listener_registry.add_config(listener, context.domain(), parse_config_settings(settings));
    return ErrorValue::SUCCESS;
}

// Listens on the named domain instead of the caller's own, which is how a plug-in can watch the
// server domain.
ErrorValue TestHost::register_domain_config_listener(const Context&, const char* domain,
                                                     VexoSrv::IVexoSrvConfigListener* listener,
                                                     const Value& settings) {
    called("register_domain_config_listener");
    if (!listener || !domain) return ErrorValue::INVALID_POINTER;
    listener_registry.add_config(listener, domain, parse_config_settings(settings));
    return ErrorValue::SUCCESS;
}

// Plug-ins and tests rely on this not returning while a handler of the listener still runs in
// another thread.
ErrorValue TestHost::unregister_listener(const Context&, VexoSrv::IVexoSrvListener* listener) {
    called("unregister_listener");
    return listener_registry.remove(listener) ? ErrorValue::SUCCESS : ErrorValue::NOT_REGISTERED;
}

ErrorValue TestHost::set_config_value(const Context& context, const char* path, const Value& value) {
    called("set_config_value");
    std::string where = path ? path : "";
    // Without notification the value goes straight to the store and no listener can veto it.
    // Otherwise it takes the same way as a change by the test, so the plug-in's own handlers run
    // before this call returns.
    if (!notify_plugin_writes.load())
        return config_store.set(context.domain(), where, value) ? ErrorValue::SUCCESS : ErrorValue::INVALID_PATH;
    return change_config(context.domain(), where, value).value();
}

Value TestHost::get_config_value(const Context& context, const char* path) {
    called("get_config_value");
    // A null path reads the root of the domain, like an empty one.
    return config_store.get(context.domain(), path ? path : "");
}

// Services this system does not use.
ErrorValue TestHost::reserved_slot_1() { called("slot 1"); return ErrorValue::NOT_IMPLEMENTED; }
// These pass the guard as well, so a late call is noticed even where the service does nothing.
ErrorValue TestHost::reserved_slot_2() { called("slot 2"); return ErrorValue::NOT_IMPLEMENTED; }
ErrorValue TestHost::reserved_slot_3() { called("slot 3"); return ErrorValue::NOT_IMPLEMENTED; }
ErrorValue TestHost::reserved_slot_6() { called("slot 6"); return ErrorValue::NOT_IMPLEMENTED; }
ErrorValue TestHost::reserved_slot_8() { called("slot 8"); return ErrorValue::NOT_IMPLEMENTED; }
ErrorValue TestHost::reserved_slot_12() { called("slot 12"); return ErrorValue::NOT_IMPLEMENTED; }
ErrorValue TestHost::reserved_slot_13() { called("slot 13"); return ErrorValue::NOT_IMPLEMENTED; }
ErrorValue TestHost::reserved_slot_16() { called("slot 16"); return ErrorValue::NOT_IMPLEMENTED; }

}  // namespace VexoTestHost

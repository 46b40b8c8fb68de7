// A minimal plug-in for testing the host side: it registers the same kinds of
// listeners as a real extension and reports every callback as a log message,
// so tests can see what the host delivered and in which order.
//
// Configuration of its domain that it reads:
//   "logInDestructor" (bool): the destructor sends a log message, a call into
//   the host after shutdown that the host's guard must catch.
// Requests: "Echo" (read value = write value), "ReadSymbols" (write value
// {"domain", "symbols": [names]}: reads them as one command group; read value
// a vector of {"name", "result", "value"}), "CheckSymbol" (write value
// {"symbol"}: a single command with the Check option; read value {"returned",
// "result"}), "SetConfig" (write value {"path", "value"}: slot 14; read value
// the host's answer). Any other command fails with extension result 1.

#include <memory>
#include <string>

#include "VexoSrvExtApi.h"

#ifndef TEST_PLUGIN_VERSION
#define TEST_PLUGIN_VERSION 19.0
#endif

namespace {

using namespace VexoSrv;

void log(const Context& context, const char* name, std::initializer_list<std::string> parameters = {}) {
    IVexoSrvExtHost* h = host();
    if (!h) return;
    Message message;
    message.set_name(name);
    message.set_severity(Severity::Info);
    message.set_time_raised(Timestamp::now());
    message.parameters().set_type(ValueType::Map);
    int index = 0;
    for (const auto& p : parameters) message.parameters().insert(std::to_string(index++), Value(p));
    h->send_log_message(context, message);
}

Value settings(int flags, const char* pattern) {
    Value entry(ValueType::Struct);
    entry.insert("flags", Value(flags));
    entry.insert("paths", Value(ValueType::Vector)).push_back(Value(pattern));
    Value list(ValueType::Vector);
    list.push_back(entry);
    return list;
}

std::string last_component(const std::string& path) {
    size_t at = path.rfind("::");
    return at == std::string::npos ? path : path.substr(at + 2);
}

class ServerListener final : public VexoSrvConfigListener {
public:
    ResultPair on_change(Context context, const char* path, const char*) override {
        log(context, "MSG_TEST_SERVER_CHANGE", {path});
        return {};
    }
};

class TestPlugin final : public IVexoSrvExt,
                         private IVexoSrvRequestListener,
                         private IVexoSrvShutdownListener,
                         private VexoSrvConfigListener {
public:
    ~TestPlugin() override {
        if (log_in_destructor) log(context, "MSG_TEST_DESTROYED");
    }

    ResultPair init(Context call) override {
        context = call;
        Value config = host()->get_config_value(call, "");
        if (config.type() != ValueType::Struct && !config.isset()) return ErrorValue::INVALID_PARAMETER;
        log_in_destructor = config["logInDestructor"].get_bool();
        host()->register_listener(call, static_cast<IVexoSrvRequestListener*>(this));
        host()->register_listener(call, static_cast<IVexoSrvShutdownListener*>(this));
        host()->register_config_listener(call, static_cast<IVexoSrvConfigListener*>(this), settings(117, "*"));
        host()->register_domain_config_listener(call, "VexoSrv", &server_listener, settings(16, "SYMBOLS::*"));
        log(call, "MSG_TEST_INIT", {call.domain()});
        return {};
    }

    String error_string(unsigned int code) override { return code == 1 ? "TEST_ERROR" : ""; }

private:
    void on_request(Context call, CommandGroup* group) override {
        for (Command& command : *group) {
            std::string name = command.mapping() ? command.mapping() : "";
            const Value& write = command.write_value();
            if (name == "Echo") {
                command.set_read_value(write);
            } else if (name == "ReadSymbols") {
                command.set_read_value(read_symbols(call, write));
            } else if (name == "CheckSymbol") {
                Command check(write["symbol"].get_string());
                check.set_options(CommandOption::Check);
                Value answer(ValueType::Struct);
                answer.insert("returned", Value(static_cast<int>(host()->execute_command(call, check))));
                answer.insert("result", Value(static_cast<int>(check.result())));
                command.set_read_value(answer);
            } else if (name == "SetConfig") {
                ErrorValue answer = host()->set_config_value(call, write["path"].get_string().c_str(), write["value"]);
                command.set_read_value(Value(static_cast<int>(answer)));
            } else {
                command.set_extension_result(1);
                group->set_result(ErrorValue::EXTENSION);
                return;
            }
            group->set_result(ErrorValue::SUCCESS);
        }
    }

    Value read_symbols(const Context& call, const Value& write) {
        CommandGroup reads(write["domain"].get_string().c_str());
        for (const Value& symbol : write["symbols"].get_vector()) reads.add(Command(symbol.get_string()));
        Context in_domain = call;
        in_domain.set_domain(reads.domain());
        host()->execute_command_group(in_domain, reads);
        Value answers(ValueType::Vector);
        for (const Command& read : reads) {
            Value& answer = answers.push_back(Value(ValueType::Struct));
            answer.insert("name", Value(read.name()));
            answer.insert("result", Value(static_cast<int>(read.result())));
            answer.insert("value", read.read_value());
        }
        return answers;
    }

    ErrorValue on_shutdown(Context call) override {
        host()->unregister_listener(call, &server_listener);
        log(call, "MSG_TEST_SHUTDOWN");
        return ErrorValue::SUCCESS;
    }

    ResultPair before_change(Context call, const char* path, Value&, const char*) override {
        log(call, "MSG_TEST_BEFORE_CHANGE", {path});
        if (get_blacklisted_symbols().count(last_component(path))) return ErrorValue::BLACKLISTED;
        return {};
    }
    ResultPair before_rename(Context call, const char* old_path, const char* new_path, const char*) override {
        log(call, "MSG_TEST_BEFORE_RENAME", {old_path, new_path});
        return {};
    }
    ResultPair on_change(Context call, const char* path, const char*) override {
        // Calls back into the host from inside the notification.
        Value now = host()->get_config_value(call, path);
        log(call, "MSG_TEST_ON_CHANGE", {path, now.get_string()});
        return {};
    }
    ResultPair on_delete(Context call, const char* path, const Value& value, const char*) override {
        log(call, "MSG_TEST_ON_DELETE", {path, value.get_string()});
        return {};
    }
    ResultPair on_rename(Context call, const char* old_path, const char* new_path, const char*) override {
        log(call, "MSG_TEST_ON_RENAME", {old_path, new_path});
        return {};
    }

    Context context;
    bool log_in_destructor = false;
    ServerListener server_listener;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) int ext_interface(IVexoSrvExtHost* host_interface,
                                                                    IVexoSrvExt** extension, double* version) {
    if (!extension || !version) return 0;
    initialize_api(host_interface);
    *extension = new TestPlugin();
    *version = TEST_PLUGIN_VERSION;
    return 0;
}

// The test host, proven through the test plug-in: loading and handshake,
// configuration notifications, symbol reads, requests and the shutdown guard.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testhost/gtest_support.h"
#include "testhost/request_builder.h"
#include "testhost/test_host.h"
#include "testhost/value_builders.h"

using VexoSrv::ErrorValue;
using VexoSrv::Value;
using VexoSrv::ValueType;
using VexoTestHost::TestHost;

namespace {

const std::string plugin_domain = "Plug";

// Names in order of arrival, so that a test can compare the exact sequence of callbacks. The cast
// is there only to reach log(); nothing is changed.
std::vector<std::string> log_names(const TestHost& host) {
    std::vector<std::string> names;
    for (const auto& e : const_cast<TestHost&>(host).log().entries()) names.push_back(e.name);
    return names;
}

// A loaded and initialised test plug-in whose guard fails the test.
class LoadedPlugin : public ::testing::Test {
protected:
    // The order matters. The guard handler comes first so that it covers the whole life of the
    // plug-in, and the configuration must exist before init, which refuses a domain without one.
    // The log is cleared last to drop the plug-in's init message, so tests see only what they
    // cause themselves.
    void SetUp() override {
        VexoTestHost::fail_test_on_violation(host);
        host.config().set(plugin_domain, "", VexoTestHost::make_struct({{"historized", Value(1)}}));
        ASSERT_TRUE(host.load(VEXO_TEST_PLUGIN).success());
        ASSERT_TRUE(host.init(plugin_domain).success());
        host.log().clear();
    }

    // Runs one request command and gives the command back.
    VexoSrv::Command run(const std::string& name, Value write_value = Value()) {
        // The host passes the group by reference and the plug-in writes its answer into the
        // command, so element 0 holds the answer after the request.
        VexoSrv::CommandGroup group = VexoTestHost::RequestBuilder(plugin_domain).command(name, write_value).build();
        host.request(plugin_domain, group);
        return group[0];
    }

    // GoogleTest builds a new fixture for each test, so no configuration, symbol or log entry
    // carries over to the next.
    TestHost host;
};

}  // namespace

// Covers each way a load can end: success, a version mismatch, a missing entry function and a
// missing file.
TEST(PluginLoader, Handshake) {
    struct Case {
        const char* what;
        std::string path;
        ErrorValue expected;
    };
    const Case cases[] = {
        {"the test plug-in", VEXO_TEST_PLUGIN, ErrorValue::SUCCESS},
        {"an older interface version", VEXO_TEST_PLUGIN_OLD_VERSION, ErrorValue::INTERFACE_VERSION},
        {"a library without ext_interface", VEXO_SRV_EXT_LIBRARY, ErrorValue::EXTENSION_LOAD},
        {"no such file", "/nonexistent/libnothing.so", ErrorValue::EXTENSION_LOAD},
    };
    for (const auto& c : cases) {
        // A new host per case, destroyed at the end of each round, so a failed load cannot hide
        // behind an earlier good one.
        TestHost host;
        VexoSrv::ResultPair result = host.load(c.path);
        EXPECT_EQ(result.value(), c.expected) << c.what << ": " << result.text();
        // A failed load must leave no extension behind, even when the library had already created
        // one, as with the older version.
        EXPECT_EQ(host.extension() != nullptr, c.expected == ErrorValue::SUCCESS) << c.what;
        if (c.expected == ErrorValue::SUCCESS) {
            EXPECT_EQ(host.plugin().version(), 19.0);
            EXPECT_EQ(VexoSrv::host(), &host) << "the plug-in initialises the shared host pointer";
        }
    }
    // The last good load set the shared pointer, and so did the plug-in with the older version
    // before it was refused; the destructors must have cleared both.
    EXPECT_EQ(VexoSrv::host(), nullptr) << "a destroyed host clears the pointer";
}

TEST(PluginLoader, InitNeedsAConfiguration) {
    TestHost host;
    ASSERT_TRUE(host.load(VEXO_TEST_PLUGIN).success());
    // The plug-in finds no configuration for this domain and gives up before it registers
    // anything, hence the count of zero below.
    EXPECT_EQ(host.init("Unconfigured").value(), ErrorValue::INVALID_PARAMETER);
    EXPECT_EQ(host.listeners().count(VexoSrv::ListenerType::Request), 0u);
}

TEST_F(LoadedPlugin, RegistersItsListeners) {
    EXPECT_EQ(host.listeners().count(VexoSrv::ListenerType::Request), 1u);
    EXPECT_EQ(host.listeners().count(VexoSrv::ListenerType::Shutdown), 1u);
    // The plug-in registers one configuration listener for its own domain and a separate one for
    // the server domain, so each counts 1.
    EXPECT_EQ(host.listeners().count_config(plugin_domain), 1u);
    EXPECT_EQ(host.listeners().count_config(VexoTestHost::server_domain), 1u);
}

TEST_F(LoadedPlugin, ChangesReachTheListenersBeforeAndAfter) {
    // The path is matched by the plug-in's "*" pattern, and both its before and after handlers are
    // expected to log, in that order.
    EXPECT_TRUE(host.change_config(plugin_domain, "list::a", Value(5)).success());
    ASSERT_EQ(log_names(host), (std::vector<std::string>{"MSG_TEST_BEFORE_CHANGE", "MSG_TEST_ON_CHANGE"}));
    auto on_change = *host.log().first("MSG_TEST_ON_CHANGE");
    EXPECT_EQ(on_change.parameter(0), "list::a");
    // The handler read the new value back through the host while being notified.
    EXPECT_EQ(on_change.parameter(1), "5");
    // The message carries no domain of its own, so this is the one from the context the host
    // passed to the handler.
    EXPECT_EQ(on_change.domain, plugin_domain);
}

TEST_F(LoadedPlugin, BeforeChangeVetoes) {
    // The plug-in vetoes by the last component of the path, here "Restart"; the part before it
    // plays no role.
    VexoSrv::ResultPair result = host.change_config(plugin_domain, "list::Restart", Value(1));
    EXPECT_EQ(result.value(), ErrorValue::BLACKLISTED);
    // A veto comes before the store is touched, so there must be neither an entry nor an on_change
    // message.
    EXPECT_FALSE(host.config().exists(plugin_domain, "list::Restart"));
    EXPECT_EQ(host.log().count("MSG_TEST_ON_CHANGE"), 0u);
}

TEST_F(LoadedPlugin, DeletesAndRenames) {
    // Written straight to the store, so this adds no change message to the log.
    host.config().set(plugin_domain, "list::a", Value("gone"));
    EXPECT_TRUE(host.delete_config(plugin_domain, "list::a").success());
    auto deleted = host.log().first("MSG_TEST_ON_DELETE");
    ASSERT_TRUE(deleted);
    EXPECT_EQ(deleted->parameter(0), "list::a");
    // The entry is already gone when on_delete runs; the value comes from the copy the host took
    // beforehand.
    EXPECT_EQ(deleted->parameter(1), "gone");
    EXPECT_EQ(host.delete_config(plugin_domain, "list::a").value(), ErrorValue::ENTRY_NOT_FOUND);

    host.config().set(plugin_domain, "list::old", Value(1));
    // Removes the messages of the deletion, since the next check compares the complete list of
    // names.
    host.log().clear();
    EXPECT_TRUE(host.rename_config(plugin_domain, "list::old", "list::new").success());
    EXPECT_EQ(log_names(host), (std::vector<std::string>{"MSG_TEST_BEFORE_RENAME", "MSG_TEST_ON_RENAME"}));
    EXPECT_EQ(host.log().first("MSG_TEST_ON_RENAME")->parameter(1), "list::new");
    EXPECT_EQ(host.config().get(plugin_domain, "list::new"), Value(1));
}

TEST_F(LoadedPlugin, ServerDomainListenerSeesOnlySymbolChanges) {
    // Of the four operations only this one may be logged. USERS::admin does not match the pattern
    // "SYMBOLS::*", the direct write to the store notifies nobody, and the deletion is not covered
    // by the listener's flags, which ask for on_change only.
    host.change_config(VexoTestHost::server_domain, "SYMBOLS::Temp::SCHEMA", Value("int"));
    host.change_config(VexoTestHost::server_domain, "USERS::admin", Value(1));
    host.config().set(VexoTestHost::server_domain, "SYMBOLS::Temp::DOMAIN", Value("D"));
    host.delete_config(VexoTestHost::server_domain, "SYMBOLS::Temp::DOMAIN");
    EXPECT_EQ(log_names(host), (std::vector<std::string>{"MSG_TEST_SERVER_CHANGE"}));
    EXPECT_EQ(host.log().first("MSG_TEST_SERVER_CHANGE")->parameter(0), "SYMBOLS::Temp::SCHEMA");

    // The plug-in unregisters it at shutdown: no further calls.
    EXPECT_EQ(host.shutdown(), ErrorValue::SUCCESS);
    host.log().clear();
    // A listener that was still registered would fail this test twice: by the count below, and by
    // the guard, as its log message would come after shutdown.
    host.change_config(VexoTestHost::server_domain, "SYMBOLS::Temp::SCHEMA", Value("double"));
    EXPECT_EQ(host.log().count("MSG_TEST_SERVER_CHANGE"), 0u);
    host.unload();
}

TEST_F(LoadedPlugin, ItsOwnWritesNotifyUnlessSwitchedOff) {
    // The write makes a round trip: the request reaches the plug-in, which calls the host, which
    // notifies the plug-in's own listener, all before run() returns.
    VexoSrv::Command set = run("SetConfig", VexoTestHost::make_struct({{"path", Value("x")}, {"value", Value(3)}}));
    // The read value is the host's answer as a number; 0 is SUCCESS.
    EXPECT_EQ(set.read_value(), Value(0));
    EXPECT_EQ(host.config().get(plugin_domain, "x"), Value(3));
    EXPECT_EQ(host.log().count("MSG_TEST_ON_CHANGE"), 1u);

    // The entry x holds the scalar 3, so the store would refuse a member below it with
    // INVALID_PATH. BLACKLISTED shows that the veto came first and the store was never asked.
    VexoSrv::Command vetoed = run("SetConfig", VexoTestHost::make_struct({{"path", Value("x::Shutdown")}, {"value", Value(3)}}));
    EXPECT_EQ(vetoed.read_value(), Value(static_cast<int>(ErrorValue::BLACKLISTED)));

    // From here the plug-in's writes go straight to the store, so the value arrives without an
    // on_change message.
    host.set_notify_plugin_writes(false);
    host.log().clear();
    run("SetConfig", VexoTestHost::make_struct({{"path", Value("y")}, {"value", Value(4)}}));
    EXPECT_EQ(host.config().get(plugin_domain, "y"), Value(4));
    EXPECT_EQ(host.log().count("MSG_TEST_ON_CHANGE"), 0u);
}

TEST_F(LoadedPlugin, SymbolReadsThroughCommandGroups) {
    host.add_symbol("Counter", "Field", VexoTestHost::counter_generator());
    host.add_symbol("Pump", "Field", VexoTestHost::constant_generator(
                                         VexoTestHost::make_struct({{"speed", Value(1.5)}, {"modes", VexoTestHost::make_vector({Value("a"), Value("b")})}})));
    host.add_symbol("Secret", "Field", VexoTestHost::counter_generator());
    host.add_symbol("Elsewhere", "Other", VexoTestHost::counter_generator());
    host.symbols().set_readable("Secret", false);
    // The first read of Counter fails by script but still takes index 0, so the second read gives
    // 1.
    host.symbols().queue_outcome("Counter", {ErrorValue::SYMBOL_NOT_MAPPED, std::chrono::milliseconds(0), {}});
    // Success without a value falls back to the generator, so this only delays one read.
    // Pump::speed is the first Pump name in the request and uses it up.
    host.symbols().queue_outcome("Pump", {ErrorValue::SUCCESS, std::chrono::milliseconds(5), {}});
    EXPECT_EQ(host.config().get(VexoTestHost::server_domain, "SYMBOLS::Pump::DOMAIN"), Value("Field"));

    // The results of the same request sent twice. Only Counter differs between the two, because of
    // its queued failure.
    struct Expect {
        const char* name;
        ErrorValue first;
        Value first_value;
        ErrorValue second;
        Value second_value;
    };
    const Expect expected[] = {
        {"Counter", ErrorValue::SYMBOL_NOT_MAPPED, Value(), ErrorValue::SUCCESS, Value(1)},
        {"Pump::speed", ErrorValue::SUCCESS, Value(1.5), ErrorValue::SUCCESS, Value(1.5)},
        {"Pump::modes::1", ErrorValue::SUCCESS, Value("b"), ErrorValue::SUCCESS, Value("b")},
        {"Pump::missing", ErrorValue::INVALID_SUBSYMBOL, Value(), ErrorValue::INVALID_SUBSYMBOL, Value()},
        {"Secret", ErrorValue::INSUFFICIENT_ACCESS, Value(), ErrorValue::INSUFFICIENT_ACCESS, Value()},
        {"Elsewhere", ErrorValue::INVALID_SYMBOL, Value(), ErrorValue::INVALID_SYMBOL, Value()},
        {"Unknown", ErrorValue::INVALID_SYMBOL, Value(), ErrorValue::INVALID_SYMBOL, Value()},
    };
    Value names(ValueType::Vector);
    for (const auto& e : expected) names.push_back(Value(e.name));
    Value request = VexoTestHost::make_struct({{"domain", Value("Field")}, {"symbols", names}});

    // The two runs must stay separate statements in this order, as the first uses up the queued
    // outcomes.
    Value first = run("ReadSymbols", request).read_value();
    Value second = run("ReadSymbols", request).read_value();
    // Must stop the test on a mismatch, since the loop indexes both answers by the expected table.
    ASSERT_EQ(first.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& e = expected[i];
        EXPECT_EQ(first[i]["result"], Value(static_cast<int>(e.first))) << e.name;
        EXPECT_EQ(first[i]["value"], e.first_value) << e.name;
        EXPECT_EQ(second[i]["result"], Value(static_cast<int>(e.second))) << e.name;
        EXPECT_EQ(second[i]["value"], e.second_value) << e.name;
    }
    // The scripted failure counts as a read too, so two requests make 2.
    EXPECT_EQ(host.symbols().read_count("Counter"), 2u);
}

TEST_F(LoadedPlugin, CheckOptionOnlyChecksAccess) {
    // The symbols belong to the plug-in's own domain, because a single command is looked up in the
    // domain of the calling context.
    host.add_symbol("Pump", plugin_domain, VexoTestHost::constant_generator(VexoTestHost::make_struct({{"speed", Value(1)}})));
    host.add_symbol("Secret", plugin_domain, VexoTestHost::counter_generator());
    host.symbols().set_readable("Secret", false);
    // Here returned is what execute_command gave back and result is what it left in the command.
    // They differ for a missing member: Pump itself can be accessed, so the call succeeds, while
    // the command reports INVALID_SUBSYMBOL.
    struct Case {
        const char* symbol;
        ErrorValue returned;
        ErrorValue result;
    };
    const Case cases[] = {
        {"Pump::speed", ErrorValue::SUCCESS, ErrorValue::SUCCESS},
        {"Pump::missing", ErrorValue::SUCCESS, ErrorValue::INVALID_SUBSYMBOL},
        {"Secret", ErrorValue::INSUFFICIENT_ACCESS, ErrorValue::INSUFFICIENT_ACCESS},
    };
    for (const auto& c : cases) {
        Value answer = run("CheckSymbol", VexoTestHost::make_struct({{"symbol", Value(c.symbol)}})).read_value();
        EXPECT_EQ(answer["returned"], Value(static_cast<int>(c.returned))) << c.symbol;
        EXPECT_EQ(answer["result"], Value(static_cast<int>(c.result))) << c.symbol;
    }
    EXPECT_EQ(host.symbols().read_count("Pump"), 0u) << "a check reads nothing";
}

TEST_F(LoadedPlugin, RequestsReachTheRequestListener) {
    // The unknown command stands in the middle to show both sides: the first Echo keeps its answer
    // and the second is never reached.
    VexoSrv::CommandGroup group = VexoTestHost::RequestBuilder(plugin_domain)
                                      .command("Echo", Value("hello"))
                                      .command("Nonsense")
                                      .command("Echo", Value("never"))
                                      .build();
    host.request(plugin_domain, group);
    EXPECT_EQ(group[0].read_value(), Value("hello"));
    EXPECT_EQ(group[1].extension_result(), 1u);
    EXPECT_EQ(group.result(), ErrorValue::EXTENSION);
    EXPECT_EQ(group[2].read_value().type(), ValueType::Null) << "handling stops at the first failure";

    // No request listener is registered for this domain, so the command comes back as it was sent.
    VexoSrv::CommandGroup elsewhere = VexoTestHost::RequestBuilder("Other").command("Echo", Value(1)).build();
    host.request("Other", elsewhere);
    EXPECT_EQ(elsewhere[0].read_value().type(), ValueType::Null);
}

TEST(ShutdownGuard, CatchesHostCallsAfterShutdown) {
    // Runs the same life cycle with a quiet and with a logging destructor, so the guard is shown
    // to catch the late call and to raise no false alarm.
    for (bool misbehave : {false, true}) {
        TestHost host;
        std::vector<std::string> caught;
        host.set_violation_handler([&](const std::string& what) { caught.push_back(what); });
        host.config().set(plugin_domain, "", VexoTestHost::make_struct({{"logInDestructor", Value(misbehave)}}));
        ASSERT_TRUE(host.load(VEXO_TEST_PLUGIN).success());
        ASSERT_TRUE(host.init(plugin_domain).success());
        EXPECT_EQ(host.shutdown(), ErrorValue::SUCCESS);
        EXPECT_TRUE(caught.empty()) << "calls during on_shutdown are allowed";
        // Unloading has to happen here, not in the host's destructor: caught is declared after the
        // host and so destroyed before it, while the handler still refers to it.
        host.unload();  // the destructor logs when misbehaving
        EXPECT_EQ(caught.size(), misbehave ? 1u : 0u);
        // The host keeps its own record besides calling the handler, and the two must agree.
        EXPECT_EQ(host.violations(), caught);
        if (misbehave) {
            EXPECT_EQ(caught[0], "send_log_message called after shutdown");
        }
    }
}

namespace {

// Records which handlers the registry delivered.
class RecordingListener : public VexoSrv::IVexoSrvConfigListener {
public:
    std::vector<std::string> calls;
    // Optional hook that runs inside each handler, for tests that call the host from within a
    // notification.
    std::function<void()> inside;

    VexoSrv::ResultPair before_change(VexoSrv::Context, const char*, Value&, const char*) override {
        return note("before_change");
    }
    VexoSrv::ResultPair before_delete(VexoSrv::Context, const char*, const Value&, const char*) override {
        return note("before_delete");
    }
    VexoSrv::ResultPair before_rename(VexoSrv::Context, const char*, const char*, const char*) override {
        return note("before_rename");
    }
    VexoSrv::ResultPair on_change(VexoSrv::Context, const char*, const char*) override { return note("on_change"); }
    VexoSrv::ResultPair on_delete(VexoSrv::Context, const char*, const Value&, const char*) override {
        return note("on_delete");
    }
    VexoSrv::ResultPair on_rename(VexoSrv::Context, const char*, const char*, const char*) override {
        return note("on_rename");
    }

private:
    VexoSrv::ResultPair note(const char* what) {
        // Recorded before the hook runs, so the call is listed whatever the hook does. The empty
        // answer means success, so this listener never vetoes.
        calls.push_back(what);
        if (inside) inside();
        return {};
    }
};

// One settings entry in the form the host parses: a vector holding a struct of flags and a list of
// path patterns.
Value settings(int flags, const char* pattern) {
    return VexoTestHost::make_vector({VexoTestHost::make_struct({{"flags", Value(flags)}, {"paths", VexoTestHost::make_vector({Value(pattern)})}})});
}

}  // namespace

TEST(ConfigListenerFlags, SelectTheHandlers) {
    using Calls = std::vector<std::string>;
    // One row gives the handlers expected for a change, a deletion and a rename under the same
    // registration.
    struct Case {
        int flags;
        const char* pattern;
        Calls change, remove, rename;
    };
    // The flags are bits. 117 is 1 + 4 + 16 + 32 + 64: it contains 0x20 for on_delete but not 0x2
    // for before_delete, so a deletion gives on_delete alone.
    const Case cases[] = {
        // The extension's own domain: everything but before_delete.
        {117, "*", {"before_change", "on_change"}, {"on_delete"}, {"before_rename", "on_rename"}},
        // The extension's server-domain listener: on_change only.
        {16, "SYMBOLS::*", {"on_change"}, {}, {}},
        {16, "OTHER::*", {}, {}, {}},
        {0x2 | 0x20, "*", {}, {"before_delete", "on_delete"}, {}},
    };
    for (const auto& c : cases) {
        TestHost host;
        RecordingListener listener;
        host.register_domain_config_listener(host.context("D"), "D", &listener, settings(c.flags, c.pattern));
        // Two entries, since the deletion takes away the first and the rename needs one that is
        // still there. Both are set in the store directly and leave no calls.
        host.config().set("D", "SYMBOLS::a", VexoTestHost::make_struct({{"DOMAIN", Value("x")}}));
        host.config().set("D", "SYMBOLS::b", VexoTestHost::make_struct({{"DOMAIN", Value("x")}}));

        host.change_config("D", "SYMBOLS::a::SCHEMA", Value(2));
        EXPECT_EQ(listener.calls, c.change) << c.flags << " " << c.pattern;
        // Cleared after each step so that the next comparison sees only its own calls.
        listener.calls.clear();
        host.delete_config("D", "SYMBOLS::a");
        EXPECT_EQ(listener.calls, c.remove) << c.flags << " " << c.pattern;
        listener.calls.clear();
        host.rename_config("D", "SYMBOLS::b", "SYMBOLS::c");
        EXPECT_EQ(listener.calls, c.rename) << c.flags << " " << c.pattern;
    }
}

// A listener's before_rename may already move data to the new name, so a
// rename the host then refuses must not reach it: the configuration and the
// listener's data would disagree.
TEST(ConfigRename, ARefusedRenameReachesNoListenerAndChangesNothing) {
    struct Case {
        const char* why;
        const char* old_path;
        const char* new_path;
        ErrorValue code;
    };
    // The rows differ in why the new name cannot be used; only the last has a missing old entry,
    // which is reported with its own code.
    const Case cases[] = {
        {"the new name is an entry already", "list::Valve", "list::Pump", ErrorValue::INVALID_PATH},
        {"the new name is a member of an entry", "list::Valve", "list::Pump::interval", ErrorValue::INVALID_PATH},
        {"below a scalar", "list::Valve", "list::Pump::interval::x", ErrorValue::INVALID_PATH},
        {"into a vector", "list::Valve", "modes::2", ErrorValue::INVALID_PATH},
        {"inside the old entry", "list::Valve", "list::Valve::Inner", ErrorValue::INVALID_PATH},
        {"no new name", "list::Valve", "", ErrorValue::INVALID_PATH},
        {"no old entry", "list::Tank", "list::Other", ErrorValue::ENTRY_NOT_FOUND},
    };
    for (const auto& c : cases) {
        TestHost host;
        RecordingListener listener;
        // These flags include both rename handlers, so an empty call list really means that the
        // host kept quiet.
        host.register_domain_config_listener(host.context("D"), "D", &listener, settings(117, "*"));
        host.config().set("D", "list::Pump", VexoTestHost::make_struct({{"interval", Value(100)}}));
        host.config().set("D", "list::Valve", VexoTestHost::make_struct({{"interval", Value(200)}}));
        host.config().set("D", "modes", VexoTestHost::make_vector({Value("a")}));
        // A snapshot of the whole domain, so that the comparison also finds leftovers such as a
        // parent created for the new name.
        const Value before = host.config().get("D", "");

        const VexoSrv::ResultPair answer = host.rename_config("D", c.old_path, c.new_path);
        EXPECT_EQ(answer.value(), c.code) << c.why;
        EXPECT_EQ(listener.calls, std::vector<std::string>{}) << c.why;
        EXPECT_EQ(host.config().get("D", ""), before) << c.why;
    }
    // What may be renamed still is, into a new parent as well.
    TestHost host;
    RecordingListener listener;
    host.register_domain_config_listener(host.context("D"), "D", &listener, settings(117, "*"));
    host.config().set("D", "list::Valve", Value(1));
    // The parent "other" does not exist yet; the rename has to create it.
    EXPECT_TRUE(host.rename_config("D", "list::Valve", "other::Valve").success());
    EXPECT_EQ(listener.calls, (std::vector<std::string>{"before_rename", "on_rename"}));
    EXPECT_EQ(host.config().get("D", "other::Valve"), Value(1));
}

TEST(ConfigListenerFlags, AHandlerMayUnregisterItselfAndGetsNoMoreCalls) {
    TestHost host;
    RecordingListener listener;
    // 0x10 is the on_change flag alone, so each change can give at most one call.
    host.register_config_listener(host.context("D"), &listener, settings(0x10, "*"));
    // The handler removes its own listener while it runs. Unregistering otherwise waits for
    // running handlers, so here it must not wait for the caller's own, or the test would hang.
    listener.inside = [&] { host.unregister_listener(host.context("D"), &listener); };
    host.change_config("D", "x", Value(1));
    // Finds no listener any more, so the list below holds only the first call.
    host.change_config("D", "x", Value(2));
    EXPECT_EQ(listener.calls, std::vector<std::string>{"on_change"});
    EXPECT_EQ(host.listeners().count(VexoSrv::ListenerType::Config), 0u);
}

TEST(ConfigListenerFlags, NoHandlerRunsOnceUnregisterReturned) {
    // Counts on_change calls from many threads at once.
    class CountingListener : public VexoSrv::VexoSrvConfigListener {
    public:
        // Set by the test once unregister has returned. A handler that starts and already sees it
        // set is a late call.
        std::atomic<bool> removed{false};
        std::atomic<int> calls{0};
        std::atomic<int> late_calls{0};
        VexoSrv::ResultPair on_change(VexoSrv::Context, const char*, const char*) override {
            ++calls;
            if (removed.load()) ++late_calls;
            return {};
        }
    } counting;
    TestHost host;
    host.register_config_listener(host.context("D"), &counting, settings(0x10, "*"));

    std::atomic<bool> go{true};
    std::vector<std::thread> writers;
    // Four writers with a path each keep notifications running in parallel. The limit of 100000
    // rounds ends the threads even if go is never cleared.
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; go.load() && i < 100000; ++i)
                host.change_config("D", "w" + std::to_string(t), Value(i));
        });
    }
    while (counting.calls.load() < 50) std::this_thread::yield();
    // Happens while the writers are busy: the wait for 50 calls makes sure that notifications are
    // really under way.
    host.unregister_listener(host.context("D"), &counting);
    counting.removed = true;
    // More changes after the removal, to give a leftover registration a chance to show itself.
    for (int i = 0; i < 200; ++i) host.change_config("D", "after", Value(i));
    go = false;
    // Joined before the count is read, so that no handler can still add to it, and before the
    // variables the threads refer to are destroyed.
    for (auto& w : writers) w.join();
    EXPECT_EQ(counting.late_calls.load(), 0);
}

TEST(ConfigListenerFlags, UnregisterWaitsForARunningHandler) {
    class BlockingListener : public VexoSrv::VexoSrvConfigListener {
    public:
        // The flags form a handshake: entered says the handler is running, release lets it end,
        // and unregistered is set once unregister has returned. The handler copies the last into
        // returned_after_unregister just before it ends, which records which of the two finished
        // first.
        std::atomic<bool> entered{false};
        std::atomic<bool> release{false};
        std::atomic<bool> unregistered{false};
        std::atomic<bool> returned_after_unregister{false};
        VexoSrv::ResultPair on_change(VexoSrv::Context, const char*, const char*) override {
            entered = true;
            while (!release.load()) std::this_thread::yield();
            returned_after_unregister = unregistered.load();
            return {};
        }
    } listener;
    TestHost host;
    host.register_config_listener(host.context("D"), &listener, settings(0x10, "*"));

    // Needs its own thread, because change_config does not return while the handler is blocked.
    std::thread writer([&] { host.change_config("D", "x", Value(1)); });
    while (!listener.entered.load()) std::this_thread::yield();
    // Unregistering is expected to block as well, so it may not run on the test's thread, which
    // still has to release the handler.
    std::thread remover([&] {
        host.unregister_listener(host.context("D"), &listener);
        listener.unregistered = true;
    });
    // Once the registration is gone the remover is waiting (or, were it not to
    // wait, has returned); give a returning remover every chance to show it.
    while (host.listeners().count(VexoSrv::ListenerType::Config) != 0) std::this_thread::yield();
    // Bounded, since in the expected case the flag stays false until the handler is released.
    for (int i = 0; i < 100000 && !listener.unregistered.load(); ++i) std::this_thread::yield();
    // Must come before the joins: both threads depend on the handler ending.
    listener.release = true;
    writer.join();
    remover.join();
    EXPECT_FALSE(listener.returned_after_unregister.load()) << "unregister returned while a handler still ran";
    EXPECT_TRUE(listener.unregistered.load());
}

TEST(ConfigStore, PathsReadAndWrite) {
    VexoTestHost::ConfigStore store;
    // The parents list and Temp do not exist yet and are created by the write.
    EXPECT_TRUE(store.set("D", "list::Temp::interval", Value(10)));
    EXPECT_TRUE(store.set("D", "vector", VexoTestHost::make_vector({Value("a"), Value("b")})));
    struct Case {
        const char* path;
        Value expected;
    };
    // A path that leads nowhere reads as an empty value, not as an error: an index past the end,
    // an unknown member and a step below a scalar all do.
    const Case cases[] = {
        {"list::Temp::interval", Value(10)},
        {"list::Temp", VexoTestHost::make_struct({{"interval", Value(10)}})},
        {"vector::1", Value("b")},
        {"vector::2", Value()},
        {"list::Other", Value()},
        {"list::Temp::interval::deeper", Value()},
    };
    for (const auto& c : cases) EXPECT_EQ(store.get("D", c.path), c.expected) << c.path;
    // An empty path reads the root of a domain; for a domain never written to, that is Null.
    EXPECT_EQ(store.get("D", "").type(), ValueType::Struct);
    EXPECT_EQ(store.get("Nowhere", "").type(), ValueType::Null);

    EXPECT_FALSE(store.set("D", "list::Temp::interval::deeper", Value(1))) << "no members under a scalar";
    EXPECT_FALSE(store.rename("D", "list::Temp", "vector")) << "the new name is taken";
    // The refused rename above must have left the source in place, or this one would fail.
    EXPECT_TRUE(store.rename("D", "list::Temp", "list::Renamed"));
    EXPECT_EQ(store.get("D", "list::Renamed::interval"), Value(10));
    // Removing an element closes the gap, so "b" moves from index 1 to 0.
    EXPECT_TRUE(store.remove("D", "vector::0"));
    EXPECT_EQ(store.get("D", "vector"), VexoTestHost::make_vector({Value("b")}));
}

TEST(ConfigStore, PatternMatching) {
    struct Case {
        const char* pattern;
        const char* path;
        bool matches;
    };
    // A trailing * needs at least one component in its place, so "*" does not match the root and
    // "SYMBOLS::*" does not match SYMBOLS. The separator counts too, which keeps SYMBOLSX out. An
    // empty pattern matches a path of any depth.
    const Case cases[] = {
        {"*", "historizedSymbolList::Temp", true},
        {"*", "", false},
        {"SYMBOLS::*", "SYMBOLS::Temp::SCHEMA", true},
        {"SYMBOLS::*", "SYMBOLS", false},
        {"SYMBOLS::*", "SYMBOLSX::Temp", false},
        {"SYMBOLS::Temp", "SYMBOLS::Temp", true},
        {"", "anything::at::all", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VexoTestHost::config_pattern_matches(c.pattern, c.path), c.matches) << c.pattern << " ~ " << c.path;
}

TEST(LogCollector, WaitsForMessagesFromOtherThreads) {
    VexoTestHost::LogCollector log;
    std::thread sender([&] {
        for (int i = 0; i < 3; ++i) {
            VexoSrv::Message message;
            message.set_name("MSG_TICK");
            message.parameters()["0"] = Value(i);
            // The message sets no domain, so the collector takes "D" from the context, as checked
            // below.
            log.add(VexoSrv::Context("D"), message);
        }
    });
    // The 30 seconds are only an upper limit for slow machines; the wait ends as soon as the third
    // message is in, or at once if all three came earlier.
    EXPECT_TRUE(log.wait_for("MSG_TICK", std::chrono::seconds(30), 3));
    sender.join();
    // A single sender keeps the order, so index 2 is the third message, with the value 2.
    EXPECT_EQ(log.entries("MSG_TICK")[2].parameter(0), "2");
    EXPECT_EQ(log.entries("MSG_TICK")[2].domain, "D");
    // Nothing sends this name, so the wait runs its full millisecond and reports false.
    EXPECT_FALSE(log.wait_for("MSG_NEVER", std::chrono::milliseconds(1)));
}

#include "helper/log.h"

#include "VexoSrvExtApi.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using VexoSrv::Context;
using VexoSrv::ErrorValue;
using VexoSrv::Log;
using VexoSrv::Message;
using VexoSrv::Severity;
using VexoSrv::Value;
using VexoSrv::ValueType;

// Keeps every log message the code under test sends, with the context it
// came with; every other host service is refused.
class CollectingHost : public VexoSrv::IVexoSrvExtHost {
public:
    struct Sent {
        const Context* context_address;
        std::string context_domain;
        Message message;
    };
    std::vector<Sent> sent;

    ErrorValue send_log_message(const Context& context, const Message& message) override {
        sent.push_back({&context, context.domain(), message});
        return ErrorValue::SUCCESS;
    }
    ErrorValue reserved_slot_1() override { return refused(); }
    ErrorValue reserved_slot_2() override { return refused(); }
    ErrorValue reserved_slot_3() override { return refused(); }
    ErrorValue execute_command_group(const Context&, VexoSrv::CommandGroup&) override { return refused(); }
    ErrorValue execute_command(const Context&, VexoSrv::Command&) override { return refused(); }
    ErrorValue reserved_slot_6() override { return refused(); }
    ErrorValue register_listener(const Context&, VexoSrv::IVexoSrvListener*) override { return refused(); }
    ErrorValue reserved_slot_8() override { return refused(); }
    ErrorValue register_config_listener(const Context&, VexoSrv::IVexoSrvConfigListener*,
                                        const Value&) override {
        return refused();
    }
    ErrorValue register_domain_config_listener(const Context&, const char*,
                                               VexoSrv::IVexoSrvConfigListener*, const Value&) override {
        return refused();
    }
    ErrorValue unregister_listener(const Context&, VexoSrv::IVexoSrvListener*) override { return refused(); }
    ErrorValue reserved_slot_12() override { return refused(); }
    ErrorValue reserved_slot_13() override { return refused(); }
    ErrorValue set_config_value(const Context&, const char*, const Value&) override { return refused(); }
    Value get_config_value(const Context&, const char*) override { return Value(); }
    ErrorValue reserved_slot_16() override { return refused(); }

private:
    static ErrorValue refused() { return ErrorValue::NOT_IMPLEMENTED; }
};

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { VexoSrv::initialize_api(&host); }
    void TearDown() override { VexoSrv::initialize_api(nullptr); }

    const Message& only_message() {
        EXPECT_EQ(host.sent.size(), 1u);
        return host.sent.at(0).message;
    }

    CollectingHost host;
};

TEST_F(LogTest, SendsKeySeverityDomainAndTimeOnceWhenDestroyed) {
    const int64_t before = VexoSrv::Timestamp::now().nanoseconds();
    {
        Log log(Severity::Warning, "MSG_CREATE_TABLE", "historize.dom");
        EXPECT_TRUE(host.sent.empty()) << "nothing is sent before the builder goes";
    }
    const int64_t after = VexoSrv::Timestamp::now().nanoseconds();

    const Message& message = only_message();
    EXPECT_STREQ(message.name(), "MSG_CREATE_TABLE");
    EXPECT_EQ(message.severity(), Severity::Warning);
    EXPECT_STREQ(message.domain(), "historize.dom");
    EXPECT_GE(message.time_raised().nanoseconds(), before);
    EXPECT_LE(message.time_raised().nanoseconds(), after);
    EXPECT_EQ(message.parameters().size(), 0u);
    // Without a context of its own the message travels with a fresh one.
    EXPECT_EQ(host.sent[0].context_domain, "historize.dom");
}

TEST_F(LogTest, BuilderWithContextSendsThatVeryContext) {
    Context context("ctx.domain");
    Log(Severity::Error, "MSG_DATABASE_STORE_ERROR", &context) << "sym";
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_EQ(host.sent[0].context_address, &context);
    EXPECT_STREQ(host.sent[0].message.domain(), "ctx.domain");
}

struct ParameterCase {
    const char* name;
    std::function<void(Log&)> stream;
    Value expected;
};

const ParameterCase kParameterCases[] = {
    {"C text", [](Log& l) { l << "text"; }, Value("text")},
    {"null C text stores null", [](Log& l) { l << static_cast<const char*>(nullptr); }, Value()},
    {"string", [](Log& l) { l << std::string("a string"); }, Value("a string")},
    {"double", [](Log& l) { l << 2.5; }, Value(2.5)},
    {"bool", [](Log& l) { l << true; }, Value(true)},
    {"int32", [](Log& l) { l << int32_t{-7}; }, Value(-7)},
    {"uint32 small", [](Log& l) { l << uint32_t{7}; }, Value(int64_t{7})},
    // Counts and sizes from 2^31 up stay positive.
    {"uint32 2^31", [](Log& l) { l << uint32_t{2147483648u}; }, Value(int64_t{2147483648})},
    {"uint32 max", [](Log& l) { l << uint32_t{4294967295u}; }, Value(int64_t{4294967295})},
    {"int64 min", [](Log& l) { l << std::numeric_limits<int64_t>::min(); },
     Value(std::numeric_limits<int64_t>::min())},
    {"uint64 int64 max", [](Log& l) { l << uint64_t{9223372036854775807u}; },
     Value(int64_t{9223372036854775807})},
    {"uint64 above int64 max becomes text", [](Log& l) { l << std::numeric_limits<uint64_t>::max(); },
     Value("18446744073709551615")},
    {"long long", [](Log& l) { l << -5LL; }, Value(int64_t{-5})},
    {"short widens to int32", [](Log& l) { l << static_cast<short>(-3); }, Value(-3)},
    {"enumeration streams its number", [](Log& l) { l << ErrorValue::DATABASE; }, Value(267)},
};

TEST_F(LogTest, EachParameterKindIsStoredUnderKeyZero) {
    for (const auto& c : kParameterCases) {
        SCOPED_TRACE(c.name);
        host.sent.clear();
        {
            Log log(Severity::Info, "MSG", "d");
            c.stream(log);
        }
        const Value& parameters = only_message().parameters();
        ASSERT_EQ(parameters.size(), 1u);
        const Value& stored = parameters["0"];
        EXPECT_EQ(stored.type(), c.expected.type());
        EXPECT_TRUE(stored == c.expected) << stored.get_string();
    }
}

TEST_F(LogTest, ParametersBeyondTheTenthAreDropped) {
    {
        Log log(Severity::Info, "MSG", "d");
        for (int i = 0; i < 11; ++i) log << i;
    }
    const Value& parameters = only_message().parameters();
    ASSERT_EQ(parameters.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(parameters[std::to_string(i)].get_int32(), i) << i;
    }
    EXPECT_FALSE(parameters.contains("10"));
}

TEST_F(LogTest, NothingIsSentWithoutAHost) {
    VexoSrv::initialize_api(nullptr);
    Log(Severity::Error, "MSG", "d") << 1;
    VexoSrv::initialize_api(&host);
    EXPECT_TRUE(host.sent.empty());
}

TEST_F(LogTest, DeferredBuilderIsSentWhenItsListIsCleared) {
    std::vector<std::shared_ptr<Log>> pending;
    *Log::deferred(pending, Severity::Info, "MSG_FIRST", "d") << "a";
    *Log::deferred(pending, Severity::Info, "MSG_SECOND", "d") << "b";
    EXPECT_TRUE(host.sent.empty());

    pending.clear();
    ASSERT_EQ(host.sent.size(), 2u);
    EXPECT_STREQ(host.sent[0].message.name(), "MSG_FIRST");
    EXPECT_EQ(host.sent[0].message.parameters()["0"].get_string(), "a");
    EXPECT_STREQ(host.sent[1].message.name(), "MSG_SECOND");
}

}  // namespace

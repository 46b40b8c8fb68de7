/*
 * Checks the builder that gathers streamed parameters and sends them as one log message when it is
 * destroyed. The fixture installs a recording host as the API's host; the host notes the context
 * of each message and passes the message on to the base collector, whose entries the tests read. A
 * test therefore lets its builder go out of scope, or clears the list that owns it, before it
 * looks for the message.
 */
#include "helper/log.h"

#include "VexoSrvExtApi.h"
#include "testhost/test_host.h"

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

// The test host's collector keeps what arrived; the contexts the messages
// came with are noted on the way in.
class ContextRecordingHost : public VexoTestHost::TestHost {
public:
    // The address serves only for comparison, since the context may be gone once the call has
    // returned. The domain is copied for the same reason.
    struct Call {
        const Context* address;
        std::string domain;
    };
    std::vector<Call> contexts;

    // The call is noted first and then forwarded; without the forwarding the collector would stay
    // empty and only_message would fail.
    ErrorValue send_log_message(const Context& context, const Message& message) override {
        contexts.push_back({&context, context.domain()});
        return TestHost::send_log_message(context, message);
    }
};

// The API is given the address of a member, so TearDown takes it away again before the fixture and
// its host are destroyed.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { VexoSrv::initialize_api(&host); }
    void TearDown() override { VexoSrv::initialize_api(nullptr); }

    // EXPECT is used because ASSERT cannot leave a function that returns a value. With no entry a
    // default one is returned, so the test fails without indexing an empty vector.
    VexoTestHost::LogEntry only_message() {
        const auto entries = host.log().entries();
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? VexoTestHost::LogEntry() : entries[0];
    }

    ContextRecordingHost host;
};

TEST_F(LogTest, SendsKeySeverityDomainAndTimeOnceWhenDestroyed) {
    const int64_t before = VexoSrv::Timestamp::now().nanoseconds();
    {
        Log log(Severity::Warning, "MSG_CREATE_TABLE", "historize.dom");
        EXPECT_TRUE(host.log().entries().empty()) << "nothing is sent before the builder goes";
    }
    // Taken after the builder is gone, so the two readings enclose both its construction and its
    // sending.
    const int64_t after = VexoSrv::Timestamp::now().nanoseconds();

    const VexoTestHost::LogEntry message = only_message();
    EXPECT_EQ(message.name, "MSG_CREATE_TABLE");
    EXPECT_EQ(message.severity, Severity::Warning);
    EXPECT_EQ(message.domain, "historize.dom");
    EXPECT_GE(message.time_raised.nanoseconds(), before);
    EXPECT_LE(message.time_raised.nanoseconds(), after);
    EXPECT_EQ(message.parameters.size(), 0u);
    // Without a context of its own the message travels with a fresh one.
    ASSERT_EQ(host.contexts.size(), 1u);
    EXPECT_EQ(host.contexts[0].domain, "historize.dom");
}

TEST_F(LogTest, BuilderWithContextSendsThatVeryContext) {
    Context context("ctx.domain");
    // The builder is a temporary, destroyed at the end of this statement, so the message has
    // arrived by the next line.
    Log(Severity::Error, "MSG_DATABASE_STORE_ERROR", &context) << "sym";
    ASSERT_EQ(host.contexts.size(), 1u);
    EXPECT_EQ(host.contexts[0].address, &context);
    EXPECT_EQ(only_message().domain, "ctx.domain");
    EXPECT_EQ(only_message().parameter(0), "sym");
}

// Each row streams through a function of its own, so the value keeps its static type and picks the
// overload under test.
struct ParameterCase {
    const char* name;
    std::function<void(Log&)> stream;
    Value expected;
};

// The expected values fix the stored width as well: a uint32 becomes an int64 even when it is as
// small as 7. A uint64 is stored as a number up to 9223372036854775807 and as decimal text above
// that.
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
        // One host serves all rows, and only_message accepts exactly one entry, so the previous
        // row's message has to go first.
        host.log().clear();
        {
            Log log(Severity::Info, "MSG", "d");
            c.stream(log);
        }
        const Value parameters = only_message().parameters;
        ASSERT_EQ(parameters.size(), 1u);
        const Value& stored = parameters["0"];
        // The type is checked separately, so a 7 stored as int32 fails the uint32 row however ==
        // treats mixed widths.
        EXPECT_EQ(stored.type(), c.expected.type());
        EXPECT_TRUE(stored == c.expected) << stored.get_string();
    }
}

TEST_F(LogTest, ParametersBeyondTheTenthAreDropped) {
    {
        Log log(Severity::Info, "MSG", "d");
        // Eleven values go in, 0 to 10. The first ten land under the keys "0" to "9"; the value 10
        // would need the key "10", which must not exist.
        for (int i = 0; i < 11; ++i) log << i;
    }
    const Value parameters = only_message().parameters;
    ASSERT_EQ(parameters.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(parameters[std::to_string(i)].get_int32(), i) << i;
    }
    EXPECT_FALSE(parameters.contains("10"));
}

TEST_F(LogTest, NothingIsSentWithoutAHost) {
    VexoSrv::initialize_api(nullptr);
    // The temporary is built and destroyed while no host is set. Its message must be lost, not
    // kept until the host returns on the next line.
    Log(Severity::Error, "MSG", "d") << 1;
    VexoSrv::initialize_api(&host);
    EXPECT_TRUE(host.log().entries().empty());
}

TEST_F(LogTest, DeferredBuilderIsSentWhenItsListIsCleared) {
    // The list shares ownership of the builders, so they outlive the statements that stream into
    // them.
    std::vector<std::shared_ptr<Log>> pending;
    *Log::deferred(pending, Severity::Info, "MSG_FIRST", "d") << "a";
    *Log::deferred(pending, Severity::Info, "MSG_SECOND", "d") << "b";
    EXPECT_TRUE(host.log().entries().empty());

    // Dropping the list's references destroys the builders and thereby sends both messages,
    // expected in the order in which they were added.
    pending.clear();
    const auto entries = host.log().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "MSG_FIRST");
    EXPECT_EQ(entries[0].parameter(0), "a");
    EXPECT_EQ(entries[1].name, "MSG_SECOND");
}

}  // namespace

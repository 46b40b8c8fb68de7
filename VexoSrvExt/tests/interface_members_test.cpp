// The header members that a Windows plug-in carries and exports: the special
// members of the interface classes, the derived comparisons and the byte-list
// and string conversions of Value.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "VexoSrvExtApi.h"

using namespace VexoSrv;

namespace {

// A listener with state of its own: assigning the interface part must not touch it.
class CountingListener : public IVexoSrvRequestListener {
public:
    explicit CountingListener(int id) : id(id) {}
    void on_request(Context, CommandGroup*) override { ++calls; }
    int id;
    int calls = 0;
};

TEST(InterfaceMembers, CopyAssigningAListenerInterfaceLeavesBothUnchanged) {
    CountingListener target(1), source(2);
    source.on_request(Context(), nullptr);
    IVexoSrvRequestListener& target_interface = target;
    target_interface = source;

    EXPECT_EQ(target.id, 1);
    EXPECT_EQ(target.calls, 0);
    EXPECT_EQ(source.id, 2);
    EXPECT_EQ(source.calls, 1);
    // Both still dispatch to their own class.
    IVexoSrvListener& as_listener = target;
    EXPECT_EQ(as_listener.type(), ListenerType::Request);
    target_interface.on_request(Context(), nullptr);
    EXPECT_EQ(target.calls, 1);
    EXPECT_EQ(source.calls, 1);
}

// Each listener answers its own kind from the host library.
TEST(InterfaceMembers, EveryListenerAnswersItsKind) {
    struct Session : IVexoSrvSessionListener {
        void on_session_created(Context, const VexoSrv::Session&) override {}
        void on_session_closed(Context, const VexoSrv::Session&) override {}
        void on_login(Context, const VexoSrv::Session&) override {}
        void on_logout(Context, const VexoSrv::Session&) override {}
        void on_session_changed(Context, const VexoSrv::Session&) override {}
        void on_session_timeout(Context, const VexoSrv::Session&) override {}
    } session;
    struct Http : IVexoSrvHttpListener {
        ErrorValue on_http_request(Context, const Value&, Value&) override { return ErrorValue::SUCCESS; }
    } http;
    struct AsyncHttp : IVexoSrvAsyncHttpListener {
        void on_http_request(Context, const Value&, IAsyncHttpResponse*) override {}
    } async_http;
    struct Alarms : IVexoSrvAlarmProviderListener {
        ErrorValue on_confirm(Context, const Alarm&) override { return ErrorValue::SUCCESS; }
        ErrorValue on_get_alarms(Context, Value&) override { return ErrorValue::SUCCESS; }
    } alarms;
    const struct { const IVexoSrvListener* listener; ListenerType type; } cases[] = {
        {&session, ListenerType::Session},
        {&http, ListenerType::Http},
        {&async_http, ListenerType::AsyncHttp},
        {&alarms, ListenerType::Alarm},
    };
    for (const auto& c : cases) EXPECT_EQ(c.listener->type(), c.type) << static_cast<int>(c.type);
}

// a <= b, a > b and a >= b agree with the host's < for equal and unequal pairs.
template <class T>
void expect_derived_order(const T& a, const T& b, const std::string& label) {
    EXPECT_EQ(a <= b, !(b < a)) << label;
    EXPECT_EQ(a > b, b < a) << label;
    EXPECT_EQ(a >= b, !(a < b)) << label;
    EXPECT_EQ(b <= a, !(a < b)) << label;
    EXPECT_EQ(b > a, a < b) << label;
    EXPECT_EQ(b >= a, !(b < a)) << label;
}

TEST(InterfaceMembers, DerivedComparisonsOfValuesAgreeWithLess) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct { Value a; Value b; const char* label; } cases[] = {
        {Value(1), Value(2), "smaller int"},
        {Value(2), Value(2), "equal ints"},
        {Value(1), Value(static_cast<long long>(1)), "Int before Int64"},
        {Value(nan), Value(nan), "NaN equals NaN"},
        {Value(0.0), Value(-0.0), "zero and minus zero"},
        {Value("a"), Value("b"), "texts"},
        {Value(), Value(), "nulls"},
    };
    for (const auto& c : cases) expect_derived_order(c.a, c.b, c.label);
    // Equal under <: <= and >= hold, > does not.
    EXPECT_TRUE(Value(nan) <= Value(nan));
    EXPECT_TRUE(Value(nan) >= Value(nan));
    EXPECT_FALSE(Value(nan) > Value(nan));
}

TEST(InterfaceMembers, DerivedComparisonsOfRecordsAgreeWithLess) {
    Message plain, named;
    named.set_name("MSG_A");
    expect_derived_order(plain, named, "messages");
    expect_derived_order(named, named, "equal messages");
    Alarm quiet, raised;
    raised.set_name("ALARM_A");
    expect_derived_order(quiet, raised, "alarms");
    expect_derived_order(quiet, quiet, "equal alarms");
    Event none, some;
    some.set_name("EVENT_A");
    expect_derived_order(none, some, "events");
    expect_derived_order(some, some, "equal events");
}

TEST(InterfaceMembers, ByteListAndTextConversions) {
    EXPECT_TRUE(static_cast<std::vector<uint8_t>>(Value(Binary())).empty());
    EXPECT_TRUE(static_cast<std::vector<uint8_t>>(Value(std::vector<uint8_t>{})).empty());
    const std::vector<uint8_t> bytes{0x00, 0xff, 0x41};
    EXPECT_EQ(static_cast<std::vector<uint8_t>>(Value(bytes)), bytes);
    // The text form is the C text: it ends at the first NUL byte.
    EXPECT_EQ(static_cast<std::string>(Value("ab\0cd", 5)), "ab");
    EXPECT_EQ(static_cast<std::string>(Value(42)), "42");
}

TEST(InterfaceMembers, StringMemberAccessMatchesTheCTextForms) {
    Value record;
    record[std::string("name")] = Value("x");
    const Value& read_only = record;
    EXPECT_EQ(&read_only[std::string("name")], &read_only["name"]);
    EXPECT_EQ(read_only[std::string("missing")].type(), ValueType::Null);
    EXPECT_EQ(record.size(), 1u);  // the read-only form inserts nothing
}

}  // namespace

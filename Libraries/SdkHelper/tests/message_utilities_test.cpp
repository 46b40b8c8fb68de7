/*
 * Checks the helpers that classify server messages, turn them into text or events, and build the
 * sub-path of a command. Where a test has a table, its loop builds a fresh message or command for
 * the row, calls the helper and labels a failure with the row's input. The first three tests get
 * their messages from make_message, so these differ just in domain, name and parameters. The event
 * test has no table, because it compares the receive time with clock readings around a single
 * call.
 */
#include <gtest/gtest.h>

#include <string>

#include "VexoSrvExtData.h"
#include "helper/message_utilities.h"

using namespace VexoSrv;

namespace {

// A null name leaves the name unset, which is a different case from an empty name. The domain is
// passed on even when it is null.
Message make_message(const char* domain, const char* name) {
    Message message;
    message.set_domain(domain);
    if (name) message.set_name(name);
    return message;
}

}  // namespace

TEST(MessageUtilities, RecognisesServerMessages) {
    struct Case {
        const char* domain;
        const char* name;  // nullptr: the message is not set
        bool extension_process;
        bool session_diagnostics;
        bool connection;
    };
    // Two rows differ by two letters: SOCKET_ERROR_OPEN is no connection message but
    // SOCKET_ERROR_OPENED is one, so the exclusion has to compare the whole name and not a prefix.
    const Case cases[] = {
        {"VexoSrv", "EXTENSION_PROCESS_", true, false, false},
        {"VexoSrv", "EXTENSION_PROCESS_START", true, false, false},
        {"VexoSrv", "SESSION_DIAG", false, true, true},
        {"VexoSrv", "SESSION_OPEN", false, false, true},
        {"VexoSrv", "SOCKET_CLOSED", false, false, true},
        {"VexoSrv", "SOCKET_ERROR_OPEN", false, false, false},
        {"VexoSrv", "SOCKET_ERROR_OPENED", false, false, true},
        {"VexoSrv", "session_open", false, false, false},
        {"Plant", "SESSION_DIAG", false, false, false},
        {"vexosrv", "SESSION_DIAG", false, false, false},       // the domain test is exact
        {"VexoSrv::Sub", "SESSION_OPEN", false, false, false},
        {nullptr, "SESSION_OPEN", false, false, false},
        {"VexoSrv", nullptr, false, false, false},
    };
    for (const auto& c : cases) {
        const Message message = make_message(c.domain, c.name);
        // Building a std::string from a null pointer is undefined, so null fields get a readable
        // placeholder first.
        const std::string what = std::string(c.domain ? c.domain : "(none)") + " " + (c.name ? c.name : "(unset)");
        EXPECT_EQ(is_extension_process_message(message), c.extension_process) << what;
        EXPECT_EQ(is_session_diagnostics(message), c.session_diagnostics) << what;
        EXPECT_EQ(is_connection_message(message), c.connection) << what;
    }
    // Alarms are localisable records too.
    Alarm alarm;
    alarm.set_domain("VexoSrv");
    alarm.set_name("SESSION_DIAG");
    EXPECT_TRUE(is_session_diagnostics(alarm));
}

TEST(MessageUtilities, ConnectionText) {
    struct Case {
        const char* name;
        Value first;
        Value second;
        const char* text;
    };
    // The port may arrive as an integer, text or a double, and 851.9 is cut to 851, not rounded.
    // The id 3000000000 is beyond a signed 32-bit integer, so it has to be read in 64 bits.
    // Missing values give an empty host, port 0 or id 0.
    const Case cases[] = {
        {"SOCKET_OPEN", Value("node7"), Value(851), "host: 'node7:851'\n"},
        {"SOCKET_OPEN", Value("node7"), Value("851"), "host: 'node7:851'\n"},
        {"SOCKET_OPEN", Value("node7"), Value(851.9), "host: 'node7:851'\n"},
        {"SOCKET_OPEN", Value(), Value(), "host: ':0'\n"},
        {"SESSION_OPEN", Value(12), Value(), "socket id: 12\n"},
        {"SESSION_OPEN", Value(3000000000LL), Value(), "socket id: 3000000000\n"},
        {"SESSION_OPEN", Value("x"), Value(), "socket id: 0\n"},
        {"SOCKET_ERROR_OPEN", Value("node7"), Value(851), ""},
        {"OTHER", Value("node7"), Value(851), ""},
    };
    for (const auto& c : cases) {
        Message message = make_message("VexoSrv", c.name);
        message.parameters()["1"] = c.first;
        message.parameters()["2"] = c.second;
        EXPECT_EQ(connection_text(message), c.text) << c.name << " " << c.first.get_string();
    }
}

TEST(MessageUtilities, EventFromMessage) {
    Message message = make_message("VexoSrv", "SESSION_OPEN");
    message.parameters()["1"] = Value(4);
    Context context("Ext");
    context.session().set_id("session-1");
    // The readings taken before and after the call bracket the receive time, so the test needs no
    // exact clock value.
    const Timestamp before = Timestamp::now();
    const Event event = event_from_message(context, message);
    EXPECT_EQ(event.payload(), Value(message));
    EXPECT_STREQ(event.name(), "SESSION_OPEN");
    EXPECT_STREQ(event.domain(), "VexoSrv");
    EXPECT_STREQ(event.session().id(), "session-1");
    EXPECT_GE(event.time_received(), before);
    EXPECT_LE(event.time_received(), Timestamp::now());
}

TEST(MessageUtilities, CommandSubPath) {
    struct Case {
        const char* name;
        const char* symbol_name;  // nullptr: the mapper has none
        const char* sub_path;
    };
    // Just the symbol name is cut out, not the separator after it: "Motor::Motor" becomes
    // "::Motor" behind the prefix.
    const Case cases[] = {
        {"Motor::axes[2]::speed", "Motor", "sub/::axes[2]::speed"},
        {"Motor::Motor", "Motor", "sub/::Motor"},  // only the first occurrence goes
        {"Pump", "Motor", "sub/Pump"},
        {"Pump", nullptr, "sub/Pump"},
        {"Pump", "Pump", "sub/"},
    };
    for (const auto& c : cases) {
        Command command(c.name);
        command.mapper().set_symbol_name(c.symbol_name);
        EXPECT_EQ(command_sub_path(command, "sub/"), c.sub_path) << c.name;
    }
}

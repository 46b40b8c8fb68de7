/*
 * Classifies messages and other localizable records by domain and name prefix, and derives log
 * text, events and command paths from them. The classifiers accept only records whose domain
 * equals the server's own, and the connection text relies on that classification before it reads
 * any parameter.
 */
#include "helper/message_utilities.h"

#include "VexoSrvExtData.h"
#include "helper/algorithm/string.h"

namespace VexoSrv {

namespace {

const char* const server_domain = "VexoSrv";

// Host texts are null while unset.
std::string text_of(const char* text) { return text ? text : ""; }

bool from_server(const ILocalizable& record) { return text_of(record.domain()) == server_domain; }

}  // namespace

bool is_extension_process_message(const Message& message) {
    return message.isset() && from_server(message) &&
           Algorithm::starts_with(text_of(message.name()), "EXTENSION_PROCESS_");
}

bool is_session_diagnostics(const ILocalizable& record) {
    return text_of(record.name()) == "SESSION_DIAG" && from_server(record);
}

// Names starting with "SESSION_" or "SOCKET_" qualify, except SOCKET_ERROR_OPEN, which therefore
// also yields an empty connection text.
bool is_connection_message(const Message& message) {
    if (!message.isset() || !from_server(message)) return false;
    const std::string name = text_of(message.name());
    return Algorithm::starts_with(name, "SESSION_") ||
           (Algorithm::starts_with(name, "SOCKET_") && name != "SOCKET_ERROR_OPEN");
}

std::string connection_text(const Message& message) {
    if (!is_connection_message(message)) return std::string();
    const Value& parameters = message.parameters();
    if (Algorithm::starts_with(text_of(message.name()), "SOCKET_")) {
        // Works on a copy because the parameters are const and the conversion to Int changes the
        // value in place.
        Value port = parameters["2"];
        port.convert(ValueType::Int);
        return "host: '" + parameters["1"].get_string() + ":" + std::to_string(port.get_int32()) + "'\n";
    }
    // Only the "SESSION_" names get here, and their parameter "1" is read as a number instead of a
    // host text.
    return "socket id: " + std::to_string(parameters["1"].get_int64()) + "\n";
}

Event event_from_message(const Context& context, const Message& message) {
    Event event;
    event.payload().set(message);
    event.set_name(message.name());
    event.set_domain(message.domain());
    event.set_session(context.session());
    // The time is taken when the event is built, not from the message.
    event.set_time_received(Timestamp::now());
    return event;
}

std::string command_sub_path(const Command& command, const std::string& prefix) {
    std::string rest = text_of(command.name());
    // Drops just the first occurrence of the symbol name; a name without it is appended to the
    // prefix unchanged.
    Algorithm::replace(rest, text_of(command.mapper().symbol_name()), "");
    return prefix + rest;
}

}  // namespace VexoSrv

/*
 * Converts messages, alarms and events to Struct values and back. Writing leaves out null texts
 * and unset parameters or payloads, and stores enumerations as numbers. Reading looks members up
 * by name: an absent one keeps what the record already holds, and one of an unfit type makes the
 * whole read return false. The small read helpers take the pointer from Value::find, where null
 * means absent. Texts and parameters go into the record as they are read; the remaining fields are
 * stored after the last check.
 */
#include "record_struct.h"

#include <cctype>
#include <initializer_list>
#include <string>

namespace VexoSrv::detail {

namespace {

// A null text leaves the member out, so a reader can tell unset from empty: "" is still written.
void put_text(Value& target, const char* name, const char* text) {
    if (text) target.insert(name, Value(text));
}

void put_localizable(Value& target, const ILocalizable& record) {
    put_text(target, "name", record.name());
    put_text(target, "domain", record.domain());
    if (record.parameters().isset()) target.insert("parameters", record.parameters());
    target.insert("severity", Value(static_cast<int>(record.severity())));
}

bool same_name(const std::string& a, const char* b) {
    size_t i = 0;
    // tolower is undefined for negative char values, hence the casts to unsigned char.
    for (; i < a.size() && b[i]; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    // Both must end together, or a prefix would match: "Confirm" stops at i = 7 while "Confirmed"
    // still has an 'e' there.
    return i == a.size() && b[i] == '\0';
}

// Reads an enumeration member given as a number or, ignoring case, as one of
// its names (the names of the numbers 0, 1, 2, ... in order; `first` is the
// number of the first name).
template <class E>
bool read_enum(const Value* member, E& out, std::initializer_list<const char*> names, int first = 0) {
    // An absent member counts as success and leaves `out` as the caller set it; the helpers below
    // follow the same rule.
    if (!member) return true;
    if (member->type() == ValueType::Int || member->type() == ValueType::Int64) {
        out = static_cast<E>(member->get_int32());
        return true;
    }
    if (member->type() != ValueType::String) return false;
    // Counts up along the list: with first = -1, "warning" is the fourth severity name and gives
    // 2. An unlisted name falls out of the loop and fails.
    int number = first;
    for (const char* name : names) {
        if (same_name(member->get_string(), name)) {
            out = static_cast<E>(number);
            return true;
        }
        ++number;
    }
    return false;
}

// `present` separates an absent member from an empty text, which `out` alone could not. Null is
// not a String, so it fails here instead of clearing the text.
bool read_text(const Value* member, std::string& out, bool& present) {
    present = member != nullptr;
    if (!member) return true;
    if (member->type() != ValueType::String) return false;
    out = member->get_string();
    return true;
}

template <class Setter>
bool read_text_into(const Value& source, const char* name, Setter set) {
    std::string text;
    bool present = false;
    if (!read_text(source.find(name), text, present)) return false;
    // The pointer refers to the local text and dies on return, so `set` must copy what it keeps.
    if (present) set(text.c_str());
    return true;
}

// A time member: a DateTime, ISO 8601 text, an integer of nanoseconds, or Null (time 0).
bool read_time(const Value* member, Timestamp& out) {
    if (!member) return true;
    if (member->type() == ValueType::Null) {
        out = Timestamp();
        return true;
    }
    // convert works in place and the member is const, so the conversion runs on a copy.
    Value copy(*member);
    if (!copy.convert(ValueType::DateTime)) return false;
    out = copy.get_timestamp();
    return true;
}

bool read_int(const Value* member, int32_t& out) {
    if (!member) return true;
    if (member->type() != ValueType::Int && member->type() != ValueType::Int64) return false;
    out = member->get_int32();
    return true;
}

bool read_bool(const Value* member, bool& out) {
    if (!member) return true;
    if (member->type() != ValueType::Bool) return false;
    out = member->get_bool();
    return true;
}

// Fills name and parameters in the record but hands the severity back through the argument, for
// the caller to store once its own members have been read. The domain is left to the caller.
bool read_localizable(const Value& source, ILocalizable& record, Severity& severity) {
    if (!read_text_into(source, "name", [&](const char* t) { record.set_name(t); })) return false;
    const Value* params = source.find("parameters");
    // The short name counts only when "parameters" is absent; a Null "parameters" is present and
    // therefore wins.
    if (!params) params = source.find("params");
    if (params) {
        if (params->type() != ValueType::Map && params->type() != ValueType::Struct &&
            params->type() != ValueType::Null)
            return false;
        record.parameters() = *params;
        // Parameters are a Map; a Struct here only means the form they came
        // in could not say which.
        if (params->type() == ValueType::Struct) record.parameters().convert(ValueType::Map);
    }
    // Numbering starts at -1, so Diagnostics is -1, Verbose 0, Info 1 and Critical 4. Reordering
    // the list would change what the names mean.
    return read_enum(source.find("severity"), severity,
                     {"Diagnostics", "Verbose", "Info", "Warning", "Error", "Critical"}, -1);
}

Value session_to_struct(const Session& session) {
    Value s(ValueType::Struct);
    put_text(s, "id", session.id());
    put_text(s, "user", session.user());
    put_text(s, "locale", session.locale());
    // Widened to 64 bits so that an id above 2147483647, such as 4000000000, stays positive.
    s.insert("socketId", Value(static_cast<long long>(session.socket_id())));
    s.insert("endpointInfo", Value(static_cast<int>(session.endpoint_info())));
    return s;
}

// Writes straight into `session`, so the caller passes a working copy and keeps it only on
// success.
bool session_from_struct(const Value& source, Session& session) {
    if (source.type() != ValueType::Map && source.type() != ValueType::Struct) return false;
    if (!read_text_into(source, "id", [&](const char* t) { session.set_id(t); })) return false;
    if (!read_text_into(source, "user", [&](const char* t) { session.set_user(t); })) return false;
    if (!read_text_into(source, "locale", [&](const char* t) { session.set_locale(t); })) return false;
    if (const Value* socket = source.find("socketId")) {
        if (socket->type() != ValueType::Int && socket->type() != ValueType::Int64) return false;
        int64_t n = socket->get_int64();
        // The cast below would wrap what does not fit 32 unsigned bits: -1 would become
        // 4294967295. That largest value itself is accepted.
        if (n < 0 || n > 0xFFFFFFFFll) return false;
        session.set_socket_id(static_cast<uint32_t>(n));
    }
    if (const Value* endpoint = source.find("endpointInfo")) {
        if (endpoint->type() != ValueType::Int && endpoint->type() != ValueType::Int64) return false;
        // Only the low eight bits are kept, so 257 becomes 1.
        session.set_endpoint_info(static_cast<EndpointInfo>(endpoint->get_int64() & 0xFF));
    }
    return true;
}

bool is_map(const Value& v) { return v.type() == ValueType::Map || v.type() == ValueType::Struct; }

}  // namespace

Value message_to_struct(const Message& message) {
    Value s(ValueType::Struct);
    put_localizable(s, message);
    s.insert("timeRaised", Value(message.time_raised()));
    return s;
}

Value alarm_to_struct(const Alarm& alarm) {
    Value s(ValueType::Struct);
    put_localizable(s, alarm);
    s.insert("id", Value(alarm.id()));
    s.insert("timeRaised", Value(alarm.time_raised()));
    s.insert("timeCleared", Value(alarm.time_cleared()));
    s.insert("timeConfirmed", Value(alarm.time_confirmed()));
    s.insert("alarmState", Value(static_cast<int>(alarm.alarm_state())));
    s.insert("confirmationState", Value(static_cast<int>(alarm.confirmation_state())));
    s.insert("isActive", Value(alarm.is_active()));
    return s;
}

Value event_to_struct(const Event& event) {
    Value s(ValueType::Struct);
    s.insert("timeReceived", Value(event.time_received()));
    s.insert("session", session_to_struct(event.session()));
    // payloadType is derived from the payload, so the two are written together or not at all.
    if (event.payload().isset()) {
        s.insert("payload", event.payload());
        s.insert("payloadType", Value(static_cast<int>(event.payload_type())));
    }
    put_text(s, "name", event.name());
    put_text(s, "domain", event.domain());
    return s;
}

bool message_from_struct(const Value& source, Message& message) {
    if (!is_map(source)) return false;
    // Start from the current values, so that a member missing from `source` is written back
    // unchanged.
    Severity severity = message.severity();
    Timestamp raised = message.time_raised();
    if (!read_localizable(source, message, severity)) return false;
    if (!read_text_into(source, "domain", [&](const char* t) { message.set_domain(t); })) return false;
    if (!read_time(source.find("timeRaised"), raised)) return false;
    message.set_severity(severity);
    message.set_time_raised(raised);
    return true;
}

bool alarm_from_struct(const Value& source, Alarm& alarm) {
    if (!is_map(source)) return false;
    Severity severity = alarm.severity();
    int32_t id = alarm.id();
    Timestamp raised = alarm.time_raised(), cleared = alarm.time_cleared(),
              confirmed = alarm.time_confirmed();
    AlarmState state = alarm.alarm_state();
    AlarmConfirmationState confirmation = alarm.confirmation_state();
    bool active = alarm.is_active();
    // && stops at the first member that does not fit, and none of the locals then reaches the
    // alarm. Both name lists count from 0: "ClearedAndConfirmed" gives 3, "Wait" gives 2.
    bool ok = read_localizable(source, alarm, severity) &&
              read_text_into(source, "domain", [&](const char* t) { alarm.set_domain(t); }) &&
              read_int(source.find("id"), id) &&
              read_time(source.find("timeRaised"), raised) &&
              read_time(source.find("timeCleared"), cleared) &&
              read_time(source.find("timeConfirmed"), confirmed) &&
              read_enum(source.find("alarmState"), state,
                        {"Raised", "Confirmed", "Cleared", "ClearedAndConfirmed", "Invalid"}) &&
              read_enum(source.find("confirmationState"), confirmation,
                        {"NotSupported", "NotRequired", "Wait", "Confirmed", "Reset"}) &&
              read_bool(source.find("isActive"), active);
    if (!ok) return false;
    alarm.set_severity(severity);
    alarm.set_id(id);
    alarm.set_time_raised(raised);
    alarm.set_time_cleared(cleared);
    alarm.set_time_confirmed(confirmed);
    alarm.set_alarm_state(state);
    alarm.set_confirmation_state(confirmation);
    alarm.set_active(active);
    return true;
}

bool event_from_struct(const Value& source, Event& event) {
    if (!is_map(source)) return false;
    Timestamp received = event.time_received();
    // A copy, so a session that fails halfway leaves the event's own one alone; members it lacks
    // keep the event's current values.
    Session session = event.session();
    if (!read_time(source.find("timeReceived"), received)) return false;
    if (const Value* s = source.find("session"))
        if (!session_from_struct(*s, session)) return false;
    if (!read_text_into(source, "name", [&](const char* t) { event.set_name(t); })) return false;
    if (!read_text_into(source, "domain", [&](const char* t) { event.set_domain(t); })) return false;
    // Any kind is accepted as payload. "payloadType" is not read, because Event::payload_type
    // works it out from the payload.
    if (const Value* payload = source.find("payload")) event.set_payload(*payload);
    event.set_time_received(received);
    event.set_session(session);
    return true;
}

}  // namespace VexoSrv::detail

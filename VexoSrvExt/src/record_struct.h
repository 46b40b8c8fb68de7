#pragma once
// The Struct form of the host records, as used by Value::convert. Member names
// follow the records' JSON forms: a message has "name", "domain", "parameters"
// (read also as "params"), "severity" and "timeRaised"; an alarm adds "id",
// "timeCleared", "timeConfirmed", "alarmState", "confirmationState" and
// "isActive"; an event has "timeReceived", "session" (a struct of "id", "user",
// "locale", "socketId", "endpointInfo"), "payload", "payloadType", "name" and
// "domain". Reading takes the members that are present, ignores unknown ones
// and fails when a known member has a type that cannot mean its field.

#include "VexoSrvExtData.h"

namespace VexoSrv::detail {

Value message_to_struct(const Message& message);
Value alarm_to_struct(const Alarm& alarm);
Value event_to_struct(const Event& event);

bool message_from_struct(const Value& source, Message& message);
bool alarm_from_struct(const Value& source, Alarm& alarm);
bool event_from_struct(const Value& source, Event& event);

}  // namespace VexoSrv::detail

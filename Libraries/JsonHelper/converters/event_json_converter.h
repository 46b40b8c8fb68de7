#pragma once
// The event converter.
//
// Layout, in the order written: "timeReceived"; the session as "session", or
// with JsonSettings::Storage only its identifier as "sessionId" (never read
// back, so a stored event comes back with a default session); when the payload
// is set, "payload" in the value form and, unless JsonSettings::Typed,
// "payloadType" (0 message, 1 alarm, 2 any other value); "name" and "domain"
// ("" when unset).
//
// Reading: "timeReceived", "session", "name" and "domain" are required with
// JsonSettings::RequiredMembers; the payload is optional, but without Typed it
// needs "payloadType", which turns a payload read as a Struct into the message
// or alarm it declares and must agree with the payload (TYPE_MISMATCH for
// "payload" otherwise). Failures follow the converter contract. Thread
// safety: stateless and const.

#include <string>

#include "VexoSrvExtRecords.h"
#include "converters/json_converter.h"

namespace VexoSrv {
namespace converters {

template <>
class JsonConverter<Event> : public JsonConverterBase<Event> {
public:
    void to_json(const Event& event, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, Event& target, JsonConverterSettings settings,
                         const std::string& path) const;
};

// Events are also read from text, the form the database keeps them in.
template <>
ResultPair JsonConverterBase<Event>::from_string(Event& target, std::string text, JsonConverterSettings settings,
                                                 const std::string& path) const;
template <>
Event JsonConverterBase<Event>::from_string(std::string text, JsonConverterSettings settings,
                                            const std::string& path) const;

}  // namespace converters
}  // namespace VexoSrv

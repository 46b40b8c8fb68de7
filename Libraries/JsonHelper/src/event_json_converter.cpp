/*
 * Converts an Event to and from a JSON object, and reads one from JSON text. Writing and reading
 * are tied together by "payloadType": unless Typed is set, it is written beside the payload, and
 * on reading it tells apply_payload_type which record a plain Struct stands for. Reading goes
 * member by member and stops at the first error, so members set before that point stay in target.
 * The from_string overloads parse the text and then use from_json.
 */
#include "converters/event_json_converter.h"

#include "converters/alarm_json_converter.h"
#include "converters/enum_json_converter.h"
#include "converters/message_json_converter.h"
#include "converters/record_members.h"
#include "converters/session_json_converter.h"
#include "converters/time_json_converter.h"
#include "converters/value_json_converter.h"
#include "json/json_helper.h"

namespace VexoSrv {
namespace converters {
namespace {

// Whatever is neither a Message nor an Alarm counts as Payload, including scalars and a Struct not
// yet converted. Writing and checking both use this function, so the two sides agree on the kind.
EventType payload_type_of(const Value& payload)
{
    if (payload.type() == ValueType::Message)
        return EventType::Message;
    if (payload.type() == ValueType::Alarm)
        return EventType::Alarm;
    return EventType::Payload;
}

// Applies "payloadType" to a payload: a Struct becomes the record it
// declares; then the payload must be of the declared kind.
ResultPair apply_payload_type(const rapidjson::Value& json, Value& payload, JsonConverterSettings settings,
                              const std::string& path)
{
    // Called when a payload is present and Typed is off; in that case a missing "payloadType" is
    // an error, not a default.
    const rapidjson::Value* member = detail::find_member(json, "payloadType");
    if (member == nullptr)
        return process_error(ErrorValue::REQUIRED_FIELD, path, "payloadType");
    EventType declared = EventType::Payload;
    ResultPair result =
        JsonConverterBase<EventType>::get().from_json(*member, declared, settings, concat_path(path, "payloadType"));
    if (!result.success())
        return result;
    // Other types are left alone and go straight to the check below: an Int payload declared as
    // Alarm counts as Payload and ends in TYPE_MISMATCH.
    if (payload.type() == ValueType::Struct) {
        if (declared == EventType::Alarm)
            payload.convert(ValueType::Alarm);
        else if (declared == EventType::Message)
            payload.convert(ValueType::Message);
    }
    // The enum converter lets any integer through, so declared may be a number such as 7 that
    // names no kind. The comparison is then skipped and the payload is accepted as it was read.
    const bool known = declared == EventType::Message || declared == EventType::Alarm || declared == EventType::Payload;
    if (known && payload_type_of(payload) != declared)
        return process_error(ErrorValue::TYPE_MISMATCH, path, "payload");
    return ResultPair();
}

}  // namespace

void JsonConverter<Event>::to_json(const Event& event, rapidjson::Value& target, JsonAllocator& allocator,
                                   JsonConverterSettings settings) const
{
    // A target that is already an object keeps the members it has; anything else is replaced by an
    // empty object, since members can be added to nothing else.
    if (!target.IsObject())
        target.SetObject();
    detail::add_member(target, "timeReceived", event.time_received(), allocator, settings);
    // For storage the session is reduced to its id, under a key of its own.
    if (settings & JsonSettings::Storage)
        detail::add_text_member(target, "sessionId", event.session().id(), allocator);
    else
        detail::add_member(target, "session", event.session(), allocator, settings);
    // An unset payload is left out together with its type. from_json matches this: it looks for
    // "payloadType" after it has found "payload".
    if (event.payload().isset()) {
        detail::add_member(target, "payload", event.payload(), allocator, settings);
        if (!(settings & JsonSettings::Typed))
            detail::add_member(target, "payloadType", payload_type_of(event.payload()), allocator, settings);
    }
    detail::add_text_member(target, "name", event.name(), allocator);
    detail::add_text_member(target, "domain", event.domain(), allocator);
}

ResultPair JsonConverter<Event>::from_json(const rapidjson::Value& json, Event& target,
                                           JsonConverterSettings settings, const std::string& path) const
{
    if (!json.IsObject())
        return process_error(ErrorValue::TYPE_MISMATCH, path, nullptr);
    // The lambda writes straight into target, so the time is already set if a later member fails.
    ResultPair result = detail::read_member(json, "timeReceived", settings, settings, path, Timestamp(),
                                            [&](Timestamp time) { target.set_time_received(time); });
    if (!result.success())
        return result;
    result = detail::read_member(json, "session", settings, settings, path, Session(),
                                 [&](const Session& session) { target.set_session(session); });
    if (!result.success())
        return result;
    if (const rapidjson::Value* member = detail::find_member(json, "payload")) {
        // The payload is built in a local value and moved into target after the type check, so a
        // rejected payload never replaces the one target holds.
        Value payload;
        uint32_t hash = 0;
        result = JsonConverterBase<Value>::get().from_json(*member, payload, settings, hash,
                                                           concat_path(path, "payload"));
        if (!result.success())
            return result;
        if (!(settings & JsonSettings::Typed)) {
            result = apply_payload_type(json, payload, settings, path);
            if (!result.success())
                return result;
        }
        target.set_payload(std::move(payload));
    }
    result = detail::read_text_member(json, "name", settings, path, [&](const char* name) { target.set_name(name); });
    if (!result.success())
        return result;
    return detail::read_text_member(json, "domain", settings, path,
                                    [&](const char* domain) { target.set_domain(domain); });
}

template <>
ResultPair JsonConverterBase<Event>::from_string(Event& target, std::string text, JsonConverterSettings settings,
                                                 const std::string& path) const
{
    JsonDocument document(nullptr, json_parse_stack_capacity);
    // Text that does not parse yields SYNTAX without the path, because no member has been reached
    // yet.
    if (!parse_json(document, text))
        return ResultPair(ErrorValue::SYNTAX);
    return get().from_json(document, target, settings, path);
}

// Drops the ResultPair: unparsable text gives a default Event, and a later error gives one holding
// the members read so far. Callers that must tell failure from success need the overload with a
// target.
template <>
Event JsonConverterBase<Event>::from_string(std::string text, JsonConverterSettings settings,
                                            const std::string& path) const
{
    Event event;
    from_string(event, std::move(text), settings, path);
    return event;
}

}  // namespace converters
}  // namespace VexoSrv

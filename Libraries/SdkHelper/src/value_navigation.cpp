/*
 * Looks up children and named properties of a Value, and turns an Event into a Struct that can be
 * asked by the same names. follow_tavik_path() asks named_property() at each step and falls back
 * to node() for plain members. A PropertyValue carries either a value made for the answer or a
 * pointer to an existing one, which is good only as long as that one lives. event_to_value() and
 * is_event_value() share one member layout and have to change together.
 */
#include "helper/value_navigation.h"

#include "VexoSrvExtData.h"
#include "helper/algorithm/number.h"
#include "helper/algorithm/string.h"
#include "helper/symbol_path.h"

namespace VexoSrv {

namespace {

bool is_map(const Value& value) {
    return value.type() == ValueType::Map || value.type() == ValueType::Struct;
}

// These numbers are the stored "payloadType": event_to_value() writes them, and
// event_value_property() compares against 0 and 1 to decide whether "message" or "alarm" fits.
int32_t payload_type_of(const Value& payload) {
    switch (payload.type()) {
        case ValueType::Message: return 0;
        case ValueType::Alarm: return 1;
        default: return 2;
    }
}

// Takes its argument by value because set_owned() swaps the content out of it; a caller's own
// Value is copied first and stays intact.
PropertyValue owned(Value offered) {
    PropertyValue answer;
    answer.set_owned(offered);
    return answer;
}

PropertyValue referenced(const Value& value) {
    PropertyValue answer;
    answer.reference = &value;
    return answer;
}

PropertyValue copied_member(const Value& value, const char* name) {
    const Value* member = value.find(name);
    return member ? owned(*member) : PropertyValue();
}

// The names messages and alarms share; empty for any other name.
template <class Record>
PropertyValue localizable_property(const Record& record, const std::string& name) {
    if (name == "timeRaised") return owned(Value(record.time_raised()));
    if (name == "domain" || name == "sourceDomain") return owned(Value(record.domain()));
    if (name == "name") return owned(Value(record.name()));
    if (name == "severity") return owned(Value(static_cast<int>(record.severity())));
    // Answered by reference, unlike the names above, so a path can go on into the parameters; an
    // owned answer ends the walk in follow_tavik_path().
    if (name == "parameters" || name == "params") return referenced(record.parameters());
    return {};
}

PropertyValue alarm_property(const Alarm& alarm, const std::string& name) {
    if (name == "id") return owned(Value(static_cast<int>(alarm.id())));
    if (name == "timeCleared") return owned(Value(alarm.time_cleared()));
    if (name == "timeConfirmed") return owned(Value(alarm.time_confirmed()));
    if (name == "alarmState") return owned(Value(static_cast<int>(alarm.alarm_state())));
    if (name == "confirmationState") return owned(Value(static_cast<int>(alarm.confirmation_state())));
    if (name == "isActive") return owned(Value(alarm.is_active()));
    return localizable_property(alarm, name);
}

// The event's own names win over those of its payload. "name" and "domain" therefore give the
// event's, while "sourceDomain" is unknown here and reaches the domain of a message or alarm
// payload.
PropertyValue event_property(const Event& event, const std::string& name) {
    const Value& payload = event.payload();
    const int32_t payload_type = payload_type_of(payload);
    if (name == "type" || name == "payloadType") return owned(Value(static_cast<int>(payload_type)));
    if (name == "timeReceived") return owned(Value(event.time_received()));
    if (name == "domain") return owned(Value(event.domain()));
    if (name == "name") return owned(Value(event.name()));
    if (name == "sessionId") return owned(Value(event.session().id()));
    if (name == "payload" || (name == "message" && payload_type == 0) || (name == "alarm" && payload_type == 1))
        return referenced(payload);
    // Every other name is asked of the payload.
    return named_property(payload, name);
}

}  // namespace

// Swapping avoids a copy and leaves the caller's Value holding the newly made one.
void PropertyValue::set_owned(Value& offered) {
    owned.emplace();
    owned->swap(offered);
}

// With insert set, a Vector gets a new element at its end whatever the step says, while a Map or
// Struct gets a member named by the step. Without it, a Vector accepts nothing but digits as a
// step.
Value* node(Value* value, const std::string& step, bool insert) {
    if (value == nullptr) return nullptr;
    switch (value->type()) {
        case ValueType::Vector:
            if (insert) return &value->insert(value->end(), Value());
            if (!Algorithm::contains_only_digits(step)) return nullptr;
            // The condition tests whether a number was read, not the number itself, so index 0
            // passes.
            if (const auto index = Algorithm::try_to_uint64(step)) return value->at(*index);
            return nullptr;
        case ValueType::Map:
        case ValueType::Struct: return insert ? &value->insert(step, Value()) : value->find(step);
        default: return nullptr;
    }
}

const Value* node(const Value* value, const std::string& step) {
    if (value == nullptr) return nullptr;
    switch (value->type()) {
        case ValueType::Vector: {
            const auto index = Algorithm::try_to_uint64(step);
            return index ? value->at(*index) : nullptr;
        }
        case ValueType::Map:
        case ValueType::Struct: return value->find(step);
        default: return nullptr;
    }
}

// Returns a copy, so the result does not depend on root staying alive. An empty path takes no step
// and gives a copy of root itself.
std::optional<Value> follow_tavik_path(const std::string& path, const Value& root) {
    const Value* current = &root;
    PathIterator it(path.c_str());
    while (it.next()) {
        if (current == nullptr) return std::nullopt;
        const std::string& step = it.get_name_or_index();
        PropertyValue property = named_property(*current, step);
        if (property.owned) return std::move(property.owned);  // a made answer has no children
        // The pointer leads into root's own data and not into the local property, so it stays good
        // for the next round.
        current = property.reference ? property.reference : node(current, step);
    }
    // Catches a last step that found nothing; the check inside the loop sees a failure only when
    // another step follows.
    if (current == nullptr) return std::nullopt;
    return *current;
}

// Writes into elements and members that target already has and adds none; the first one missing
// ends the call with UNEXPECTED. What was written before that point stays written, so a failure
// can leave target partly changed. Members that only target has are not visited.
ErrorValue set_value_deep(const Value& source, Value& target) {
    switch (source.type()) {
        case ValueType::Vector:
            target.set_type(source.type());
            for (size_t i = 0; i < source.size(); ++i) {
                Value* element = target.at(i);
                if (element == nullptr) return ErrorValue::UNEXPECTED;
                // A lack deeper down is as much a failure as one at this level.
                const ErrorValue result = set_value_deep(*source.at(i), *element);
                if (result != ErrorValue::SUCCESS) return result;
            }
            break;
        case ValueType::Map:
        case ValueType::Struct:
            target.set_type(source.type());
            for (auto it = source.begin(); it != source.end(); ++it) {
                Value* member = target.find(it.name());
                if (member == nullptr) return ErrorValue::UNEXPECTED;
                const ErrorValue result = set_value_deep(*it, *member);
                if (result != ErrorValue::SUCCESS) return result;
            }
            break;
        default:
            if (target != source) target = source;
            break;
    }
    return ErrorValue::SUCCESS;
}

// An empty answer means that the name has no special meaning for this value, not that the value
// lacks such a member. A plain Map or Struct gets it for any name, and follow_tavik_path() then
// tries node().
PropertyValue named_property(const Value& value, const std::string& name) {
    switch (value.type()) {
        case ValueType::Map:
        case ValueType::Struct: return is_event_value(value) ? event_value_property(value, name) : PropertyValue();
        case ValueType::Event: return event_property(value.get_event(), name);
        case ValueType::Message: return localizable_property(value.get_message(), name);
        case ValueType::Alarm: return alarm_property(value.get_alarm(), name);
        default: return {};
    }
}

// The Struct counterpart of event_property(): the event's fields come from stored members, and
// names not handled here are passed on to the payload.
PropertyValue event_value_property(const Value& event_struct, const std::string& name) {
    if (name == "type" || name == "payloadType") return copied_member(event_struct, "payloadType");
    if (name == "timeReceived" || name == "domain" || name == "name" || name == "sessionId")
        return copied_member(event_struct, name.c_str());
    if (name == "text" || name == "localizedString") return copied_member(event_struct, "localizedString");

    const Value* payload_type = event_struct.find("payloadType");
    const Value* payload = event_struct.find("payload");
    // A Struct that passed is_event_value() meets these conditions, but this function does not run
    // that test itself.
    if (payload_type == nullptr || payload_type->type() != ValueType::Int || payload == nullptr) return {};
    const int32_t type = payload_type->get_int32();
    if (name == "payload" || (name == "message" && type == 0) || (name == "alarm" && type == 1))
        return referenced(*payload);
    return named_property(*payload, name);
}

void event_to_value(Value& target, Event& event, const std::string& localized_text) {
    target.set_type(ValueType::Struct);
    target.insert("domain", Value(event.domain()));
    target.insert("name", Value(event.name()));
    target.insert("timeReceived", Value(event.time_received()));
    // Must be read before the payload is swapped out below, because afterwards the event holds a
    // fresh Value in its place.
    const int32_t payload_type = payload_type_of(event.payload());
    // Moves the payload instead of copying it, so the event has lost its payload when this
    // function returns.
    target.insert_or_update("payload", Value()).swap(event.payload());
    target.insert_or_update("payloadType", Value(static_cast<int>(payload_type)));
    target.insert_or_update("localizedString", Value(localized_text));
}

// Recognizes the six members event_to_value() writes, by count, name and type. A seventh member
// added there would make this test fail. The payload is checked for presence alone, since its type
// varies.
bool is_event_value(const Value& value) {
    if (value.size() != 6 || !is_map(value)) return false;
    const auto has = [&value](const char* name, ValueType type) {
        const Value* member = value.find(name);
        return member != nullptr && member->type() == type;
    };
    return has("payloadType", ValueType::Int) && has("localizedString", ValueType::String) &&
           has("timeReceived", ValueType::DateTime) && has("name", ValueType::String) &&
           value.contains("payload") && has("domain", ValueType::String);
}

}  // namespace VexoSrv

/*
 * Converts alarms to and from JSON objects. Both directions handle the localizable part first and
 * then the alarm's own members, so the names and the conditions for omitting them must stay
 * matched between writer and reader. Reading stops at the first member that fails and returns that
 * result; members read before it have already been set on the target, so a failed read can leave
 * it partly changed.
 */
#include "converters/alarm_json_converter.h"

#include "converters/enum_json_converter.h"
#include "converters/message_json_converter.h"
#include "converters/record_members.h"
#include "converters/time_json_converter.h"

namespace VexoSrv {
namespace converters {
namespace {

// A time that was never set (0 ns) is written as null.
void add_optional_time(rapidjson::Value& target, const char* name, Timestamp time, JsonAllocator& allocator,
                       JsonConverterSettings settings)
{
    // Exactly 0 ns counts as unset, so an alarm not yet cleared gets "timeCleared": null rather
    // than a date.
    if (time.nanoseconds() != 0) {
        detail::add_member(target, name, time, allocator, settings);
        return;
    }
    rapidjson::Value null;
    // StringRef keeps only the pointer, so the name must outlive the document; the callers pass
    // literals.
    target.AddMember(rapidjson::StringRef(name), null, allocator);
}

// An explicit null resets the time and succeeds even under RequiredMembers. An absent member goes
// through read_member with the full settings instead, so null and absent are not interchangeable.
template <typename Set>
ResultPair read_optional_time(const rapidjson::Value& json, const char* name, JsonConverterSettings settings,
                              const std::string& path, Set set)
{
    const rapidjson::Value* member = detail::find_member(json, name);
    if (member != nullptr && member->IsNull()) {
        set(Timestamp());
        return ResultPair();
    }
    return detail::read_member(json, name, settings, settings, path, Timestamp(), set);
}

}  // namespace

void JsonConverter<Alarm>::to_json(const Alarm& alarm, rapidjson::Value& target, JsonAllocator& allocator,
                                   JsonConverterSettings settings) const
{
    localizable_to_json(alarm, target, allocator, settings);
    target.AddMember(rapidjson::StringRef("id"), rapidjson::Value(alarm.id()), allocator);
    detail::add_member(target, "timeRaised", alarm.time_raised(), allocator, settings);
    add_optional_time(target, "timeCleared", alarm.time_cleared(), allocator, settings);
    add_optional_time(target, "timeConfirmed", alarm.time_confirmed(), allocator, settings);
    // Typed drops the state here, which is why from_json reads it without requiring it.
    if (!(settings & JsonSettings::Typed))
        detail::add_member(target, "alarmState", alarm.alarm_state(), allocator, settings);
    detail::add_member(target, "confirmationState", alarm.confirmation_state(), allocator, settings);
    if (!(settings & JsonSettings::LeaveOut))
        target.AddMember(rapidjson::StringRef("isActive"), rapidjson::Value(alarm.is_active()), allocator);
}

ResultPair JsonConverter<Alarm>::from_json(const rapidjson::Value& json, Alarm& target, JsonConverterSettings settings,
                                           const std::string& path) const
{
    ResultPair result = detail::localizable_record_from_json(json, target, settings, path);
    if (!result.success())
        return result;

    if (const rapidjson::Value* id = detail::find_member(json, "id")) {
        // IsInt takes only integers that fit 32 signed bits: 3000000000, 1.0 and "7" all end in
        // TYPE_MISMATCH. An absent id leaves the target's own id in place unless RequiredMembers
        // is set.
        if (!id->IsInt())
            return process_error(ErrorValue::TYPE_MISMATCH, path, "id");
        target.set_id(id->GetInt());
    } else if (settings & JsonSettings::RequiredMembers) {
        return process_error(ErrorValue::REQUIRED_FIELD, path, "id");
    }

    // Unlike the two times below, this one gets no special handling of null, matching the writer,
    // which never turns it into null itself.
    result = detail::read_member(json, "timeRaised", settings, settings, path, Timestamp(),
                                 [&](Timestamp time) { target.set_time_raised(time); });
    if (!result.success())
        return result;
    result = read_optional_time(json, "timeCleared", settings, path,
                                [&](Timestamp time) { target.set_time_cleared(time); });
    if (!result.success())
        return result;
    result = read_optional_time(json, "timeConfirmed", settings, path,
                                [&](Timestamp time) { target.set_time_confirmed(time); });
    if (!result.success())
        return result;
    // The fallback is the target's present state, so an absent optional member does not change it.
    result = detail::read_member(json, "confirmationState", settings, 0, path, target.confirmation_state(),
                                 [&](AlarmConfirmationState state) { target.set_confirmation_state(state); });
    if (!result.success())
        return result;

    // The state is never required: the plain form written with Typed leaves it out.
    result = detail::read_member(json, "alarmState", 0, 0, path, target.alarm_state(), [&](AlarmState state) {
        // The setter runs only on a real change; an absent or equal state leaves the target
        // untouched.
        if (state != target.alarm_state())
            target.set_alarm_state(state);
    });
    if (!result.success())
        return result;
    // The writer omits "isActive" under LeaveOut, so RequiredMembers is masked out for this member
    // alone; otherwise such output could not be read back with the same settings.
    const JsonConverterSettings active_settings =
        (settings & JsonSettings::LeaveOut) ? settings & ~JsonSettings::RequiredMembers : settings;
    // Read last: is_active() is queried after the state was applied, so fallback and comparison
    // see its outcome.
    return detail::read_member(json, "isActive", active_settings, 0, path, target.is_active(), [&](bool active) {
        if (active != target.is_active())
            target.set_active(active);
    });
}

}  // namespace converters
}  // namespace VexoSrv

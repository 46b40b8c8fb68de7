#pragma once
// Member helpers shared by the record converters (messages, alarms, events,
// sessions): texts written as "" when unset, and members read with the
// contract's REQUIRED_FIELD rule (missing is an error only with
// JsonSettings::RequiredMembers). Thread safety: stateless.

#include <string>

#include "converters/json_converter.h"

namespace VexoSrv {
namespace converters {
namespace detail {

// Adds `name` holding a copy of `text`, the empty string when it is null.
void add_text_member(rapidjson::Value& target, const char* name, const char* text, JsonAllocator& allocator);

// Adds `name` holding what converter T writes of `value` with `settings`.
template <typename T>
void add_member(rapidjson::Value& target, const char* name, const T& value, JsonAllocator& allocator,
                JsonConverterSettings settings)
{
    rapidjson::Value member;
    JsonConverterBase<T>::get().to_json(value, member, allocator, settings);
    target.AddMember(rapidjson::StringRef(name), member, allocator);
}

// The member `name` of an object, null when absent.
const rapidjson::Value* find_member(const rapidjson::Value& object, const char* name);

// What an absent member means: REQUIRED_FIELD with RequiredMembers, else success.
ResultPair absent_member(JsonConverterSettings settings, const std::string& path, const char* name);

// A text member: a string is handed to `set`, another kind is TYPE_MISMATCH.
template <typename Set>
ResultPair read_text_member(const rapidjson::Value& object, const char* name, JsonConverterSettings settings,
                            const std::string& path, Set set)
{
    const rapidjson::Value* member = find_member(object, name);
    if (member == nullptr)
        return absent_member(settings, path, name);
    if (!member->IsString())
        return process_error(ErrorValue::TYPE_MISMATCH, path, name);
    set(member->GetString());
    return ResultPair();
}

// A member read by converter T with `member_settings` into a copy of `start`;
// on success `set` receives it. Absence follows `settings`.
template <typename T, typename Set>
ResultPair read_member(const rapidjson::Value& object, const char* name, JsonConverterSettings settings,
                       JsonConverterSettings member_settings, const std::string& path, T start, Set set)
{
    const rapidjson::Value* member = find_member(object, name);
    if (member == nullptr)
        return absent_member(settings, path, name);
    ResultPair result = JsonConverterBase<T>::get().from_json(*member, start, member_settings, concat_path(path, name));
    if (result.success())
        set(start);
    return result;
}

}  // namespace detail
}  // namespace converters
}  // namespace VexoSrv

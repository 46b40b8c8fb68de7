/*
 * Converts single-valued enums, error codes, booleans and the endpoint flags to and from JSON.
 * Four enums share the template NamedEnumJsonConverter, which takes its names from the matching
 * EnumTable; EnumNames decides whether it writes a name or a number, but it reads both forms under
 * any settings. ErrorValue and bool accept one JSON type each, and EndpointInfo uses the shared
 * flag helpers, narrowed to eight bits. Apart from EndpointInfo, a failed read leaves target
 * untouched.
 */
#include "converters/enum_json_converter.h"

#include <cstddef>
#include <iterator>

#include "converters/flag_set_json.h"
#include "helper/algorithm/string.h"

namespace VexoSrv {
namespace converters {
namespace {

struct NamedValue {
    int32_t number;
    const char* name;
};

// Each table in its order of lookup, and the row written for a number the
// table does not know.
template <typename E>
struct EnumTable;

template <>
struct EnumTable<AlarmState> {
    static constexpr NamedValue rows[] = {
        {0, "Raised"}, {1, "Confirmed"}, {2, "Cleared"}, {3, "ClearedAndConfirmed"}, {4, "Invalid"}};
    static constexpr const char* fallback = "Raised";
};

template <>
struct EnumTable<AlarmConfirmationState> {
    static constexpr NamedValue rows[] = {
        {0, "NotSupported"}, {1, "NotRequired"}, {2, "Wait"}, {3, "Confirmed"}, {4, "Reset"}};
    static constexpr const char* fallback = "NotSupported";
};

// Writing an unlisted number by name loses it: 7 goes out as "Payload" and comes back as 2.
template <>
struct EnumTable<EventType> {
    static constexpr NamedValue rows[] = {{0, "Message"}, {1, "Alarm"}, {2, "Payload"}};
    static constexpr const char* fallback = "Payload";
};

// The table starts at -1, so NamedValue::number has to be signed. The fallback is the row for 0,
// not the lowest one.
template <>
struct EnumTable<Severity> {
    static constexpr NamedValue rows[] = {{-1, "Diagnostics"}, {0, "Verbose"}, {1, "Info"},
                                          {2, "Warning"},      {3, "Error"},   {4, "Critical"}};
    static constexpr const char* fallback = "Verbose";
};

// Endpoint flags in the order they are written.
constexpr detail::NamedFlag endpoint_flags[] = {
    {0x1, "Local"}, {0x2, "Remote"}, {0x4, "Internal"}, {0x8, "Persistent"}};
constexpr detail::FlagTable endpoint_table{std::begin(endpoint_flags), std::end(endpoint_flags)};

ResultPair type_mismatch(const std::string& path) { return process_error(ErrorValue::TYPE_MISMATCH, path, nullptr); }

}  // namespace

namespace detail {

template <typename E>
void NamedEnumJsonConverter<E>::to_json(E value, rapidjson::Value& target, JsonAllocator&,
                                        JsonConverterSettings settings) const
{
    const int32_t number = static_cast<int32_t>(value);
    if (!(settings & JsonSettings::EnumNames)) {
        target.SetInt(number);
        return;
    }
    const char* name = EnumTable<E>::fallback;
    // The loop runs on after a hit, which does no harm as long as a number appears once per table.
    for (const NamedValue& row : EnumTable<E>::rows)
        if (row.number == number)
            name = row.name;
    // StringRef stores the pointer without copying the text, which is why the allocator stays
    // unused. Names must therefore outlive the JSON document; string literals do.
    target.SetString(rapidjson::StringRef(name));
}

template <typename E>
ResultPair NamedEnumJsonConverter<E>::from_json(const rapidjson::Value& json, E& target, JsonConverterSettings,
                                                const std::string& path) const
{
    // Numbers are not checked against the table, so 17 is stored as it is and survives a round
    // trip in number form. Code that switches on the enum must expect values without a row.
    if (json.IsInt()) {
        target = static_cast<E>(json.GetInt());
        return ResultPair();
    }
    if (!json.IsString())
        return type_mismatch(path);
    for (const NamedValue& row : EnumTable<E>::rows) {
        if (Algorithm::iequals(json.GetString(), row.name)) {
            target = static_cast<E>(row.number);
            return ResultPair();
        }
    }
    // Unlike an unlisted number, an unlisted name is an error, and the offending text is passed
    // along for the report.
    return process_error(ErrorValue::INVALID_PARAMETER, path, json.GetString());
}

// The template bodies live in this source file, so other files can link just the types
// instantiated here. A further enum needs both an EnumTable specialization and a line in this
// list.
template class NamedEnumJsonConverter<AlarmState>;
template class NamedEnumJsonConverter<AlarmConfirmationState>;
template class NamedEnumJsonConverter<EventType>;
template class NamedEnumJsonConverter<Severity>;

}  // namespace detail

void JsonConverter<ErrorValue>::to_json(ErrorValue value, rapidjson::Value& target, JsonAllocator&,
                                        JsonConverterSettings) const
{
    // EnumNames has no effect here: the code is written as a number, the one form from_json
    // accepts.
    target.SetInt(static_cast<int32_t>(value));
}

ResultPair JsonConverter<ErrorValue>::from_json(const rapidjson::Value& json, ErrorValue& target,
                                                JsonConverterSettings, const std::string& path) const
{
    if (!json.IsInt())
        return type_mismatch(path);
    target = static_cast<ErrorValue>(json.GetInt());
    return ResultPair();
}

void JsonConverter<bool>::to_json(bool value, rapidjson::Value& target, JsonAllocator&, JsonConverterSettings) const
{
    target.SetBool(value);
}

ResultPair JsonConverter<bool>::from_json(const rapidjson::Value& json, bool& target, JsonConverterSettings,
                                          const std::string& path) const
{
    // There is no conversion from other types: 0, 1 and "true" are all type mismatches.
    if (!json.IsBool())
        return type_mismatch(path);
    target = json.GetBool();
    return ResultPair();
}

void JsonConverter<EndpointInfo>::to_json(EndpointInfo value, rapidjson::Value& target, JsonAllocator& allocator,
                                          JsonConverterSettings settings) const
{
    const uint8_t flags = static_cast<uint8_t>(value);
    if (settings & JsonSettings::EnumNames)
        detail::write_flag_names(flags, endpoint_table, target, allocator);
    else
        target.SetUint(flags);
}

ResultPair JsonConverter<EndpointInfo>::from_json(const rapidjson::Value& json, EndpointInfo& target,
                                                  JsonConverterSettings settings, const std::string& path) const
{
    // Goes through uint8_t first, so that widening to 32 bits cannot bring in sign bits. As with
    // the command options, the previous flags are the starting value.
    uint32_t flags = static_cast<uint8_t>(target);
    const ResultPair result = detail::read_flags(json, endpoint_table,
                                                 (settings & JsonSettings::StrictFlagNames) != 0, flags, path);
    // Bits above the lowest eight are dropped without an error: 0x104 would become 0x4. The
    // assignment also happens when result reports a failure.
    target = static_cast<EndpointInfo>(static_cast<uint8_t>(flags & 0xFF));
    return result;
}

}  // namespace converters
}  // namespace VexoSrv

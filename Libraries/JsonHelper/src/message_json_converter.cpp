/*
 * Writes a message to a JSON object and reads it back, in layers that add members to one shared
 * object. The lower layer handles the localizable part, and the Message converter adds
 * "timeRaised" on top. Writing starts with the lower layer because it turns the target into an
 * object; reading starts there because it rejects JSON that is not an object before later steps
 * look up members. Reading stops at the first error and returns it, and setters called before that
 * error are not undone. Settings must match between writing and reading, as they choose a member's
 * name and the form of values.
 */
#include "converters/message_json_converter.h"

#include "converters/enum_json_converter.h"
#include "converters/record_members.h"
#include "converters/time_json_converter.h"
#include "converters/value_json_converter.h"

namespace VexoSrv {
namespace converters {
namespace {

// Both directions take the key from here. Text written with Storage carries "params"; a read
// without Storage looks for "parameters", finds nothing and still succeeds.
const char* parameters_name(JsonConverterSettings settings)
{
    return (settings & JsonSettings::Storage) ? "params" : "parameters";
}

// True when Typed and InvertTyped are both set or both clear, so InvertTyped reverses what Typed
// asks for: Typed alone gives false, Typed with InvertTyped gives true.
bool plain_form(JsonConverterSettings settings)
{
    // Each flag is reduced to a bool first, because the masked values are different bits and would
    // not compare equal even when both are set.
    return ((settings & JsonSettings::Typed) != 0) == ((settings & JsonSettings::InvertTyped) != 0);
}

}  // namespace

void localizable_to_json(const ILocalizable& record, rapidjson::Value& target, JsonAllocator& allocator,
                         JsonConverterSettings settings)
{
    // A target that already is an object keeps its members. AddMember does not look for
    // duplicates, so the target must not hold these names yet.
    if (!target.IsObject())
        target.SetObject();
    detail::add_text_member(target, "name", record.name(), allocator);
    detail::add_text_member(target, "domain", record.domain(), allocator);
    if (record.parameters().isset())
        detail::add_member(target, parameters_name(settings), record.parameters(), allocator, settings);
    detail::add_member(target, "severity", record.severity(), allocator, settings);
}

// Reads the name and the parameters; the domain and severity that the writer also emits are read
// by localizable_record_from_json.
ResultPair localizable_from_json(const rapidjson::Value& json, ILocalizable& record, JsonConverterSettings settings,
                                 const std::string& path)
{
    if (!json.IsObject())
        return process_error(ErrorValue::TYPE_MISMATCH, path, nullptr);
    ResultPair result =
        detail::read_text_member(json, "name", settings, path, [&](const char* name) { record.set_name(name); });
    if (!result.success())
        return result;
    const char* name = parameters_name(settings);
    // Missing parameters are accepted even under RequiredMembers, since the writer leaves them out
    // when they are not set. The record then keeps the parameters it had.
    const rapidjson::Value* parameters = detail::find_member(json, name);
    if (parameters == nullptr)
        return ResultPair();
    uint32_t hash = 0;
    result = JsonConverterBase<Value>::get().from_json(*parameters, record.parameters(), settings, hash,
                                                       concat_path(path, name));
    if (!result.success())
        return result;
    // The plain form cannot tell a Map from a Struct; parameters are a Map.
    if (plain_form(settings) && record.parameters().type() == ValueType::Struct)
        record.parameters().convert(ValueType::Map);
    return ResultPair();
}

namespace detail {

ResultPair localizable_record_from_json(const rapidjson::Value& json, VexoSrv::detail::LocalizableRecord& record,
                                        JsonConverterSettings settings, const std::string& path)
{
    ResultPair result = localizable_from_json(json, record, settings, path);
    if (!result.success())
        return result;
    // The call above has established that json is an object, which the member lookup needs.
    result = read_text_member(json, "domain", settings, path, [&](const char* domain) { record.set_domain(domain); });
    if (!result.success())
        return result;
    return read_member(json, "severity", settings, settings, path, record.severity(),
                       [&](Severity severity) { record.set_severity(severity); });
}

}  // namespace detail

void JsonConverter<Message>::to_json(const Message& message, rapidjson::Value& target, JsonAllocator& allocator,
                                     JsonConverterSettings settings) const
{
    localizable_to_json(message, target, allocator, settings);
    detail::add_member(target, "timeRaised", message.time_raised(), allocator, settings);
}

ResultPair JsonConverter<Message>::from_json(const rapidjson::Value& json, Message& target,
                                             JsonConverterSettings settings, const std::string& path) const
{
    ResultPair result = detail::localizable_record_from_json(json, target, settings, path);
    if (!result.success())
        return result;
    return detail::read_member(json, "timeRaised", settings, settings, path, target.time_raised(),
                               [&](Timestamp time) { target.set_time_raised(time); });
}

}  // namespace converters
}  // namespace VexoSrv

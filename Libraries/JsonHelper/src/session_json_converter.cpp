/*
 * Converts a session to and from a JSON object, one member after the other. Reading stops at the
 * first member that fails and returns its error. Setters run as the members are read, so a failed
 * read can leave the target partly changed.
 */
#include "converters/session_json_converter.h"

#include "converters/enum_json_converter.h"
#include "converters/record_members.h"

namespace VexoSrv {
namespace converters {

void JsonConverter<Session>::to_json(const Session& session, rapidjson::Value& target, JsonAllocator& allocator,
                                     JsonConverterSettings settings) const
{
    // An object passed in keeps its members, and AddMember does not look for an existing name, so
    // writing twice into one target repeats names.
    if (!target.IsObject())
        target.SetObject();
    detail::add_text_member(target, "id", session.id(), allocator);
    detail::add_text_member(target, "user", session.user(), allocator);
    detail::add_text_member(target, "locale", session.locale(), allocator);
    // StringRef keeps only the pointer, which suits a literal that outlives the document.
    target.AddMember(rapidjson::StringRef("socketId"), rapidjson::Value(session.socket_id()), allocator);
    detail::add_member(target, "endpointInfo", session.endpoint_info(), allocator, settings);
}

ResultPair JsonConverter<Session>::from_json(const rapidjson::Value& json, Session& target,
                                             JsonConverterSettings settings, const std::string& path) const
{
    if (!json.IsObject())
        return process_error(ErrorValue::TYPE_MISMATCH, path, nullptr);
    ResultPair result = detail::read_text_member(json, "id", settings, path, [&](const char* id) { target.set_id(id); });
    if (!result.success())
        return result;
    result = detail::read_text_member(json, "user", settings, path, [&](const char* user) { target.set_user(user); });
    if (!result.success())
        return result;
    result = detail::read_text_member(json, "locale", settings, path,
                                      [&](const char* locale) { target.set_locale(locale); });
    if (!result.success())
        return result;
    // A missing socketId is an error only under RequiredMembers; otherwise the target keeps the id
    // it had.
    if (const rapidjson::Value* socket = detail::find_member(json, "socketId")) {
        // Accepts whole numbers from 0 to 4294967295; -1, 1.5 and "7" are type mismatches.
        if (!socket->IsUint())
            return process_error(ErrorValue::TYPE_MISMATCH, path, "socketId");
        target.set_socket_id(socket->GetUint());
    } else if (settings & JsonSettings::RequiredMembers) {
        return process_error(ErrorValue::REQUIRED_FIELD, path, "socketId");
    }
    return detail::read_member(json, "endpointInfo", settings, settings, path, EndpointInfo::None,
                               [&](EndpointInfo info) { target.set_endpoint_info(info); });
}

}  // namespace converters
}  // namespace VexoSrv

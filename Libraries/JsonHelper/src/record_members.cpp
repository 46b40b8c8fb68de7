/*
 * Shared helpers for writing text members, finding members and reporting missing ones.
 */
#include "converters/record_members.h"

#include <cstring>

namespace VexoSrv {
namespace converters {
namespace detail {

void add_text_member(rapidjson::Value& target, const char* name, const char* text, JsonAllocator& allocator)
{
    rapidjson::Value member;
    if (text == nullptr)
        member.SetString("", 0, allocator);
    else
        member.SetString(text, static_cast<rapidjson::SizeType>(std::strlen(text)), allocator);
    // The name is referenced, not copied, so it must outlive the document; the text was copied
    // through the allocator.
    target.AddMember(rapidjson::StringRef(name), member, allocator);
}

const rapidjson::Value* find_member(const rapidjson::Value& object, const char* name)
{
    // The value must be an object. The returned pointer refers into it and lasts only while its
    // members stay unchanged.
    const auto member = object.FindMember(name);
    return member == object.MemberEnd() ? nullptr : &member->value;
}

ResultPair absent_member(JsonConverterSettings settings, const std::string& path, const char* name)
{
    // Absence is an error only under RequiredMembers; otherwise it counts as success.
    if (settings & JsonSettings::RequiredMembers)
        return process_error(ErrorValue::REQUIRED_FIELD, path, name);
    return ResultPair();
}

}  // namespace detail
}  // namespace converters
}  // namespace VexoSrv

#pragma once
// Converters of a command's two flag sets: the options the client chooses
// (CommandOption) and the internal options the server keeps in the command's
// mapper (InternalCommandOption).
//
// A set is written as its number (a signed 32-bit integer), or with
// JsonSettings::EnumNames as an array of the names of its named bits in a
// fixed order (["None"] for the empty set; unnamed bits are left out). It is
// read from a number in the signed 32-bit range, taken as it is, or from an
// array of names compared without regard to case, whose union it becomes.
// An unknown name is skipped; for command options JsonSettings::StrictFlagNames
// refuses it. "None" is not read as a name.
// Failures: TYPE_MISMATCH for a JSON value of the wrong kind or an element
// that is not a string, INVALID_PARAMETER for a refused name; the bits an
// array added before its failing element stay in the target.
// Thread safety: stateless and const.

#include <string>

#include "converters/json_converter.h"

namespace VexoSrv {
namespace converters {

template <>
class JsonConverter<CommandOption> : public JsonConverterBase<CommandOption> {
public:
    void to_json(CommandOption value, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, CommandOption& target, JsonConverterSettings settings,
                         const std::string& path) const;
};

template <>
class JsonConverter<InternalCommandOption> : public JsonConverterBase<InternalCommandOption> {
public:
    void to_json(InternalCommandOption value, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, InternalCommandOption& target,
                         JsonConverterSettings settings, const std::string& path) const;
};

}  // namespace converters
}  // namespace VexoSrv

#pragma once
// The session converter.
//
// Layout, in the order written: "id", "user", "locale" ("" when unset),
// "socketId" (unsigned 32-bit), "endpointInfo" (the flag set's form). Every
// member is required with JsonSettings::RequiredMembers. Failures follow the
// converter contract; a "socketId" outside the unsigned 32-bit range is
// TYPE_MISMATCH. Thread safety: stateless and const.

#include <string>

#include "VexoSrvExtRecords.h"
#include "converters/json_converter.h"

namespace VexoSrv {
namespace converters {

template <>
class JsonConverter<Session> : public JsonConverterBase<Session> {
public:
    void to_json(const Session& session, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, Session& target, JsonConverterSettings settings,
                         const std::string& path) const;
};

}  // namespace converters
}  // namespace VexoSrv

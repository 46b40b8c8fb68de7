#pragma once
// The parts messages and alarms share (localizable_to_json,
// localizable_from_json) and the message converter.
//
// Layout, in the order written: "name", "domain" (both "" when unset), the
// parameters when set ("params" with JsonSettings::Storage, else
// "parameters", in the value form), "severity", and for a message
// "timeRaised". Reading: "name", "domain", "severity" and "timeRaised" are
// required with JsonSettings::RequiredMembers, the parameters never; parameters
// read as a Struct in the plain form become a Map, the form messages keep them
// in. Failures follow the converter contract: the first one ends the read and
// the members set before it stay set. Thread safety: stateless and const.

#include <string>

#include "VexoSrvExtRecords.h"
#include "converters/json_converter.h"

namespace VexoSrv {
namespace converters {

// Writes name, domain, parameters and severity; the target becomes an object
// unless it is one.
void localizable_to_json(const ILocalizable& record, rapidjson::Value& target, JsonAllocator& allocator,
                         JsonConverterSettings settings);
// Reads name and parameters; domain and severity are left to the record's own
// converter, since ILocalizable cannot set them.
ResultPair localizable_from_json(const rapidjson::Value& json, ILocalizable& record, JsonConverterSettings settings,
                                 const std::string& path);

template <>
class JsonConverter<Message> : public JsonConverterBase<Message> {
public:
    void to_json(const Message& message, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, Message& target, JsonConverterSettings settings,
                         const std::string& path) const;
};

namespace detail {
// localizable_from_json, then "domain" and "severity" of a message or alarm.
ResultPair localizable_record_from_json(const rapidjson::Value& json, VexoSrv::detail::LocalizableRecord& record,
                                    JsonConverterSettings settings, const std::string& path);
}  // namespace detail

}  // namespace converters
}  // namespace VexoSrv

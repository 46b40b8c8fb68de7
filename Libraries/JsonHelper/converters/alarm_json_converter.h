#pragma once
// The alarm converter.
//
// Layout, in the order written: the shared part of localizable_to_json, "id",
// "timeRaised", "timeCleared" and "timeConfirmed" (null while the time is 0),
// "alarmState" (left out with JsonSettings::Typed), "confirmationState",
// "isActive" (left out with JsonSettings::LeaveOut). Reading: everything but
// "alarmState" and the parameters is required with
// JsonSettings::RequiredMembers ("isActive" not with LeaveOut); null times
// read as time 0; states and "isActive" are read without the caller's settings.
// Failures follow the converter contract. Thread safety: stateless and const.

#include <string>

#include "VexoSrvExtRecords.h"
#include "converters/json_converter.h"

namespace VexoSrv {
namespace converters {

template <>
class JsonConverter<Alarm> : public JsonConverterBase<Alarm> {
public:
    void to_json(const Alarm& alarm, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, Alarm& target, JsonConverterSettings settings,
                         const std::string& path) const;
};

}  // namespace converters
}  // namespace VexoSrv

#pragma once
// Converters of points in time and durations: ISO 8601 texts of their
// nanoseconds (ns_to_iso, a date-time with "Z"; ns_to_duration_iso).
// Failures: a string that is no such text gives INVALID_PARAMETER, any other
// JSON value TYPE_MISMATCH, both with the path as the text (none at the top
// level); the target is then unchanged. Thread safety: stateless and const.

#include <string>

#include "converters/json_converter.h"

namespace VexoSrv {
namespace converters {

namespace detail {
// The shared form of Timestamp and Timespan.
template <typename T>
class IsoTimeJsonConverter {
public:
    void to_json(T value, rapidjson::Value& target, JsonAllocator& allocator, JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, T& target, JsonConverterSettings settings,
                         const std::string& path) const;
};
}  // namespace detail

template <>
class JsonConverter<Timestamp> : public JsonConverterBase<Timestamp>, public detail::IsoTimeJsonConverter<Timestamp> {};
template <>
class JsonConverter<Timespan> : public JsonConverterBase<Timespan>, public detail::IsoTimeJsonConverter<Timespan> {};

}  // namespace converters
}  // namespace VexoSrv

#pragma once
// Converters of the small host types that records use for single members:
// truth values, alarm state, confirmation state, event type, severity, host
// error values and the endpoint information of a session.
//
// An enumeration is written as its number, or with JsonSettings::EnumNames as
// its name (a number outside the table takes the name of the table's default
// row); it is read from a number in the signed 32-bit range, taken unchanged
// without a check against the table (the enumerations have fixed underlying
// types), or from a name compared without regard to case. Error values have
// no names. The endpoint information is a flag set: a number (its low 8 bits),
// or with EnumNames an array of flag names (["None"] for the empty set); an
// unknown name is skipped, or refused with JsonSettings::StrictFlagNames.
// Failures: TYPE_MISMATCH for a JSON value of the wrong kind, INVALID_PARAMETER
// for an unknown name; the target is left unchanged, except the flags an
// endpoint array had already added. Thread safety: stateless and const.

#include <string>

#include "converters/json_converter.h"

namespace VexoSrv {
namespace converters {

namespace detail {
// The shared form of the enumerations with a name table.
template <typename E>
class NamedEnumJsonConverter {
public:
    void to_json(E value, rapidjson::Value& target, JsonAllocator& allocator, JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, E& target, JsonConverterSettings settings,
                         const std::string& path) const;
};
}  // namespace detail

template <>
class JsonConverter<AlarmState> : public JsonConverterBase<AlarmState>,
                                  public detail::NamedEnumJsonConverter<AlarmState> {};
template <>
class JsonConverter<AlarmConfirmationState> : public JsonConverterBase<AlarmConfirmationState>,
                                              public detail::NamedEnumJsonConverter<AlarmConfirmationState> {};
template <>
class JsonConverter<EventType> : public JsonConverterBase<EventType>,
                                 public detail::NamedEnumJsonConverter<EventType> {};
template <>
class JsonConverter<Severity> : public JsonConverterBase<Severity>,
                                public detail::NamedEnumJsonConverter<Severity> {};

template <>
class JsonConverter<ErrorValue> : public JsonConverterBase<ErrorValue> {
public:
    void to_json(ErrorValue value, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, ErrorValue& target, JsonConverterSettings settings,
                         const std::string& path) const;
};

template <>
class JsonConverter<bool> : public JsonConverterBase<bool> {
public:
    void to_json(bool value, rapidjson::Value& target, JsonAllocator& allocator, JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, bool& target, JsonConverterSettings settings,
                         const std::string& path) const;
};

template <>
class JsonConverter<EndpointInfo> : public JsonConverterBase<EndpointInfo> {
public:
    void to_json(EndpointInfo value, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, EndpointInfo& target, JsonConverterSettings settings,
                         const std::string& path) const;
};

}  // namespace converters
}  // namespace VexoSrv

#pragma once
// The JSON converter of the host's variant value, with the converters of value
// type codes and of byte containers that it leans on.
//
// Plain form: null, booleans, numbers, strings, arrays for vectors, objects for
// maps and structs (read back always as structs), base64 text for binaries,
// ISO 8601 texts for times and durations. Typed form (JsonSettings::Typed):
// every value is {"type": code, "value": plain form with typed items}; when
// read, "value" is converted to the declared type by the host's convert, or,
// for events, messages and alarms, read by their converters. In the plain
// form those records are written by their converters and read back as
// structs.
//
// Nesting deeper than max_json_depth is neither read nor written: from_json
// fails with SYNTAX, try_to_json reports false (to_json then writes nothing
// below that depth), so no value or document can exhaust the stack.
//
// Numbers read: a JSON integer in the signed 32-bit range becomes an Int; from
// 2^31 to 2^32 - 1 and from 2^63 to 2^64 - 1 a Double (the host has no unsigned
// types); any other integer an Int64.
//
// Failures: from_json stops at the first failure and keeps what it read before
// (a struct or vector holds the entries before the failing one). Thread
// safety: stateless and const.

#include <cstdint>
#include <string>

#include "VexoSrvExtValue.h"
#include "converters/json_converter.h"
#include "helper/binary_container.h"

namespace VexoSrv {
namespace converters {

template <>
class JsonConverter<ValueType> : public JsonConverterBase<ValueType> {
public:
    // The code as a number, or with JsonSettings::EnumNames its display name.
    void to_json(ValueType type, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    // Only an integer in the signed 32-bit range, taken unchanged.
    ResultPair from_json(const rapidjson::Value& json, ValueType& target, JsonConverterSettings settings,
                         const std::string& path) const;
};

template <>
class JsonConverter<Value> : public JsonConverterBase<Value> {
public:
    // The typed form with JsonSettings::Typed, else the plain form.
    void to_json(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    // The plain form of one value; its items go through to_json.
    void to_json_internal(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                          JsonConverterSettings settings) const;
    // As to_json; false when the value nests deeper than max_json_depth, and
    // then the target holds an incomplete form.
    bool try_to_json(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                     JsonConverterSettings settings) const;
    // Appends "__StructType" with the type written by the ValueType converter.
    static void add_type(ValueType type, rapidjson::Value& target, JsonAllocator& allocator,
                         JsonConverterSettings settings);

    // `hash` receives a hash of the content with JsonSettings::Hash;
    // `no_name_check` switches the member-name check off for this one object.
    ResultPair from_json(const rapidjson::Value& json, Value& target, JsonConverterSettings settings,
                         uint32_t& hash, const std::string& path, bool no_name_check = false) const;

private:
    bool write(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
               JsonConverterSettings settings, std::size_t depth) const;
    bool write_plain(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                     JsonConverterSettings settings, std::size_t depth) const;
    // A vector's items, or a map's or struct's members, written one level
    // below `depth`; false when nesting cut one off.
    bool write_array(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                     JsonConverterSettings settings, std::size_t depth) const;
    bool write_object(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                      JsonConverterSettings settings, std::size_t depth) const;
    ResultPair read(const rapidjson::Value& json, Value& target, JsonConverterSettings settings, uint32_t& hash,
                    const std::string& path, bool no_name_check, std::size_t depth) const;
    ResultPair read_object(const rapidjson::Value& json, Value& target, JsonConverterSettings settings,
                           uint32_t& hash, const std::string& path, bool no_name_check, std::size_t depth) const;
    ResultPair read_array(const rapidjson::Value& json, Value& target, JsonConverterSettings settings,
                          uint32_t& hash, const std::string& path, std::size_t depth) const;
    ResultPair read_typed(const rapidjson::Value& json, Value& target, JsonConverterSettings settings,
                          uint32_t& hash, const std::string& path, std::size_t depth) const;
};

// The value's text; empty when it cannot be written (not UTF-8, too deep).
template <>
std::string JsonConverterBase<Value>::to_string(const Value& value, JsonConverterSettings settings) const;

// Bytes as standard base64 text with padding; no bytes give "".
void binary_to_json(const File::IBinaryContainer& bytes, rapidjson::Value& target, JsonAllocator& allocator,
                    JsonConverterSettings settings);
// "" gives no bytes; other text must be padded base64 (INVALID_PARAMETER
// otherwise) and its bytes are copied into the container. A BinaryUnmanaged
// target is refused with TYPE_MISMATCH: it could only point at bytes that are
// gone when this call returns. Not a string: TYPE_MISMATCH.
ResultPair binary_from_json(const rapidjson::Value& json, File::IBinaryContainer& target,
                            JsonConverterSettings settings, const std::string& path);

template <>
class JsonConverter<File::BinaryManaged> : public JsonConverterBase<File::BinaryManaged> {
public:
    void to_json(const File::BinaryManaged& bytes, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    ResultPair from_json(const rapidjson::Value& json, File::BinaryManaged& target, JsonConverterSettings settings,
                         const std::string& path) const;
};

template <>
class JsonConverter<File::BinaryUnmanaged> : public JsonConverterBase<File::BinaryUnmanaged> {
public:
    void to_json(const File::BinaryUnmanaged& bytes, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings) const;
    // Always TYPE_MISMATCH (see binary_from_json).
    ResultPair from_json(const rapidjson::Value& json, File::BinaryUnmanaged& target,
                         JsonConverterSettings settings, const std::string& path) const;
};

}  // namespace converters
}  // namespace VexoSrv

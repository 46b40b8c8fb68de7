#pragma once
// The contract every JSON converter of this library follows.
//
// For each converted type T there is one JsonConverter<T> with
//   void to_json(const T&, rapidjson::Value& target, JsonAllocator&, JsonConverterSettings) const;
//   ResultPair from_json(const rapidjson::Value&, T& target, JsonConverterSettings,
//                        const std::string& path) const;
// (the value converter adds a hash counter and a flag). to_json never fails;
// from_json reports every failure as a ResultPair whose text names the place in
// the document (built with concat_path and process_error), stops at the first
// one and keeps what it already set. Converters do not throw for bad input;
// only allocation failures propagate.
//
// JsonConverterBase<T>::get() gives the process-wide instance, created once
// (Singleton); every converter calls get() of the converter it hands a member
// to. All converters here are stateless and const, so any number of threads
// may use them at once; a document and its allocator belong to one thread.

#include <cstdint>
#include <string>

#include <rapidjson/document.h>

#include "VexoSrvExtTypes.h"
#include "helper/singleton.h"
#include "json/rapidjson.h"

namespace VexoSrv {

// The settings word handed from a converter to the converters of its members.
using JsonConverterSettings = uint32_t;

// The bits the converters read (see each converter for what it does with them).
namespace JsonSettings {
constexpr JsonConverterSettings RequiredMembers = 0x1;
constexpr JsonConverterSettings StrictFlagNames = 0x2;
constexpr JsonConverterSettings EnumNames = 0x4;
constexpr JsonConverterSettings CheckMemberNames = 0x8;
constexpr JsonConverterSettings StructType = 0x10;
constexpr JsonConverterSettings CommandReadValue = 0x20;
constexpr JsonConverterSettings Typed = 0x40;
constexpr JsonConverterSettings InvertTyped = 0x80;
constexpr JsonConverterSettings Storage = 0x100;
constexpr JsonConverterSettings Hash = 0x200;
// Leaves out what a stored or copied record can do without (an alarm's
// "isActive"), and does not require it when read.
constexpr JsonConverterSettings LeaveOut = 0x1000;
constexpr JsonConverterSettings Int64AsDecimalText = 0x20000;
}  // namespace JsonSettings

using JsonAllocator = rapidjson::MemoryPoolAllocator<rapidjson::CrtAllocator>;

namespace converters {

template <typename T>
class JsonConverter;

template <typename T>
class JsonConverterBase {
public:
    static const JsonConverter<T>& get() { return Singleton<JsonConverter<T>>::get(); }

    // The record as compact JSON text; the empty text when it cannot be
    // written (a string that is not UTF-8). Provided for the record types the
    // database stores as text.
    std::string to_string(const T& record, JsonConverterSettings settings) const;

    // The record read from JSON text: SYNTAX without text for text that is no
    // JSON, else the converter's result; the record keeps what was read
    // before a failure. Provided for events (see the event converter).
    ResultPair from_string(T& target, std::string text, JsonConverterSettings settings,
                           const std::string& path) const;
    // A new record filled by the overload above; its result is dropped.
    T from_string(std::string text, JsonConverterSettings settings, const std::string& path) const;
};

// path + "." + name; the path unchanged when it is empty or name is null.
std::string concat_path(const std::string& path, const char* name);
// path + "[" + index + "]"; empty when the path is empty.
std::string concat_path(const std::string& path, int32_t index);

// The error `code` naming the place: the text concat_path makes of path and
// name; the name alone at the top level; no text when both are missing.
ResultPair process_error(ErrorValue code, const std::string& path, const char* name);

namespace detail {
// Compact JSON text, validating the UTF-8 of strings; empty when that fails.
std::string write_compact(const rapidjson::Value& json);
}  // namespace detail

template <typename T>
std::string JsonConverterBase<T>::to_string(const T& record, JsonConverterSettings settings) const
{
    JsonDocument document(nullptr, json_parse_stack_capacity);
    get().to_json(record, document, document.GetAllocator(), settings);
    return detail::write_compact(document);
}

}  // namespace converters
}  // namespace VexoSrv

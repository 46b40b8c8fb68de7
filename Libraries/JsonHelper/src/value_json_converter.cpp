/*
 * Converts values of every supported kind to and from RapidJSON trees, either plainly or in a
 * typed form that wraps a value in an object with "type" and "value". Writing and reading are both
 * recursive: containers hand each child back to the general routine together with the current
 * depth, which is capped at the same limit in both directions. Reading can also fold names,
 * indexes, contents and types into a running hash that the caller owns. Binary data travels as
 * Base64 text through two shared functions.
 */
#include "converters/value_json_converter.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "converters/alarm_json_converter.h"
#include "converters/event_json_converter.h"
#include "converters/message_json_converter.h"
#include "converters/time_json_converter.h"
#include "helper/algorithm/number.h"
#include "helper/base64.h"
#include "helper/error_names.h"
#include "helper/hash_helper.h"
#include "json/symbol_name.h"

namespace VexoSrv {
namespace converters {
namespace {

// Reads a record of type R from `json` and makes `target` that record.
template <typename R>
ResultPair read_record(const rapidjson::Value& json, Value& target, JsonConverterSettings settings,
                       const std::string& path)
{
    R record;
    ResultPair result = JsonConverterBase<R>::get().from_json(json, record, settings, path);
    // The target is replaced only after a complete read; on failure it keeps its old value.
    if (result.success())
        target.set(std::move(record));
    return result;
}

// The explicit length keeps embedded zero characters, and the allocator makes a copy, so the tree
// does not depend on the source string.
void copy_string(const std::string& text, rapidjson::Value& target, JsonAllocator& allocator)
{
    target.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

// JSON has no number form for NaN or the infinities, so they are written as strings. NaN is tested
// first, since it never compares equal to anything.
void write_double(double number, rapidjson::Value& target)
{
    const double infinity = std::numeric_limits<double>::infinity();
    if (std::isnan(number))
        target.SetString(rapidjson::StringRef("NaN"));
    else if (Algorithm::compare_double(number, -infinity))
        target.SetString(rapidjson::StringRef("-Infinity"));
    else if (Algorithm::compare_double(number, infinity))
        target.SetString(rapidjson::StringRef("Infinity"));
    else
        target.SetDouble(number);
}

// Three forms are possible, and decimal text wins when Storage is set too. The text forms keep all
// 64 bits even for readers that hold numbers as doubles.
void write_int64(int64_t number, rapidjson::Value& target, JsonAllocator& allocator, JsonConverterSettings settings)
{
    if (settings & JsonSettings::Int64AsDecimalText) {
        copy_string(std::to_string(number), target, allocator);
    } else if (settings & JsonSettings::Storage) {
        // The 8 bytes least significant first, whatever the machine's order.
        std::vector<uint8_t> bytes(8);
        const uint64_t bits = static_cast<uint64_t>(number);
        // Shifting the unsigned copy makes the order independent of the machine: 258 gives the
        // bytes 2, 1 and six zeros.
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
        copy_string(Base64::encode(bytes), target, allocator);
    } else {
        target.SetInt64(number);
    }
}

// Every double hashes, NaN and values beyond any integer range included: its
// 64-bit pattern is folded in.
void hash_double(uint32_t& hash, double number)
{
    int64_t bits = 0;
    // Copying the bytes avoids the undefined behaviour of reading a double through an integer
    // pointer. As the pattern counts and not the value, 0.0 and -0.0 fold in different bits.
    std::memcpy(&bits, &number, sizeof bits);
    Hash::hashlist64(hash, bits);
}

// A value that holds no other values; unknown types write nothing.
void write_scalar(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                  JsonConverterSettings settings)
{
    switch (value.type()) {
    case ValueType::Null:
        target.SetNull();
        break;
    case ValueType::Bool:
        target.SetBool(value.get_bool());
        break;
    case ValueType::Int:
        if (value.get_double() > 0)
            target.SetUint(static_cast<uint32_t>(value.get_int32()));
        else
            target.SetInt(value.get_int32());
        break;
    case ValueType::Double:
        write_double(value.get_double(), target);
        break;
    case ValueType::String:
        copy_string(value.get_string(), target, allocator);
        break;
    case ValueType::Binary: {
        File::BinaryUnmanaged bytes;
        bytes.set_data(value.get_binary());
        JsonConverterBase<File::BinaryUnmanaged>::get().to_json(bytes, target, allocator, settings);
        break;
    }
    case ValueType::Int64:
        write_int64(value.get_int64(), target, allocator, settings);
        break;
    case ValueType::DateTime:
        JsonConverterBase<Timestamp>::get().to_json(value.get_timestamp(), target, allocator, settings);
        break;
    case ValueType::TimeSpan:
        JsonConverterBase<Timespan>::get().to_json(value.get_timespan(), target, allocator, settings);
        break;
    case ValueType::Event:
        JsonConverterBase<Event>::get().to_json(value.get_event(), target, allocator, settings);
        break;
    case ValueType::Message:
        JsonConverterBase<Message>::get().to_json(value.get_message(), target, allocator, settings);
        break;
    case ValueType::Alarm:
        JsonConverterBase<Alarm>::get().to_json(value.get_alarm(), target, allocator, settings);
        break;
    default:
        break;
    }
}

}  // namespace

void JsonConverter<ValueType>::to_json(ValueType type, rapidjson::Value& target, JsonAllocator&,
                                       JsonConverterSettings settings) const
{
    // StringRef stores only the pointer, so the returned name must outlive the JSON tree. The
    // reader below accepts only the numeric form.
    if (settings & JsonSettings::EnumNames)
        target.SetString(rapidjson::StringRef(Algorithm::value_type_to_string(type)));
    else
        target.SetInt(static_cast<int32_t>(type));
}

ResultPair JsonConverter<ValueType>::from_json(const rapidjson::Value& json, ValueType& target,
                                               JsonConverterSettings, const std::string& path) const
{
    if (!json.IsInt())
        return process_error(ErrorValue::TYPE_MISMATCH, path, nullptr);
    target = static_cast<ValueType>(json.GetInt());
    return ResultPair();
}

// The completion result is dropped here, so a value nested too deeply leaves truncated JSON
// without notice. Callers that must know use try_to_json.
void JsonConverter<Value>::to_json(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                                   JsonConverterSettings settings) const
{
    write(value, target, allocator, settings, 0);
}

// Leaves out the type wrapper for the outermost value only; children still go through write and
// are wrapped when Typed is set.
void JsonConverter<Value>::to_json_internal(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                                            JsonConverterSettings settings) const
{
    write_plain(value, target, allocator, settings, 0);
}

// Returns false when the depth limit cut the output short. The target then holds an incomplete
// tree that must not be used as the value.
bool JsonConverter<Value>::try_to_json(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                                       JsonConverterSettings settings) const
{
    return write(value, target, allocator, settings, 0);
}

void JsonConverter<Value>::add_type(ValueType type, rapidjson::Value& target, JsonAllocator& allocator,
                                    JsonConverterSettings settings)
{
    // AddMember moves the code into the target and leaves this local Null, so it must not be used
    // afterwards.
    rapidjson::Value code;
    JsonConverterBase<ValueType>::get().to_json(type, code, allocator, settings);
    target.AddMember(rapidjson::StringRef("__StructType"), code, allocator);
}

// `depth` counts the arrays and objects that enclose the value's JSON.
bool JsonConverter<Value>::write(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                                 JsonConverterSettings settings, std::size_t depth) const
{
    if (!(settings & JsonSettings::Typed))
        return write_plain(value, target, allocator, settings, depth);
    // The wrapper object is a level of its own. A vector inside a vector therefore takes two
    // levels in plain form but four in typed form: wrapper, array, wrapper, array.
    if (depth + 1 > max_json_depth)
        return false;
    target.SetObject();
    rapidjson::Value type;
    JsonConverterBase<ValueType>::get().to_json(value.type(), type, allocator, settings);
    target.AddMember(rapidjson::StringRef("type"), type, allocator);
    rapidjson::Value plain;
    // The content sits inside the wrapper, hence one level deeper. It is added even when
    // incomplete, so the wrapper has both members in either case.
    const bool complete = write_plain(value, plain, allocator, settings, depth + 1);
    target.AddMember(rapidjson::StringRef("value"), plain, allocator);
    return complete;
}

bool JsonConverter<Value>::write_plain(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                                       JsonConverterSettings settings, std::size_t depth) const
{
    const ValueType type = value.type();
    // Scalars and records open no level here, so they are written even at the limit, and only the
    // three container types can fail.
    if (type != ValueType::Vector && type != ValueType::Map && type != ValueType::Struct) {
        write_scalar(value, target, allocator, settings);
        return true;
    }
    // Stops before anything is written, which also bounds the recursion.
    if (depth + 1 > max_json_depth)
        return false;
    if (type == ValueType::Vector)
        return write_array(value, target, allocator, settings, depth);
    return write_object(value, target, allocator, settings, depth);
}

bool JsonConverter<Value>::write_array(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                                       JsonConverterSettings settings, std::size_t depth) const
{
    // An array passed in is kept, and the new elements go after those it already holds.
    if (!target.IsArray())
        target.SetArray();
    target.Reserve(static_cast<rapidjson::SizeType>(value.size()), allocator);
    for (ConstIterator it = value.begin_vector(); it != value.end_vector(); ++it) {
        rapidjson::Value item;
        const bool complete = write(it.value(), item, allocator, settings, depth + 1);
        // The element is attached before the result is checked, so what was written up to the
        // limit stays in the tree. PushBack moves it and leaves the local Null.
        target.PushBack(item, allocator);
        if (!complete)
            return false;
    }
    return true;
}

bool JsonConverter<Value>::write_object(const Value& value, rapidjson::Value& target, JsonAllocator& allocator,
                                        JsonConverterSettings settings, std::size_t depth) const
{
    if (!target.IsObject())
        target.SetObject();
    // Added ahead of the members, so a reader going in order meets the container's type first.
    if (settings & JsonSettings::StructType)
        add_type(value.type(), target, allocator, settings);
    for (ConstIterator it = value.begin(); it != value.end(); ++it) {
        rapidjson::Value name;
        // Unlike the literal names, this one belongs to the value and has to be copied into the
        // tree.
        copy_string(it.name(), name, allocator);
        rapidjson::Value item;
        const bool complete = write(it.value(), item, allocator, settings, depth + 1);
        target.AddMember(name, item, allocator);
        if (!complete)
            return false;
    }
    return true;
}

// The hash is both input and output: reading folds into whatever the caller passes, so several
// reads can be chained. The name check flag spares only the member names of the outermost object.
ResultPair JsonConverter<Value>::from_json(const rapidjson::Value& json, Value& target, JsonConverterSettings settings,
                                           uint32_t& hash, const std::string& path, bool no_name_check) const
{
    return read(json, target, settings, hash, path, no_name_check, 0);
}

ResultPair JsonConverter<Value>::read(const rapidjson::Value& json, Value& target, JsonConverterSettings settings,
                                      uint32_t& hash, const std::string& path, bool no_name_check,
                                      std::size_t depth) const
{
    // InvertTyped makes Typed alternate from level to level. A wrapper is met with Typed set; its
    // content is read with both flags, so Typed is flipped off and the content is plain. The
    // content's children then receive InvertTyped alone, which flips Typed on again, so they are
    // taken as wrappers.
    const JsonConverterSettings effective =
        (settings & JsonSettings::InvertTyped) ? settings ^ JsonSettings::Typed : settings;
    const bool hashing = (effective & JsonSettings::Hash) != 0;

    if (json.IsObject() || json.IsArray()) {
        // Counts levels as the writer does, wrappers included. The helpers receive the raised
        // depth and pass it to their children unchanged.
        if (depth + 1 > max_json_depth)
            return process_error(ErrorValue::SYNTAX, path, nullptr);
        if (json.IsArray())
            return read_array(json, target, effective, hash, path, depth + 1);
        // Only objects are taken as wrappers; a scalar at a typed level is read as it stands.
        if (effective & JsonSettings::Typed)
            return read_typed(json, target, effective, hash, path, depth + 1);
        return read_object(json, target, effective, hash, path, no_name_check, depth + 1);
    }

    // The number tests must go from narrow to wide, because RapidJSON answers yes to several of
    // them for a small number. So 5 becomes an Int, 3000000000 a Double and 5000000000 an Int64.
    // Null adds nothing to the hash but its type.
    if (json.IsNull()) {
        target = Value();
    } else if (json.IsBool()) {
        target.set(json.GetBool());
        if (hashing)
            Hash::hashlist(hash, json.GetBool() ? 1 : 0);
    } else if (json.IsInt()) {
        target.set(json.GetInt());
        if (hashing)
            Hash::hashlist(hash, json.GetInt());
    } else if (json.IsUint()) {
        // 2^31 to 2^32 - 1: the host has no unsigned 32-bit type.
        target.set(static_cast<double>(json.GetUint()));
        // The cast keeps the 32 bits, so 4294967295 is folded in as -1. The type added at the end
        // separates it from a real -1, which is an Int.
        if (hashing)
            Hash::hashlist(hash, static_cast<int32_t>(json.GetUint()));
    } else if (json.IsInt64()) {
        target.set(static_cast<long long>(json.GetInt64()));
        if (hashing)
            Hash::hashlist64(hash, json.GetInt64());
    } else if (json.IsUint64()) {
        // 2^63 to 2^64 - 1: as a Double, like the unsigned 32-bit numbers,
        // never as a negative Int64.
        const double number = static_cast<double>(json.GetUint64());
        // Doubles carry 53 significant bits, so large numbers are rounded: 18446744073709551615
        // becomes 18446744073709551616.
        target.set(number);
        if (hashing)
            hash_double(hash, number);
    } else if (json.IsDouble()) {
        target.set(json.GetDouble());
        if (hashing)
            hash_double(hash, json.GetDouble());
    } else if (json.IsString()) {
        target.set(json.GetString());
        if (hashing)
            Hash::hashlist(hash, json.GetString());
    }
    // The type separates values that fold in the same number, such as true and 1.
    if (hashing)
        Hash::hashlist(hash, static_cast<int32_t>(target.type()));
    return ResultPair();
}

ResultPair JsonConverter<Value>::read_object(const rapidjson::Value& json, Value& target,
                                             JsonConverterSettings settings, uint32_t& hash, const std::string& path,
                                             bool no_name_check, std::size_t depth) const
{
    const bool hashing = (settings & JsonSettings::Hash) != 0;
    // The exemption covers this object's own member names; it is not handed down as it stands but
    // decided anew for each member below.
    const bool check_names = (settings & JsonSettings::CheckMemberNames) && !no_name_check;
    // The target is reset before the members are read, so an error further on leaves it partly
    // filled.
    target = Value(ValueType::Struct);
    for (const auto& member : json.GetObject()) {
        const char* name = member.name.GetString();
        if (check_names) {
            ResultPair valid = validate_symbol_name(name, path);
            if (!valid.success())
                return valid;
        }
        // Names and contents are folded in document order. A repeated name is folded in as well,
        // although its value is not stored.
        if (hashing)
            Hash::hashlist(hash, name);
        // Below "attributes" the check is switched off in the settings, which are passed on, so
        // the whole subtree is exempt.
        const bool attributes = std::strcmp(name, "attributes") == 0;
        // Here the exemption reaches one level only. The keys of patternProperties are regular
        // expressions, such as "^[a-z]+$", which the bracket rule would refuse; names inside the
        // schemas under those keys are checked again.
        const bool definitions = std::strcmp(name, "patternProperties") == 0 || std::strcmp(name, "definitions") == 0;
        Value item;
        ResultPair result =
            read(member.value, item, attributes ? settings & ~JsonSettings::CheckMemberNames : settings, hash,
                 concat_path(path, name), definitions, depth);
        if (!result.success())
            return result;
        // A repeated name keeps its first value.
        target.insert(name, std::move(item));
    }
    if (hashing)
        Hash::hashlist(hash, static_cast<int32_t>(target.type()));
    return ResultPair();
}

ResultPair JsonConverter<Value>::read_array(const rapidjson::Value& json, Value& target,
                                            JsonConverterSettings settings, uint32_t& hash, const std::string& path,
                                            std::size_t depth) const
{
    const bool hashing = (settings & JsonSettings::Hash) != 0;
    // Elements of an array met at a typed level are read in the plain form.
    const JsonConverterSettings element_settings =
        (settings & JsonSettings::Typed) ? settings | JsonSettings::InvertTyped : settings;
    target = Value(ValueType::Vector);
    target.reserve(json.Size());
    for (rapidjson::SizeType i = 0; i < json.Size(); ++i) {
        // The index plays the part that the name plays in an object, tying each element to its
        // position.
        if (hashing)
            Hash::hashlist(hash, static_cast<int32_t>(i));
        Value item;
        // Passing false means objects inside an array have their names checked, even when the
        // array stands directly under "definitions".
        ResultPair result = read(json[i], item, element_settings, hash, concat_path(path, static_cast<int32_t>(i)),
                                 false, depth);
        if (!result.success())
            return result;
        target.push_back(std::move(item));
    }
    if (hashing)
        Hash::hashlist(hash, static_cast<int32_t>(target.type()));
    return ResultPair();
}

// Expects an object and settings in which Typed is in force. Both members are required, and others
// are ignored.
ResultPair JsonConverter<Value>::read_typed(const rapidjson::Value& json, Value& target,
                                            JsonConverterSettings settings, uint32_t& hash, const std::string& path,
                                            std::size_t depth) const
{
    const auto type_member = json.FindMember("type");
    if (type_member == json.MemberEnd())
        return process_error(ErrorValue::REQUIRED_FIELD, path, "type");
    const auto value_member = json.FindMember("value");
    if (value_member == json.MemberEnd())
        return process_error(ErrorValue::REQUIRED_FIELD, path, "value");

    ValueType type = ValueType::Null;
    ResultPair result =
        JsonConverterBase<ValueType>::get().from_json(type_member->value, type, settings, concat_path(path, "type"));
    if (!result.success())
        return result;
    const std::string value_path = concat_path(path, "value");
    // Records are read with Typed as it stands at this level, so the flag that would flip it is
    // removed.
    const JsonConverterSettings record_settings = settings & ~JsonSettings::InvertTyped;
    if (type == ValueType::Event) {
        result = read_record<Event>(value_member->value, target, record_settings, value_path);
    } else if (type == ValueType::Message) {
        result = read_record<Message>(value_member->value, target, record_settings, value_path);
    } else if (type == ValueType::Alarm) {
        result = read_record<Alarm>(value_member->value, target, record_settings, value_path);
    } else {
        // The content is hashed apart and dropped: the caller's counter
        // receives only the resulting type.
        uint32_t content_hash = 0;
        // Typed is on here, so adding InvertTyped makes the content plain. The conversion
        // afterwards is needed because JSON does not keep the exact type: an Int64 of 5 is written
        // as 5, is read back as an Int, and has to be turned into the declared type.
        result = read(value_member->value, target, settings | JsonSettings::InvertTyped, content_hash, value_path,
                      false, depth);
        // A value that is not of the declared type is refused, not handed on
        // as something else.
        if (result.success() && !target.convert(type))
            return process_error(ErrorValue::TYPE_MISMATCH, path, "value");
    }
    if (!result.success())
        return result;
    // Folded in after the conversion, so the declared type counts and not the one guessed from the
    // JSON.
    if (settings & JsonSettings::Hash)
        Hash::hashlist(hash, static_cast<int32_t>(target.type()));
    return ResultPair();
}

template <>
std::string JsonConverterBase<Value>::to_string(const Value& value, JsonConverterSettings settings) const
{
    JsonDocument document(nullptr, json_parse_stack_capacity);
    // An empty string reports that the value is nested too deeply. It cannot be mistaken for a
    // result, since even an empty text value is written as two quotes.
    if (!get().try_to_json(value, document, document.GetAllocator(), settings))
        return std::string();
    return detail::write_compact(document);
}

void binary_to_json(const File::IBinaryContainer& bytes, rapidjson::Value& target, JsonAllocator& allocator,
                    JsonConverterSettings)
{
    // Empty data becomes an empty string, which binary_from_json turns back into an empty
    // container.
    if (bytes.size() == 0) {
        target.SetString(rapidjson::StringRef(""));
        return;
    }
    copy_string(Base64::encode(bytes.data(), bytes.data() + bytes.size()), target, allocator);
}

ResultPair binary_from_json(const rapidjson::Value& json, File::IBinaryContainer& target, JsonConverterSettings,
                            const std::string& path)
{
    // A BinaryUnmanaged target is refused whatever the JSON holds. The cast is needed because the
    // parameter shows only the common interface.
    if (dynamic_cast<File::BinaryUnmanaged*>(&target) != nullptr || !json.IsString())
        return process_error(ErrorValue::TYPE_MISMATCH, path, nullptr);
    const std::string text(json.GetString(), json.GetStringLength());
    if (text.empty()) {
        target.set_data(nullptr, 0);
        return ResultPair();
    }
    // is_base64 sees a C string that ends at the first zero character, so without the search
    // anything behind such a character would go unchecked.
    if (text.find('\0') != std::string::npos || !is_base64(text.c_str()))
        return process_error(ErrorValue::INVALID_PARAMETER, path, nullptr);
    const std::vector<uint8_t> bytes = Base64::decode(text);
    // The decoded bytes are local and vanish on return, so the target has to take its own copy.
    target.set_data(bytes.data(), bytes.size());
    return ResultPair();
}

void JsonConverter<File::BinaryManaged>::to_json(const File::BinaryManaged& bytes, rapidjson::Value& target,
                                                 JsonAllocator& allocator, JsonConverterSettings settings) const
{
    binary_to_json(bytes, target, allocator, settings);
}

ResultPair JsonConverter<File::BinaryManaged>::from_json(const rapidjson::Value& json, File::BinaryManaged& target,
                                                         JsonConverterSettings settings, const std::string& path) const
{
    return binary_from_json(json, target, settings, path);
}

void JsonConverter<File::BinaryUnmanaged>::to_json(const File::BinaryUnmanaged& bytes, rapidjson::Value& target,
                                                   JsonAllocator& allocator, JsonConverterSettings settings) const
{
    binary_to_json(bytes, target, allocator, settings);
}

// Ends in TYPE_MISMATCH for every input, because binary_from_json refuses this target type; such
// data can be written but not read.
ResultPair JsonConverter<File::BinaryUnmanaged>::from_json(const rapidjson::Value& json,
                                                           File::BinaryUnmanaged& target,
                                                           JsonConverterSettings settings,
                                                           const std::string& path) const
{
    return binary_from_json(json, target, settings, path);
}

}  // namespace converters
}  // namespace VexoSrv

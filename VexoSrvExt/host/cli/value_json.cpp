/*
 * Converts between JSON and host values in both directions by recursion. read_value picks the host
 * type from the JSON kind and hands an object whose single member starts with '$' to read_tagged,
 * for types that JSON lacks. write_value switches on the host type and streams into the caller's
 * writer. A round trip can change types, because the tags are not written back.
 */
#include "value_json.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "helper/iso8601.h"

namespace VexoHost {
namespace {

using VexoSrv::Value;
using VexoSrv::ValueType;

// Converts a text into `type` through the host's own conversion table, so the
// scenario accepts exactly the texts the host itself accepts.
Value converted_text(const rapidjson::Value& json, ValueType type, const char* tag) {
    if (!json.IsString()) throw std::runtime_error(std::string(tag) + " needs a text");
    Value value(std::string(json.GetString(), json.GetStringLength()));
    if (!value.convert(type))
        throw std::runtime_error(std::string("not a valid ") + tag + " text: " + json.GetString());
    return value;
}

// Members go through read_value, so tags work at any depth, but this object's own member names are
// taken as they are: {"$map": {"$int64": 5}} gives a Map with one entry named "$int64".
Value read_object(const rapidjson::Value& json, ValueType type) {
    Value value(type);
    for (auto it = json.MemberBegin(); it != json.MemberEnd(); ++it)
        value.insert_or_update(std::string(it->name.GetString(), it->name.GetStringLength()),
                               read_value(it->value));
    return value;
}

Value read_tagged(const std::string& tag, const rapidjson::Value& content) {
    if (tag == "$timespan") return converted_text(content, ValueType::TimeSpan, "$timespan");
    if (tag == "$timestamp") return converted_text(content, ValueType::DateTime, "$timestamp");
    if (tag == "$binary") return converted_text(content, ValueType::Binary, "$binary");
    if (tag == "$int64") {
        // The tag gives Int64 even where read_value would choose Int; fractions and numbers beyond
        // 64 bits are refused.
        if (!content.IsInt64()) throw std::runtime_error("$int64 needs an integer");
        return Value(static_cast<long long>(content.GetInt64()));
    }
    if (tag == "$map") {
        if (!content.IsObject()) throw std::runtime_error("$map needs an object");
        return read_object(content, ValueType::Map);
    }
    throw std::runtime_error("unknown value tag " + tag);
}

// The host's own text of a double is the shortest that reads back as it
// (RapidJSON's writer may give a longer one). A text of digits alone would
// read back as an integer.
std::string number_text(double number) {
    std::string text = Value(number).get_string();
    // 3 becomes 3.0, while 0.1 or a text with an exponent stays as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// RawValue adds no quotes and does not check the text, so number_text must return a valid JSON
// number. JSON has no numeral for NaN and the infinities; read_value gives their texts back as
// strings.
template <typename Writer>
void write_number(Writer& writer, double number) {
    if (std::isfinite(number)) {
        const std::string text = number_text(number);
        writer.RawValue(text.c_str(), text.size(), rapidjson::kNumberType);
        return;
    }
    writer.String(std::isnan(number) ? "NaN" : (number > 0 ? "Infinity" : "-Infinity"));
}

template <typename Writer>
void write_text(Writer& writer, const std::string& text) {
    writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

}  // namespace

Value read_value(const rapidjson::Value& json) {
    if (json.IsNull()) return Value();
    if (json.IsBool()) return Value(json.GetBool());
    // The order of the number tests decides the type, as IsInt64 also holds for small integers and
    // IsNumber for every number: 2147483647 becomes Int, 2147483648 Int64, and an integer beyond
    // the Int64 range a double.
    if (json.IsInt()) return Value(json.GetInt());
    if (json.IsInt64()) return Value(static_cast<long long>(json.GetInt64()));
    if (json.IsNumber()) return Value(json.GetDouble());
    if (json.IsString()) return Value(std::string(json.GetString(), json.GetStringLength()));
    if (json.IsArray()) {
        Value value(ValueType::Vector);
        for (const auto& element : json.GetArray()) value.push_back(read_value(element));
        return value;
    }
    // Only an object is left here. An empty one, or one with a '$' name among several members, is
    // read as a Struct.
    if (json.MemberCount() == 1 && json.MemberBegin()->name.GetString()[0] == '$')
        return read_tagged(json.MemberBegin()->name.GetString(), json.MemberBegin()->value);
    return read_object(json, ValueType::Struct);
}

template <typename Writer>
void write_value(Writer& writer, const Value& value) {
    switch (value.type()) {
    case ValueType::Null: writer.Null(); return;
    case ValueType::Bool: writer.Bool(value.get_bool()); return;
    case ValueType::Int: writer.Int(value.get_int32()); return;
    case ValueType::Int64: writer.Int64(value.get_int64()); return;
    case ValueType::Double: write_number(writer, value.get_double()); return;
    case ValueType::Vector:
        writer.StartArray();
        for (auto it = value.begin(); it != value.end(); ++it) write_value(writer, *it);
        writer.EndArray();
        return;
    case ValueType::Map:
    case ValueType::Struct:
        writer.StartObject();
        for (auto it = value.begin(); it != value.end(); ++it) {
            write_text(writer, it.name());
            write_value(writer, *it);
        }
        writer.EndObject();
        return;
    case ValueType::Event:
    case ValueType::Message:
    case ValueType::Alarm: {
        // convert changes the value it is called on, hence the copy of the const one. As a Struct
        // it takes the branch above; if the conversion fails, null is written so that a member
        // name already out still gets its value.
        Value members(value);
        if (members.convert(ValueType::Struct)) {
            write_value(writer, members);
            return;
        }
        writer.Null();
        return;
    }
    default:
        // Strings, times, durations and bytes: their host text.
        write_text(writer, value.get_string());
        return;
    }
}

// The template's body is visible in this file alone, so a further writer type needs its own line
// here to link.
template void write_value(rapidjson::Writer<rapidjson::StringBuffer>& writer, const Value& value);
template void write_value(rapidjson::PrettyWriter<rapidjson::StringBuffer>& writer, const Value& value);

int64_t duration_ms(const std::string& text) {
    int64_t ns = 0;
    if (!VexoSrv::try_duration_iso_to_ns(text, ns))
        throw std::runtime_error("not an ISO 8601 duration: " + text);
    // The division cuts off part milliseconds: PT0.0019S is 1900000 ns and gives 1.
    return ns / 1000000;
}

}  // namespace VexoHost

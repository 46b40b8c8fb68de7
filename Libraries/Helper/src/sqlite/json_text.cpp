/*
 * Turns structured values into JSON text for a text column and back again. Both directions answer
 * a refusal with an empty optional, so the caller decides how to report it. Events, messages and
 * alarms are refused both ways, on writing even when nested inside another value.
 */
#include "json_text.h"

#include <vector>

#include "converters/value_json_converter.h"
#include "json/json_helper.h"

namespace sqlite_json {
namespace {

bool is_record_type(VexoSrv::ValueType type)
{
    return type == VexoSrv::ValueType::Event || type == VexoSrv::ValueType::Message ||
           type == VexoSrv::ValueType::Alarm;
}

// The value converter writes nothing for a record; storing the rest would
// lose it without a word. Walked without recursion: the depth is the
// writer's to refuse.
bool holds_record(const VexoSrv::Value& value)
{
    std::vector<const VexoSrv::Value*> pending{&value};
    while (!pending.empty()) {
        const VexoSrv::Value* current = pending.back();
        pending.pop_back();
        if (is_record_type(current->type()))
            return true;
        for (VexoSrv::ConstIterator it = current->begin(); it != current->end(); ++it)
            pending.push_back(&it.value());
    }
    return false;
}

} // namespace

bool is_json_type(VexoSrv::ValueType type)
{
    switch (type) {
    case VexoSrv::ValueType::Vector:
    case VexoSrv::ValueType::Map:
    case VexoSrv::ValueType::Struct:
        return true;
    default:
        // Records answer true although to_text() and from_text() refuse them: the caller then
        // takes the JSON path and meets that refusal.
        return is_record_type(type);
    }
}

std::optional<std::string> to_text(const VexoSrv::Value& value)
{
    if (holds_record(value))
        return std::nullopt;
    std::string text = VexoSrv::converters::JsonConverterBase<VexoSrv::Value>::get().to_string(
        value, VexoSrv::JsonSettings::Storage);
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<VexoSrv::Value> from_text(const std::string& text, VexoSrv::ValueType type)
{
    if (is_record_type(type) || text.empty())
        return std::nullopt;
    std::string buffer = text;
    VexoSrv::Value value;
    // Decoding alone is not enough: the decoded value must also convert to the requested type, or
    // the caller gets no value.
    if (!VexoSrv::json_decode(buffer, value, std::string()).success() || !value.convert(type))
        return std::nullopt;
    return value;
}

} // namespace sqlite_json

/*
 * Turns values into JSON text and back, using the Storage setting in both directions, and tells
 * which value types count as JSON: the containers and the three record types. Failure in either
 * direction is reported as an empty optional, without the underlying error.
 */
#include "helper/json_text.h"

#include "converters/alarm_json_converter.h"
#include "converters/event_json_converter.h"
#include "converters/message_json_converter.h"
#include "converters/value_json_converter.h"
#include "json/json_helper.h"

namespace sqlite_json {
namespace {

constexpr VexoSrv::JsonConverterSettings storage_form = VexoSrv::JsonSettings::Storage;

template <typename T>
std::string record_text(const T& record)
{
    return VexoSrv::converters::JsonConverterBase<T>::get().to_string(record, storage_form);
}

} // namespace

bool is_json_type(VexoSrv::ValueType type)
{
    switch (type) {
    case VexoSrv::ValueType::Vector:
    case VexoSrv::ValueType::Map:
    case VexoSrv::ValueType::Struct:
    case VexoSrv::ValueType::Event:
    case VexoSrv::ValueType::Message:
    case VexoSrv::ValueType::Alarm:
        return true;
    default:
        return false;
    }
}

// Records go through their own converter, not the one for Value. Empty text means failure: the
// Value converter returns it when nesting is too deep, and valid JSON is never empty.
std::optional<std::string> to_text(const VexoSrv::Value& value)
{
    std::string text;
    switch (value.type()) {
    case VexoSrv::ValueType::Event:
        text = record_text(value.get_event());
        break;
    case VexoSrv::ValueType::Message:
        text = record_text(value.get_message());
        break;
    case VexoSrv::ValueType::Alarm:
        text = record_text(value.get_alarm());
        break;
    default:
        text = record_text(value);
        break;
    }
    if (text.empty())
        return std::nullopt;
    return text;
}

std::optional<VexoSrv::Value> from_text(const std::string& text, VexoSrv::ValueType type)
{
    // Events are rebuilt by their own converter, while the other types are decoded generically and
    // then converted.
    if (type == VexoSrv::ValueType::Event) {
        VexoSrv::Event event;
        if (!VexoSrv::converters::JsonConverterBase<VexoSrv::Event>::get()
                 .from_string(event, text, storage_form, std::string())
                 .success())
            return std::nullopt;
        return VexoSrv::Value(event);
    }
    if (text.empty())
        return std::nullopt;
    // A copy is handed to json_decode, so the caller's text stays as it is.
    std::string buffer = text;
    VexoSrv::Value value;
    // The conversion runs only after a successful decode; well-formed JSON that cannot become the
    // requested type also gives no value.
    if (!VexoSrv::json_decode(buffer, value, std::string()).success() || !value.convert(type))
        return std::nullopt;
    return value;
}

} // namespace sqlite_json

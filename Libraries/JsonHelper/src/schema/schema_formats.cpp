/*
 * Holds the constant table of formats and answers lookups in both directions by scanning it from
 * the top. Going from type back to name, the first matching row wins, so moving rows changes which
 * name is written.
 */
#include "schema_formats.h"

namespace VexoSrv {
namespace detail {

namespace {

// Order matters where two formats share a host type: the first one is the
// name written for that type.
const SchemaFormat formats[] = {
    {format_name::date_time, ValueType::DateTime, nullptr, false},
    {format_name::timespan, ValueType::TimeSpan, nullptr, false},
    {format_name::base64, ValueType::Binary, nullptr, true},
    {format_name::certificate, ValueType::Binary, nullptr, true},
    {format_name::encrypyed_certificate, ValueType::String, nullptr, true},
    {format_name::int64, ValueType::Int64, nullptr, false},
    {format_name::ipv4, ValueType::String, "127.0.0.1", false},
    {format_name::ipv6, ValueType::String, "::1", false},
    {format_name::qbusnetid, ValueType::String, "127.0.0.1.1.1", false},
    {format_name::hostname, ValueType::String, nullptr, false},
    {format_name::email, ValueType::String, nullptr, false},
    {format_name::uri, ValueType::String, nullptr, false},
    {format_name::json_pointer, ValueType::String, nullptr, false},
    {format_name::filename, ValueType::String, nullptr, false},
    {format_name::regex, ValueType::String, nullptr, false},
};

}  // namespace

const SchemaFormat* find_format(const std::string& name)
{
    // The returned pointer refers to the static table, so it stays valid and the caller never
    // frees it.
    for (const SchemaFormat& format : formats)
        if (name == format.name)
            return &format;
    return nullptr;
}

ValueType format_value_type(const std::string& name)
{
    // An unlisted name and a listed text format such as "email" both give String; only find_format
    // tells them apart.
    const SchemaFormat* format = find_format(name);
    return format ? format->value_type : ValueType::String;
}

const char* format_of_value_type(ValueType type)
{
    // Without this exit the scan would stop at the first String row, and plain texts would be
    // written as "encrypyedCertificate".
    if (type == ValueType::String)
        return nullptr;
    for (const SchemaFormat& format : formats)
        if (format.value_type == type)
            return format.name;
    return nullptr;
}

}  // namespace detail
}  // namespace VexoSrv

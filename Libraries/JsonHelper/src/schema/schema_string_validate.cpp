// Validation of the string family: lengths, formats and patterns.
//
// Choices made where the rules alone would go wrong:
//   * Expressions are compiled once (the pattern when parsed, the format
//     expressions on first use) and matched by an engine that gives up on
//     runaway matches instead of overflowing the stack: texts come from
//     clients.
//   * A format's expression does not replace "pattern": both apply.
//   * Formats and patterns that test a text apply to texts only; values of
//     other types are left to the type checks.
//   * The "email" expression is anchored at both ends, so a text that only
//     contains an address somewhere is no address.
//   * "date-time" texts are read as RFC 3339 before the host's conversion,
//     which takes other ISO 8601 forms and rolls invalid fields over.

#include <cstdint>
#include <optional>

#include <boost/asio/ip/address.hpp>

#include "helper/base64.h"
#include "helper/iso8601.h"
#include "helper/path_helper.h"
#include "helper/utf8_helper.h"
#include "json/exceptions.h"
#include "json/schema_string.h"
#include "json/schema_validator.h"
#include "schema_date_time.h"
#include "schema_formats.h"
#include "schema_pattern.h"

namespace VexoSrv {

namespace {

const char* const octet = "([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])";
const std::string host_label = "([a-zA-Z0-9]|[a-zA-Z0-9][a-zA-Z0-9\\-]{0,61}[a-zA-Z0-9])";
// An address: a local part of at most 64 characters made of atoms joined by
// single dots, "@", and a domain of at least two labels joined by single
// dots; a label (the top-level one too, as in "hostname": "c1", "xn--p1ai")
// is letters, digits and hyphens, neither starts nor ends with "-" and has at
// most 63 characters. The domain is matched by character classes and lookaheads,
// not by a repeated group: Boost keeps state for every turn of a group and
// runs out of it on long client texts.
const std::string address_atom = "[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+";
const std::string email_expression = "^(?=[^@]{1,64}@)" + address_atom + "(?:\\." + address_atom +
                                     ")*@(?!.*\\.\\.)(?!-)(?!.*\\.-)(?!.*-\\.)(?!.*-$)(?!.*[A-Za-z0-9-]{64})"
                                     "[A-Za-z0-9-][A-Za-z0-9.-]*\\.[A-Za-z0-9-]+$";
// The longest host name, as written without a final dot.
constexpr std::size_t max_hostname_length = 253;

// The part of a text of `format` that is a host name: all of a "hostname",
// the domain of an "email" (one rule for both); empty for other formats.
std::string host_name_part(const std::string& format, const std::string& text)
{
    if (format == detail::format_name::hostname)
        return text;
    if (format == detail::format_name::email) {
        const std::size_t at = text.rfind('@');
        return at == std::string::npos ? std::string() : text.substr(at + 1);
    }
    return {};
}

// An absolute URI of RFC 3986 (a fragment allowed): scheme ":" and either
// "//" with an authority and a path, or a path that does not begin with "//";
// then a query and a fragment. Runs of allowed characters are matched by
// character classes, not repeated groups (see the address above), and the
// percent escapes are checked apart by a lookahead.
const std::string uri_unreserved_or_delimiter = "A-Za-z0-9\\-._~!$&'()*+,;=";
const std::string uri_plain = uri_unreserved_or_delimiter + "%";
const std::string h16 = "[0-9A-Fa-f]{1,4}";
const std::string ipv4_address = std::string("(?:") + octet + "\\.){3}" + octet;
const std::string ls32 = "(?:" + h16 + ":" + h16 + "|" + ipv4_address + ")";
const std::string ipv6_address = "(?:(?:" + h16 + ":){6}" + ls32 +                           //
                                 "|::(?:" + h16 + ":){5}" + ls32 +                            //
                                 "|(?:" + h16 + ")?::(?:" + h16 + ":){4}" + ls32 +            //
                                 "|(?:(?:" + h16 + ":){0,1}" + h16 + ")?::(?:" + h16 + ":){3}" + ls32 +  //
                                 "|(?:(?:" + h16 + ":){0,2}" + h16 + ")?::(?:" + h16 + ":){2}" + ls32 +  //
                                 "|(?:(?:" + h16 + ":){0,3}" + h16 + ")?::" + h16 + ":" + ls32 +         //
                                 "|(?:(?:" + h16 + ":){0,4}" + h16 + ")?::" + ls32 +                     //
                                 "|(?:(?:" + h16 + ":){0,5}" + h16 + ")?::" + h16 +                      //
                                 "|(?:(?:" + h16 + ":){0,6}" + h16 + ")?::)";
const std::string uri_host = "(?:\\[(?:" + ipv6_address + "|v[0-9A-Fa-f]+\\.[" + uri_unreserved_or_delimiter +
                             ":]+)\\]|[" + uri_plain + "]*)";
const std::string uri_authority = "//(?:[" + uri_plain + ":]*@)?" + uri_host + "(?::[0-9]*)?";
const std::string uri_path = "[" + uri_plain + ":@/]*";
const std::string uri_query = "[" + uri_plain + ":@/?]*";
const std::string uri_expression = "^(?!.*%(?![0-9A-Fa-f]{2}))[A-Za-z][A-Za-z0-9+.\\-]*:(?:" + uri_authority +
                                   "(?:/" + uri_path + ")?|(?!//)" + uri_path + ")(?:\\?" + uri_query +
                                   ")?(?:#" + uri_query + ")?$";

// The expression of a format tested by one; null for the other formats.
const detail::SchemaPattern* format_expression(const std::string& format)
{
    static const detail::SchemaPattern json_pointer("^(/(([^/~])|(~[01]))*)*$");
    static const detail::SchemaPattern uri(uri_expression);
    static const detail::SchemaPattern email(email_expression);
    static const detail::SchemaPattern ipv4(std::string("^(") + octet + "\\.){3}" + octet + "$");
    static const detail::SchemaPattern qbusnetid(std::string("^(") + octet + "\\.){5}" + octet + "$");
    static const detail::SchemaPattern hostname("(^" + host_label + "(\\." + host_label + ")*$)");
    if (format == detail::format_name::json_pointer)
        return &json_pointer;
    if (format == detail::format_name::uri)
        return &uri;
    if (format == detail::format_name::email)
        return &email;
    if (format == detail::format_name::ipv4)
        return &ipv4;
    if (format == detail::format_name::qbusnetid)
        return &qbusnetid;
    if (format == detail::format_name::hostname)
        return &hostname;
    return nullptr;
}

// Searches `pattern` in the text; no match throws regex_exception, an
// expression that does not compile or a runaway match the REGEX error.
void require_match(const detail::SchemaPattern& pattern, const std::string& path, const std::string& text)
{
    bool found = false;
    try {
        found = pattern.search(text);
    } catch (const std::runtime_error&) {
        throw general_exception(path, ErrorValue::REGEX, "");
    }
    if (!found)
        throw regex_exception(path, pattern.text(), text);
}

// The bounds of a time format: the value's nanoseconds within the parsed bounds.
template <typename Time>
void check_bounds(const std::string& path, const Value& value, const std::optional<std::string>& minimum,
                  const std::optional<std::string>& maximum, int64_t (*parse)(const std::string&))
{
    const int64_t ns = value.get_int64();
    if (minimum) {
        const int64_t low = parse(*minimum);
        if (ns < low)
            throw invalid_range_exception(path, Value(Time(low)), ">", value);
    }
    if (maximum) {
        const int64_t high = parse(*maximum);
        if (ns > high)
            throw invalid_range_exception(path, Value(Time(high)), "<", value);
    }
}

// Refuses a text that is no RFC 3339 date-time as the failed conversion
// would, and makes the value the point in time it names: the host's own
// conversion takes offsets up to 14 hours only and no leap second.
void prepare_date_time(const std::string& path, Value& value, const std::string& text)
{
    const std::optional<detail::Rfc3339Text> read = detail::read_rfc3339(text);
    if (!read)
        throw invalid_type_exception(path, ValueType::DateTime, ValueType::String);
    value = Value(Timestamp(detail::rfc3339_ns(*read)));
}

}  // namespace

void JsonSchemaString::check_format(const std::string& path, const Value& value) const
{
    const std::string& name = *format;
    if (name == detail::format_name::date_time) {
        if (value.type() != ValueType::String)
            return check_bounds<Timestamp>(path, value, formatMinimum, formatMaximum, detail::date_time_ns);
        // A text the type step leaves as it is (this family stands beside one
        // of another type's keywords) is read as the conversion would read it.
        Value time;
        prepare_date_time(path, time, value.get_string());
        if (time.convert(ValueType::DateTime))
            check_bounds<Timestamp>(path, time, formatMinimum, formatMaximum, detail::date_time_ns);
        return;
    }
    if (name == detail::format_name::timespan)
        return check_bounds<Timespan>(path, value, formatMinimum, formatMaximum, duration_iso_to_ns);
    if (value.type() != ValueType::String)
        return;
    if (const detail::SchemaPattern* expression = format_expression(name)) {
        // The labels' expression bounds each label; the whole name apart.
        if (host_name_part(name, value.get_string()).size() > max_hostname_length)
            throw regex_exception(path, expression->text(), value.get_string());
        require_match(*expression, path, value.get_string());
    } else if (name == detail::format_name::ipv6) {
        boost::system::error_code error;
        const auto address = boost::asio::ip::make_address(value.get_string(), error);
        // Boost also takes a zone ("fe80::1%eth0"), which no address text of
        // RFC 4291 carries.
        if (error || !address.is_v6() || value.get_string().find('%') != std::string::npos)
            throw format_exception(path, name, value.get_string());
    } else if (name == detail::format_name::filename) {
        if (!File::valid_path(File::convert_slashes(value.get_string()), false))
            throw format_exception(path, name, value.get_string());
    } else if (name == detail::format_name::regex) {
        if (!detail::SchemaPattern::is_valid(value.get_string()))
            throw regex_exception(path, value.get_string());
    }
}

void JsonSchemaString::check_text(const std::string& path, const Value& value) const
{
    if (value.type() != ValueType::String)
        return;
    if (minLength || maxLength) {
        const uint64_t count = UTF8::count_utf8_codepoints(value.get_string().c_str());
        if (minLength && *minLength > count)
            throw string_length_exception(path, *minLength, ">", static_cast<uint32_t>(count));
        if (maxLength && *maxLength < count)
            throw string_length_exception(path, *maxLength, "<", static_cast<uint32_t>(count));
    }
    if (compiled_pattern)
        require_match(*compiled_pattern, path, value.get_string());
}

void JsonSchemaString::validate(const JsonSchema& node, const std::string& path, Value& value,
                                JsonSchemaConstPtr owner, const Value&, ValidationMode mode,
                                SchemaRecursionCheck& check) const
{
    check_text(path, value);
    if (format)
        check_format(path, value);
    detail::validate_type(node, path, value, std::move(owner), mode, check);
}

bool JsonSchemaString::convert(const std::string& path, Value& value, ValueType type)
{
    if (value.type() != ValueType::String)
        return false;
    // Length and pattern are about the text: they look at it before it
    // becomes a time, a number or bytes.
    check_text(path, value);
    const std::string text = value.get_string();
    if (type == ValueType::Binary && !is_base64(text.c_str()))
        throw regex_exception(
            path, "^([A-Za-z0-9+/]{4})*([A-Za-z0-9+/]{4}|[A-Za-z0-9+/]{3}=|[A-Za-z0-9+/]{2}==)$", text);
    if (type == ValueType::Int64 && format && *format == detail::format_name::int64 &&
        !is_base64_int64(text.c_str()))
        throw regex_exception(path, "^[A-Za-z0-9+/]{11}=$", text);
    if (type == ValueType::DateTime)
        prepare_date_time(path, value, text);
    return false;
}

}  // namespace VexoSrv

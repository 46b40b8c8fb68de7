#pragma once
// The "format" names the schema library gives a meaning, in one list: each
// name, the host type a text of it becomes, and the value that defaults and
// valid random draws give it. A name not listed is kept and written back but
// checks and converts nothing.
//
// Thread safety: constant data.

#include <string>

#include "VexoSrvExtTypes.h"

namespace VexoSrv {
namespace detail {

namespace format_name {
inline constexpr char date_time[] = "date-time";
inline constexpr char timespan[] = "timespan";
inline constexpr char base64[] = "base64";
inline constexpr char certificate[] = "certificate";
// Spelled so: schemas in use name it this way. It stays a text when read and
// checks nothing; only random values treat it as bytes.
inline constexpr char encrypyed_certificate[] = "encrypyedCertificate";
inline constexpr char int64[] = "int64";
inline constexpr char ipv4[] = "ipv4";
inline constexpr char ipv6[] = "ipv6";
inline constexpr char qbusnetid[] = "qbusnetid";
inline constexpr char hostname[] = "hostname";
inline constexpr char email[] = "email";
inline constexpr char uri[] = "uri";
inline constexpr char json_pointer[] = "json-pointer";
inline constexpr char filename[] = "filename";
inline constexpr char regex[] = "regex";
}  // namespace format_name

struct SchemaFormat {
    const char* name;
    // The host type a text of this format becomes; String for the formats
    // that stay texts.
    ValueType value_type;
    // The loopback address that a default and a valid random draw give;
    // null for the formats that are no address.
    const char* loopback;
    // Valid random values are random bytes.
    bool random_bytes;
};

// The entry of a format name (exact, case-sensitive); null for a name not listed.
const SchemaFormat* find_format(const std::string& name);
// The host type a text of the format becomes; String for a name not listed.
ValueType format_value_type(const std::string& name);
// The format written for a node of `type` that has none of its own: the
// first listed format of that type ("base64" for Binary); null for the types
// that are texts or no text at all.
const char* format_of_value_type(ValueType type);

}  // namespace detail
}  // namespace VexoSrv

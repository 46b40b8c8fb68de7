#pragma once
// HTTP message text: percent-encoding of URL components, the date text of
// HTTP headers and its comparison, the names of the cookie SameSite modes, and
// a small model of an incoming request (URL, request line, header fields,
// query, cookies). Text is bytes; nothing here knows about encodings.
// Failures: none reported except by Request::parse; builders give an empty
// text, predicates false, parsers empty or partial fields. Nothing throws
// except allocation.
// Thread safety: stateless and reentrant; Url and Request are plain values
// that their owner guards. A URL with a service name for its port blocks in
// the platform resolver (only "127.0.0.1" is ever looked up, so no query
// leaves the machine).

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "VexoSrvExtTypes.h"

namespace VexoSrv {
namespace Http {

// Cookie SameSite modes; every number other than 0 and 1 counts as Strict.
enum class SameSite : uint16_t { None = 0, Lax = 1, Strict = 2 };

// ASCII letters and digits and "-._~" stay; every other byte becomes "%XX"
// with upper-case hexadecimal digits.
std::string url_encode(const std::string& text);
// "%" and two hexadecimal digits (either case) become that byte; everything
// else, a malformed escape and "+" included, is copied unchanged.
std::string url_decode(const std::string& text);
// "Sun, 06 Nov 1994 08:49:37 GMT"; the empty text outside 0..2147471999
// (up to 2038-01-18T23:59:59Z).
std::string format_http_date(int64_t seconds);
// Whether the first date is the same as or later than the second. The second
// text must be an IMF-fixdate; the first may also be in RFC 850 or asctime
// form. False when a text does not parse or the first is longer than 34
// characters.
bool is_http_date_not_earlier(const std::string& first, const std::string& second);
// "None", "Lax" or "Strict".
std::string to_string(SameSite mode);

// The parts of a URL or request target. Scheme and host are lower-cased, path
// and query keep their case; an IPv6 host is kept without its brackets.
struct Url {
    std::string scheme;  // before the first "://"
    std::string method;  // "get", "post" or empty; set only from a request line
    std::string host;
    std::string port;    // decimal text, or the text as written when it is no port
    std::string path;    // from the first "/" up to the first "?"
    std::string query;   // behind the first "?"; a "#" fragment stays in it
    bool valid = false;  // set by parse_url
    std::map<std::string, std::string> parameters;  // filled from query by parse_query

    // scheme "://" host (only when both are set), ":" port, path, "?" query.
    std::string to_string() const;
};

// Fills scheme, host, port, path, query and valid; method and parameters stay.
// A missing "]" of an IPv6 host or a port that is not one (out of range,
// leading zeros, "1", an unknown service name) leaves valid false.
void parse_url(const std::string& text, Url& url);
Url parse_url(const std::string& text);
// http or https, a decimal port from 1 to 65535, not both path and query, and an
// IP address or a dotless name of 1 to 24 letters, digits and "-" (not
// leading) for a host.
bool is_valid_url(const std::string& text);
// "GET /target HTTP/1.1": the method ("get" or "post", written in lower or
// upper case) only from the start of the line; a trailing HTTP version token
// is dropped; the rest is parsed as a URL and its query into parameters.
Url parse_request_line(const std::string& line);
// Lines end at "\n"; a line of at most two characters ends the block, lines
// without ":" are skipped. Names are trimmed and upper-cased, values trimmed;
// the first occurrence of a name wins.
std::map<std::string, std::string> parse_headers(const std::string& header);
// "&"-separated name=value pairs; values are percent-decoded, names kept as
// written; pieces without "=" are skipped and the first occurrence wins.
std::map<std::string, std::string> parse_query(const std::string& query);

// One request message: request line, header fields, empty line, body.
struct Request {
    std::map<std::string, std::string> headers;  // upper-case names
    std::string body;                            // everything behind the empty line
    std::string header;                          // the message up to the empty line
    Url url;

    // Error 269 "Header missing." without a "\r\n" (nothing changed) and
    // "Body missing." without an empty line (only url replaced by then).
    ResultPair parse(const std::string& message);
    // Replaces the whole url, so its method becomes empty.
    void set_url(const std::string& text);
    // The unsigned decimal value of CONTENT-LENGTH; 0 when absent or unreadable.
    uint64_t content_length() const;
    // The value, as written, of the first "name=value" piece of the COOKIE
    // field whose trimmed name is `name`.
    std::optional<std::string> get_cookie(const std::string& name) const;
};

}  // namespace Http
}  // namespace VexoSrv

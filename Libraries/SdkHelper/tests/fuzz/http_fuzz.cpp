// Fuzz target: URLs, request lines, whole request messages and the text
// helpers beneath them.
//
// The whole input is the text; its first eight bytes are also a count of
// seconds. Invariants, checked on every input:
//   * nothing crashes; scheme and host come out lower-cased, a path empty or
//     starting with "/";
//   * a valid URL has no port or the decimal text of one from 0 to 65535,
//     written without leading zeros, and not "1";
//   * a valid URL with scheme and host writes a text that parses to the same
//     fields, again valid; unless its host begins with "[": a bracket whose
//     "]" lies behind the authority ("s://[[h/]") leaves the second "[" in
//     the host, and the text form, which brackets only hosts with a ":",
//     reads back as a bracketed host without it;
//   * a request line's parameters are those of its query, and parameters
//     written back as a query (values percent-encoded) parse to themselves;
//   * a message that parses is its header block, the empty line and its body;
//     its fields are those of its request line and its header block; names
//     are trimmed and upper-cased;
//   * url_decode undoes url_encode, whose text holds only unreserved bytes
//     and escapes;
//   * an HTTP date written reads back to its seconds and compares as not
//     earlier than itself and than the date a second before, which compares
//     as earlier than it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "helper/algorithm/string.h"
#include "helper/http_helper.h"
#include "helper/iso8601.h"

namespace {

using namespace VexoSrv::Http;

void check(bool invariant)
{
    if (!invariant)
        std::abort();
}

bool has_upper(const std::string& text)
{
    for (char c : text)
        if (c >= 'A' && c <= 'Z')
            return true;
    return false;
}

bool is_upper_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

bool is_unreserved(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           std::string("-._~").find(c) != std::string::npos;
}

bool is_trimmed(const std::string& text)
{
    const std::string blanks = " \t\n\r\f\v";
    return text.empty() ||
           (blanks.find(text.front()) == std::string::npos && blanks.find(text.back()) == std::string::npos);
}

bool same_fields(const Url& a, const Url& b)
{
    return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.path == b.path &&
           a.query == b.query && a.valid == b.valid;
}

void check_url(const std::string& text)
{
    const Url url = parse_url(text);
    check(!has_upper(url.scheme) && !has_upper(url.host));
    check(url.path.empty() || url.path[0] == '/');
    check(url.method.empty() && url.parameters.empty());
    if (url.valid && !url.port.empty())
        check(url.port != "1" && url.port.size() <= 5 && url.port.find_first_not_of("0123456789") == std::string::npos &&
              std::to_string(std::stoul(url.port)) == url.port && std::stoul(url.port) <= 65535);
    if (url.valid && !url.scheme.empty() && !url.host.empty() && url.host[0] != '[')
        check(same_fields(parse_url(url.to_string()), url));
    if (is_valid_url(text))
        check(is_valid_url(url.to_string()));
}

void check_query(const std::map<std::string, std::string>& parameters)
{
    std::string query;
    for (const auto& [name, value] : parameters) {
        check(name.find_first_of("&=") == std::string::npos);
        query += (query.empty() ? "" : "&") + name + "=" + url_encode(value);
    }
    check(parse_query(query) == parameters);
}

void check_request_line(const std::string& line)
{
    const Url url = parse_request_line(line);
    check(url.method.empty() || url.method == "get" || url.method == "post");
    check(url.parameters == parse_query(url.query));
    check_query(url.parameters);
}

void check_message(const std::string& message)
{
    Request request;
    if (!request.parse(message).success())
        return;
    check(request.header + "\r\n\r\n" + request.body == message);
    check(request.headers == parse_headers(request.header));
    const Url line = parse_request_line(message.substr(0, message.find("\r\n")));
    check(same_fields(request.url, line) && request.url.method == line.method &&
          request.url.parameters == line.parameters);
    for (const auto& [name, value] : request.headers) {
        check(name == VexoSrv::Algorithm::to_upper(name) && is_trimmed(name) && is_trimmed(value));
        check(name.find_first_of(":\n") == std::string::npos);
    }
    request.content_length();
    request.get_cookie("a");
}

void check_encoding(const std::string& text)
{
    const std::string encoded = url_encode(text);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%') {
            check(i + 2 < encoded.size() && is_upper_hex(encoded[i + 1]) && is_upper_hex(encoded[i + 2]));
            i += 2;
        } else {
            check(is_unreserved(encoded[i]));
        }
    }
    check(url_decode(encoded) == text);
}

void check_date(int64_t seconds)
{
    const std::string written = format_http_date(seconds);
    if (written.empty())
        return;
    check(VexoSrv::rfc1123_to_seconds(written) == seconds);
    check(is_http_date_not_earlier(written, written));
    const std::string before = format_http_date(seconds - 1);
    if (!before.empty())
        check(is_http_date_not_earlier(written, before) && !is_http_date_not_earlier(before, written));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    check_url(text);
    check_request_line(text.substr(0, text.find("\r\n")));
    check_message(text);
    check_query(parse_query(text));
    check_encoding(text);
    if (size >= sizeof(int64_t)) {
        int64_t seconds = 0;
        std::memcpy(&seconds, data, sizeof seconds);
        check_date(seconds);
        check_date(seconds % 2147472000);
    }
    return 0;
}

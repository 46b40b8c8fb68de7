#pragma once
// HTTP message text: percent-encoding of URL components, the date text of
// HTTP headers and its comparison, and the names of the cookie SameSite modes.
// Text is bytes; nothing here knows about encodings.
// Failures: none reported; builders give an empty text, predicates false.
// Thread safety: stateless and reentrant.

#include <cstdint>
#include <string>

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

}  // namespace Http
}  // namespace VexoSrv

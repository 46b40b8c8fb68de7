/*
 * Splits a raw HTTP message into URL, header block, header map and body, and answers lookups in
 * that map. Request::parse fills the fields, and content_length and get_cookie later read the
 * headers it stored. They search by upper-case names because parse_headers stores names that way.
 */
#include "helper/http_helper.h"

#include "helper/algorithm/number.h"
#include "helper/algorithm/string.h"

namespace VexoSrv {
namespace Http {

namespace {

// A line this short (an empty line with its "\r" at most) ends the block.
constexpr std::size_t longest_closing_line = 2;

}  // namespace

std::map<std::string, std::string> parse_headers(const std::string& header) {
    std::map<std::string, std::string> headers;
    std::size_t start = 0;
    while (start < header.size()) {
        std::size_t end = header.find('\n', start);
        if (end == std::string::npos) end = header.size();
        const std::string line = header.substr(start, end - start);
        start = end + 1;
        if (line.size() <= longest_closing_line) break;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Because emplace never overwrites, the first of several headers with the same name wins.
        headers.emplace(Algorithm::to_upper(Algorithm::trim_result(line.substr(0, colon))),
                        Algorithm::trim_result(line.substr(colon + 1)));
    }
    return headers;
}

ResultPair Request::parse(const std::string& message) {
    const std::size_t line_end = message.find("\r\n");
    if (line_end == std::string::npos) return ResultPair(ErrorValue::INVALID_PARAMETER, "Header missing.");
    // The URL is replaced before the blank line is looked for, so a "Body missing." result leaves
    // the new URL beside the old header and body.
    url = parse_request_line(message.substr(0, line_end));
    const std::size_t block_end = message.find("\r\n\r\n");
    if (block_end == std::string::npos) return ResultPair(ErrorValue::INVALID_PARAMETER, "Body missing.");
    header = message.substr(0, block_end);
    headers = parse_headers(header);
    // A message that ends with the blank line gives an empty body, not an error.
    body = message.substr(block_end + 4);
    return ResultPair();
}

void Request::set_url(const std::string& text) {
    url = parse_url(text);
    url.parameters = parse_query(url.query);
}

uint64_t Request::content_length() const {
    const auto field = headers.find("CONTENT-LENGTH");
    if (field == headers.end()) return 0;
    // An unreadable number gives 0, just like an absent header.
    return Algorithm::try_to_uint64(field->second).value_or(0);
}

std::optional<std::string> Request::get_cookie(const std::string& name) const {
    const auto field = headers.find("COOKIE");
    if (field == headers.end()) return std::nullopt;
    for (const std::string& piece : Algorithm::split(field->second, ";")) {
        const std::vector<std::string> parts = Algorithm::split(piece, "=");
        // Pieces behind a ";" usually start with a space, hence the trimmed name. The value is
        // returned untrimmed, and a piece that does not split into exactly two parts is passed
        // over.
        if (parts.size() == 2 && Algorithm::trim_result(parts[0]) == name) return parts[1];
    }
    return std::nullopt;
}

}  // namespace Http
}  // namespace VexoSrv

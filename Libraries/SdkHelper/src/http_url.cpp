#include "helper/http_helper.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "helper/algorithm/string.h"

namespace VexoSrv {
namespace Http {

namespace {

constexpr uint32_t highest_port = 65535;
constexpr std::size_t longest_host_name = 24;

// The decimal port of a text of digits; nothing beyond 65535. Read here
// rather than by the platform resolver, which takes such numbers modulo
// 65536 ("99999" would pass as 34463, "65536" as 0).
std::optional<uint16_t> read_port_digits(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint32_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + static_cast<uint32_t>(c - '0');
        if (number > highest_port) return std::nullopt;
    }
    return static_cast<uint16_t>(number);
}

// A service name such as "http", looked up for the numeric loopback address
// only, so that no name query leaves the machine.
std::optional<uint16_t> resolve_service(const std::string& service) {
    namespace ip = boost::asio::ip;
    try {
        boost::asio::io_context context;
        ip::tcp::resolver resolver(context);
        boost::system::error_code error;
        const auto results = resolver.resolve(
            "127.0.0.1", service, ip::resolver_base::address_configured | ip::resolver_base::numeric_host, error);
        if (error || results.empty()) return std::nullopt;
        return results.begin()->endpoint().port();
    } catch (...) {
        return std::nullopt;
    }
}

bool is_digits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Replaces url.port by the decimal text of the port it names. A text that is
// no port keeps its spelling; one written otherwise than its decimal text
// (leading zeros, a service name) and the port 1 make the URL invalid.
void check_port(Url& url) {
    const std::optional<uint16_t> port = is_digits(url.port) ? read_port_digits(url.port) : resolve_service(url.port);
    if (!port) {
        url.valid = false;
        return;
    }
    std::string decimal = std::to_string(*port);
    if (decimal != url.port || decimal == "1") url.valid = false;
    url.port = std::move(decimal);
}

bool is_host_name(const std::string& host) {
    if (host.empty() || host.size() > longest_host_name || host[0] == '-') return false;
    return std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

bool is_ip_address(const std::string& host) {
    boost::system::error_code error;
    boost::asio::ip::make_address_v6(host, error);
    if (!error) return true;
    boost::asio::ip::make_address_v4(host, error);
    return !error;
}

// Cuts a trailing HTTP version token (" HTTP/1.0", " http/2", ...).
void drop_version(std::string& line) {
    const std::size_t space = line.rfind(' ');
    if (space != std::string::npos && Algorithm::istarts_with(line.substr(space + 1), "http/")) line.erase(space);
}

// The method only counts at the start of the line, so that a target holding
// such a text keeps its method.
void take_method(std::string& line, Url& url) {
    static const std::pair<const char*, const char*> methods[] = {
        {"get /", "get"}, {"GET /", "get"}, {"post /", "post"}, {"POST /", "post"}};
    for (const auto& [prefix, method] : methods) {
        if (Algorithm::starts_with(line, prefix)) {
            line.erase(0, std::strlen(prefix) - 1);  // keeps the "/"
            url.method = method;
            return;
        }
    }
}

}  // namespace

std::string Url::to_string() const {
    std::string text;
    if (!scheme.empty() && !host.empty()) {
        const bool brackets = Algorithm::contains(host, ':');
        text += scheme + "://" + (brackets ? "[" + host + "]" : host);
    }
    if (!port.empty()) text += ":" + port;
    if (!path.empty()) text += (path[0] == '/' ? "" : "/") + path;
    if (!query.empty()) text += "?" + query;
    return text;
}

void parse_url(const std::string& text, Url& url) {
    url.valid = true;
    url.path.clear();
    url.port.clear();
    url.scheme.clear();
    url.query.clear();
    url.host.clear();

    std::size_t start = 0;
    const std::size_t separator = text.find("://");
    if (separator != std::string::npos) {
        url.scheme = Algorithm::to_lower(text.substr(0, separator));
        start = separator + 3;
    }
    std::size_t end = text.find('/', start);
    if (end == std::string::npos) end = text.find('?', start);
    if (end == std::string::npos) end = text.size();
    const std::string authority = Algorithm::to_lower(text.substr(start, end - start));

    if (Algorithm::starts_with(authority, '[')) {
        // The "]" is searched in the whole rest of the text, but the host
        // never reaches beyond the authority.
        const std::size_t close = text.find(']', start);
        const std::size_t host_end = close == std::string::npos ? authority.size()
                                                                : std::min(close - start, authority.size());
        url.host = authority.substr(1, host_end - 1);
        if (close == std::string::npos) {
            url.valid = false;
            return;
        }
    }
    const std::vector<std::string> pieces = Algorithm::split(authority, ":");
    if (url.host.empty() && !pieces.empty()) url.host = pieces.front();
    if (pieces.size() >= 2) {
        url.port = pieces.back();
        check_port(url);
    }

    const std::size_t question = text.find('?', end);
    url.path = text.substr(end, question == std::string::npos ? std::string::npos : question - end);
    if (question != std::string::npos) url.query = text.substr(question + 1);
}

Url parse_url(const std::string& text) {
    Url url;
    parse_url(text, url);
    return url;
}

bool is_valid_url(const std::string& text) {
    const Url url = parse_url(text);
    // The parser keeps a port beyond 65535 as written; it names no port.
    if (!Algorithm::contains_only_digits(url.port) || !read_port_digits(url.port) || url.port == "0")
        return false;
    if (url.scheme != "http" && url.scheme != "https") return false;
    if (!url.path.empty() && !url.query.empty()) return false;
    return is_ip_address(url.host) || is_host_name(url.host);
}

Url parse_request_line(const std::string& line) {
    Url url;
    std::string target = line;
    take_method(target, url);
    drop_version(target);
    parse_url(target, url);
    url.parameters = parse_query(url.query);
    return url;
}

std::map<std::string, std::string> parse_query(const std::string& query) {
    std::map<std::string, std::string> parameters;
    for (const std::string& piece : Algorithm::split(query, "&")) {
        std::vector<std::string> parts = Algorithm::split(piece, "=");
        if (parts.size() < 2) continue;
        const std::string name = parts.front();
        parts.erase(parts.begin());
        parameters.emplace(name, url_decode(Algorithm::join(parts, "=")));
    }
    return parameters;
}

}  // namespace Http
}  // namespace VexoSrv

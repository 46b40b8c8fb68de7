/*
 * Checks how request text becomes data: a URL into its fields and back, a request line into method
 * and target, a query and a header block into maps, and a whole message into a Request. The
 * piecewise parsers are tested first, then Request::parse, whose results show the same rules for
 * names, duplicates and decoding. Header names are stored in upper case, and the content length
 * and cookie tests rely on that when they fill the map by hand. Several tests reuse one object on
 * purpose, to show what a later call keeps or replaces.
 */
#include <gtest/gtest.h>

#include <netdb.h>

#include <map>
#include <optional>
#include <string>

#include "helper/algorithm/string.h"
#include "helper/http_helper.h"
#include "reference_table.h"

using namespace VexoSrv;

namespace {

struct UrlCase {
    const char* text;
    const char* scheme;
    const char* host;
    const char* port;
    const char* path;
    const char* query;
    bool valid;
};

// Uses EXPECT rather than ASSERT, so one bad URL reports all its wrong fields and the remaining
// cases still run.
void expect_url(const Http::Url& url, const UrlCase& c) {
    EXPECT_EQ(url.scheme, c.scheme) << c.text;
    EXPECT_EQ(url.host, c.host) << c.text;
    EXPECT_EQ(url.port, c.port) << c.text;
    EXPECT_EQ(url.path, c.path) << c.text;
    EXPECT_EQ(url.query, c.query) << c.text;
    EXPECT_EQ(url.valid, c.valid) << c.text;
}

using Fields = std::map<std::string, std::string>;

}  // namespace

TEST(UrlParse, Fields) {
    // Scheme and host are lowered while path and query keep their case. The fields are filled even
    // when the URL is not valid, so callers must look at the flag: "h:080" gives port "80" with
    // valid false. An absent port is valid, and "#frag" is not split off but stays in the query.
    const UrlCase cases[] = {
        {"HTTP://MyHost:8080/A/b?X=1&y", "http", "myhost", "8080", "/A/b", "X=1&y", true},
        {"http://[::1]:80/x", "http", "::1", "80", "/x", "", true},
        // The last ":" piece of "[::1]" is taken for the port and names none.
        {"http://[::1]/x", "http", "::1", "1]", "/x", "", false},
        {"http://[::1", "http", "::1", "", "", "", false},
        {"http://h:080/", "http", "h", "80", "/", "", false},
        {"http://h:00000000000000000000080/", "http", "h", "80", "/", "", false},
        {"http://h:1/", "http", "h", "1", "/", "", false},
        {"http://h:0/", "http", "h", "0", "/", "", true},
        {"http://h:65535/", "http", "h", "65535", "/", "", true},
        // Beyond the port range: the platform resolver would wrap these into it.
        {"http://h:99999/", "http", "h", "99999", "/", "", false},
        {"http://h:65536/", "http", "h", "65536", "/", "", false},
        {"http://h:18446744073709551696/", "http", "h", "18446744073709551696", "/", "", false},
        {"http://h:no-such-service-here/", "http", "h", "no-such-service-here", "/", "", false},
        {"/index.html?a=1", "", "", "", "/index.html", "a=1", true},
        {"http://h?q=1", "http", "h", "", "", "q=1", true},
        {"http://h:8080?a=1#frag", "http", "h", "8080", "", "a=1#frag", true},
        {"", "", "", "", "", "", true},
    };
    for (const auto& c : cases) expect_url(Http::parse_url(c.text), c);
}

// Filling an existing Url replaces path and query but leaves method and parameters, so afterwards
// parameters still holds a=1 although the query is empty.
TEST(UrlParse, KeepsMethodAndParametersOfTheFilledUrl) {
    Http::Url url = Http::parse_request_line("GET /old?a=1 HTTP/1.1");
    Http::parse_url("http://h:80/new", url);
    EXPECT_EQ(url.method, "get");
    EXPECT_EQ(url.parameters, (Fields{{"a", "1"}}));
    EXPECT_EQ(url.path, "/new");
    EXPECT_EQ(url.query, "");
}

TEST(UrlParse, ServiceNameResolvesToItsPort) {
    // The name "http" can only become port 80 through the machine's service database, so without
    // that entry the test skips instead of failing.
    if (getservbyname("http", "tcp") == nullptr) GTEST_SKIP() << "no service database on this machine";
    expect_url(Http::parse_url("http://h:http/x"), {"http://h:http/x", "http", "h", "80", "/x", "", false});
}

TEST(UrlParse, AgreesWithPythonUrlsplit) {
    // urllib.parse.urlsplit of generated http and https URLs with a numeric
    // port; fields: URL, scheme, hostname, port, path, query.
    const auto rows = sdk_test::read_table("url_split.txt");
    ASSERT_FALSE(rows.empty()) << "reference table url_split.txt missing";
    for (const auto& row : rows) {
        // An ASSERT is needed here, since the lines below index up to row[5] and would read past a
        // short row.
        ASSERT_EQ(row.size(), 6u) << row[0];
        const Http::Url url = Http::parse_url(row[0]);
        EXPECT_EQ(url.scheme, row[1]) << row[0];
        EXPECT_EQ(url.host, row[2]) << row[0];
        EXPECT_EQ(url.port, row[3]) << row[0];
        EXPECT_EQ(url.path, row[4]) << row[0];
        EXPECT_EQ(url.query, row[5]) << row[0];
        // Parsing lowers scheme and host, so only a URL that is already lower case can be expected
        // to come back from to_string unchanged.
        const std::string lower = Algorithm::to_lower(row[0]);
        EXPECT_EQ(Http::parse_url(lower).to_string(), lower);
    }
}

// An IPv6 host is stored without brackets and gets them back in the text, and a path without a
// leading slash is given one.
TEST(UrlText, ToString) {
    Http::Url ipv6;
    ipv6.scheme = "http";
    ipv6.host = "::1";
    ipv6.port = "80";
    ipv6.path = "x";
    EXPECT_EQ(ipv6.to_string(), "http://[::1]:80/x");

    Http::Url no_scheme;
    no_scheme.host = "h";
    no_scheme.port = "80";
    no_scheme.path = "/p";
    no_scheme.query = "a=1";
    no_scheme.method = "get";
    // With no scheme the host is left out but the port is still written; the method is not part of
    // the text.
    EXPECT_EQ(no_scheme.to_string(), ":80/p?a=1");
    EXPECT_EQ(Http::Url().to_string(), "");
}

TEST(UrlValidity, IsValidUrl) {
    // This check is stricter than parse_url: it wants http or https, an explicit port from 1 to
    // 65535 and a host name of at most 24 characters. A query may follow the port directly, yet
    // "/p?q=1" is refused.
    const std::pair<std::string, bool> cases[] = {
        {"http://localhost:8080", true},
        {"https://127.0.0.1:443/x", true},
        {"http://[::1]:80", true},
        {"HTTP://Host-1:80?a=1", true},
        {"http://" + std::string(24, 'h') + ":80", true},
        {"http://" + std::string(25, 'h') + ":80", false},
        {"http://a.b:80", false},
        {"http://h:8080/p?q=1", false},
        {"http://h", false},
        {"ftp://h:21", false},
        {"http://-h:80", false},
        {"http://h:0", false},
        {"http://h:99999", false},
        {"http://h:65536", false},
        {"http://h:080", true},  // the port check's verdict is not consulted
    };
    for (const auto& [text, valid] : cases) EXPECT_EQ(Http::is_valid_url(text), valid) << text;
}

TEST(RequestLine, MethodTargetAndVersion) {
    struct Case {
        const char* line;
        const char* method;
        const char* path;
        const char* query;
    };
    // Only get and post are recognised, in either case and stored in lower case; PUT leaves the
    // method empty while the target is still read. The target runs up to the version at the end of
    // the line, not to the first space, so "/post /x" stays whole.
    const Case cases[] = {
        {"GET /a?x=%41 HTTP/1.1", "get", "/a", "x=%41"},
        {"GET /a HTTP/1.0", "get", "/a", ""},
        {"get /a http/1.1", "get", "/a", ""},
        {"POST /form HTTP/2", "post", "/form", ""},
        {"post /form", "post", "/form", ""},
        // The method is taken from the start of the line only.
        {"GET /post /x HTTP/1.1", "get", "/post /x", ""},
        {"POST /a?next=GET /b HTTP/1.1", "post", "/a", "next=GET /b"},
        {"PUT /a HTTP/1.1", "", "/a", ""},
        {"xGET /a", "", "/a", ""},
    };
    for (const auto& c : cases) {
        const Http::Url url = Http::parse_request_line(c.line);
        EXPECT_EQ(url.method, c.method) << c.line;
        EXPECT_EQ(url.path, c.path) << c.line;
        EXPECT_EQ(url.query, c.query) << c.line;
    }
    EXPECT_EQ(Http::parse_request_line("GET /a?x=%41&y=1 HTTP/1.1").parameters,
              (Fields{{"x", "A"}, {"y", "1"}}));
}

TEST(RequestParts, Query) {
    // Each piece is split at its first "=", and a piece without one is dropped. The first of two
    // equal names wins. Values are percent-decoded but names are not: "%41=%42" is stored as "%41"
    // with "B".
    const std::pair<const char*, Fields> cases[] = {
        {"a=1&a=2&b&c=", {{"a", "1"}, {"c", ""}}},
        {"a=b=c", {{"a", "b=c"}}},
        {"x=%41%2&%41=%42", {{"x", "A%2"}, {"%41", "B"}}},
        {"&&=v&", {{"", "v"}}},
        {"", {}},
    };
    for (const auto& [query, fields] : cases) EXPECT_EQ(Http::parse_query(query), fields) << query;
}

TEST(RequestParts, Headers) {
    // Lines are split at the first colon, names are trimmed and raised to upper case, and values
    // are trimmed. The first "Host" wins over the later "host", and a line without a colon is
    // skipped.
    const std::pair<const char*, Fields> cases[] = {
        {"GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\nContent-Length:  12 \r\n",
         {{"HOST", "a"}, {"CONTENT-LENGTH", "12"}}},
        // A line of two characters ends the block.
        {"A: 1\r\na\r\nB: 2", {{"A", "1"}}},
        {"A: 1\n\nB: 2", {{"A", "1"}}},
        {"no colon\r\n x-Y :v:w\r\n", {{"X-Y", "v:w"}}},
        // The request line is looked at like any other.
        {"GET http://h:80/ HTTP/1.1\r\n", {{"GET HTTP", "//h:80/ HTTP/1.1"}}},
        {"", {}},
    };
    for (const auto& [header, fields] : cases) EXPECT_EQ(Http::parse_headers(header), fields) << header;
}

TEST(RequestMessage, Parse) {
    Http::Request request;
    request.set_url("http://h:80/before?a=1");
    request.body = "kept";

    // Without a line break nothing is taken over, so the URL and body set above must survive the
    // failed call.
    EXPECT_EQ(request.parse("GET /x HTTP/1.1"), ResultPair(ErrorValue::INVALID_PARAMETER, "Header missing."));
    EXPECT_EQ(request.url.path, "/before");
    EXPECT_EQ(request.body, "kept");

    // The request line is taken before the missing empty line is noticed.
    EXPECT_EQ(request.parse("GET /x HTTP/1.1\r\nHost: h\r\n"),
              ResultPair(ErrorValue::INVALID_PARAMETER, "Body missing."));
    EXPECT_EQ(request.url.path, "/x");
    EXPECT_EQ(request.url.method, "get");
    EXPECT_TRUE(request.headers.empty());
    EXPECT_EQ(request.header, "");
    EXPECT_EQ(request.body, "kept");

    // The message is cut at the first empty line only; the second one belongs to the body. The
    // stored header text ends before the line break of its last field.
    const std::string message = "GET /p?q=%41 HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\nxyz\r\n\r\nmore";
    EXPECT_EQ(request.parse(message), ResultPair());
    EXPECT_EQ(request.headers, (Fields{{"HOST", "a"}}));
    EXPECT_EQ(request.header, "GET /p?q=%41 HTTP/1.1\r\nHost: a\r\nhost: b");
    EXPECT_EQ(request.body, "xyz\r\n\r\nmore");
    EXPECT_EQ(request.url.parameters, (Fields{{"q", "A"}}));

    // An empty body is a success, and it must clear the "xyz" text left by the previous parse.
    EXPECT_EQ(request.parse("GET / HTTP/1.1\r\n\r\n"), ResultPair());
    EXPECT_EQ(request.body, "");
}

TEST(RequestMessage, SetUrlDropsTheMethod) {
    Http::Request request;
    ASSERT_TRUE(request.parse("POST /a HTTP/1.1\r\n\r\n").success());
    ASSERT_EQ(request.url.method, "post");
    // Unlike the filling form of parse_url, set_url starts from a fresh Url: the method goes and
    // the parameters are read anew.
    request.set_url("/b?x=%41");
    EXPECT_EQ(request.url.method, "");
    EXPECT_EQ(request.url.path, "/b");
    EXPECT_EQ(request.url.parameters, (Fields{{"x", "A"}}));
}

TEST(RequestMessage, ContentLength) {
    // The whole value must be a number that fits uint64_t. Zero stands for absent, malformed and
    // real zero alike, so callers cannot tell them apart by this result.
    const std::pair<std::optional<std::string>, uint64_t> cases[] = {
        {"12", 12}, {"12a", 0}, {"-1", 0}, {"", 0}, {"18446744073709551615", 18446744073709551615u},
        {std::nullopt, 0},
    };
    for (const auto& [value, length] : cases) {
        Http::Request request;
        if (value) request.headers["CONTENT-LENGTH"] = *value;
        EXPECT_EQ(request.content_length(), length) << value.value_or("(absent)");
    }
}

TEST(RequestMessage, Cookie) {
    Http::Request request;
    EXPECT_EQ(request.get_cookie("a"), std::nullopt);
    request.headers["COOKIE"] = "a=1; b= 2; c; d=1=2; d=3; a=9";
    // The first "a" wins over a=9. "d=1=2" has two equals signs and is passed over, so "d" comes
    // from the later d=3. The blank after a semicolon is not part of the name, but one after "="
    // stays in the value.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a", "1"}, {"b", " 2"}, {"c", std::nullopt}, {"d", "3"}, {"e", std::nullopt}, {" a", std::nullopt},
    };
    for (const auto& [name, value] : cases) EXPECT_EQ(request.get_cookie(name), value) << name;
}

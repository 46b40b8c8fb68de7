/*
 * Checks the string helpers: searching and comparing, editing in place, trimming, escaping,
 * splitting and joining. The edge cases carry the weight, above all empty search texts, embedded
 * null characters and start positions at or past the end, because related helpers answer them
 * differently. Helpers that edit in place are given a fresh copy or a string whose content has
 * just been checked, so steps that reuse the string s depend on their order.
 */
#include <gtest/gtest.h>

#include "helper/algorithm/string.h"
#include "reference_table.h"

using namespace VexoSrv::Algorithm;
using Strings = std::vector<std::string>;

TEST(StringPredicates, ContainsAndPrefixes) {
    EXPECT_TRUE(contains(std::string("abc"), std::string(""), 0));
    // The third argument is the start position. An empty search text is found up to and including
    // the end, position 3 here, but not beyond it.
    EXPECT_TRUE(contains(std::string("abc"), std::string(""), 3));
    EXPECT_FALSE(contains(std::string("abc"), std::string(""), 4));
    EXPECT_FALSE(contains(std::string("abc"), 'c', 3));
    EXPECT_TRUE(contains(std::string("abc"), 'c', 2));
    // The first "bc" starts at 1, before the start position, so it is the one at 3 that counts.
    EXPECT_TRUE(contains(std::string("abcbc"), "bc", 2));
    EXPECT_FALSE(contains(std::string("abc"), "ab", 1));
    EXPECT_TRUE(contains("abc", 'b'));
    // The terminating null is not part of the text, so searching for it finds nothing.
    EXPECT_FALSE(contains("abc", '\0'));

    EXPECT_TRUE(starts_with("abc", std::string("")));
    EXPECT_TRUE(starts_with("abc", "ab"));
    EXPECT_FALSE(starts_with("ab", "abc"));
    EXPECT_FALSE(starts_with("", 'a'));
    EXPECT_TRUE(ends_with("abc", std::string("")));
    EXPECT_TRUE(ends_with("abc", "bc"));
    EXPECT_FALSE(ends_with("c", "bc"));
    EXPECT_FALSE(ends_with("", 'c'));
    EXPECT_TRUE(ends_with("abc", 'c'));

    EXPECT_FALSE(contains_only_digits(""));
    EXPECT_TRUE(contains_only_digits("123"));
    EXPECT_FALSE(contains_only_digits("12a"));
    // The string holds four characters, but reading ends at the embedded null, so the "x" after it
    // is not looked at. iequals below treats its input the same way.
    EXPECT_TRUE(contains_only_digits(std::string("12\0x", 4)));

    EXPECT_TRUE(empty(""));
    EXPECT_FALSE(empty("x"));
    EXPECT_TRUE(equals("abc", "abc"));
    EXPECT_FALSE(equals("abc", "abcd"));
    EXPECT_TRUE(iequals("HeLLo", "hello"));
    EXPECT_TRUE(iequals(std::string("Ab\0zz", 5), "aB"));
    EXPECT_TRUE(istarts_with("HELLO world", "hello"));
    EXPECT_FALSE(istarts_with("he", "hello"));
    EXPECT_TRUE(icontains("Hello", "LL"));
    // Unlike contains, icontains does not find an empty search text.
    EXPECT_FALSE(icontains("Hello", ""));
    // Matches do not overlap: "aaaa" holds "aa" at 0 and 2, and the one at 1 is not counted.
    EXPECT_EQ(count_occurrences("aaaa", std::string("aa")), 2u);
    EXPECT_EQ(count_occurrences("aaaa", std::string("")), 0u);
    EXPECT_EQ(count_occurrences("abca", 'a'), 2u);
}

TEST(StringEdits, ReplaceAndRemove) {
    struct Case {
        std::string target, search, replacement;
        bool found;
        std::string first, all;  // after replace, after replace_all
    };
    // An empty search text makes replace insert at the front, while replace_all leaves the target
    // alone, since it would match at each position without end. Inserted text is not searched
    // again: "aaa" with "a" to "aa" gives six letters and stops.
    const Case cases[] = {
        {"abc", "", "X", true, "Xabc", "abc"},
        {"", "", "X", false, "", ""},
        {"", "a", "X", false, "", ""},
        {"aaa", "a", "aa", true, "aaaa", "aaaaaa"},
        {"a::b::c", "::", ".", true, "a.b::c", "a.b.c"},
        {"abc", "x", "y", false, "abc", "abc"},
    };
    for (const auto& c : cases) {
        std::string first = c.target, all = c.target;
        EXPECT_EQ(replace(first, c.search, c.replacement), c.found) << c.target;
        replace_all(all, c.search, c.replacement);
        EXPECT_EQ(first, c.first) << c.target;
        EXPECT_EQ(all, c.all) << c.target;
    }

    std::string s = "a-b-c";
    EXPECT_TRUE(replace(s, '-', '+'));
    EXPECT_EQ(s, "a+b-c");
    replace_all(s, '-', '+');
    EXPECT_EQ(s, "a+b+c");

    // The search resumes where the last removal was, not before it.
    const Strings removals[] = {{"aaaa", "aa", ""}, {"abab", "ab", ""}, {"aabb", "ab", "ab"}};
    // In "aabb" the match at 1 is removed, which leaves a new "ab" starting at 0. The search goes
    // on from 1 and does not see it.
    for (const auto& r : removals) {
        std::string t = r[0];
        remove_all(t, r[1]);
        EXPECT_EQ(t, r[2]) << r[0];
    }
    s = "abc";
    remove_all(s, std::string(""));
    EXPECT_EQ(s, "abc");
    remove_all(s, 'b');
    EXPECT_EQ(s, "ac");

    s = "name[3]";
    // The first match and everything after it go. Without a match the string stays as it was and
    // the result is false.
    EXPECT_TRUE(erase_from(s, '['));
    EXPECT_EQ(s, "name");
    EXPECT_FALSE(erase_from(s, '['));
    EXPECT_EQ(s, "name");
    // An empty search text matches at position 0, so the whole string is erased.
    EXPECT_TRUE(erase_from(s, std::string("")));
    EXPECT_EQ(s, "");

    s = "prefix.body.suffix";
    // One call takes off one prefix, and the return value says whether it was there. That is why
    // the same call fails the second time.
    EXPECT_TRUE(remove_start(s, "prefix."));
    EXPECT_FALSE(remove_start(s, "prefix."));
    EXPECT_TRUE(remove_end(s, ".suffix"));
    EXPECT_EQ(s, "body");
    EXPECT_EQ(remove_start_copy("abc", "ab"), "c");
    EXPECT_EQ(remove_end_copy("abc", "x"), "abc");
}

TEST(StringEdits, TrimCaseAndEscape) {
    EXPECT_EQ(trim_result("  x \t"), "x");
    EXPECT_EQ(trim_result(" \t\n\r\f\v"), "");
    // The second argument replaces the default white space as the set to strip. Characters inside
    // the text stay.
    EXPECT_EQ(trim_result("--x-y--", "-"), "x-y");
    EXPECT_EQ(trim_result("----", "-"), "");
    std::string s = "  x  ";
    ltrim(s);
    EXPECT_EQ(s, "x  ");
    rtrim(s);
    EXPECT_EQ(s, "x");

    EXPECT_EQ(to_lower("AbC1"), "abc1");
    EXPECT_EQ(to_upper("AbC1"), "ABC1");
    EXPECT_EQ(to_bytes("ab"), (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_TRUE(to_bytes("").empty());

    // The backslash is escaped as well, so every escape reads back unambiguously.
    struct Case {
        const char* text;
        const char* escaped;
    };
    // Percent signs are doubled, as a printf format needs them, and quotes and backslashes get a
    // backslash. The fourth text, a backslash and a quote, grows from two characters to four.
    const Case cases[] = {
        {"50%", "50%%"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\\b", "a\\\\b"},
        {"\\\"", "\\\\\\\""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escape(c.text), c.escaped) << c.text;
}

TEST(StringEdits, RemoveUnquotedWhitespace) {
    struct Case {
        const char* text;
        const char* result;
    };
    const Case cases[] = {
        {"{ \"a b\" : 1 }", "{\"a b\":1}"},
        {"\"x\\\" y\" z", "\"x\\\" y\"z"},     // an escaped quote keeps the section open
        {"\"x\\\\\" y z", "\"x\\\\\"yz"},      // two backslashes do not escape it
        {" \t\n ", ""},
    };
    for (const auto& c : cases) {
        std::string s = c.text;
        remove_unquoted_whitespace(s);
        EXPECT_EQ(s, c.result) << c.text;
    }
}

TEST(StringSplit, PiecesAndPaths) {
    struct Case {
        std::string text, delimiter;
        std::size_t start;
        Strings pieces;
    };
    // A delimiter at either end or next to another yields an empty piece. A start equal to the
    // length gives one empty piece and a start past it none. Empty text gives no pieces, although
    // its start is at its end too, and neither does an empty delimiter.
    const Case cases[] = {
        {"a,b", ",", 0, {"a", "b"}},
        {"a,b,", ",", 0, {"a", "b", ""}},
        {"a,,b", ",", 0, {"a", "", "b"}},
        {",a", ",", 0, {"", "a"}},
        {"abc", ",", 0, {"abc"}},
        {"abc", ",", 3, {""}},
        {"abc", ",", 4, {}},
        {"x,a,b", ",", 2, {"a", "b"}},
        {"", ",", 0, {}},
        {"abc", "", 0, {}},
        {"a::b", "::", 0, {"a", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.text, c.delimiter, c.start), c.pieces) << c.text;

    Strings out{"kept"};
    // This overload appends to the list it is given and does not clear it first.
    split(out, "a,b", ",");
    EXPECT_EQ(out, (Strings{"kept", "a", "b"}));

    // After a separator, each further colon adds an empty component, so three colons give one and
    // four give two. A plain cut at "::" would turn "a:::b" into "a" and ":b" and hide the
    // malformed path. A single colon is part of the name.
    const std::pair<const char*, Strings> paths[] = {
        {"", {}},
        {"a", {"a"}},
        {"a::b", {"a", "b"}},
        {"a:b", {"a:b"}},
        {"a:::b", {"a", "", "b"}},
        {"a::::b", {"a", "", "", "b"}},
        {"::a", {"", "a"}},
        {"a::", {"a", ""}},
    };
    for (const auto& [path, components] : paths) EXPECT_EQ(split_path(path), components) << path;

    EXPECT_EQ(join({}, ","), "");
    EXPECT_EQ(join({"a"}, ","), "a");
    EXPECT_EQ(join({"a", "", "b"}, ", "), "a, , b");
}

TEST(StringDigits, ToDigit) {
    EXPECT_EQ(to_digit('0'), 0);
    EXPECT_EQ(to_digit('7'), 7);
    // The failure is reported by an exception, so the call is wrapped in a lambda and its message
    // compared as text.
    EXPECT_EQ(sdk_test::runtime_error_text([] { to_digit('x'); }), "character is not a digit");
}

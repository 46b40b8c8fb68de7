/*
 * Checks wildcard matching, the quoting of scalars for YAML and the indenting of text blocks.
 * Hand-written rows fix the chosen output, and two tests compare with tables of results from
 * Python, read through read_table and decoded from hexadecimal. The YAML test does not prescribe a
 * form: it finds out which form quote_scalar chose and then looks up how a reader takes that form.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "helper/algorithm/number.h"
#include "helper/algorithm/scalar_text.h"
#include "helper/algorithm/string.h"
#include "reference_table.h"

using namespace VexoSrv;

TEST(WildcardMatch, StarOnly) {
    struct Case {
        const char* pattern;
        const char* text;
        bool match;
    };
    // The star is the one special character. A question mark matches just itself, and a backslash
    // does not escape: the pattern a\* is "a", a backslash and then any rest. Case matters, and
    // the pattern has to cover the whole text.
    const Case cases[] = {
        {"a*c", "abc", true}, {"a*c", "ac", true}, {"a*c", "abd", false}, {"*", "", true},
        {"*", "any text", true}, {"", "", true}, {"", "a", false}, {"A*", "abc", false},
        {"a?c", "abc", false}, {"a?c", "a?c", true}, {"a\\*", "a\\xyz", true},
        // A trailing run of stars matches any rest, the empty one included.
        {"a*", "a", true}, {"a**", "a", true}, {"a**", "ab", true}, {"**", "", true}, {"***", "", true},
        {"*a**", "a", true}, {"a**b", "ab", true}, {"a**b", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Algorithm::wildcard_match(c.pattern, c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(WildcardMatch, AgreesWithPythonFnmatch) {
    // fnmatch.fnmatchcase with "?" and "[" escaped; pattern and text in
    // hexadecimal, 1 for a match.
    const auto rows = sdk_test::read_table("wildcard.txt");
    // read_table returns no rows for a file it cannot open. Without this check the loop would run
    // zero times and the test would pass.
    ASSERT_FALSE(rows.empty()) << "reference table wildcard.txt missing";
    for (const auto& row : rows) {
        // The texts are stored in hexadecimal because the table is split at white space, which a
        // pattern or text may contain itself.
        const std::string pattern = sdk_test::bytes_from_hex(row[0]);
        const std::string text = sdk_test::bytes_from_hex(row[1]);
        EXPECT_EQ(Algorithm::wildcard_match(pattern, text), row[2] == "1") << pattern << " / " << text;
    }
}

TEST(ScalarQuoting, Rows) {
    // Text stays plain when it reads back as intended. Otherwise it gets single quotes, or double
    // quotes if it holds an apostrophe but neither a double quote nor a backslash. A backslash
    // alone is no reason to quote.
    const std::pair<std::string, std::string> cases[] = {
        {"42", "42"}, {"1.5", "1.5"}, {"TRUE", "TRUE"}, {"false", "false"}, {"-7", "-7"}, {"plain", "plain"},
        {"a:b", "'a:b'"}, {"it's/x", "\"it's/x\""}, {"a\tb", "'a\tb'"}, {"caf\xc3\xa9", "'caf\xc3\xa9'"},
        // Both quote characters: single quotes, the apostrophe doubled.
        {"a'b\"c", "'a''b\"c'"},
        // Double quotes would read the backslash as an escape.
        {"it's\\x", "'it''s\\x'"},
        {"a\\b", "a\\b"},
        // Texts a reader would take for something else.
        {"", "''"}, {"null", "'null'"}, {"~", "'~'"}, {"yes", "'yes'"}, {"Off", "'Off'"}, {"y", "'y'"},
        {".inf", "'.inf'"}, {"0x1F", "'0x1F'"}, {"0o17", "'0o17'"}, {"1_000", "'1_000'"}, {"010", "'010'"},
        {"2001-12-14", "'2001-12-14'"}, {"- a", "'- a'"}, {"-", "'-'"}, {"#a", "'#a'"}, {"&a", "'&a'"},
        {"[a", "'[a'"}, {">", "'>'"}, {",a", "',a'"}, {" a", "' a'"}, {"a ", "'a '"}, {" 42", "' 42'"},
        {"a #b", "'a #b'"}, {"---", "'---'"}, {"-a", "-a"}, {"a#b", "a#b"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(Algorithm::quote_scalar(text, 2), quoted) << text;
}

TEST(ScalarQuoting, LiteralBlock) {
    // A line break selects the literal block, whatever quotes the text holds. The indent goes
    // before each line, including the empty one after a final line break, so "a'\"\n" with indent
    // 1 ends in a single space.
    EXPECT_EQ(Algorithm::quote_scalar("a\nb", 2), "|\n  a\n  b");
    EXPECT_EQ(Algorithm::quote_scalar("a'\"\n", 1), "|\n a'\"\n ");
    EXPECT_EQ(Algorithm::quote_scalar("\n", 0), "|\n\n");
}

// What a YAML reader (python3-yaml) gives back for each text written plain, in
// single quotes with apostrophes doubled and in double quotes; see
// data/make_tables.py for the verdicts.
TEST(ScalarQuoting, ReadsBackWithPythonYaml) {
    const auto rows = sdk_test::read_table("yaml_scalar.txt");
    ASSERT_FALSE(rows.empty()) << "reference table yaml_scalar.txt missing";
    for (const auto& row : rows) {
        // The columns are the text and the verdicts for the plain, single-quoted and double-quoted
        // forms. The assertion stops the test before a short row is indexed past its end.
        ASSERT_EQ(row.size(), 4u);
        const std::string text = sdk_test::bytes_from_hex(row[0]);
        std::string single = text;
        // Doubling the apostrophes rebuilds the single-quoted form, so it can be recognised by
        // comparison below.
        Algorithm::replace_all(single, "'", "''");
        const std::string written = Algorithm::quote_scalar(text, 2);
        if (written == "'" + single + "'") {
            EXPECT_EQ(row[2], "s") << "single-quoted [" << text << "] reads back as " << row[2];
        } else if (written == "\"" + text + "\"") {
            EXPECT_EQ(row[3], "s") << "double-quoted [" << text << "] reads back as " << row[3];
        } else if (written == text) {
            const std::string& verdict = row[1];
            if (verdict == "s") continue;
            // Plain numbers and booleans are meant to read back as such.
            if (Algorithm::starts_with(verdict, "i:")) {
                // The number is compared by its value here and for the reader. A plain "010" with
                // the verdict "i:8" would fail, because try_to_int64 reads it as 10.
                const auto number = Algorithm::try_to_int64(text);
                EXPECT_TRUE(number && Algorithm::to_string(*number) == verdict.substr(2))
                    << "plain [" << text << "] reads back as " << verdict;
            } else if (Algorithm::starts_with(verdict, "f:")) {
                // Both sides are compared as doubles, since one number can have several spellings,
                // such as 1.50 and 1.5. The offset of 2 skips the "f:" prefix.
                EXPECT_TRUE(Algorithm::is_double(text) &&
                            std::strtod(text.c_str(), nullptr) == std::strtod(verdict.c_str() + 2, nullptr))
                    << "plain [" << text << "] reads back as " << verdict;
            } else if (Algorithm::starts_with(verdict, "b:")) {
                // Just "true" and "false", in either case, may stay plain. A plain "yes" fails
                // here even though a reader takes it as a boolean.
                EXPECT_TRUE(Algorithm::iequals(text, verdict == "b:1" ? "true" : "false"))
                    << "plain [" << text << "] reads back as " << verdict;
            } else {
                ADD_FAILURE() << "plain [" << text << "] reads back as something else";
            }
        } else {
            ADD_FAILURE() << "[" << text << "] written in no known form: [" << written << "]";
        }
    }
}

TEST(IndentLines, Rows) {
    struct Case {
        const char* text;
        uint64_t indent;
        const char* indented;
    };
    // The indent goes at the start and after each line break, so two line breaks make three
    // indented lines. Empty text stays empty instead of turning into bare spaces.
    const Case cases[] = {
        {"", 3, ""}, {"x\n", 1, " x\n "}, {"a\nb", 0, "a\nb"}, {"a\nb", 2, "  a\n  b"}, {"\n\n", 1, " \n \n "},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        Algorithm::indent_lines(text, c.indent);
        EXPECT_EQ(text, c.indented) << c.text << " by " << c.indent;
    }
}

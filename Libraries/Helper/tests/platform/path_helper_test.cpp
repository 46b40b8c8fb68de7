/*
 * Checks the path helpers that split, join and judge path text. Nearly every test walks a table of
 * inputs with their expected results and streams the input into the failure message, so that a
 * failing row names itself. The first half covers taking paths apart and putting them together,
 * the second half the rules for valid names, paths and directories. Rows whose result depends on
 * the platform sit under _WIN32.
 */
#include "helper/path_helper.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace VexoSrv::File;

struct TextCase {
    const char* input;
    const char* expected;
};

// A root includes the separator behind it: "C:/x" gives "C:/". A drive followed directly by text,
// as in "C:x", has none. The device prefix differs: with a drive it ends at the colon, without the
// separator, while a server root keeps the one after the server name.
TEST(PathText, RootName) {
    const TextCase cases[] = {
        {"", ""},
        {"/", "/"},
        {"a", ""},
        {"C:", "C:"},
        {"C:/x", "C:/"},
        {"C:\\x", "C:\\"},
        {"C:x", ""},
        {"//", ""},
        {"\\\\?\\C:\\x", "\\\\?\\C:"},
        {"\\\\?\\C", "\\\\?\\"},
        {"\\\\server\\share", "\\\\server\\"},
        {"\\\\server", "\\\\server"},
        {"/a/b", "/"},
        {"a/b", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(detail::root_name_from_path(c.input, all_file_separators), c.expected) << c.input;
    }
    EXPECT_EQ(detail::root_name_from_path("\\x", "/"), "") << "only the given separators count";
}

// The cut is at the last separator of either kind, but never into the root: "/a" gives "/", and
// "/" is its own parent. A trailing separator counts as the last one, so "a/" gives "a" and not an
// empty text.
TEST(PathText, ParentPath) {
    const TextCase cases[] = {
        {"/a/b", "/a"},      {"/a", "/"},   {"/", "/"},
        {"a/", "a"},         {"a", ""},     {"file", ""},
        {"C:\\x", "C:\\"},   {"a\\b", "a"}, {"\\\\server\\share", "\\\\server\\"},
        {"/a/b/c.txt", "/a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(get_parent_path(c.input), c.expected) << c.input;
}

// The name ends at the last separator, the extension does not: it is whatever follows the last '.'
// of the whole text, so "a.b/c" has the name "c" but the extension "b/c". The extension comes
// without its dot, and a leading dot counts too: ".profile" has an empty stem.
TEST(PathText, FileNameAndExtension) {
    struct Case {
        const char* path;
        const char* filename;
        const char* stem;
        const char* ext;
    };
    const Case cases[] = {
        {"/a/b.txt", "b.txt", "b", "txt"},
        {"/a/", "", "", ""},
        {"dir/", "", "", ""},
        {"C:", "", "", ""},
        {"C:\\x.y", "x.y", "x", "y"},
        {"name", "name", "name", ""},
        {".profile", ".profile", "", "profile"},
        {"a.tar.gz", "a.tar.gz", "a.tar", "gz"},
        {"dir.d/", "", "", "d"},
        {"a.b/c", "c", "c", "b/c"},
        {"\\\\server\\share\\f.db", "f.db", "f", "db"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(get_filename(c.path), c.filename) << c.path;
        EXPECT_EQ(get_filename_without_extension(c.path), c.stem) << c.path;
        EXPECT_EQ(get_file_ext(c.path), c.ext) << c.path;
    }
}

// Here the new extension brings its own dot, unlike the result of get_file_ext. An empty one
// removes the last extension, and a path without a dot simply gets the text appended.
TEST(PathText, ReplaceFileExt) {
    struct Case {
        const char* path;
        const char* ext;
        const char* expected;
    };
    const Case cases[] = {
        {"a.txt", ".json", "a.json"},
        {"a", ".json", "a.json"},
        {"dir.d/file", ".x", "dir.x"},  // the last '.' of the whole path counts
        {"a.b.c", "", "a.b"},
    };
    for (const auto& c : cases) {
        // A fresh string for each row, because the function changes its argument as well as
        // returning the result; both are compared.
        std::string path = c.path;
        EXPECT_EQ(replace_file_ext(path, c.ext), c.expected) << c.path;
        EXPECT_EQ(path, c.expected) << "changed in place: " << c.path;
    }
}

// The rows are written with "/"; the separator that the library writes
// replaces it, so that they hold on both platforms.
std::string native(std::string text) {
    for (char& c : text) {
        if (c == '/') c = file_separator[0];
    }
    return text;
}

// Empty parts add neither text nor a separator: "a", "", "c" gives "a/c". Where two parts meet
// exactly one separator remains, whether neither, one or both of them brought it.
TEST(PathText, JoinPath) {
    struct Case {
        std::string a, b, c;
        const char* expected;
    };
    const Case cases[] = {
        {"a/", "/b", "", "a/b"},
        {"", "b", "", "b"},
        {"a", "", "", "a"},
        {"a", "b", "c", "a/b/c"},
        {"a/", "b", "", "a/b"},
        {"a", "/b", "", "a/b"},
        {"/", "/", "x", "/x"},
        {"a", "", "c", "a/c"},
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(join_path(native(c.a), native(c.b), native(c.c)), native(c.expected))
            << c.a << " + " << c.b << " + " << c.c;
    }
    EXPECT_EQ(join_path("a", "b", "c", "d", "e", "f"), native("a/b/c/d/e/f"));
#ifdef _WIN32
    // Compares the characters; EXPECT_EQ on two C strings would compare addresses.
    EXPECT_STREQ(file_separator, "\\");
    EXPECT_EQ(join_path("a/", "b"), "a/\\b") << "only '\\' is a joining separator";
#else
    EXPECT_STREQ(file_separator, "/");
    EXPECT_EQ(join_path("a\\", "b"), "a\\/b") << "only '/' is a joining separator";
#endif
}

// An empty path counts as relative. On Windows a leading backslash is enough to make a path
// absolute, even without a drive.
TEST(PathText, SlashesAndRelativePaths) {
#ifdef _WIN32
    EXPECT_EQ(convert_slashes("a\\b\\c/d/"), "a\\b\\c\\d\\");
    EXPECT_FALSE(is_relative_path("C:\\a"));
    EXPECT_FALSE(is_relative_path("\\a"));
#else
    EXPECT_EQ(convert_slashes("a\\b\\c/d"), "a/b/c/d");
    EXPECT_FALSE(is_relative_path("/a"));
#endif
    EXPECT_TRUE(is_relative_path("a/b"));
    EXPECT_TRUE(is_relative_path(""));
    EXPECT_EQ(translate_relative_path("../x"), "../x");
}

// The path part starts behind the separator that ends the server name. Without such a separator
// the whole input comes back as the path, even when a server was found, as for "\\srv".
TEST(PathText, NetworkPath) {
    struct Case {
        const char* input;
        const char* server;
        const char* path;
    };
    const Case cases[] = {
        {"\\\\srv\\share\\dir", "srv", "share\\dir"},
        {"\\\\srv", "srv", "\\\\srv"},
        {"/x", "", "/x"},
        {"\\\\a", "", "\\\\a"},  // too short to name a server
        {"", "", ""},
    };
    for (const auto& c : cases) {
        const NetworkPath result = network_path_from_string(c.input);
        EXPECT_EQ(result.server, c.server) << c.input;
        EXPECT_EQ(result.path, c.path) << c.input;
    }
}

struct ValidityCase {
    const char* text;
    bool strict;
    bool valid;
};

// Strict mode refuses spaces and bytes outside ASCII and does not let a name end in a dot, except
// for "." and ".." themselves. Non-strict mode depends on the platform: the same "a*" passes on
// POSIX and fails on Windows.
TEST(PathValidation, ValidName) {
    const ValidityCase cases[] = {
        {"..", true, true},     {".", true, true},        {"a.", true, false},
        {"a b", true, false},   {"a b", false, true},     {"", true, false},
        {"a/b", false, false},  {"a-b_c.d9", true, true}, {"a:b", true, false},
        {"caf\xc3\xa9", true, false}, {"caf\xc3\xa9", false, true}, {" a", true, false},
        {"..", false, true},
#ifdef _WIN32
        // Non-strict names keep every rule but the character class.
        {"", false, false},     {"a*", false, false},     {" a", false, false},
        {"a ", false, false},   {"a.", false, false},     {"a.b", false, true},
        {"a\\b", false, false}, {"a{b}", false, true},
#else
        {"", false, true},      {"a*", false, true},      {" a", false, true},
        {"a.", false, true},    {"a\\b", false, true},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_name(c.text, c.strict), c.valid) << '"' << c.text << "\" strict " << c.strict;
    }
    // The loop below visits only what the table holds, so it could not notice a lost entry; the
    // size does. The last entry shows that the NUL character is a member and not just a
    // terminator.
    ASSERT_EQ(detail::windows_invalid_chars.size(), 41u);
    EXPECT_EQ(detail::windows_invalid_chars.back(), '\0');
    for (char c : detail::windows_invalid_chars) {
        // The character stands in the middle so that the rules for the first and last character
        // cannot cause the refusal. A std::string is needed because a C string would end at the
        // NUL.
        const std::string name = std::string("a") + c + "b";
        SCOPED_TRACE(static_cast<int>(c));
        EXPECT_FALSE(valid_name(name, true));
#ifdef _WIN32
        EXPECT_FALSE(valid_name(name, false));
#else
        EXPECT_EQ(valid_name(name, false), c != '/');
#endif
    }
}

// One trailing separator is accepted, but an empty component inside the path fails in strict mode.
// On POSIX a leading "~" component is refused in both modes, while "x/~" fails only in strict
// mode.
TEST(PathValidation, ValidPath) {
    const ValidityCase cases[] = {
#ifdef _WIN32
        // Components between "\\"; at most one prefix: "\\?\" or "\\.\" (once,
        // with the device's own name dropped), "\\server" or a drive.
        {"~\\x", false, true},        {"a\\\\b", true, false},       {"a\\\\b", false, false},
        {"a\\b\\", true, true},       {"\\a\\b c", true, false},     {"\\a\\b c", false, true},
        {"", true, true},             {"\\", true, true},            {"\\a\\b", true, true},
        {"a\\.\\..", true, true},     {"a.\\b", true, false},        {"a/b", false, false},
        {"C:\\a\\b", true, true},     {"c:", true, true},            {"C:a", true, true},
        {"1:\\a", false, false},      {"C:\\a:b", false, false},     {"C:\\a \\b", false, false},
        {"\\\\server\\share\\x", true, true},  {"\\\\\\share", false, false},
        {"\\\\server\\share\\x*", false, false},
        {"\\\\?\\C:\\x", false, true},          {"\\\\.\\pipe\\name", false, true},
        {"\\\\?\\Volume{4c1b}\\x", false, true}, {"\\\\?\\UNC\\server\\share", false, true},
        {"\\\\?\\\\\\?\\C:\\x", false, false},   {"\\\\?\\C:\\a|b", false, false},
#else
        {"~/x", true, false},   {"~/x", false, false},  {"a//b", true, false},
        {"a//b", false, true},  {"a/b/", true, true},   {"/a/b c", true, false},
        {"/a/b c", false, true}, {"", true, true},      {"/", true, true},
        {"/a/b", true, true},   {"x/~", true, false},   {"x/~", false, true},
        {"/~", false, true},    {"a/./..", true, true}, {"a./b", true, false},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_path(c.text, c.strict), c.valid) << '"' << c.text << "\" strict " << c.strict;
    }
}

// These rows hold on both platforms, so "/" separates and a drive is accepted everywhere. "C:/a b"
// fails in strict mode for its space, since "C:" alone passes.
TEST(PathValidation, DirectoryValid) {
    const ValidityCase cases[] = {
        {"/", true, true},      {"", true, true},        {"/a/b/", true, true},
        {"a/b", true, true},    {"a//b", true, false},   {"/a b", true, false},
        {"/a b", false, true},  {"C:", true, true},      {"C:/a b", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_directory_valid(c.text, c.strict), c.valid) << '"' << c.text << "\" strict " << c.strict;
    }
}

}  // namespace

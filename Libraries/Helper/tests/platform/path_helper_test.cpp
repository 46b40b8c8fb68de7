#include "helper/path_helper.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace VexoSrv::File;

struct TextCase {
    const char* input;
    const char* expected;
};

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

TEST(PathText, ParentPath) {
    const TextCase cases[] = {
        {"/a/b", "/a"},      {"/a", "/"},   {"/", "/"},
        {"a/", "a"},         {"a", ""},     {"file", ""},
        {"C:\\x", "C:\\"},   {"a\\b", "a"}, {"\\\\server\\share", "\\\\server\\"},
        {"/a/b/c.txt", "/a/b"},
    };
    for (const auto& c : cases) EXPECT_EQ(get_parent_path(c.input), c.expected) << c.input;
}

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
        std::string path = c.path;
        EXPECT_EQ(replace_file_ext(path, c.ext), c.expected) << c.path;
        EXPECT_EQ(path, c.expected) << "changed in place: " << c.path;
    }
}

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
        EXPECT_EQ(join_path(c.a, c.b, c.c), c.expected) << c.a << " + " << c.b << " + " << c.c;
    }
    EXPECT_EQ(join_path("a", "b", "c", "d", "e", "f"), "a/b/c/d/e/f");
    EXPECT_EQ(join_path("a\\", "b"), "a\\/b") << "only '/' is a joining separator";
}

TEST(PathText, SlashesAndRelativePaths) {
    EXPECT_EQ(convert_slashes("a\\b\\c/d"), "a/b/c/d");
    EXPECT_TRUE(is_relative_path("a/b"));
    EXPECT_TRUE(is_relative_path(""));
    EXPECT_FALSE(is_relative_path("/a"));
    EXPECT_EQ(translate_relative_path("../x"), "../x");
}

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

TEST(PathValidation, ValidName) {
    const ValidityCase cases[] = {
        {"..", true, true},     {".", true, true},        {"a.", true, false},
        {"a b", true, false},   {"a b", false, true},     {"", true, false},
        {"", false, true},      {"a/b", false, false},    {"a-b_c.d9", true, true},
        {"a:b", true, false},   {"caf\xc3\xa9", true, false}, {"caf\xc3\xa9", false, true},
        {" a", true, false},    {"a*", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_name(c.text, c.strict), c.valid) << '"' << c.text << "\" strict " << c.strict;
    }
    EXPECT_EQ(detail::windows_invalid_chars.size(), 41u);
    EXPECT_EQ(detail::windows_invalid_chars.back(), '\0');
}

TEST(PathValidation, ValidPath) {
    const ValidityCase cases[] = {
        {"~/x", true, false},   {"~/x", false, false},  {"a//b", true, false},
        {"a//b", false, true},  {"a/b/", true, true},   {"/a/b c", true, false},
        {"/a/b c", false, true}, {"", true, true},      {"/", true, true},
        {"/a/b", true, true},   {"x/~", true, false},   {"x/~", false, true},
        {"/~", false, true},    {"a/./..", true, true}, {"a./b", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(valid_path(c.text, c.strict), c.valid) << '"' << c.text << "\" strict " << c.strict;
    }
}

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

/*
 * Exercises the functions of VexoSrv::File against a real file system and checks the outcome
 * through a second source: Boost.Filesystem, the system's own stat or attribute call, or the find
 * command. Tests that change files work in a scratch directory which FileTest creates before the
 * test and removes after it, and ListFilesTest adds a small fixed tree to that directory. Paths
 * are built with at(), so they carry the separator the library itself writes and can be compared
 * as plain strings. Many tests are tables of inputs and expected results run through one loop,
 * with platform branches where Windows and POSIX are expected to answer differently.
 */
#include "helper/file_helper.h"

#include "VexoSrvExtData.h"
#include "helper/iso8601.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include "../scratch_directory.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using namespace VexoSrv::File;

#ifndef _WIN32
// Runs a shell command and returns what it printed.
std::string run(const std::string& command) {
    // The deleter closes the pipe on every return path and waits for the child. A pipe that cannot
    // be opened yields an empty string, the same as a command that printed nothing, so callers
    // check that the result is not empty.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), &::pclose);
    if (!pipe) return std::string();
    std::string output;
    // A block may be shorter than the buffer, so exactly n bytes are appended; a count of 0, at
    // the end of output or on a read error, ends the loop.
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof(buffer), pipe.get())) output.append(buffer, n);
    return output;
}

// Order and duplicates are lost in the set, and a newline at the end of the text adds no empty
// entry.
std::set<std::string> lines_of(const std::string& text) {
    std::set<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
}

#endif

// Replaces earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file before the next call looks at it. Binary mode keeps sizes exact on
// Windows, and the default content makes a file of 1 byte, a size that the attribute table
// expects.
void write_file(const std::string& path, const std::string& content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty content
// also proves that the file exists.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mode word as the system reports it: the stat mode, or the Windows
// file attributes.
uint32_t mode_of(const std::string& path) {
#ifdef _WIN32
    // A path without attributes gives 0, as the POSIX branch does when stat fails.
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
#else
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode : 0;
#endif
}

// Clears the owner's (on Windows: everyone's) write permission.
void make_readonly(const std::string& path) {
    // With remove_perms only the named bits are cleared; the read and execute bits stay as they
    // were.
    fs::permissions(path, fs::remove_perms | fs::owner_write | fs::group_write | fs::others_write);
}

// The rows are written with "/"; the separator that the library writes
// replaces it.
std::string native(const std::string& text) { return convert_slashes(text); }

// A scratch directory of its own per test, removed afterwards; the current
// directory is restored for tests that change it.
class FileTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = helper_test::make_scratch_directory("vexo-files-").string();
        saved_directory = fs::current_path().string();
    }
    // The order matters: the process first leaves the scratch directory, because Windows does not
    // remove a current directory, then write permission is given back, because read-only entries
    // can block the removal. The error_code overloads keep a failed step from throwing, so the
    // later steps still run.
    void TearDown() override {
        boost::system::error_code ignored;
        fs::current_path(saved_directory, ignored);
        fs::permissions(root, fs::add_perms | fs::owner_all, ignored);
        for (fs::recursive_directory_iterator it(root, ignored), end; !ignored && it != end; it.increment(ignored)) {
            fs::permissions(it->path(), fs::add_perms | fs::owner_write, ignored);
        }
        fs::remove_all(root, ignored);
    }
    // The root is joined with "/" and the whole path is then converted, so the result can be
    // compared directly with paths that listfiles returns.
    std::string at(const std::string& relative) const { return native(root + "/" + relative); }

    std::string root;
    std::string saved_directory;
};

// ---------------------------------------------------------------------------
// Backup names

TEST(BackupNames, SanitizeFilename) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // A colon goes together with the separator behind it, so "C:/x" becomes "Cx" and not "C/x".
    // Only equal separators are merged: "a//b" shrinks, while the mixed pair in "a/\b" stays. A
    // single dot, as in "./x", is kept.
    const Case cases[] = {
        {"a//b", "a/b"},     {"C:/x", "Cx"},     {"../../x", "x"},   {"a/\\b", "a/\\b"},
        {"a/../b", "a/b"},   {"./x", "./x"},     {"a\\\\b", "a\\b"}, {"x:\\y", "xy"},
        {"..\\x", "x"},      {"a///b", "a/b"},   {"", ""},           {"historize", "historize"},
        {"....//x", "x"},  // removals cascade: "../" goes, then the next "../"
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_filename(c.input), c.expected) << c.input;
}

// A relative name never comes out absolute, nor naming a folder above its own;
// an absolute one is left absolute.
TEST(BackupNames, SanitizedRelativeNamesStayInTheirFolder) {
    // Removing a part can expose a separator: taking ":/" from ":/\x" leaves "\x", which would be
    // absolute, so that separator must go too. A ".." at the end is dropped only when it is a
    // whole component; "..x" and "x.." are ordinary names and stay.
    const struct {
        const char* input;
        const char* expected;
    } cases[] = {
        {"..//etc/passwd", "etc/passwd"}, {"..\\\\x", "x"},   {"../\\x", "x"},
        {":/\\x", "x"},                 {"..//..//x", "x"},   {"..", ""},
        {"../..", ""},                  {"./..", "./"},       {"a/../..", "a/"},
        {"x/..", "x/"},                 {"..x", "..x"},       {"x..", "x.."},
        {"/etc/passwd", "/etc/passwd"}, {"\\x", "\\x"},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_filename(c.input), c.expected) << c.input;
}

TEST(BackupNames, NamesCarryTheTimeWithoutColonsAndSortInTimeOrder) {
    const int64_t before = VexoSrv::Timestamp::now().nanoseconds();
    const std::string first = get_backup_path("historize");
    // Starting with a copy of the first name makes the loop run at least once. The limit on
    // attempts turns a clock that does not advance into a failed assertion below instead of an
    // endless loop.
    std::string second = first;
    // Two names in the same second still differ by the clock's fraction.
    for (int i = 0; i < 1000000 && second == first; ++i) second = get_backup_path("historize");
    const int64_t after = VexoSrv::Timestamp::now().nanoseconds();

    ASSERT_NE(first, second);
    EXPECT_LT(first, second);
    for (const std::string& name : {first, second}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.find(':'), std::string::npos);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        ASSERT_EQ(name.rfind("backup_", 0), 0u);
        const std::string suffix = ".historize";
        ASSERT_EQ(name.compare(name.size() - suffix.size(), suffix.size(), suffix), 0);

        // The 7 is the length of "backup_"; what remains between prefix and suffix is the time.
        // Its underscores are turned back into colons so that iso_to_ns can parse it.
        std::string time = name.substr(7, name.size() - 7 - suffix.size());
        for (char& c : time) {
            if (c == '_') c = ':';
        }
        const int64_t ns = VexoSrv::iso_to_ns(time);
        // The lower bound is rounded down to 100 ns, so a name that carries the time only in such
        // steps still passes: 1234567 becomes 1234500. The upper bound needs no rounding, because
        // cutting digits off can only make the time earlier.
        EXPECT_GE(ns, before / 100 * 100);
        EXPECT_LE(ns, after);
    }
    // The name "../x//y" is sanitized to "x/y" before it is appended; the four characters compared
    // include the dot that joins it to the time.
    const std::string unsafe = get_backup_path("../x//y");
    EXPECT_EQ(unsafe.substr(unsafe.size() - 4), ".x/y") << unsafe;
}

// ---------------------------------------------------------------------------
// Listing

class ListFilesTest : public FileTest {
protected:
    // The base SetUp must run first, because at() needs the root. The names are chosen to tell
    // patterns apart: "xhistorize" ends like the others but has no dot, and the deeper levels hold
    // one file for each of the two suffixes.
    void SetUp() override {
        FileTest::SetUp();
        for (const char* file : {"a.historize", "b.historize", "xhistorize", "c.txt"}) write_file(at(file));
        fs::create_directory(at("sub"));
        write_file(at("sub/d.historize"));
        fs::create_directory(at("sub/deeper"));
        write_file(at("sub/deeper/e.txt"));
    }

    // Paths relative to the fixture root, for readable expectations.
    std::set<std::string> relative(const std::vector<std::string>& paths) const {
        std::set<std::string> names;
        for (const auto& path : paths) {
            // The prefix check shows that the result is a full path below the root. The line after
            // it strips the root and one separator; a doubled separator would therefore remain at
            // the front of the name and fail the comparison.
            EXPECT_EQ(path.rfind(root + file_separator, 0), 0u) << path;
            names.insert(path.substr(root.size() + 1));
        }
        return names;
    }
};

TEST_F(ListFilesTest, PatternsAndFlags) {
    struct Case {
        const char* pattern;
        int flags;
        std::set<std::string> expected;
    };
    const std::set<std::string> plain = {"a.historize", "b.historize", "xhistorize", "c.txt"};
    // On POSIX a pattern without a star is compared with the end of the name, so "historize" also
    // finds "xhistorize" and an empty pattern finds every file. ListDirectories adds directories
    // to the files, and ListNoFiles takes the files away, so ListNoFiles alone lists nothing.
    const Case cases[] = {
#ifdef _WIN32
        // The search runs on the wildcard "*." + pattern: a suffix pattern
        // names an extension, and a directory the wildcard does not find is
        // not descended into.
        {"historize", ListFiles, {"a.historize", "b.historize"}},
        {"txt", ListFiles, {"c.txt"}},
        {"historize", ListRecursive, {"a.historize", "b.historize"}},
#else
        {"*.historize", ListFiles, {"a.historize", "b.historize"}},
        {".historize", ListFiles, {"a.historize", "b.historize"}},
        {"historize", ListFiles, {"a.historize", "b.historize", "xhistorize"}},
        {"", ListFiles, plain},
        {"txt", ListFiles, {"c.txt"}},
        {"*.historize", ListRecursive, {"a.historize", "b.historize", "sub/d.historize"}},
        {"txt", ListRecursive, {"c.txt", "sub/deeper/e.txt"}},
#endif
        {"*", ListFiles, plain},
        {"*", ListDirectories, {"a.historize", "b.historize", "xhistorize", "c.txt", "sub"}},
        {"*", ListDirectories | ListNoFiles, {"sub"}},
        {"*", ListNoFiles, {}},
        {"*", ListRecursive | ListDirectories | ListNoFiles, {"sub", "sub/deeper"}},
        {"*", ListRecursive, {"a.historize", "b.historize", "xhistorize", "c.txt", "sub/d.historize", "sub/deeper/e.txt"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("pattern '") + c.pattern + "' flags " + std::to_string(c.flags));
        std::set<std::string> expected;
        for (const std::string& name : c.expected) expected.insert(native(name));
        EXPECT_EQ(relative(listfiles(root, c.pattern, c.flags, true)), expected);
        // A separator already at the end of the directory must not change the result or appear
        // twice in the returned paths.
        EXPECT_EQ(relative(listfiles(root + file_separator, c.pattern, c.flags, true)), expected);
        // A path that is not the directory lists its parent.
        EXPECT_EQ(relative(listfiles(at("c.txt"), c.pattern, c.flags, false)), expected);
    }
}

#ifndef _WIN32
TEST_F(ListFilesTest, MatchesFindAsASet) {
    const std::set<std::string> found = lines_of(run("find '" + root + "' -mindepth 1 -maxdepth 1 -type f"));
    // Guards the comparison below: if the find command failed, its empty output would otherwise
    // match an empty listing.
    ASSERT_EQ(found.size(), 4u);
    const auto listed = listfiles(root, "*", ListFiles, true);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), found);

    const std::set<std::string> all = lines_of(run("find '" + root + "' -mindepth 1"));
    const auto everything = listfiles(root, "*", ListRecursive | ListDirectories, true);
    EXPECT_EQ(std::set<std::string>(everything.begin(), everything.end()), all);
    // The sets above hide duplicates, so the length of the vector is compared as well.
    EXPECT_EQ(everything.size(), all.size()) << "every entry is reported once";
}

#endif

// Children come before their directory, which lets a caller delete entries in list order and find
// each directory already emptied.
TEST_F(ListFilesTest, SubdirectoryContentsPrecedeTheSubdirectory) {
    const auto paths = listfiles(root, "*", ListRecursive | ListDirectories, true);
    // Gives the index in the list, or the list's size for a name that is not there.
    auto position = [&](const std::string& name) {
        return std::find(paths.begin(), paths.end(), at(name)) - paths.begin();
    };
    EXPECT_LT(position("sub/d.historize"), position("sub"));
    EXPECT_LT(position("sub/deeper/e.txt"), position("sub/deeper"));
    EXPECT_LT(position("sub/deeper"), position("sub"));
    // Proves that "sub" was really found. The names checked above come before it, directly or
    // through "sub/deeper", so they were found too.
    EXPECT_LT(position("sub"), static_cast<std::ptrdiff_t>(paths.size()));
}

TEST_F(ListFilesTest, RecordsMatchTheFileSystem) {
    write_file(at("c.txt"), "12345");
    make_readonly(at("b.historize"));
    // Three old records are put in on purpose: the listing has five entries, so appending instead
    // of clearing would give eight.
    std::vector<FileInfo> records(3);  // cleared first
    const auto paths = listfiles(root, "*", ListDirectories, true, &records);
    ASSERT_EQ(records.size(), paths.size());
    // Records and paths run in parallel: the record at index i describes the path at index i.
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(paths[i]);
        const bool directory = paths[i] == at("sub");
        EXPECT_EQ(records[i].modification_time, static_cast<int64_t>(fs::last_write_time(paths[i])));
        // The size is compared for files only, since Boost's file_size reports an error for a
        // directory.
        if (!directory) {
            EXPECT_EQ(records[i].size, static_cast<int64_t>(fs::file_size(paths[i])));
        }
        EXPECT_EQ(records[i].mode, mode_of(paths[i]));
        // Flag 1 marks the directory and 8 the read-only file; an ordinary writable file has 0.
        EXPECT_EQ(records[i].flags, directory ? 1u : paths[i] == at("b.historize") ? 8u : 0u);
    }
}

TEST_F(ListFilesTest, EmptyDirectoryAndBareNamesMeanTheCurrentDirectory) {
    fs::current_path(root);
    // Results for the current directory are expected without any directory prefix.
    const std::set<std::string> bare = {"a.historize", "b.historize"};
#ifdef _WIN32
    const std::string pattern = "historize";
#else
    // The dot keeps "xhistorize" out. On Windows the search wildcard already supplies the dot, so
    // the pattern there goes without it.
    const std::string pattern = ".historize";
#endif

    const auto from_empty = listfiles("", pattern, ListFiles, true);
    EXPECT_EQ(std::set<std::string>(from_empty.begin(), from_empty.end()), bare);

    // The parent of a bare file name is the current directory, not the root.
    const auto from_name = listfiles("anything.db", pattern, ListFiles, false);
    EXPECT_EQ(std::set<std::string>(from_name.begin(), from_name.end()), bare);
}

TEST_F(ListFilesTest, MissingDirectoryListsNothing) {
    // Starts with two records so that the last check shows they are cleared even when there is
    // nothing to list.
    std::vector<FileInfo> records(2);
    EXPECT_TRUE(listfiles(at("missing"), "*", ListDirectories | ListRecursive, true, &records).empty());
    EXPECT_TRUE(records.empty());
}

// ---------------------------------------------------------------------------
// Attributes

TEST_F(FileTest, AttributesByKindOfPath) {
    write_file(at("file"), "12345");
    write_file(at("readonly"));
    make_readonly(at("readonly"));
    fs::create_directory(at("dir"));

    // The other existence checks are derived from kind: 0 is missing, 1 a file, 2 a directory. A
    // size of -1 means that the size is not compared, because for a directory it depends on the
    // file system.
    struct Case {
        std::string path;
        int kind;  // exists_file_or_directory
        bool readonly;
        uint32_t flags;
        int64_t size;
    };
    // Flag 2 stands for a missing path and 8 for a read-only file. Flag 1 is not the same as being
    // a directory: /dev/null has it, yet counts as an existing file of kind 1.
    const Case cases[] = {
        {at("file"), 1, false, 0, 5},
        {at("readonly"), 1, true, 8, 1},
        {at("dir"), 2, false, 1, -1},
#ifndef _WIN32
        {"/dev/null", 1, false, 1, 0},
#endif
        {at("missing"), 0, false, 2, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(exists_file_or_directory(c.path), c.kind);
        EXPECT_EQ(exists_file(c.path), c.kind == 1);
        EXPECT_EQ(exists_directory(c.path), c.kind == 2);
        EXPECT_EQ(is_directory(c.path), c.kind == 2);
        EXPECT_EQ(is_readonly(c.path), c.readonly);
        const FileInfo info = get_file_info(c.path);
        EXPECT_EQ(info.flags, c.flags);
        if (c.size >= 0) {
            EXPECT_EQ(info.size, c.size);
        }
        if (c.kind == 0) {
            EXPECT_EQ(info.modification_time, 0);
            EXPECT_EQ(info.mode, 0u);
        } else {
            EXPECT_EQ(info.mode, mode_of(c.path));
        }
    }
}

TEST(FileInfoFromOs, FlagsFollowTheModeWord) {
    struct Case {
        uint32_t mode;
        uint32_t flags;
    };
    // The flags combine: on Windows 0x11, a read-only directory, gives 1 + 8 = 9, and the value
    // for invalid attributes gives 2. On POSIX the file type decides over flag 1, so the device
    // and symbolic link modes get it like the directory. A regular file gets 8 when no write bit
    // is set.
    const Case cases[] = {
#ifdef _WIN32
        // The Win32 file attributes.
        {0x20, 0}, {0x80, 0}, {0x21, 8}, {0x10, 1}, {0x11, 9}, {0x410, 1}, {0xFFFFFFFF, 2},
#else
        {0100644, 0}, {0100444, 8}, {0100200, 0}, {0040755, 1}, {0020666, 1}, {0120777, 1},
#endif
    };
    for (const auto& c : cases) {
        FileInfo info;
        // The mode is passed as an int, so 0xFFFFFFFF goes in as -1 and must come back from
        // info.mode as the same 32 bits.
        info.from_os(static_cast<int>(c.mode), 42, 7);
        EXPECT_EQ(info.flags, c.flags) << std::oct << c.mode;
        EXPECT_EQ(info.modification_time, 42);
        EXPECT_EQ(info.size, 7);
        EXPECT_EQ(info.mode, c.mode);
    }
}

#ifdef _WIN32
TEST_F(FileTest, AttributeChanges) {
    const std::string file = at("f");
    write_file(file);
    EXPECT_TRUE(set_exec_flag(file)) << "nothing to do, and done";
    EXPECT_EQ(mode_of(file) & FILE_ATTRIBUTE_READONLY, 0u);
    // The system may add the archive attribute to a changed file.
    auto attributes = [&] { return mode_of(file) & ~static_cast<uint32_t>(FILE_ATTRIBUTE_ARCHIVE); };

    EXPECT_TRUE(make_file_readonly(file));
    EXPECT_TRUE(is_readonly(file));
    EXPECT_TRUE(make_file_readonly(file)) << "already read-only";
    // The hidden attribute is added so that the next step can show that only the read-only
    // attribute is removed.
    ASSERT_TRUE(::SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(make_file_readwrite(file));
    EXPECT_EQ(attributes(), static_cast<uint32_t>(FILE_ATTRIBUTE_HIDDEN)) << "other attributes stay";
    EXPECT_TRUE(make_file_readwrite(file)) << "already writable";

    FileInfo info = get_file_info(file);
    // The mode is written as the complete attribute word: the hidden attribute, absent from this
    // value, is gone afterwards.
    info.mode = FILE_ATTRIBUTE_READONLY;
    EXPECT_TRUE(set_file_info(file, info));
    EXPECT_EQ(attributes(), static_cast<uint32_t>(FILE_ATTRIBUTE_READONLY));

    EXPECT_FALSE(make_file_readonly(at("missing")));
    EXPECT_FALSE(make_file_readwrite(at("missing")));
    EXPECT_FALSE(set_file_info(at("missing"), info));
}
#else
TEST_F(FileTest, PermissionChanges) {
    const std::string file = at("f");
    write_file(file);
    ::chmod(file.c_str(), 0640);

    EXPECT_TRUE(set_exec_flag(file));
    // The mask drops the file type bits. Execute is added for owner, group and others: 0640 | 0111
    // = 0751.
    EXPECT_EQ(mode_of(file) & 07777, 0751u);
    EXPECT_TRUE(make_file_readonly(file));
    // Write permission is taken from everyone: 0751 without 0222 is 0551.
    EXPECT_EQ(mode_of(file) & 07777, 0551u);
    EXPECT_TRUE(is_readonly(file));
    EXPECT_TRUE(make_file_readwrite(file));
    // Not the reverse of make_file_readonly: giving back only the write bits would make 0773, but
    // the expected result is 0777, so others gain read permission as well.
    EXPECT_EQ(mode_of(file) & 07777, 0777u);

    FileInfo info = get_file_info(file);
    // The value includes the regular-file type bits, as a mode from stat does; the permissions
    // come out as 0600.
    info.mode = 0100600;
    EXPECT_TRUE(set_file_info(file, info));
    EXPECT_EQ(mode_of(file) & 07777, 0600u);

    EXPECT_FALSE(make_file_readonly(at("missing")));
    EXPECT_FALSE(set_file_info(at("missing"), info));
}
#endif

// ---------------------------------------------------------------------------
// Deleting

TEST_F(FileTest, DeleteFileAndDirectory) {
    write_file(at("file"));
    write_file(at("readonly"));
    make_readonly(at("readonly"));
    fs::create_directories(at("tree/a/b"));
    write_file(at("tree/a/b/f"));
    write_file(at("tree/g"));
    fs::create_directory(at("empty"));
    write_file(at("plain"));

    using Deleter = bool (*)(const std::string&, int&, unsigned);
    // The typed pointers let one table drive both functions through their form with an error
    // argument.
    const Deleter file = &delete_file;
    const Deleter directory = &delete_directory;
    struct Case {
        Deleter deleter;
        std::string path;
        bool deleted;
        int error;
        bool still_there;
    };
    // The rows run in order on the same files: "tree" must first survive delete_file and is then
    // removed with its contents by delete_directory. The codes follow Win32 numbering on both
    // platforms, so a refused read-only file gives 5, access denied, on POSIX too.
    const Case cases[] = {
        {file, at("file"), true, 0, false},
        {file, at("readonly"), false, 5, true},  // refused even for root
        {file, at("missing"), false, 2, false},
#ifdef _WIN32
        // No pre-check: the Win32 calls' own refusals.
        {file, at("tree"), false, 5, true},
        {directory, at("plain"), false, 267, true},  // ERROR_DIRECTORY
#else
        {file, at("tree"), false, 2, true},
        {directory, at("plain"), false, 2, true},
#endif
        {directory, at("missing"), false, 2, false},
        {directory, at("tree"), true, 0, false},
        {directory, at("empty"), true, 0, false},
    };
#ifdef _WIN32
    const int error_after_success = -1;  // left untouched
#else
    const int error_after_success = 0;
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The starting value of -1 makes a code that was left untouched distinguishable from one
        // set to 0.
        int error = -1;
        EXPECT_EQ(c.deleter(c.path, error, 2), c.deleted);
        EXPECT_EQ(error, c.deleted ? error_after_success : c.error);
        EXPECT_EQ(fs::exists(c.path), c.still_there);
    }
}

// ---------------------------------------------------------------------------
// Creating

TEST_F(FileTest, CreateDirectory) {
    // The result is 1 for a directory that was created, 2 for one that already existed and 0 for
    // failure. Only one level is made, so a missing parent is a failure.
    EXPECT_EQ(create_directory(at("new")), 1);
    EXPECT_TRUE(fs::is_directory(at("new")));
    EXPECT_EQ(create_directory(at("new")), 2);
    EXPECT_EQ(create_directory(at("missing/child")), 0);
}

TEST_F(FileTest, CreateDirectoryRecursive) {
    EXPECT_TRUE(create_directory_recursive(at("a/b/c")));
    EXPECT_TRUE(fs::is_directory(at("a/b/c")));
    // An existing directory counts as success here, as does the empty path below. Doubled and
    // trailing separators are accepted too.
    EXPECT_TRUE(create_directory_recursive(at("a/b/c")));
    EXPECT_TRUE(create_directory_recursive(at("a//x/")));
    EXPECT_TRUE(fs::is_directory(at("a/x")));
    EXPECT_TRUE(create_directory_recursive(""));

    write_file(at("file"));
    // A component that exists as a file cannot hold a directory, so the call fails.
    EXPECT_FALSE(create_directory_recursive(at("file/sub")));

    // Relative paths grow below the current directory.
    fs::current_path(root);
    EXPECT_TRUE(create_directory_recursive(native("rel/one")));
    EXPECT_TRUE(fs::is_directory(at("rel/one")));
}

// ---------------------------------------------------------------------------
// Moving and copying

TEST_F(FileTest, CopyTreeSkipsExcludedPathsAndTheDestinationItself) {
    fs::create_directories(at("src/sub"));
    write_file(at("src/one"), "1");
    write_file(at("src/sub/two"), "2");
    write_file(at("src/skip"), "s");

    int error = -1;
    // The destination lies inside the source. Without leaving it out, the copy would pick up its
    // own output and create "src/copy/copy". Excluded entries are given as full paths, in the same
    // form as the source.
    EXPECT_TRUE(copy_file_or_directory(at("src"), at("src/copy"), {at("src/skip")}, error));
    EXPECT_EQ(read_file(at("src/copy/one")), "1");
    EXPECT_EQ(read_file(at("src/copy/sub/two")), "2");
    EXPECT_FALSE(fs::exists(at("src/copy/skip")));
    EXPECT_FALSE(fs::exists(at("src/copy/copy")));

    write_file(at("target"), "old");
    EXPECT_TRUE(copy_file_or_directory(at("src/one"), at("target"), {}));
    EXPECT_EQ(read_file(at("target")), "1") << "an existing destination is overwritten";
#ifdef _WIN32
    // CopyFileW refuses a read-only destination; the copy clears it first.
    make_readonly(at("target"));
    EXPECT_TRUE(copy_file_or_directory(at("src/sub/two"), at("target"), {}));
    EXPECT_EQ(read_file(at("target")), "2");
#endif

    EXPECT_FALSE(copy_file_or_directory(at("missing"), at("t2"), {}, error));
    EXPECT_EQ(error, ENOENT);
}

TEST_F(FileTest, MoveWithinOneFileSystem) {
    write_file(at("a"), "content");
    int error = -1;
    EXPECT_TRUE(move_file(at("a"), at("b"), MoveNone, error));
    EXPECT_EQ(error, -1) << "success leaves the error alone";
    EXPECT_EQ(read_file(at("b")), "content");
    EXPECT_FALSE(fs::exists(at("a")));

    // The source has already been moved away, so allowing a copy does not help.
    EXPECT_FALSE(move_file(at("a"), at("c"), MoveAllowCopy, error));
}

#ifndef _WIN32
// Renaming cannot cross file systems; only the copy fallback can.
TEST_F(FileTest, MoveAcrossFileSystemsNeedsCopy) {
    struct stat shm, tmp;
    // The device numbers are compared only after both stat calls succeeded. On a shared device a
    // plain rename would work and the test would prove nothing, so it is skipped.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev) {
        GTEST_SKIP() << "/dev/shm is missing or on the same file system as " << root;
    }
    std::string pattern = "/dev/shm/vexo-move-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable buffer, and the name may
    // be used only after the call.
    ASSERT_NE(::mkdtemp(&pattern[0]), nullptr);
    const std::string shm_dir = pattern;
    write_file(shm_dir + "/file", "moved");
    ::chmod((shm_dir + "/file").c_str(), 0640);
    fs::create_directories(shm_dir + "/tree/sub");
    write_file(shm_dir + "/tree/sub/leaf", "leaf");

    // Starts at 0 here so that EXDEV must have been written by the call. It is reset to -1 before
    // the copy fallback, which sets 0 on success, unlike a plain rename, which leaves the value
    // alone.
    int error = 0;
    EXPECT_FALSE(move_file(shm_dir + "/file", at("file"), MoveNone, error));
    EXPECT_EQ(error, EXDEV);
    EXPECT_TRUE(fs::exists(shm_dir + "/file"));

    error = -1;
    EXPECT_TRUE(move_file(shm_dir + "/file", at("file"), MoveAllowCopy, error));
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read_file(at("file")), "moved");
    // The copy fallback has to carry the permissions over; 0640 was set explicitly on the source
    // so that a newly created file's usual mode would not match by chance.
    EXPECT_EQ(mode_of(at("file")) & 07777, 0640u);
    EXPECT_FALSE(fs::exists(shm_dir + "/file"));

    EXPECT_TRUE(move_file(shm_dir + "/tree", at("tree"), MoveAllowCopy));
    EXPECT_EQ(read_file(at("tree/sub/leaf")), "leaf");
    EXPECT_FALSE(fs::exists(shm_dir + "/tree"));

    boost::system::error_code ignored;
    // This directory lies outside the scratch root, so TearDown does not remove it.
    fs::remove_all(shm_dir, ignored);
}

// ---------------------------------------------------------------------------
// Well-known directories

TEST(WellKnownDirectories, BinaryPathIsTheExecutablesDirectory) {
    // The test's own process id is put into the path because /proc/self would name the readlink
    // process started by the shell.
    const std::string executable =
        run("readlink /proc/" + std::to_string(::getpid()) + "/exe | tr -d '\\n'");
    ASSERT_FALSE(executable.empty());
    // The + 1 keeps the final slash: "/a/b/prog" gives "/a/b/".
    const std::string expected = executable.substr(0, executable.rfind('/') + 1);
    EXPECT_EQ(get_binary_path(), expected);
    EXPECT_EQ(get_binary_path(), expected) << "the cached answer stays the same";
}
#endif

TEST(WellKnownDirectories, BinaryPathHoldsThisProgram) {
#ifdef _WIN32
    // This must match the name of the built test executable; renaming the build target makes the
    // check below fail.
    const std::string program = "platform_file_tests.exe";
#else
    const std::string program = "platform_file_tests";
#endif
    const std::string directory = get_binary_path();
    ASSERT_FALSE(directory.empty());
    // Callers append a file name directly, as the next check does, so the path must end with a
    // separator.
    EXPECT_EQ(directory.back(), file_separator[0]);
    EXPECT_TRUE(exists_file(directory + program)) << directory;
}

TEST_F(FileTest, CurrentDirectoryFollowsChdir) {
    // The qualified name avoids confusion with the system's chdir, which the POSIX headers declare
    // globally.
    EXPECT_EQ(VexoSrv::File::chdir(root), 0);
    // Compares the directories themselves and not their spelling, since the system may report a
    // path with symbolic links resolved.
    EXPECT_TRUE(fs::equivalent(current_directory(), root)) << current_directory();
    EXPECT_EQ(VexoSrv::File::chdir(at("missing")), -1);
    // Read directly after the failed call, before another system call can replace the stored
    // error.
    EXPECT_EQ(get_last_error(), 2) << "ENOENT, or the Win32 ERROR_FILE_NOT_FOUND";
}

// ---------------------------------------------------------------------------
// Removing an extension's files

#ifndef _WIN32
// The Windows listing searches "*." + pattern, which finds no file named
// "Config.json": there no directory counts as an extension's own.
TEST_F(FileTest, DeleteExtensionFiles) {
    // A directory counts as an extension's own only with Config.json, Schema.json and a library,
    // either .so or .dll. "incomplete" gets no Schema.json below and must survive; "kept" has all
    // three and survives only because it is passed as an exclusion.
    for (const char* ext : {"ext_so", "ext_dll", "kept", "incomplete"}) {
        fs::create_directory(at(ext));
        write_file(at(std::string(ext) + "/Config.json"));
    }
    for (const char* ext : {"ext_so", "ext_dll", "kept"}) write_file(at(std::string(ext) + "/Schema.json"));
    write_file(at("ext_so/libthing.so"));
    write_file(at("ext_dll/thing.dll"));
    write_file(at("kept/libkept.so"));
    write_file(at("incomplete/libinc.so"));
    write_file(at("logger.db"));
    write_file(at("logger.db-journal"));
    fs::create_directories(at("historize/x"));
    fs::create_directory(at("www"));
    write_file(at("unrelated.txt"));

    // A result of 0 means that no deletion failed. The logger files and the "historize" and "www"
    // directories are removed by name, with their contents.
    EXPECT_EQ(delete_extension_files(root, {at("kept")}), 0);

    std::set<std::string> left;
    // Only the top level is collected, which is enough to see which entries survived.
    for (fs::directory_iterator it(root), end; it != end; ++it) left.insert(it->path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{"kept", "incomplete", "unrelated.txt"}));
}

#endif

TEST_F(FileTest, DeleteExtensionFilesReportsAFailedDeletionAndCarriesOn) {
    write_file(at("logger.db"));
    make_readonly(at("logger.db"));  // delete_file refuses it
    write_file(at("logger.db-journal"));
    fs::create_directory(at("www"));

    // The failure shows in the return value, while the journal file and "www" are still deleted:
    // one refused file does not end the run.
    EXPECT_EQ(delete_extension_files(root, {}), 4101);
    EXPECT_TRUE(fs::exists(at("logger.db")));
    EXPECT_FALSE(fs::exists(at("logger.db-journal")));
    EXPECT_FALSE(fs::exists(at("www")));
}

}  // namespace

// The Windows build's file workers and the Win32 side of the file functions.
#include "helper/environment.h"
#include "helper/file_helper.h"
#include "helper/file_workers.h"
#include "helper/wide_text.h"

#include "../held_open.h"
#include "../scratch_directory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace VexoSrv::File;
using VexoSrv::UTF8::detail::from_wide;
using VexoSrv::UTF8::detail::to_wide;
using helper_test::HeldOpen;

// The stream is a temporary, closed at the end of the statement, so no handle of the test itself
// is left open to disturb the deletes that follow. The single byte is what the listing test later
// reads back as a size of 1.
void write_file(const std::wstring& path) { std::ofstream(std::filesystem::path(path), std::ios::binary) << "x"; }

// Held the way another process holds a file: others may read it, but not
// delete it.
const DWORD read_sharing = FILE_SHARE_READ;

// Each test works below a scratch folder of its own, kept as wide text because the workers take
// wide paths. Locals of a test body are destroyed before TearDown runs, so whatever a test opens
// in a local has gone out of scope when the folder is removed.
class FileWorkers : public ::testing::Test {
protected:
    void SetUp() override { root = helper_test::make_scratch_directory("vexo-workers-").wstring(); }
    void TearDown() override {
        // The error_code overload reports a failed cleanup without throwing, so leftovers do not
        // fail a test that passed.
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    std::wstring at(const std::wstring& relative) const { return root + L"\\" + relative; }

    std::wstring root;
};

TEST_F(FileWorkers, DeletingOneFileRetriesOnlyWhileItIsHeld) {
    write_file(at(L"held"));
    HeldOpen holder(at(L"held"), read_sharing);
    ASSERT_TRUE(holder.is_open());
    // The budget is read and written through the pointer: each retry takes one off. From 3 it goes
    // to 0, which makes four attempts in all before the call gives up.
    unsigned budget = 3;
    EXPECT_FALSE(detail::delete_file_with_retry(at(L"held"), &budget));
    // The last error belongs to the thread and later Win32 calls may overwrite it, so it is
    // checked before exists() touches the file system.
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(budget, 0u) << "three retries after the first attempt";
    EXPECT_TRUE(std::filesystem::exists(at(L"held")));

    // The budget is filled up again because the held file used it up; otherwise an untouched
    // budget could not be told from a spent one.
    budget = 3;
    EXPECT_FALSE(detail::delete_file_with_retry(at(L"missing"), &budget));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(budget, 3u) << "a missing file fails at once";

    // Success on the first attempt costs nothing either, so the 3 left over from the missing file
    // is still there.
    write_file(at(L"free"));
    EXPECT_TRUE(detail::delete_file_with_retry(at(L"free"), &budget));
    EXPECT_EQ(budget, 3u);
    EXPECT_FALSE(std::filesystem::exists(at(L"free")));
}

TEST_F(FileWorkers, ATreeSharesOneBudgetAndStopsAtTheFirstFileItCannotDelete) {
    std::filesystem::create_directories(at(L"tree\\sub"));
    write_file(at(L"tree\\sub\\one"));
    write_file(at(L"tree\\two"));
    // Both files are held, so the result does not depend on which of them the walk reaches first.
    HeldOpen first(at(L"tree\\sub\\one"), read_sharing);
    HeldOpen second(at(L"tree\\two"), read_sharing);
    // With a budget of 1 the first blocked file is tried twice, which takes the budget to 0. The
    // error must still be that file's sharing violation, not one from a later attempt to remove a
    // folder that is not empty.
    unsigned budget = 1;
    EXPECT_FALSE(detail::remove_directory_tree(at(L"tree"), &budget));
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(budget, 0u);
    EXPECT_TRUE(std::filesystem::exists(at(L"tree")));

    // Through delete_directory the error is the Win32 one.
    int error = 0;
    // Both holders are still in scope, so the same tree fails again, this time by its UTF-8 path
    // and with the error handed back through the second argument.
    EXPECT_FALSE(delete_directory(from_wide(at(L"tree")), error, 0));
    EXPECT_EQ(error, ERROR_SHARING_VIOLATION);
}

TEST_F(FileWorkers, TreesWithAndWithoutTrailingSeparator) {
    // The first pass deletes what it made, so each pass builds both folders anew. The suffix goes
    // only on the path handed to the worker; the existence checks use the bare name.
    for (const std::wstring& suffix : {std::wstring(), std::wstring(L"\\")}) {
        std::filesystem::create_directories(at(L"tree\\a\\b"));
        write_file(at(L"tree\\a\\b\\f"));
        write_file(at(L"tree\\g"));
        std::filesystem::create_directory(at(L"empty"));
        // Nothing here is held, so a budget of 0 is enough: every delete has to succeed at its
        // first attempt.
        unsigned budget = 0;
        EXPECT_TRUE(detail::remove_directory_tree(at(L"tree") + suffix, &budget));
        EXPECT_FALSE(std::filesystem::exists(at(L"tree")));
        EXPECT_TRUE(detail::remove_directory_tree(at(L"empty") + suffix, &budget));
        EXPECT_FALSE(std::filesystem::exists(at(L"empty")));
    }
    // A path naming a plain file is refused, and the file survives the refusal.
    write_file(at(L"plain"));
    unsigned budget = 0;
    EXPECT_FALSE(detail::remove_directory_tree(at(L"plain"), &budget));
    EXPECT_TRUE(std::filesystem::exists(at(L"plain")));
}

// A junction or a symbolic link is removed as a link; a real directory is
// descended into.
TEST(FileWorkersDecision, OnlyRealDirectoriesAreDescendedInto) {
    struct Case {
        DWORD attributes;
        bool descend;
    };
    // Two bits decide: the directory bit must be set and the reparse point bit clear. Read-only
    // and hidden change nothing, as the second row shows.
    const Case cases[] = {
        {FILE_ATTRIBUTE_DIRECTORY, true},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN, true},
        {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, false},  // junction, directory link
        {FILE_ATTRIBUTE_REPARSE_POINT, false},                              // file link
        {FILE_ATTRIBUTE_ARCHIVE, false},
        {FILE_ATTRIBUTE_NORMAL, false},
    };
    // The attribute value is streamed so that a failure tells which row it came from.
    for (const Case& c : cases) EXPECT_EQ(detail::is_tree_directory(c.attributes), c.descend) << c.attributes;
}

// A link inside a deleted tree goes; what it points to stays. Wine 8 makes
// no links (CreateSymbolicLinkW reports success and creates nothing, and
// junctions are not supported), so there the decision above is all that runs.
TEST_F(FileWorkers, ALinkInsideADeletedTreeLeavesItsTargetIntact) {
    std::filesystem::create_directories(at(L"target\\inner"));
    write_file(at(L"target\\inner\\keep"));
    write_file(at(L"target_file"));
    std::filesystem::create_directory(at(L"tree"));
    const bool linked =
        ::CreateSymbolicLinkW(at(L"tree\\to_dir").c_str(), at(L"target").c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY) &&
        ::CreateSymbolicLinkW(at(L"tree\\to_file").c_str(), at(L"target_file").c_str(), 0);
    // GetFileAttributesW describes the link itself, not its target, so the reparse bit shows
    // whether a link was really made, whatever the creating call returned.
    const DWORD attributes = ::GetFileAttributesW(at(L"tree\\to_dir").c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set and would pass the reparse test, so it needs a
    // comparison of its own.
    if (!linked || attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        GTEST_SKIP() << "no symbolic links here (error " << ::GetLastError() << ")";
    }

    unsigned budget = 0;
    EXPECT_TRUE(detail::remove_directory_tree(at(L"tree"), &budget));
    EXPECT_FALSE(std::filesystem::exists(at(L"tree")));
    // A walk that followed to_dir would have reached this file, two levels below the link's
    // target, and deleted it.
    EXPECT_TRUE(std::filesystem::exists(at(L"target\\inner\\keep")));
    EXPECT_TRUE(std::filesystem::exists(at(L"target_file")));
}

TEST_F(FileWorkers, ReadOnlyAttributeAndCurrentDirectory) {
    // The attribute functions take UTF-8 text, unlike the tree workers, hence the conversion.
    const std::string file = from_wide(at(L"f"));
    write_file(at(L"f"));
    EXPECT_TRUE(detail::set_readonly_attribute(file, true));
    EXPECT_TRUE(detail::set_readonly_attribute(file, true)) << "already set";
    EXPECT_TRUE(is_readonly(file));
    EXPECT_TRUE(detail::set_readonly_attribute(file, false));
    EXPECT_FALSE(is_readonly(file));
    EXPECT_FALSE(detail::set_readonly_attribute(from_wide(at(L"missing")), false));

    // The current directory is shared by the whole process, so it is put back for later tests.
    // Windows also refuses to remove a folder that is a process's current directory, which would
    // leave the scratch folder behind.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(root);
    // The folder is compared by identity, because one directory can be spelled in several ways.
    EXPECT_TRUE(std::filesystem::equivalent(detail::current_directory_wide(), root));
    EXPECT_EQ(current_directory(), from_wide(detail::current_directory_wide()));
    std::filesystem::current_path(previous);
}

// Names outside the ANSI code page keep their UTF-8 text both ways.
TEST_F(FileWorkers, Utf8NamesThroughTheWideCalls) {
    // A hex escape takes in every hex digit that follows it. The dash here, and the dot in the
    // file name below, end the escapes; a digit or a letter from a to f in their place would
    // change the bytes.
    const std::string directory = from_wide(root) + "\\caf\xc3\xa9-\xe2\x82\xac";
    // The result tells a folder made now (1) from one that was already there (2).
    EXPECT_EQ(create_directory(directory), 1);
    EXPECT_EQ(create_directory(directory), 2);
    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::path(to_wide(directory))));
    const std::string file = directory + "\\\xce\xb1.historize";
    write_file(to_wide(file));
    EXPECT_TRUE(exists_file(file));
    std::vector<FileInfo> records;
    // The listing returns full UTF-8 paths and fills one record for the file it found.
    EXPECT_EQ(listfiles(directory, "historize", ListFiles, true, &records), std::vector<std::string>{file});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].size, 1);
    // The folder still contains the file, so this removes contents and folder together.
    EXPECT_TRUE(delete_directory(directory, 0));
    EXPECT_FALSE(exists_directory(directory));
}

// The search pattern of a listing is as long as the directory needs.
TEST_F(FileWorkers, ListingADirectoryBeyond520Characters) {
    // Each level adds 101 characters, and each name stays within the usual limit of 255. A root of
    // 50 characters, for example, grows to 555 after five levels and stops at 656 after six.
    std::string directory = from_wide(root);
    while (directory.size() < 600) directory += "\\" + std::string(100, 'd');
    ASSERT_TRUE(create_directory_recursive(directory));
    write_file(to_wide(directory + "\\deep.historize"));
    // Where a short buffer would cut the directory, another holds a file too.
    write_file(to_wide(directory.substr(0, 515) + ".historize"));
    // The decoy lies beside a folder on the path, not inside the listed one, so exactly one entry
    // may come back.
    EXPECT_EQ(listfiles(directory, "historize", ListFiles, true),
              std::vector<std::string>{directory + "\\deep.historize"});
}

TEST(FileErrors, Win32ErrorsAsHostErrors) {
    struct Case {
        DWORD last_error;
        int expected;
    };
    // The argument 265 comes back for the last two rows, while the first three errors yield host
    // numbers of their own.
    const Case cases[] = {{ERROR_FILE_NOT_FOUND, 264}, {ERROR_ACCESS_DENIED, 4101},
                          {ERROR_SHARING_VIOLATION, 277}, {ERROR_PATH_NOT_FOUND, 265}, {0, 265}};
    for (const Case& c : cases) {
        ::SetLastError(c.last_error);
        EXPECT_EQ(api_error_to_tavik(265), c.expected) << c.last_error;
    }
    ::SetLastError(ERROR_SHARING_VIOLATION);
    // This one returns the Win32 code untranslated, where the function above gives 277 for the
    // same error.
    EXPECT_EQ(get_last_error(), ERROR_SHARING_VIOLATION);
}

TEST_F(FileWorkers, WellKnownDirectories) {
    const std::string temp = get_temp_path();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\');
    EXPECT_TRUE(exists_directory(temp));

    const std::string service = get_default_service_path();
    const std::string tail = "\\Quorvane\\RX7310 Lumetra 3 TAVIK Server";
    // Without this check a shorter path would make the subtraction below wrap around, and substr
    // would throw.
    ASSERT_GT(service.size(), tail.size());
    EXPECT_EQ(service.substr(service.size() - tail.size()), tail);
    // A percent sign left in the path would mean that an environment variable was not expanded.
    EXPECT_EQ(service.find('%'), std::string::npos) << service;

    // The variable belongs to the whole process, so its value is saved here and restored at the
    // end.
    const std::string saved = VexoSrv::get_environment_variable("LOCALAPPDATA");
    ASSERT_TRUE(VexoSrv::set_environment_variable("LOCALAPPDATA", from_wide(root), true));
    const std::string lockfiles = get_lockfile_path();
    EXPECT_EQ(lockfiles, from_wide(root) + "\\Quorvane\\RX7310-TAVIK-Server");
    // Nothing in the test creates this folder, so finding it shows that asking for the path also
    // makes it.
    EXPECT_TRUE(exists_directory(lockfiles));
    // Where the folder cannot be made, the temporary directory stands in.
    ASSERT_TRUE(VexoSrv::set_environment_variable("LOCALAPPDATA", from_wide(at(L"f:*?")), true));
    // The name set above contains characters Windows does not allow in file names, so creating the
    // folder has to fail.
    EXPECT_EQ(get_lockfile_path(), temp);
    VexoSrv::set_environment_variable("LOCALAPPDATA", saved, true);
}

}  // namespace

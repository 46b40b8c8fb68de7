// The Windows command-line splitter against the lines that Python's
// subprocess.list2cmdline builds from known argument lists.
#include "helper/utf8_helper.h"

#include "reference_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace VexoSrv::UTF8;

// Copies the arguments out before freeing the array, so the result owns its text. A null array
// gives an empty list, and count is then whatever the splitter left there.
std::vector<std::string> split(const std::u16string& line, int& count) {
    const std::wstring wide(line.begin(), line.end());
    char** argv = command_line_to_utf8_argv(wide.c_str(), count);
    std::vector<std::string> arguments;
    if (argv == nullptr) return arguments;
    for (int i = 0; i < count; ++i) arguments.emplace_back(argv[i]);
    free_utf8_argv(argv, count);
    return arguments;
}

TEST(CommandLine, GivesBackTheArgumentsOfEveryReferenceLine) {
    const auto rows = sdk_test::read_table("command_line.txt");
    // Guards against a missing or shortened table, with which the loop would prove little or
    // nothing.
    ASSERT_GT(rows.size(), 200u);
    for (const auto& row : rows) {
        const std::string line = sdk_test::bytes_from_hex(row[0]);
        std::vector<std::string> expected;
        for (size_t i = 1; i < row.size(); ++i) expected.push_back(sdk_test::bytes_from_hex(row[i]));
        // Starts at a count no line can have, so a splitter that never sets it fails the size
        // check below.
        int count = -1;
        EXPECT_EQ(split(utf8_to_utf16(line.c_str()), count), expected) << line;
        EXPECT_EQ(count, static_cast<int>(expected.size())) << line;
    }
}

TEST(CommandLine, AnEmptyLineGivesNothingAndLeavesTheCount) {
    int count = 7;
    EXPECT_EQ(command_line_to_utf8_argv(L"", count), nullptr);
    EXPECT_EQ(count, 7);
    // Freeing null must be harmless even with a count above zero.
    free_utf8_argv(nullptr, 3);
}

}  // namespace

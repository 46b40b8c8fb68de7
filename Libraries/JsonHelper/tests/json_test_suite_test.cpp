// The public JSONTestSuite parsing cases, read in place: every file of the
// folder runs, so files added there later run unchanged. "y_" files must be
// accepted, "n_" files refused, "i_" files only must not crash (and must
// give the same verdict in every form of the parser).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "json/json_helper.h"

namespace {

using VexoSrv::ErrorValue;

const std::string suite_dir = std::string(VEXO_SHARED_DATA_DIR) + "/json-test-suite/test_parsing";

// Files whose verdict here differs from their name, each with the reason.
const std::map<std::string, std::string> divergences = {
};

std::string read_file(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(JsonTestSuite, EveryParsingCaseGetsItsVerdict)
{
    if (!std::filesystem::is_directory(suite_dir))
        GTEST_SKIP() << "the public JSONTestSuite is not at " << suite_dir
                     << ": it is read in place from the reference data folder beside the checkout "
                        "(../shared/data), or from the folder that the CMake setting VEXO_SHARED_DATA_DIR names";
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(suite_dir)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || name.size() < 2 || name[1] != '_')
            continue;
        ++files;
        const std::string text = read_file(entry.path());

        std::string in_place = text;
        VexoSrv::JsonDocument document(nullptr, VexoSrv::json_parse_stack_capacity);
        const bool parsed = VexoSrv::parse_json(document, in_place);
        std::string decoded_text = text;
        VexoSrv::Value value;
        const VexoSrv::ResultPair decoded = VexoSrv::json_decode(decoded_text, value, name);
        // The empty text is the one the decoder takes as "nothing to do".
        EXPECT_EQ(parsed, decoded.success() && !text.empty()) << name;
        if (decoded.success() && !text.empty()) {
            std::string again = VexoSrv::json_encode(value);
            VexoSrv::Value round_trip;
            EXPECT_TRUE(VexoSrv::json_decode(again, round_trip, name).success()) << name;
        } else if (!decoded.success()) {
            EXPECT_EQ(decoded.value(), ErrorValue::SYNTAX) << name;
        }

        const auto diverges = divergences.find(name);
        if (name[0] == 'i')
            continue;
        const bool expect_accept = (name[0] == 'y') != (diverges != divergences.end());
        EXPECT_EQ(parsed, expect_accept) << name << (diverges != divergences.end() ? ": " + diverges->second : "");
    }
    EXPECT_GT(files, 0) << suite_dir;
}

// Every schema of the public JSON-Schema-Test-Suite, read in place, parses,
// except the ones the parser refuses on purpose (listed below with the reason).
// The folders are iterated, so files added to the suite are included and run
// strictly unless listed.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json/exceptions.h"
#include "json/json_helper.h"
#include "json/schema_validator.h"

using namespace VexoSrv;

namespace {

namespace fs = std::filesystem;

const fs::path suite_root = fs::path(VEXO_SHARED_DATA_DIR) / "json-schema-test-suite";

const char* const suite_folders[] = {"draft7", "draft7/optional", "draft7/optional/format", "draft4"};

struct Refused {
    const char* file;         // relative to the suite's root
    const char* description;  // of the group
    ErrorValue error;         // the error it fails with
    const char* reason;
};

const Refused refused[] = {
    {"draft7/default.json", "invalid type for default", ErrorValue::TYPE_MISMATCH,
     "a \"default\" that does not convert to the node's type fails"},
    {"draft7/ref.json", "escaped pointer ref", ErrorValue::INVALID_PATH,
     "a definition name holding \"/\" fails"},
};

const Refused* find_refused(const std::string& file, const std::string& description)
{
    for (const auto& entry : refused)
        if (file == entry.file && description == entry.description)
            return &entry;
    return nullptr;
}

std::string read_text(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(SchemaTestSuite, EverySchemaParsesButTheRefusedOnes)
{
    if (!fs::is_directory(suite_root))
        GTEST_SKIP() << "the JSON-Schema-Test-Suite is missing: " << suite_root.string();
    std::size_t groups = 0;
    std::size_t refused_met = 0;
    for (const char* folder : suite_folders) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(suite_root / folder))
            if (entry.is_regular_file() && entry.path().extension() == ".json")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            const std::string name = std::string(folder) + "/" + file.filename().string();
            std::string text = read_text(file);
            JsonDocument document;
            ASSERT_TRUE(parse_json(document, text) && document.IsArray()) << name;
            for (rapidjson::SizeType i = 0; i < document.Size(); ++i) {
                auto& group = document[i];
                const std::string description = group["description"].GetString();
                const std::string source = "suite/" + name + "/" + std::to_string(i);
                const Refused* expected_failure = find_refused(name, description);
                auto node = JsonSchema::new_instance().first;
                std::string error;
                ErrorValue code = ErrorValue::SUCCESS;
                try {
                    node->init(source, "", group["schema"], SerializationFlags::None);
                } catch (const general_exception& e) {
                    error = e.what();
                    code = e.error;
                }
                JsonSchema::clear_definitions(source.c_str());
                ++groups;
                if (expected_failure) {
                    ++refused_met;
                    EXPECT_EQ(code, expected_failure->error)
                        << name << ": " << description << ": expected to fail as " << expected_failure->reason
                        << "; got '" << error << "'";
                } else {
                    EXPECT_EQ(error, "") << name << ": " << description;
                }
            }
        }
    }
    EXPECT_GT(groups, 0u);
    // A listed group that no longer exists would hide nothing; keep the list current.
    EXPECT_EQ(refused_met, std::size(refused));
}

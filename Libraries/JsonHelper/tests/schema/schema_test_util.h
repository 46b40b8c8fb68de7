#pragma once
// Helpers of the schema tests: parsing a text under a source of its own,
// decoding values, catching what a parse throws, running on a small stack.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "json/exceptions.h"
#include "json/json_helper.h"
#include "json/schema_validator.h"

namespace schema_test {

// The validation modes the tables name, shared so every table reads alike.
namespace modes {
constexpr VexoSrv::ValidationMode check_only = VexoSrv::ValidationMode::None;
constexpr VexoSrv::ValidationMode correct = VexoSrv::ValidationMode::Correct;
constexpr VexoSrv::ValidationMode allow_missing = VexoSrv::ValidationMode::AllowMissingRequired;
constexpr VexoSrv::ValidationMode correct_allow_missing =
    VexoSrv::ValidationMode::Correct | VexoSrv::ValidationMode::AllowMissingRequired;
constexpr VexoSrv::ValidationMode trial = VexoSrv::ValidationMode::MatchOnly;
} // namespace modes

// A source name no other test uses, so one test's definitions never resolve
// another test's references.
inline std::string unique_source(const std::string& stem)
{
    static int counter = 0;
    return "test:" + stem + "/" + std::to_string(++counter);
}

inline VexoSrv::JsonSchemaPtr parse(const std::string& text, const std::string& source = "test:plain")
{
    return VexoSrv::JsonSchema::from_string_throws(source, text, VexoSrv::SerializationFlags::None, "").first;
}

// A value read from JSON text; a text that does not decode fails the test.
inline VexoSrv::Value decode(std::string text)
{
    VexoSrv::Value value;
    EXPECT_TRUE(VexoSrv::json_decode(text, value, "").success()) << text;
    return value;
}

// The error a parse fails with; SUCCESS and an empty message when it parses.
struct Failure {
    VexoSrv::ErrorValue error = VexoSrv::ErrorValue::SUCCESS;
    std::string message;
};

inline Failure parse_failure(const std::string& text, const std::string& source = "test:plain")
{
    const auto result = VexoSrv::JsonSchema::from_string(source, text, VexoSrv::SerializationFlags::None, "");
    return {result.second.value(), result.second.text()};
}

// glibc carves a thread's static TLS out of its stack, and ThreadSanitizer
// keeps its per-thread state there (about 770 KiB of a 1 MiB stack): under it
// the thread gets that much more, so the code still has its 1 MiB.
#if defined(__SANITIZE_THREAD__)
constexpr std::size_t tls_reserve = 1024 * 1024;
#else
constexpr std::size_t tls_reserve = 0;
#endif

// Runs `body` on a thread whose stack is 1 MiB.
inline void on_small_stack(const std::function<void()>& body)
{
    boost::thread::attributes attributes;
    attributes.set_stack_size(1024 * 1024 + tls_reserve);
    boost::thread thread(attributes, body);
    thread.join();
}

// The public JSON-Schema-Test-Suite, read in place.
inline const std::filesystem::path& suite_root()
{
    static const std::filesystem::path root = std::filesystem::path(VEXO_SHARED_DATA_DIR) / "json-schema-test-suite";
    return root;
}

// Why a suite test did not run: the suite is not part of the checkout but is
// read in place from the reference data folder.
inline std::string suite_missing()
{
    return "the public JSON-Schema-Test-Suite is not at " + suite_root().string() +
           ": it is read in place from the reference data folder beside the checkout (../shared/data), "
           "or from the folder that the CMake setting VEXO_SHARED_DATA_DIR names";
}

inline const std::vector<const char*>& suite_folders()
{
    static const std::vector<const char*> folders = {"draft7", "draft7/optional", "draft7/optional/format",
                                                     "draft4"};
    return folders;
}

inline std::string read_text(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

// The suite's files in folder order, each folder sorted by name, as
// ("folder/file", path).
inline std::vector<std::pair<std::string, std::filesystem::path>> suite_files()
{
    std::vector<std::pair<std::string, std::filesystem::path>> found;
    for (const char* folder : suite_folders()) {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(suite_root() / folder))
            if (entry.is_regular_file() && entry.path().extension() == ".json")
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& file : files)
            found.emplace_back(std::string(folder) + "/" + file.filename().string(), file);
    }
    return found;
}

// Compact text of a part of a document.
inline std::string text_of(const rapidjson::Value& part)
{
    VexoSrv::JsonDocument copy;
    copy.CopyFrom(part, copy.GetAllocator());
    return VexoSrv::document_to_string(copy);
}

// Runs `work` on a thread of its own and gives its result when it ends within
// `deadline`, nothing otherwise: a hang fails its case at once and the
// remaining cases go on. The thread is left running, so `work` must own what
// it uses.
template <typename Work>
auto within_deadline(Work work, std::chrono::seconds deadline) -> std::optional<decltype(work())>
{
    using Result = decltype(work());
    auto task = std::make_shared<std::packaged_task<Result()>>(std::move(work));
    std::future<Result> done = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (done.wait_for(deadline) != std::future_status::ready)
        return std::nullopt;
    return done.get();
}

}  // namespace schema_test

#pragma once
// Helpers of the schema tests: parsing a text under a source of its own,
// decoding values, catching what a parse throws, running on a small stack.

#include <cstddef>
#include <functional>
#include <string>

#include <boost/thread/thread.hpp>
#include <gtest/gtest.h>

#include "json/exceptions.h"
#include "json/json_helper.h"
#include "json/schema_validator.h"

namespace schema_test {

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

}  // namespace schema_test

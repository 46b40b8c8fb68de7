#pragma once
// Helpers of the file-content, gzip and tar tests: a scratch directory per
// test, committed fixtures, and outside tools run through the shell.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#ifndef _WIN32
#include <sys/wait.h>
#endif

#include "../scratch_directory.h"
#include "helper/gzip.h"
#include "helper/path_helper.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace files_test {

using Bytes = std::vector<uint8_t>;

inline std::string fixture(const std::string& name) {
    return std::string(VEXO_FILES_TEST_DATA) + "/" + name;
}

inline Bytes read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// `head`, `zeros` zero bytes and `tail` compressed as one stream, in steps of
// at most 1 MiB, so that inputs of any size take little memory. The last
// step finishes the stream, so `tail` must not be empty.
inline Bytes compressed_with_zeros(int window_bits, const Bytes& head, uint64_t zeros, const Bytes& tail) {
    VexoWebSrv::CompressStream stream;
    EXPECT_EQ(stream.init(window_bits, 1), Z_OK);
    Bytes output;
    const Bytes zero_piece(uint64_t(1) << 20, 0);
    auto step = [&](const uint8_t* data, uint64_t size, int flags) {
        EXPECT_TRUE(stream.step(VexoSrv::Binary(data, size), &output, flags));
    };
    step(head.data(), head.size(), VexoWebSrv::StepFirst);
    for (; zeros > 0; zeros -= std::min<uint64_t>(zeros, zero_piece.size()))
        step(zero_piece.data(), std::min<uint64_t>(zeros, zero_piece.size()), 0);
    step(tail.data(), tail.size(), VexoWebSrv::StepLast);
    return output;
}

// What `command` printed on standard output; `status` receives its exit code.
inline std::string run(const std::string& command, int* status = nullptr) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr) *status = -1;
        return std::string();
    }
    std::string output;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
    const int result = ::pclose(pipe);
#ifdef _WIN32
    if (status != nullptr) *status = result;
#else
    if (status != nullptr) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
#endif
    return output;
}

inline bool has_tool(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// A scratch directory of its own per test, removed afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = helper_test::make_scratch_directory("vexo-files-").string();
    }
    void TearDown() override {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(root, ignored);
    }
    // Written with "/", returned with the separator the library writes.
    std::string at(const std::string& relative) const {
        return VexoSrv::File::convert_slashes(root + "/" + relative);
    }

    std::string root;
};

}  // namespace files_test

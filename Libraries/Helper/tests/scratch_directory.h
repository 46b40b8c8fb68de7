#pragma once
// A new, empty directory under the system's temporary directory, named
// `prefix` + random hex digits, on POSIX and on Windows alike. Test code only.

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace helper_test {

inline std::filesystem::path make_scratch_directory(const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char digits[17];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
        const std::filesystem::path candidate = std::filesystem::temp_directory_path() / (prefix + digits);
        std::error_code error;
        // False without an error when the name is taken: try another.
        if (std::filesystem::create_directory(candidate, error)) return candidate;
        if (error) break;
    }
    throw std::runtime_error("no scratch directory for " + prefix);
}

}  // namespace helper_test

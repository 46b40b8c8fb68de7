// Fuzz target: wildcard_match against a plain reference matcher.
//
// The input is the pattern, a line feed and the text (no line feed: the whole
// input is the pattern, matched against the empty text and against itself).
// Invariants, checked on every input:
//   * wildcard_match agrees with the reference below, which decides by table
//     whether every suffix of the pattern matches every suffix of the text;
//   * every pattern matches itself (a star matches the star it stands for).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "helper/algorithm/scalar_text.h"

namespace {

// Longer inputs only slow the quadratic reference down.
constexpr std::size_t longest_input = 2048;

// "*" matches any run of bytes, the empty run included; every other byte
// matches only itself. matches[i][j]: pattern from i matches text from j.
bool reference_match(const std::string& pattern, const std::string& text)
{
    const std::size_t columns = text.size() + 1;
    std::vector<char> matches((pattern.size() + 1) * columns, 0);
    auto at = [&](std::size_t i, std::size_t j) -> char& { return matches[i * columns + j]; };
    at(pattern.size(), text.size()) = 1;
    for (std::size_t i = pattern.size(); i-- > 0;) {
        for (std::size_t j = columns; j-- > 0;) {
            if (pattern[i] == '*')
                at(i, j) = at(i + 1, j) || (j < text.size() && at(i, j + 1));
            else
                at(i, j) = j < text.size() && pattern[i] == text[j] && at(i + 1, j + 1);
        }
    }
    return at(0, 0) != 0;
}

void check(bool invariant)
{
    if (!invariant)
        std::abort();
}

void check_pair(const std::string& pattern, const std::string& text)
{
    check(VexoSrv::Algorithm::wildcard_match(pattern, text) == reference_match(pattern, text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > longest_input)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_feed = input.find('\n');
    const std::string pattern = input.substr(0, line_feed);
    check(VexoSrv::Algorithm::wildcard_match(pattern, pattern));
    if (line_feed == std::string::npos) {
        check_pair(pattern, std::string());
        check_pair(pattern, pattern);
    } else {
        check_pair(pattern, input.substr(line_feed + 1));
    }
    return 0;
}

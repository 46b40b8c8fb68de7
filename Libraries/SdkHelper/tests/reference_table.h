#pragma once
// Test helpers of the SDK tests. Rows of the reference tables in data/ are
// written by data/make_tables.py from Python's own implementations. Fields are
// separated by one space; "-" stands for an empty field; byte strings are
// hexadecimal.

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

namespace sdk_test {

using Row = std::vector<std::string>;

inline std::vector<Row> read_table(const std::string& name) {
    std::vector<Row> rows;
    std::ifstream file(std::string(VEXO_SDK_TEST_DATA) + "/" + name);
    for (std::string line; std::getline(file, line);) {
        Row row;
        std::istringstream fields(line);
        for (std::string field; fields >> field;) row.push_back(field == "-" ? "" : field);
        rows.push_back(row);
    }
    return rows;
}

inline std::string bytes_from_hex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::u16string units_from_hex(const std::string& hex) {
    const std::string bytes = bytes_from_hex(hex);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                              (static_cast<uint8_t>(bytes[i + 1]) << 8)));
    return units;
}

// The text of the std::runtime_error that `call` throws; "no exception" when
// it returns normally.
template <typename Call>
std::string runtime_error_text(Call call) {
    try {
        call();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

}  // namespace sdk_test

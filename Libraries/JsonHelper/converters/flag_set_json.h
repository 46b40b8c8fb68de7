#pragma once
// The shared form of the flag-set converters (endpoint information, command
// options, internal command options): a number, or with JsonSettings::EnumNames
// an array of flag names.
// Failures: as the converters using it document them.
// Thread safety: stateless.

#include <cstdint>
#include <string>

#include "converters/json_converter.h"

namespace VexoSrv {
namespace converters {
namespace detail {

struct NamedFlag {
    uint32_t bit;
    const char* name;
};

// The named flags in the order they are written.
struct FlagTable {
    const NamedFlag* begin;
    const NamedFlag* end;
};

// The names of the set flags into `target` (made an array unless it is one),
// "None" for the empty set; bits without a name are left out.
void write_flag_names(uint32_t flags, FlagTable table, rapidjson::Value& target, JsonAllocator& allocator);

// A number in the signed 32-bit range is taken as the set. An array makes the
// set the union of the flags it names (without regard to case); an unknown
// name is skipped unless `strict`, and the flags read before a failing element
// stay. Anything else leaves `flags` unchanged.
ResultPair read_flags(const rapidjson::Value& json, FlagTable table, bool strict, uint32_t& flags,
                      const std::string& path);

}  // namespace detail
}  // namespace converters
}  // namespace VexoSrv

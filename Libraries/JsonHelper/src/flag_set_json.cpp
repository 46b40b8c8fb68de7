/*
 * Converts between a set of bit flags and a JSON array of their names, with a FlagTable giving the
 * pairs in both directions; reading also accepts a plain integer.
 */
#include "converters/flag_set_json.h"

#include "helper/algorithm/string.h"

namespace VexoSrv {
namespace converters {
namespace detail {

void write_flag_names(uint32_t flags, FlagTable table, rapidjson::Value& target, JsonAllocator& allocator)
{
    // An existing array is kept and added to.
    if (!target.IsArray())
        target.SetArray();
    if (flags == 0) {
        target.PushBack(rapidjson::StringRef("None"), allocator);
        return;
    }
    // The JSON refers to the table's names without copying them, so the table must outlive it.
    // Bits without an entry are left out.
    for (const NamedFlag* flag = table.begin; flag != table.end; ++flag)
        if (flags & flag->bit)
            target.PushBack(rapidjson::StringRef(flag->name), allocator);
}

ResultPair read_flags(const rapidjson::Value& json, FlagTable table, bool strict, uint32_t& flags,
                      const std::string& path)
{
    // An integer is taken unchecked, unknown bits included; -1 sets all 32 bits.
    if (json.IsInt()) {
        flags = static_cast<uint32_t>(json.GetInt());
        return ResultPair();
    }
    if (!json.IsArray())
        return process_error(ErrorValue::TYPE_MISMATCH, path, nullptr);
    flags = 0;
    for (const rapidjson::Value& element : json.GetArray()) {
        if (!element.IsString())
            return process_error(ErrorValue::TYPE_MISMATCH, path, nullptr);
        const NamedFlag* match = table.end;
        // Names match in any case, and the first matching entry wins.
        for (const NamedFlag* flag = table.begin; flag != table.end && match == table.end; ++flag)
            if (Algorithm::iequals(element.GetString(), flag->name))
                match = flag;
        // An unknown name is skipped unless strict is set. On an error, flags keeps the bits
        // gathered so far.
        if (match != table.end)
            flags |= match->bit;
        else if (strict)
            return process_error(ErrorValue::INVALID_PARAMETER, path, element.GetString());
    }
    return ResultPair();
}

}  // namespace detail
}  // namespace converters
}  // namespace VexoSrv

/*
 * Converts the two command flag sets to and from JSON. Writing casts the enum to plain bits and
 * emits either names or one number, depending on EnumNames; reading runs the bits through
 * detail::read_flags and casts them back. Both converters share the helpers write_flags and
 * read_flag_set and differ in their name table and in strictness: CommandOption honours
 * StrictFlagNames, while InternalCommandOption ignores its settings when reading.
 */
#include "converters/command_option_json_converter.h"

#include <cstdint>
#include <iterator>

#include "converters/flag_set_json.h"

namespace VexoSrv {
namespace converters {
namespace {

using detail::FlagTable;
using detail::NamedFlag;

// In the order the names are written.
constexpr NamedFlag command_options[] = {
    {0x1, "SendWriteValue"},   {0x2, "SendErrorMessage"},
    {0x4, "Poll"},             {0x8, "Offline"},
    {0x10, "Config"},          {0x20, "UniqueHash"},
    {0x40, "Add"},             {0x80, "Replace"},
    {0x100, "ForceSingleWrite"}, {0x200, "Check"},
    {0x400, "ValidateRead"},   {0x800, "Delete"},
    {0x1000, "PagingHandled"}, {0x4000, "ProcessTimingAsTimespan"},
    {0x2000, "Transaction"},   {0x10000, "Extension1"},
    {0x20000, "Extension2"},   {0x40000, "Extension3"},
    {0x80000, "Extension4"},   {0x100000, "Import"},
};

// The rows are not in numeric order: 0x80000 stands between 0x100 and 0x200. The table is handed
// on as it stands, so sorting it would change the order of the written names. Bit 0x20 has no name
// here.
constexpr NamedFlag internal_options[] = {
    {0x1, "Changed"},   {0x2, "NotFound"},           {0x4, "Invalid"},     {0x8, "Skip"},
    {0x10, "Prepared"}, {0x40, "Mapped"},            {0x80, "Offline"},    {0x100, "Method"},
    {0x80000, "SubsymbolMapping"}, {0x200, "Sub"},   {0x400, "AdminInit"}, {0x800, "Config"},
    {0x1000, "Unchanged"}, {0x2000, "Raw"},          {0x4000, "PreserveWriteValue"}, {0x8000, "KeyAccess"},
};

void write_flags(uint32_t flags, FlagTable table, rapidjson::Value& target, JsonAllocator& allocator,
                 JsonConverterSettings settings)
{
    // The number form keeps bits that have no row in the table: 0x1 and 0x4 together give 5.
    // Because of the cast to int32_t, a value with bit 31 set would be written as a negative
    // number.
    if (settings & JsonSettings::EnumNames)
        detail::write_flag_names(flags, table, target, allocator);
    else
        target.SetInt(static_cast<int32_t>(flags));
}

template <typename E>
ResultPair read_flag_set(const rapidjson::Value& json, FlagTable table, bool strict, E& target,
                         const std::string& path)
{
    // The bits already in target are the starting value, so read_flags sees what the caller had
    // set before.
    uint32_t flags = static_cast<uint32_t>(target);
    const ResultPair result = detail::read_flags(json, table, strict, flags, path);
    // Written back whatever the result says, so callers must check the result before they rely on
    // target.
    target = static_cast<E>(flags);
    return result;
}

// The table refers to its array by begin and end, so an added row needs no count to be kept in
// step.
constexpr FlagTable command_table{std::begin(command_options), std::end(command_options)};
constexpr FlagTable internal_table{std::begin(internal_options), std::end(internal_options)};

}  // namespace

void JsonConverter<CommandOption>::to_json(CommandOption value, rapidjson::Value& target, JsonAllocator& allocator,
                                           JsonConverterSettings settings) const
{
    write_flags(static_cast<uint32_t>(value), command_table, target, allocator, settings);
}

ResultPair JsonConverter<CommandOption>::from_json(const rapidjson::Value& json, CommandOption& target,
                                                   JsonConverterSettings settings, const std::string& path) const
{
    return read_flag_set(json, command_table, (settings & JsonSettings::StrictFlagNames) != 0, target, path);
}

void JsonConverter<InternalCommandOption>::to_json(InternalCommandOption value, rapidjson::Value& target,
                                                   JsonAllocator& allocator, JsonConverterSettings settings) const
{
    write_flags(static_cast<uint32_t>(value), internal_table, target, allocator, settings);
}

// Unknown internal names are always skipped: the server adds flags of its own.
ResultPair JsonConverter<InternalCommandOption>::from_json(const rapidjson::Value& json,
                                                           InternalCommandOption& target, JsonConverterSettings,
                                                           const std::string& path) const
{
    return read_flag_set(json, internal_table, false, target, path);
}

}  // namespace converters
}  // namespace VexoSrv

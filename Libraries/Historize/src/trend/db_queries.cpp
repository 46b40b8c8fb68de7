// Figures of the "Diagnostics" request.

#include "historize/db_queries.h"

#include <algorithm>
#include <limits>

#include "helper/database.h"
#include "helper/query.h"
#include "helper/symbol_path.h"
#include "historize/accepted_counts.h"
#include "historize/store_queries.h"
#include "trend_internal.h"

namespace VexoChronovault {

namespace {

// Bytes per stored entry: a scalar, a string, and for a structured value a
// fixed part plus a share per member row and more per string member. Every
// symbol also takes a fixed share of the file.
constexpr uint64_t scalar_entry_bytes = 224;
constexpr uint64_t string_entry_bytes = 304;
constexpr uint64_t structure_entry_bytes = 148;
constexpr uint64_t member_row_bytes = 84;
constexpr uint64_t string_member_bytes = 80;
constexpr double symbol_bytes = 150000.0;

// The LIKE pattern of the member rows below a symbol. '\' escapes the
// wildcards, so a '_' or '%' in the symbol name matches only itself.
std::string member_path_pattern(const std::string& symbol)
{
    std::string pattern;
    pattern.reserve(symbol.size() + 4);
    for (char c : symbol) {
        // The backslash is escaped too, or one in a name would act on the character after it: a_b
        // becomes a\_b, and a\b becomes a\\b.
        if (c == '\\' || c == '%' || c == '_')
            pattern += '\\';
        pattern += c;
    }
    // The separator ahead of '%' leaves out the symbol's own row and names that merely begin
    // alike: Tank matches what lies below Tank, not Tank2.
    return pattern + VexoSrv::path_separator() + "%";
}

// An overflow needs two non-zero factors, so the signs alone tell which end to clamp to: unlike
// signs give the minimum, like signs the maximum.
int64_t saturating_product(int64_t a, int64_t b)
{
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return product;
}

} // namespace

int32_t query_structure_type_by_symbol(Database& db, const std::string& symbol)
{
    return query_structure_symbol_type(db, symbol);
}

// The text sets no condition on the archive, so the member rows of every archive count, at any
// depth below the symbol.
uint32_t query_structure_count_rows_by_path(Database& db, const std::string& symbol)
{
    return detail::query_single_row<uint32_t>(
        db, "SELECT COUNT(*) from structure where path like ? ESCAPE '\\'", member_path_pattern(symbol));
}

uint32_t query_structure_count_rows_by_path_by_type(Database& db, const std::string& symbol, int32_t type)
{
    return detail::query_single_row<uint32_t>(
        db, "SELECT COUNT(*) from structure where path like ? ESCAPE '\\' AND type = ?",
        member_path_pattern(symbol), type);
}

std::pair<std::string, double> get_estimated_size_per_symbol(Database& db, const std::string& symbol,
                                                             int32_t max_entries)
{
    return {symbol, estimated_size_per_symbol(db, symbol, query_structure_type_by_symbol(db, symbol), max_entries)};
}

// Entries times bytes per entry, plus the fixed share. A Struct with 10 member rows, 2 of them
// strings, and 1000 entries gives 1000 * (84 * 10 + 80 * 2 + 148) = 1,148,000, and 1,298,000 with
// the share.
double estimated_size_per_symbol(Database& db, const std::string& symbol, int32_t type, int32_t max_entries)
{
    // Answers 0.0 without even the fixed share. It has to precede the cast below, which would turn
    // a negative limit into a huge unsigned one.
    if (type == 0 || max_entries <= 0)
        return 0.0;
    const auto entries = static_cast<uint64_t>(max_entries);
    uint64_t bytes = 0;
    switch (static_cast<VexoSrv::ValueType>(type)) {
    case VexoSrv::ValueType::Vector:
    case VexoSrv::ValueType::Map:
    case VexoSrv::ValueType::Struct: {
        const uint64_t member_rows = query_structure_count_rows_by_path(db, symbol);
        // String members are in member_rows already, so each costs 84 + 80 = 164 bytes per entry.
        const uint64_t string_rows =
            query_structure_count_rows_by_path_by_type(db, symbol, static_cast<int32_t>(VexoSrv::ValueType::String));
        bytes = entries * (member_row_bytes * member_rows + string_member_bytes * string_rows + structure_entry_bytes);
        break;
    }
    case VexoSrv::ValueType::String:
        bytes = entries * string_entry_bytes;
        break;
    default:
        bytes = entries * scalar_entry_bytes;
        break;
    }
    return static_cast<double>(bytes) + symbol_bytes;
}

// The longest span an enabled, accepted symbol can cover, as interval times entries: 1 s with 3600
// entries gives one hour, and a second symbol of 10 s with 100 entries does not change that. Zero
// when no symbol qualifies.
VexoSrv::Timespan get_recording_time(const VexoSrv::Context& context, VexoSrv::IVexoSrvExtHost* host,
                                     const AcceptedCounts& accepted)
{
    const VexoSrv::Value config = host->get_config_value(context, "");
    const VexoSrv::Value& symbols = config["historizedSymbolList"];
    int64_t longest = 0;
    for (auto entry = symbols.begin(); entry != symbols.end(); ++entry) {
        const VexoSrv::Value& settings = *entry;
        if (!settings["recordingEnabled"].get_bool())
            continue;
        const std::optional<EntryCounts> counts = accepted.for_entry(entry.name(), settings);
        if (!counts)
            continue;  // never accepted here: not historized
        // A product beyond 64 bits saturates: the ring then keeps "forever".
        const int64_t span =
            saturating_product(settings["interval"].get_timespan().nanoseconds(), counts->max_entries);
        longest = std::max(longest, span);
    }
    return VexoSrv::Timespan(longest);
}

int32_t query_record_count(Database& db)
{
    return detail::query_single_row<int32_t>(db, "SELECT COUNT(*) FROM record");
}

// Counts by the highest rowid of value, not by records: rows deleted below it still count, and so
// do the member rows of structured values. An empty table yields NULL, read as 0.
uint64_t query_record_count_lifetime(Database& db)
{
    return detail::query_single_row<uint64_t>(db, "SELECT MAX(rowid) FROM value");
}

} // namespace VexoChronovault

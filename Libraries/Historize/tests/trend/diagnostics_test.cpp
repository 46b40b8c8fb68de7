// The figures of "Diagnostics": size estimates per symbol, the recording
// time the configuration keeps, and the record counts.

#include <gtest/gtest.h>

#include "historize/db_queries.h"
#include "trend_fixture.h"

using namespace trend_test;

namespace {

// The estimate prices strings higher: with 1000 entries, Text is expected at 304 bytes per entry
// against 224 for Scalar, 80 more.
constexpr int32_t string_type = 4;
constexpr int32_t struct_type = 7;

// GoogleTest builds a new fixture object for each TEST_F, so symbols and rows added in one test
// never reach another. RecordCounts relies on this when it expects an empty store first and value
// ids that start at 1.
class Diagnostics : public ::testing::Test {
protected:
    // A struct symbol whose members are given as (path, type).
    void add_struct(const std::string& symbol, const std::vector<std::pair<std::string, int32_t>>& members,
                    uint64_t archive = 0)
    {
        // The root goes in first, with an empty path, because its returned id is the parent of
        // every member row.
        const int64_t root = store.add_structure(symbol, struct_type, "", std::nullopt, archive);
        // The member name is what follows the last colon, so "S::a" is stored as "a" while the
        // full path stays in its own column. A path without a colon is kept whole, since npos + 1
        // wraps to 0.
        for (const auto& [path, type] : members)
            store.add_structure(path.substr(path.rfind(':') + 1), type, path, root, archive);
    }

    double estimate(const std::string& symbol, int32_t max_entries)
    {
        const auto [name, bytes] = VexoChronovault::get_estimated_size_per_symbol(store.db(), symbol, max_entries);
        EXPECT_EQ(name, symbol);
        return bytes;
    }

    HistorizeDb store;
};

TEST_F(Diagnostics, SizeEstimatePerSymbol)
{
    store.add_structure("Scalar", 2, "");
    store.add_structure("Text", string_type, "");
    add_struct("S", {{"S::a", 2}, {"S::b", string_type}, {"S::c", 3}});
    // The elements are strings, yet V is expected at 148 bytes per entry with no 84 or 80 byte
    // share for them: 10 * 148 + 150000 = 151480.
    const int64_t strings = store.add_structure("V", 5, "");
    store.add_structure("0", string_type, "V[0]", strings);
    store.add_structure("1", string_type, "V[1]", strings);
    // The same symbol is stored under archives 0 and 1, giving 1 + 2 = 3 member rows, hence 84 * 3
    // + 148 = 400 bytes for one entry.
    add_struct("Arch", {{"Arch::x", 2}}, 0);
    add_struct("Arch", {{"Arch::x", 2}, {"Arch::y", 2}}, 1);

    struct Case {
        const char* symbol;
        int32_t max_entries;
        double bytes;
    };
    // S has three members, one of them a string, so an entry takes 252 + 80 + 148 = 480 bytes and
    // ten entries come to 154800 with the fixed 150000. That fixed part is dropped too when the
    // count is zero or negative or the symbol is unknown. The factors are doubles so that the
    // expected values cannot overflow either.
    const Case cases[] = {
        {"Scalar", 1000, 224.0 * 1000 + 150000},
        {"Text", 1000, 304.0 * 1000 + 150000},
        {"S", 10, 10.0 * (84 * 3 + 80 * 1 + 148) + 150000},
        {"V", 10, 10.0 * 148 + 150000},  // element paths continue with "[", not "::"
        {"Arch", 1, 84.0 * 3 + 148 + 150000},  // member rows of the older archive count too
        {"Scalar", 0, 0},
        {"Scalar", -5, 0},
        {"Unknown", 1000, 0},
        // Sums beyond 32 bits do not wrap.
        {"Scalar", 2147483647, 224.0 * 2147483647 + 150000},
        {"S", 2147483647, 2147483647.0 * (84 * 3 + 80 * 1 + 148) + 150000},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(estimate(c.symbol, c.max_entries), c.bytes) << c.symbol << " x " << c.max_entries;
}

// Symbol names are matched literally: wildcards in a name match only
// themselves, so another symbol's members are not counted.
TEST_F(Diagnostics, MemberCountsMatchTheSymbolNameLiterally)
{
    // As an SQL LIKE pattern, "a_b" would also match "aXb" and count 4 rows instead of 1. Likewise
    // "100%" would take in the two members of "100abc" and give 3.
    add_struct("a_b", {{"a_b::x", string_type}});
    add_struct("aXb", {{"aXb::x", string_type}, {"aXb::y", string_type}, {"aXb::z", 2}});
    add_struct("100%", {{"100%::x", 2}});
    add_struct("100abc", {{"100abc::x", 2}, {"100abc::y", 2}});
    add_struct("back\\slash", {{"back\\slash::x", 2}});
    add_struct("backXslash", {{"backXslash::x", 2}, {"backXslash::y", 2}});
    struct Case {
        const char* symbol;
        uint32_t rows;
        uint32_t string_rows;
    };
    // The last case, "a", is only a prefix of stored names and must find nothing.
    const Case cases[] = {
        {"a_b", 1, 1}, {"aXb", 3, 2}, {"100%", 1, 0}, {"100abc", 2, 0}, {"back\\slash", 1, 0}, {"a", 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VexoChronovault::query_structure_count_rows_by_path(store.db(), c.symbol), c.rows) << c.symbol;
        EXPECT_EQ(VexoChronovault::query_structure_count_rows_by_path_by_type(store.db(), c.symbol, string_type),
                  c.string_rows)
            << c.symbol;
    }
}

TEST(RecordingTime, LongestRingOfTheRecordingSymbols)
{
    struct Symbol {
        const char* name;
        int64_t interval_ms;
        int32_t max_entries;
        bool recording;
    };
    struct Case {
        const char* name;
        std::vector<Symbol> symbols;
        int64_t ns;
    };
    // A ring lasts interval times entries: A keeps 100 ms * 1000 = 100 s, B keeps 1000 ms * 500 =
    // 500 s. The longest counts, not the sum. In the last case the product is already about 1.9e20
    // in milliseconds, past INT64_MAX before conversion to nanoseconds.
    const Case cases[] = {
        {"longest of two", {{"A", 100, 1000, true}, {"B", 1000, 500, true}}, 500'000'000'000},
        {"switched off symbols do not count", {{"A", 100, 1000, true}, {"B", 1000, 500, false}}, 100'000'000'000},
        {"none recording", {{"A", 100, 1000, false}}, 0},
        {"no symbols", {}, 0},
        {"beyond 64 bits saturates", {{"A", 86'400'000'000, 2147483647, true}}, INT64_MAX},
    };
    const VexoSrv::Context context("VexoChronovault");
    for (const Case& c : cases) {
        FakeHost host;
        for (const Symbol& s : c.symbols)
            host.configure_symbol(s.name, 100, s.interval_ms, s.max_entries, s.recording);
        EXPECT_EQ(VexoChronovault::get_recording_time(context, &host, no_counts).nanoseconds(), c.ns) << c.name;
    }
}

// A refused maxEntries (or rowLimit) gives way to the counts last accepted
// for the symbol; a symbol that never had any takes no part.
TEST(RecordingTime, RefusedCountsGiveWayToTheLastAcceptedOnes)
{
    const VexoSrv::Context context("VexoChronovault");
    VexoChronovault::AcceptedCounts accepted;
    // The accepted 500 entries differ from the 2000 configured below, so the result shows which
    // count was used: 500 s at 1000 ms, against 2000 s.
    accepted.accept("A", {{500, 0}, 1000, true}, 1);
    // 2147483648 is one more than a signed 32-bit integer can hold.
    const VexoSrv::Value refused[] = {VexoSrv::Value(-1), VexoSrv::Value("abc"), VexoSrv::Value(2147483648LL),
                                      VexoSrv::Value(1e300)};
    // Refusing rowLimit alone also sets aside the valid maxEntries of 2000; otherwise A would
    // yield 2000 s.
    for (const char* setting : {"maxEntries", "rowLimit"}) {
        for (const VexoSrv::Value& bad : refused) {
            FakeHost host;
            host.configure_symbol("A", 100, 1000, 2000);
            host.configure_symbol("B", 100, 100, 1000);
            host.config["historizedSymbolList"]["A"][setting] = bad;
            EXPECT_EQ(VexoChronovault::get_recording_time(context, &host, accepted).nanoseconds(), 500'000'000'000)
                << setting << " = " << bad.get_string();
            // Without accepted counts A drops out, leaving B with 100 ms * 1000 = 100 s.
            EXPECT_EQ(VexoChronovault::get_recording_time(context, &host, no_counts).nanoseconds(), 100'000'000'000)
                << setting << " = " << bad.get_string();
        }
    }
}

TEST_F(Diagnostics, RecordCounts)
{
    EXPECT_EQ(VexoChronovault::query_record_count(store.db()), 0);
    EXPECT_EQ(VexoChronovault::query_record_count_lifetime(store.db()), 0u);
    const int32_t id = store.add_symbol("A");
    // The second row carries an aggregate code and still counts as a record.
    store.add_rows(id, {{1, 1}, {2, 2, 0, 0, DAY_MIN}, {3, 3}});
    EXPECT_EQ(VexoChronovault::query_record_count(store.db()), 3);
    // The lifetime count is the highest value row id: older rows deleted do
    // not lower it.
    store.execute("DELETE FROM record WHERE updated < 3");
    // Only the value row with id 3 remains, so the lifetime count stays 3 while the record count
    // falls to 1.
    store.execute("DELETE FROM value WHERE id < 3");
    EXPECT_EQ(VexoChronovault::query_record_count(store.db()), 1);
    EXPECT_EQ(VexoChronovault::query_record_count_lifetime(store.db()), 3u);
}

} // namespace

// The inputs of the trend-line requests: the window's forms, its ends in
// milliseconds, the symbol's configuration and access, sub-symbol paths, and
// requests with bad input through both requests.

#include <gtest/gtest.h>

#include "helper/query.h"
#include "historize/historize_request.h"
#include "trend_fixture.h"

using namespace trend_test;
using VexoChronovault::HistorizeRequestQueries;
using VexoChronovault::InputStartEnd;

namespace {

// Takes the input side of a trend request apart step by step, then puts it together. The first
// tests call the library functions one at a time: the check of the two ends, their conversion to
// milliseconds, the lookup of symbol, archive, row limit and structure row, and the server check.
// The last test sends whole write values through get_data and get_window. Most tests walk a local
// table of cases and compare the code that error_of returns, where 0 stands for an accepted input.
// gtest builds the fixture anew for each test, so a test may change the store and the host freely.
const VexoSrv::Value first("First");
const VexoSrv::Value latest("Latest");
const VexoSrv::Value null_word("Null");

// Expected when both ends are Null. It differs from 0, the result of an accepted window, and from
// the error codes, so a cancelled request can be told from a refused one.
constexpr int32_t cancelled = -1;

// Symbol "S" recorded at 100, 500 and 900 ms (a raw row, a day aggregate, a
// raw row); "Empty" is configured but never recorded.
class RequestInputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int32_t s = store.add_symbol("S");
        // The fields are time, value, result, flag and filter code; rows with two fields are raw.
        // The day row also matters to BadRequestsGiveTheirErrors: a negative width reads the day
        // level, which has to hold a row for that request to succeed.
        store.add_rows(s, {{100, 1.0}, {500, 2.0, 0, 0, DAY_MAX}, {900, 3.0}});
        host.configure_symbol("S", 1000);
        // The host knows this symbol but the store has no symboldata row for it, so its id and its
        // archive both resolve to 0.
        host.configure_symbol("Empty", 1000);
    }

    // Fills in by hand what timeframe_per_symbol needs beforehand. The id comes first because the
    // archive is looked up by it. A symbol missing from the store raises no error here; the axis
    // then carries id 0 and archive 0.
    HistorizeRequestQueries axis_of(const std::string& symbol)
    {
        HistorizeRequestQueries axis(data);
        axis.symbol = symbol;
        axis.symbol_id = VexoChronovault::query_request_symboldata_id_by_symbol(store.db(), symbol);
        axis.archive = VexoChronovault::query_latest_archive_version(store.db(), axis.symbol_id);
        return axis;
    }

    HistorizeDb store;
    FakeHost host;
    Query data;
    VexoSrv::Context context{"VexoChronovault"};
};

// Only the pair of ends is judged, without a store or a symbol. One Null is an error while two are
// a cancel. First fits only the start and Latest only the end, and two spans have no fixed time to
// count from, whereas a span before Latest hangs on the newest record.
TEST(ValidatePointInTime, RefusesTheFormsNoAxisCanResolve)
{
    struct Case {
        const char* name;
        VexoSrv::Value start;
        VexoSrv::Value end;
        int32_t error;
    };
    const Case cases[] = {
        {"both Null cancels", null_word, null_word, cancelled},
        {"Null start", null_word, at_ms(5), VexoChronovault::INVALID_START_END},
        {"Null end", first, null_word, VexoChronovault::INVALID_START_END},
        {"start Latest", latest, at_ms(5), VexoChronovault::INVALID_START_END},
        {"end First", at_ms(5), first, VexoChronovault::INVALID_START_END},
        {"both spans", span_ms(5), span_ms(5), VexoChronovault::INVALID_START_END},
        {"First to Latest", first, latest, 0},
        {"time and span", at_ms(5), span_ms(5), 0},
        {"span before Latest", span_ms(5), latest, 0},
        // Refused later, by the conversion of each end.
        {"other text", VexoSrv::Value("yesterday"), at_ms(5), 0},
        {"missing start", VexoSrv::Value(), at_ms(5), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(error_of([&] { VexoChronovault::validate_point_in_time(InputStartEnd{c.start, c.end}); }), c.error)
            << c.name;
}

// A span is counted from the other end: 300 before the newest record gives 900 - 300 = 600, and 50
// after 200 gives 250. The result is not clamped, so 1000 before 200 is -800. Equal ends are a
// valid window, and a symbol without records gives 0 to 0 instead of an error. An integer 100 or
// the text "900" is refused, not read as milliseconds.
TEST_F(RequestInputs, WindowEndsBecomeMilliseconds)
{
    struct Case {
        const char* name;
        const char* symbol;
        VexoSrv::Value start;
        VexoSrv::Value end;
        int32_t error;
        int64_t start_ms;
        int64_t end_ms;
    };
    const Case cases[] = {
        {"oldest and newest record of any filter", "S", first, latest, 0, 100, 900},
        {"span back from the newest record", "S", span_ms(300), latest, 0, 600, 900},
        {"span forward from a time", "S", at_ms(200), span_ms(50), 0, 200, 250},
        {"start = end", "S", at_ms(500), at_ms(500), 0, 500, 500},
        {"span back from a time", "S", span_ms(1000), at_ms(200), 0, -800, 200},
        {"start after end", "S", at_ms(600), at_ms(500), VexoChronovault::INVALID_START_END, 0, 0},
        {"symbol without records", "Empty", first, latest, 0, 0, 0},
        {"unknown keyword", "S", VexoSrv::Value("yesterday"), latest, VexoChronovault::INVALID_START_END, 0, 0},
        {"missing start", "S", VexoSrv::Value(), latest, VexoChronovault::INVALID_START_END, 0, 0},
        {"integer start", "S", VexoSrv::Value(100), latest, VexoChronovault::INVALID_START_END, 0, 0},
        {"text end", "S", first, VexoSrv::Value("900"), VexoChronovault::INVALID_START_END, 0, 0},
    };
    for (const Case& c : cases) {
        // A new axis for each case, so that ends left by an earlier case cannot satisfy this one.
        HistorizeRequestQueries axis = axis_of(c.symbol);
        EXPECT_EQ(error_of([&] { axis.timeframe_per_symbol(store.db(), InputStartEnd{c.start, c.end}); }), c.error)
            << c.name;
        // The zeros in the refused rows of the table are not compared.
        if (c.error == 0) {
            EXPECT_EQ(axis.start, c.start_ms) << c.name;
            EXPECT_EQ(axis.end, c.end_ms) << c.name;
        }
    }
}

TEST_F(RequestInputs, SymbolResolvesToItsNewestArchive)
{
    // An older symboldata row and records of an older archive do not count.
    const int32_t old_id = store.add_symbol("A", 0);
    const int32_t new_id = store.add_symbol("A", 3);
    store.add_row(new_id, {100, 1.0}, 2);
    store.add_row(new_id, {200, 1.0}, 3);
    // The earliest row of the symbol, but in archive 1. The oldest record of archive 3 must still
    // be the one at 200, which shows that the search stays inside the archive.
    store.add_row(new_id, {50, 1.0, 0, 0, DAY_MIN}, 1);
    EXPECT_NE(old_id, new_id);
    EXPECT_EQ(VexoChronovault::query_request_symboldata_id_by_symbol(store.db(), "A"), new_id);
    // The newest record, at 200, belongs to archive 3.
    EXPECT_EQ(VexoChronovault::query_latest_archive_version(store.db(), new_id), 3u);
    EXPECT_EQ(VexoChronovault::query_timestamp_of_oldest_record(store.db(), new_id, 3), 200);
    // An unknown name gives id 0 without an exception, and id 0 in turn gives archive 0, so the
    // two lookups can be chained without a check in between.
    EXPECT_EQ(VexoChronovault::query_request_symboldata_id_by_symbol(store.db(), "missing"), 0);
    EXPECT_EQ(VexoChronovault::query_latest_archive_version(store.db(), 0), 0u);
}

TEST_F(RequestInputs, RowLimitComesFromTheSymbolsConfiguration)
{
    host.configure_symbol("Limited", 77);
    EXPECT_EQ(VexoChronovault::row_limit_from_config(context, "Limited", &host, no_counts), 77);
    // Caught by hand because the text is checked as well as the code: it must name the symbol.
    try {
        VexoChronovault::row_limit_from_config(context, "Unknown", &host, no_counts);
        // Without this line the test would pass if nothing were thrown, since the checks sit in
        // the catch block.
        FAIL() << "an unconfigured symbol must be refused";
    } catch (const VexoChronovault::HistorizeException& e) {
        EXPECT_EQ(e.error_value(), VexoChronovault::MISSING_HISTORIZE_SYMBOL);
        EXPECT_STREQ(e.what(), "Unknown");
    }
}

// A refused count of the entry gives way to the counts last accepted for
// the symbol; a symbol that never had any is not historized here. A valid
// count the extension refused (a change answered 267 under a lock) is not
// in force either: the accepted counts come first, the entry's own only
// serve a symbol that had none accepted.
TEST_F(RequestInputs, ARefusedRowLimitGivesWayToTheLastAcceptedOne)
{
    VexoChronovault::AcceptedCounts accepted;
    // The accepted row limit is 55 and the entry below says 77, so the number returned tells which
    // source was used.
    accepted.accept("Limited", {{1000, 55}, 100, true}, 1);
    host.configure_symbol("Limited", 77);
    EXPECT_EQ(VexoChronovault::row_limit_from_config(context, "Limited", &host, accepted), 55)
        << "the accepted counts come first";
    EXPECT_EQ(VexoChronovault::row_limit_from_config(context, "Limited", &host, no_counts), 77)
        << "without accepted counts, the entry's own";
    // A negative number, a text, 2147483648 (one more than an int32_t holds), a number far out of
    // range and a missing value.
    const VexoSrv::Value refused[] = {VexoSrv::Value(-1), VexoSrv::Value("abc"), VexoSrv::Value(2147483648LL),
                                      VexoSrv::Value(1e300), VexoSrv::Value()};
    // Either setting spoils the whole entry: with a bad maxEntries, the valid rowLimit of 77 is
    // not used either.
    for (const char* setting : {"rowLimit", "maxEntries"}) {
        for (const VexoSrv::Value& bad : refused) {
            // Puts the valid row limit back, so that in the maxEntries round the row limit is not
            // still bad from the round before.
            host.configure_symbol("Limited", 77);
            host.config["historizedSymbolList"]["Limited"][setting] = bad;
            EXPECT_EQ(VexoChronovault::row_limit_from_config(context, "Limited", &host, accepted), 55)
                << setting << " = " << bad.get_string();
            EXPECT_EQ(error_of([&] { VexoChronovault::row_limit_from_config(context, "Limited", &host, no_counts); }),
                      VexoChronovault::MISSING_HISTORIZE_SYMBOL)
                << setting << " = " << bad.get_string();
        }
    }
}

// The cases fix an order of precedence. Missing access reported by the host comes first, then a
// failed command result, then any other host failure. With INVALID_SYMBOL from the host and
// DATABASE from the command, the text is therefore "DATABASE". Errors without a code of their own
// become UNEXPECTED and carry their name as text.
TEST_F(RequestInputs, ServerCheckTurnsHostResultsIntoErrors)
{
    struct Case {
        const char* name;
        VexoSrv::ErrorValue host_result;
        VexoSrv::ErrorValue command_result;
        int32_t error;
        const char* text;
    };
    const Case cases[] = {
        {"readable", VexoSrv::ErrorValue::SUCCESS, VexoSrv::ErrorValue::SUCCESS, 0, ""},
        {"no access", VexoSrv::ErrorValue::INSUFFICIENT_ACCESS, VexoSrv::ErrorValue::SUCCESS, VexoChronovault::INSUFFICIENT_ACCESS, ""},
        {"no access wins over the command", VexoSrv::ErrorValue::INSUFFICIENT_ACCESS, VexoSrv::ErrorValue::INVALID_SUBSYMBOL,
         VexoChronovault::INSUFFICIENT_ACCESS, ""},
        {"missing sub-symbol", VexoSrv::ErrorValue::SUCCESS, VexoSrv::ErrorValue::INVALID_SUBSYMBOL,
         VexoChronovault::INVALID_SUBSYMBOL, ""},
        {"command failed", VexoSrv::ErrorValue::SUCCESS, VexoSrv::ErrorValue::ENTRY_NOT_FOUND,
         VexoChronovault::UNEXPECTED, "ENTRY_NOT_FOUND"},
        {"command result before host result", VexoSrv::ErrorValue::INVALID_SYMBOL, VexoSrv::ErrorValue::DATABASE,
         VexoChronovault::UNEXPECTED, "DATABASE"},
        {"host failed", VexoSrv::ErrorValue::INVALID_SYMBOL, VexoSrv::ErrorValue::SUCCESS,
         VexoChronovault::UNEXPECTED, "INVALID_SYMBOL"},
    };
    for (const Case& c : cases) {
        // Both results are set in every round, so none remains from the previous case.
        host.host_results["M"] = c.host_result;
        host.command_results["M"] = c.command_result;
        std::string text;
        const int32_t error = error_of([&] {
            try {
                VexoChronovault::check_for_server_error(context, "M", &host);
            } catch (const VexoChronovault::HistorizeException& e) {
                text = e.what();
                // Rethrown so that error_of still sees the exception and returns its code; the
                // inner catch only keeps the text. When nothing is thrown, the text stays empty.
                throw;
            }
        });
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// A path without a structure row leaves structure_id empty and raises no error at this step. The
// symbol's own name and the empty path also give no id, although the root row is stored with an
// empty path. The row of archive 1 has the same path as speed, so a lookup by path alone could
// return the wrong id.
TEST_F(RequestInputs, SubSymbolPathSelectsTheStructureRowOfTheArchive)
{
    const int64_t root = store.add_structure("M", 7, "", std::nullopt, 2);
    const int64_t speed = store.add_structure("speed", 3, "M::speed", root, 2);
    store.add_structure("speed", 3, "M::speed", std::nullopt, 1);  // an older archive's row
    const int64_t axis0 = store.add_structure("0", 3, "M::axes[0]", root, 2);
    struct Case {
        const char* path;
        std::optional<int64_t> id;
    };
    const Case cases[] = {
        {"M::speed", speed}, {"M::axes[0]", axis0}, {"M", std::nullopt}, {"", std::nullopt}, {"M::torque", std::nullopt},
    };
    for (const Case& c : cases) {
        // A new axis for each path: "M" follows a path that was found, and its id must not carry
        // over.
        HistorizeRequestQueries axis(data);
        axis.archive = 2;
        axis.structure_id_of_subsymbol(store.db(), c.path);
        EXPECT_EQ(axis.structure_id, c.id) << c.path;
    }
}

// Every request with bad input ends in its error code, never in a crash.
TEST_F(RequestInputs, BadRequestsGiveTheirErrors)
{
    // Gives "S" one member, so "S::b" is refused because that member is missing, not because the
    // symbol has no structure at all.
    const int64_t root = store.add_structure("S", 7, "");
    store.add_structure("a", 3, "S::a", root);
    VexoSrv::Value no_start = request(first, latest, {"S"}, 100);
    no_start.remove("xAxisStart");
    VexoSrv::Value axes_text = request(first, latest, {}, 100);
    axes_text.insert_or_update("yAxes", VexoSrv::Value("S"));
    VexoSrv::Value no_axes = request(first, latest, {}, 100);
    no_axes.remove("yAxes");
    VexoSrv::Value axis_without_symbol = request(first, latest, {}, 100);
    // An axis that is a plain number has no symbol to read.
    axis_without_symbol["yAxes"].push_back(VexoSrv::Value(5));
    // Clients' JSON objects arrive as structs.
    VexoSrv::Value as_struct = request(first, latest, {"S"}, 100);
    as_struct.convert(VexoSrv::ValueType::Struct);

    struct Case {
        const char* name;
        VexoSrv::Value write;
        int32_t data_error;
        // get_window receives neither the host nor the counts. Errors in the axes or symbols
        // therefore leave it at 0, while a bad write value or bad ends fail both requests.
        int32_t window_error;
    };
    const Case cases[] = {
        {"write value not a map", VexoSrv::Value(3), VexoChronovault::INVALID_WRITEVALUE,
         VexoChronovault::INVALID_WRITEVALUE},
        {"missing xAxisStart", no_start, VexoChronovault::INVALID_START_END, VexoChronovault::INVALID_START_END},
        {"xAxisEnd of a wrong type", request(first, VexoSrv::Value(true), {"S"}, 100),
         VexoChronovault::INVALID_START_END, VexoChronovault::INVALID_START_END},
        {"start after end", request(at_ms(900), at_ms(100), {"S"}, 100), VexoChronovault::INVALID_START_END,
         VexoChronovault::INVALID_START_END},
        {"missing yAxes", no_axes, VexoChronovault::NODATA_FOUND, 0},
        {"yAxes not a vector", axes_text, VexoChronovault::NODATA_FOUND, 0},
        {"axis without a symbol", axis_without_symbol, VexoChronovault::MISSING_HISTORIZE_SYMBOL, 0},
        {"unconfigured symbol", request(first, latest, {"Unknown"}, 100), VexoChronovault::MISSING_HISTORIZE_SYMBOL,
         0},
        {"sub-symbol that does not exist", request(first, latest, {"S::b"}, 100), VexoChronovault::INVALID_SUBSYMBOL,
         0},
        {"write value a struct", as_struct, 0, 0},
        {"huge width", request(first, latest, {"S"}, 2147483647), 0, 0},
        {"negative width", request(first, latest, {"S"}, -7), 0, 0},
        {"missing width", request(first, latest, {"S"}), 0, 0},
        {"both ends Null", request(null_word, null_word, {"S"}, 100), cancelled, cancelled},
    };
    for (const Case& c : cases) {
        // One command serves both calls, so the two codes belong to the same write value.
        VexoSrv::Command command("request");
        command.set_write_value(c.write);
        EXPECT_EQ(error_of([&] { VexoChronovault::get_data(store.db(), context, command, &host, no_counts); }),
                  c.data_error)
            << c.name;
        EXPECT_EQ(error_of([&] { VexoChronovault::get_window(store.db(), context, command); }), c.window_error)
            << c.name;
    }
}

} // namespace

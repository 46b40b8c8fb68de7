// "GetTrendLineWindow": the span that the axes of a chart cover.

#include <gtest/gtest.h>

#include "historize/historize_request.h"
#include "trend_fixture.h"

using namespace trend_test;

namespace {

// Keywords for the window ends. In the cases below they stand for the oldest and the newest record
// of an axis.
const VexoSrv::Value first("First");
const VexoSrv::Value latest("Latest");

// An empty member means that the reply lacks it, which keeps a missing end distinct from time 0.
struct Window {
    std::optional<int64_t> start;
    std::optional<int64_t> end;
    bool operator==(const Window& other) const { return start == other.start && end == other.end; }
};

// GoogleTest prints a failed comparison through this operator, with "-" for a missing end. It
// finds it by argument-dependent lookup, so it has to stay in the namespace of Window.
std::ostream& operator<<(std::ostream& out, const Window& w)
{
    return out << "[" << (w.start ? std::to_string(*w.start) : "-") << ", "
               << (w.end ? std::to_string(*w.end) : "-") << "]";
}

// A recorded over [100, 500], B over [300, 900] (its oldest row an
// aggregate), Neg over [-400, -200], Empty never recorded.
class TrendWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        store.add_rows(store.add_symbol("A"), {{100, 1}, {500, 2}});
        store.add_rows(store.add_symbol("B"), {{300, 1, 0, 0, MINUTE_MIN}, {600, 2}, {900, 3}});
        store.add_rows(store.add_symbol("Neg"), {{-400, 1}, {-200, 2}});
        // Has a symboldata row but no records, unlike "Unknown" in the cases, which has no row at
        // all.
        store.add_symbol("Empty");
    }

    // Runs one request and reads back whichever ends the reply holds. By default the command
    // starts with a null read value, so the type check also shows that the call turns it into a
    // map.
    Window window(const VexoSrv::Value& write, VexoSrv::Value reply = VexoSrv::Value())
    {
        VexoSrv::Command command("GetTrendLineWindow");
        command.set_write_value(write);
        command.set_read_value(reply);
        VexoChronovault::get_window(store.db(), context, command);
        const VexoSrv::Value& read = command.read_value();
        EXPECT_EQ(read.type(), VexoSrv::ValueType::Map);
        Window w;
        if (const VexoSrv::Value* s = read.find("xAxisStart"))
            w.start = s->get_timestamp().milliseconds();
        if (const VexoSrv::Value* e = read.find("xAxisEnd"))
            w.end = e->get_timestamp().milliseconds();
        return w;
    }

    // GoogleTest creates a new fixture object for each test, so each one starts with its own
    // in-memory database.
    HistorizeDb store;
    VexoSrv::Context context{"VexoChronovault"};
};

TEST_F(TrendWindow, SpansOnlyTheAxesThatHaveRecords)
{
    struct Case {
        const char* name;
        VexoSrv::Value start;
        VexoSrv::Value end;
        std::vector<std::string> symbols;
        Window expected;
    };
    // Expected windows follow from the rows in SetUp. With a span of 1000 before the newest
    // record, A starts at 500 - 1000 = -500 and B at 900 - 1000 = -100; the earlier start and the
    // later end give [-500, 900]. A start of 200 with a span of 300 ends at 500 whatever the
    // records are. An expected {} leaves both ends empty.
    const Case cases[] = {
        {"earliest first and latest last record", first, latest, {"A", "B"}, {100, 900}},
        {"order of the axes does not matter", first, latest, {"B", "A"}, {100, 900}},
        {"sub-symbol paths name their symbol", first, latest, {"A::x", "B[2]"}, {100, 900}},
        // An axis without records must not pull the start back to 1970.
        {"axis without records is ignored", first, latest, {"Empty", "B"}, {300, 900}},
        {"unknown symbol is ignored", first, latest, {"B", "Unknown"}, {300, 900}},
        // A negative start is a valid start and is not replaced by a later one.
        {"span before each newest record", span_ms(1000), latest, {"A", "B"}, {-500, 900}},
        {"times before 1970", first, latest, {"Neg", "A"}, {-400, 500}},
        {"time and span: the same window for every axis", at_ms(200), span_ms(300), {"A", "B"}, {200, 500}},
        // No axis with records: no window at all, never one made up of 1970
        // or of the request's own times.
        {"only axes without records, First to Latest", first, latest, {"Empty"}, {}},
        {"only an unknown symbol, First to Latest", first, latest, {"Unknown"}, {}},
        {"only axes without records, span before Latest", span_ms(3600000), latest, {"Empty", "Unknown"}, {}},
        {"only axes without records, two times", at_ms(200), at_ms(300), {"Empty", "Unknown"}, {}},
        {"no axes", first, latest, {}, {}},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, and the name tells which case failed.
    for (const Case& c : cases)
        EXPECT_EQ(window(request(c.start, c.end, c.symbols)), c.expected) << c.name;
}

TEST_F(TrendWindow, ReplyMembersAreUpdatedNotCleared)
{
    VexoSrv::Value reply(VexoSrv::ValueType::Map);
    // The old start of 1 must give way to A's oldest record at 100, while the unrelated member has
    // to survive the call.
    reply.insert("xAxisStart", at_ms(1));
    reply.insert("kept", VexoSrv::Value(7));
    VexoSrv::Command command("GetTrendLineWindow");
    command.set_write_value(request(first, latest, {"A"}));
    command.set_read_value(reply);
    VexoChronovault::get_window(store.db(), context, command);
    EXPECT_EQ(command.read_value()["xAxisStart"].get_timestamp().milliseconds(), 100);
    EXPECT_EQ(command.read_value()["kept"].get_int32(), 7);
}

TEST_F(TrendWindow, CancelledRequestLeavesAnEmptyMap)
{
    VexoSrv::Command command("GetTrendLineWindow");
    // "Null" at both ends cancels the request, though A has records that could have given a
    // window.
    command.set_write_value(request(VexoSrv::Value("Null"), VexoSrv::Value("Null"), {"A"}));
    EXPECT_THROW(VexoChronovault::get_window(store.db(), context, command), VexoChronovault::CancelRunException);
    // The test sets no read value, so the map must have been put there before the exception left
    // the call.
    EXPECT_EQ(command.read_value().type(), VexoSrv::ValueType::Map);
    EXPECT_EQ(command.read_value().size(), 0u);
}

} // namespace

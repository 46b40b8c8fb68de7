// Requests to the real plug-in: dispatch and results of a command group, the
// diagnostics figures, the trend-line commands and the deletion of entries.

#include <filesystem>
#include <thread>

#include "end_to_end_fixture.h"
#include "helper/database.h"
#include "historize/db_queries.h"

using namespace EndToEnd;
using CoreTest::OutsideConnection;
using VexoSrv::Value;
using VexoSrv::ValueType;

namespace {

// Outcome expected of one command: its extension result, or untouched.
struct Expected {
    int32_t extension_result;
    bool handled = true;
};

struct DispatchCase {
    const char* name;
    std::vector<std::pair<std::string, Value>> commands;
    std::vector<Expected> expected;
    int32_t group_result;
};

// Group results start here so that "untouched" shows.
constexpr auto untouched_group = static_cast<VexoSrv::ErrorValue>(999);

} // namespace

TEST_F(PluginRun, CommandGroupsAnswerCommandByCommandAndStopAtTheFirstFailure)
{
    start();
    const DispatchCase cases[] = {
        {"names compare exactly",
         {{"Diagnostics", Value()}, {"diagnostics", Value()}, {"Diagnostics", Value()}},
         {{0}, {10}, {0, false}},
         10},
        {"unknown command first", {{"Unknown", Value()}, {"Diagnostics", Value()}}, {{10}, {0, false}}, 10},
        {"write value not a map", {{"GetTrendLineData", Value(5)}}, {{6}}, 6},
        {"window of Null and Null is a success",
         {{"GetTrendLineWindow", trend_write(Value("Null"), Value("Null"), "Any")}, {"Diagnostics", Value()}},
         {{0}, {0}},
         0},
        {"window ending at First", {{"GetTrendLineWindow", trend_write(Value("First"), Value("First"), "Any")}}, {{20}}, 20},
        {"deleting a symbol that is not configured", {{"DeleteDatabaseEntries", delete_write("Nobody")}}, {{11}}, 11},
        {"empty group", {}, {}, static_cast<int32_t>(untouched_group)},
    };
    for (const DispatchCase& c : cases) {
        VexoTestHost::RequestBuilder builder = requests();
        for (const auto& command : c.commands) {
            builder.command(command.first, command.second);
        }
        VexoSrv::CommandGroup group = builder.build();
        group.set_result(untouched_group);
        host.request(domain, group);

        EXPECT_EQ(static_cast<int32_t>(group.result()), c.group_result) << c.name;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const VexoSrv::Command& command = group[i];
            EXPECT_EQ(static_cast<int32_t>(command.extension_result()), c.expected[i].extension_result)
                << c.name << ", command " << i;
            if (!c.expected[i].handled) {
                EXPECT_FALSE(command.read_value().isset()) << c.name << ", command " << i << " was handled";
            }
            if (c.expected[i].extension_result == 10) {
                EXPECT_STREQ(command.result_string() ? command.result_string() : "", "") << c.name;
            }
        }
    }
}

TEST_F(PluginRun, ACommandWithoutMappingIsAnInvalidCommand)
{
    start();
    VexoSrv::CommandGroup group(domain.c_str());
    group.add(VexoSrv::Command("Diagnostics"));
    host.request(domain, group);
    EXPECT_EQ(static_cast<int32_t>(group.result()), 10);
    EXPECT_EQ(group[0].extension_result(), 10u);
}

TEST_F(PluginRun, DiagnosticsReportsTheDatabaseAndTheEstimates)
{
    start();
    VexoSrv::CommandGroup idle = request(requests().command("Diagnostics"));
    const Value& empty = idle[0].read_value();
    EXPECT_EQ(empty["estimatedDatabaseSizePerSymbol"].type(), ValueType::Struct);
    EXPECT_TRUE(empty["estimatedDatabaseSizePerSymbol"].empty());
    EXPECT_EQ(empty["estimatedDatabaseSize"].get_double(), 0.0);
    EXPECT_EQ(empty["recordingTime"].get_timespan(), VexoSrv::Timespan::from_milliseconds(0));

    ASSERT_EQ(historize("Signal", 100, 50), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Signal", 3));
    VexoSrv::CommandGroup group = request(requests().command("Diagnostics"));
    ASSERT_EQ(group.result(), VexoSrv::ErrorValue::SUCCESS);
    const Value& figures = group[0].read_value();

    const char* const keys[] = {"databaseSize",     "numEntries",
                                "numEntriesLifetime", "recordingTime",
                                "estimatedDatabaseSizePerSymbol", "estimatedDatabaseSize"};
    ASSERT_EQ(figures.size(), std::size(keys));
    size_t position = 0;
    for (auto it = figures.begin(); it != figures.end(); ++it, ++position) {
        EXPECT_EQ(it.name(), keys[position]);
    }
    EXPECT_EQ(figures["databaseSize"].get_double(),
              static_cast<double>(std::filesystem::file_size(CoreTest::database_file(domain))));
    EXPECT_GE(figures["numEntries"].get_int32(), 3);
    EXPECT_GE(figures["numEntriesLifetime"].get_double(), 3.0);
    EXPECT_EQ(figures["recordingTime"].get_timespan(), VexoSrv::Timespan::from_milliseconds(100 * 50));
    const Value& per_symbol = figures["estimatedDatabaseSizePerSymbol"];
    ASSERT_NE(per_symbol.find("Signal"), nullptr);
    EXPECT_GT(per_symbol["Signal"].get_double(), 0.0);
    // The loop estimates with the structure type read through its own
    // statement: the same figure as the store's estimate from the file.
    // The type is read through the checked connection, which fails on a
    // locked file; the store's own lookup would take that for a symbol
    // without a type.
    const int64_t type = scalar("SELECT type FROM structure WHERE symbol = 'Signal' AND parentid IS NULL "
                                "ORDER BY archived DESC LIMIT 1");
    Database outside;
    outside.open(CoreTest::database_file(domain));
    sqlite3_busy_timeout(outside.db(), CoreTest::OutsideConnection::busy_timeout_ms);
    EXPECT_EQ(per_symbol["Signal"].get_double(),
              VexoChronovault::estimated_size_per_symbol(outside, "Signal", static_cast<int32_t>(type), 50));
    EXPECT_EQ(figures["estimatedDatabaseSize"].get_double(), per_symbol["Signal"].get_double());
}

TEST_F(PluginRun, TrendLineCommandsAnswerTheRecordedValues)
{
    start();
    ASSERT_EQ(historize("Curve", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Curve", 5));

    VexoSrv::CommandGroup group = request(requests()
                                              .command("GetTrendLineWindow", trend_write(Value("First"), Value("Latest"), "Curve"))
                                              .command("GetTrendLineData", trend_write(Value("First"), Value("Latest"), "Curve")));
    ASSERT_EQ(group.result(), VexoSrv::ErrorValue::SUCCESS);
    const Value& span = group[0].read_value();
    EXPECT_LT(span["xAxisStart"].get_timestamp(), span["xAxisEnd"].get_timestamp());
    const Value& points = group[1].read_value()["axesData"][0];
    ASSERT_GE(points.size(), 5u);
    EXPECT_EQ(points[0]["y"].get_double(), 1.0);
    EXPECT_LT(points[0]["y"].get_double(), points[points.size() - 1]["y"].get_double());
}

// A count refused at its entry is not read by the requests either: they
// answer with the counts the symbol records with.
TEST_F(PluginRun, RequestsUseTheLastAcceptedCounts)
{
    start();
    ASSERT_EQ(historize("Curve", 100, 1000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Curve", 30));
    struct Case {
        const char* setting;
        Value value;
    };
    const Case cases[] = {
        {"rowLimit", Value(-1)},       {"rowLimit", Value("abc")},       {"rowLimit", Value(2147483648LL)},
        {"rowLimit", Value(1e300)},    {"maxEntries", Value(-1)},        {"maxEntries", Value("abc")},
        {"maxEntries", Value(2147483648LL)}, {"maxEntries", Value(1e300)},
    };
    for (const Case& c : cases) {
        const std::string name = std::string(c.setting) + " = " + c.value.get_string();
        ASSERT_EQ(host.change_config(domain, entry_path("Curve") + "::" + c.setting, c.value).value(),
                  VexoSrv::ErrorValue::INVALID_PARAMETER)
            << name;
        VexoSrv::CommandGroup group =
            request(requests()
                        .command("GetTrendLineData", trend_write(Value("First"), Value("Latest"), "Curve"))
                        .command("Diagnostics"));
        EXPECT_EQ(group.result(), VexoSrv::ErrorValue::SUCCESS) << name;
        EXPECT_GE(group[0].read_value()["axesData"][0].size(), 30u) << name;
        EXPECT_EQ(group[1].read_value()["recordingTime"].get_timespan(),
                  VexoSrv::Timespan::from_milliseconds(100 * 1000))
            << name;
        ASSERT_EQ(host.change_config(domain, entry_path("Curve"), entry(100, 1000)), VexoSrv::ErrorValue::SUCCESS);
    }
}

namespace {

// An entry refused for its maxEntries.
Value entry_with_refused_max_entries()
{
    Value settings = entry(100, 10);
    settings.insert_or_update("maxEntries", Value("abc"));
    return settings;
}

} // namespace

// The counts last accepted follow the symbol's name: a renamed symbol keeps
// them when its new entry is refused.
TEST_F(PluginRun, ARenamedSymbolKeepsItsAcceptedCounts)
{
    start();
    ASSERT_EQ(historize("Before", 100), VexoSrv::ErrorValue::SUCCESS);
    host.add_symbol("After", "PLC1", rising());
    ASSERT_TRUE(records_reach("Before", 5));
    ASSERT_EQ(host.rename_config(domain, entry_path("Before"), entry_path("After")), VexoSrv::ErrorValue::SUCCESS);
    // Recorded under the new name: the renamed symbol has data of its own.
    const std::string newest_archive =
        "SELECT COUNT(*) FROM record WHERE filter = 0 AND symbolid = "
        "(SELECT rowid FROM symboldata WHERE symbol = 'After' ORDER BY archived DESC LIMIT 1)";
    ASSERT_TRUE(eventually([&] { return scalar(newest_archive) >= 5; }));
    ASSERT_EQ(host.change_config(domain, entry_path("After") + "::rowLimit", Value("abc")).value(),
              VexoSrv::ErrorValue::INVALID_PARAMETER);

    VexoSrv::CommandGroup group =
        request(requests().command("GetTrendLineData", trend_write(Value("First"), Value("Latest"), "After")));
    EXPECT_EQ(group[0].extension_result(), 0u) << group[0].result_string();
    EXPECT_GE(group[0].read_value()["axesData"][0].size(), 5u);
}

// A rename is done when it is answered: Diagnostics right after it names the
// new name, with the estimate of the rows that moved, and no longer the old
// one. The interval keeps the loop's next tick, which takes the rename up by
// itself, far beyond the request.
TEST_F(PluginRun, DiagnosticsRightAfterARenameNamesTheNewName)
{
    start();
    const auto estimates = [&] {
        VexoSrv::CommandGroup group = request(requests().command("Diagnostics"));
        EXPECT_EQ(group.result(), VexoSrv::ErrorValue::SUCCESS);
        return group[0].read_value()["estimatedDatabaseSizePerSymbol"];
    };
    ASSERT_EQ(historize("Before", 30000), VexoSrv::ErrorValue::SUCCESS);
    host.add_symbol("After", "PLC1", rising());
    ASSERT_TRUE(eventually([&] { return estimates().find("Before") != nullptr; }));
    const double before = estimates()["Before"].get_double();

    ASSERT_EQ(host.rename_config(domain, entry_path("Before"), entry_path("After")), VexoSrv::ErrorValue::SUCCESS);
    const Value after = estimates();
    EXPECT_EQ(after.find("Before"), nullptr);
    ASSERT_NE(after.find("After"), nullptr);
    EXPECT_EQ(after["After"].get_double(), before);
    EXPECT_EQ(after.size(), 1u);
}

// A symbol whose entry is gone has no counts any more: added back with
// refused counts it is not historized, whether the list kept other entries
// or was emptied.
TEST_F(PluginRun, ARemovedSymbolForgetsItsAcceptedCounts)
{
    start();
    ASSERT_EQ(historize("Kept", 100, 10), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Gone", 100, 1000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Gone", 2));
    const auto recording_time = [&] {
        VexoSrv::CommandGroup group = request(requests().command("Diagnostics"));
        EXPECT_EQ(group.result(), VexoSrv::ErrorValue::SUCCESS);
        return group[0].read_value()["recordingTime"].get_timespan();
    };
    const auto finished = [&](const std::string& symbol) {
        return eventually([&] {
            for (const VexoTestHost::LogEntry& logged : host.log().entries("MSG_HISTORIZE_FINISHED")) {
                if (logged.parameter(0) == symbol) {
                    return true;
                }
            }
            return false;
        });
    };
    ASSERT_EQ(recording_time(), VexoSrv::Timespan::from_milliseconds(100 * 1000));

    // Another entry stays.
    ASSERT_EQ(host.delete_config(domain, entry_path("Gone")), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(finished("Gone"));
    ASSERT_EQ(host.change_config(domain, entry_path("Gone"), entry_with_refused_max_entries()).value(),
              VexoSrv::ErrorValue::INVALID_PARAMETER);
    EXPECT_EQ(recording_time(), VexoSrv::Timespan::from_milliseconds(100 * 10));

    // The list emptied.
    ASSERT_EQ(host.delete_config(domain, entry_path("Gone")), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(host.delete_config(domain, entry_path("Kept")), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(finished("Kept"));
    ASSERT_EQ(host.change_config(domain, entry_path("Kept"), entry_with_refused_max_entries()).value(),
              VexoSrv::ErrorValue::INVALID_PARAMETER);
    EXPECT_EQ(recording_time(), VexoSrv::Timespan::from_milliseconds(0));
}

// A map whose keys change: the members that first come with a later value
// get their names (structure rows) when first written, below their parents,
// so that a trend line of such a member answers its values.
TEST_F(PluginRun, MapMembersThatComeLaterKeepTheirNames)
{
    start();
    auto changing = [](uint64_t read) {
        VexoSrv::Value value(VexoSrv::ValueType::Map);
        value.insert("first", VexoSrv::Value(static_cast<double>(read)));
        if (read >= 3) {
            value.insert("later", VexoSrv::Value(static_cast<double>(read)));
        }
        if (read >= 5) {
            VexoSrv::Value nested(VexoSrv::ValueType::Map);
            nested.insert("deep", VexoSrv::Value(static_cast<double>(read * 2)));
            value.insert("nested", nested);
        }
        return value;
    };
    ASSERT_EQ(historize("Sym", 100, 1000, changing), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Sym", 9));

    EXPECT_EQ(scalar("SELECT COUNT(*) FROM value WHERE root_valueid IS NOT NULL AND structureid IS NULL"), 0)
        << "member rows without a name";
    // One row per node, each below its parent; the first value's two stay as they were written.
    const std::vector<std::pair<std::string, std::string>> nodes = {
        {"Sym::first", ""}, {"Sym::later", ""}, {"Sym::nested", ""}, {"Sym::nested::deep", "Sym::nested"}};
    const int64_t root = scalar("SELECT id FROM structure WHERE symbol = 'Sym' AND parentid IS NULL");
    for (const auto& [path, parent] : nodes) {
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM structure WHERE path = '" + path + "'"), 1) << path;
        const int64_t parent_id =
            parent.empty() ? root : scalar("SELECT id FROM structure WHERE path = '" + parent + "'");
        EXPECT_EQ(scalar("SELECT parentid FROM structure WHERE path = '" + path + "'"), parent_id) << path;
    }
    EXPECT_LT(scalar("SELECT id FROM structure WHERE path = 'Sym::first'"),
              scalar("SELECT id FROM structure WHERE path = 'Sym::later'"));

    for (const auto& [member, smallest] : {std::pair<const char*, double>{"Sym::later", 3.0}, {"Sym::nested::deep", 10.0}}) {
        VexoSrv::CommandGroup group =
            request(requests().command("GetTrendLineData", trend_write(Value("First"), Value("Latest"), member)));
        ASSERT_EQ(group.result(), VexoSrv::ErrorValue::SUCCESS) << member;
        const Value& points = group[0].read_value()["axesData"][0];
        ASSERT_GE(points.size(), 2u) << member;
        EXPECT_EQ(points[0]["y"].get_double(), smallest) << member;
    }
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

TEST_F(PluginRun, TrendLinePointsRepeatNoReading)
{
    // Two symbols whose every second starts with a reading that is both the
    // second's minimum and maximum: a constant, and a counter's first second.
    for (const char* symbol : {"Steady", "Rising"}) {
        configuration["historizedSymbolList"].insert(symbol, entry(100, 1000));
    }
    start();
    ASSERT_EQ(historize("Steady", 100, 1000, VexoTestHost::constant_generator(Value(5.0))),
              VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Rising", 100), VexoSrv::ErrorValue::SUCCESS);
    const std::string file = CoreTest::database_file(domain);
    const auto per_second = [&](const std::string& symbol, const std::string& what) {
        return "SELECT " + what + " FROM record JOIN symboldata ON symboldata.rowid = record.symbolid "
               "WHERE record.filter IN (1, 2) AND symboldata.symbol = '" + symbol + "'";
    };
    ASSERT_TRUE(eventually([&] { return OutsideConnection(file).scalar(per_second("Steady", "COUNT(*)")) >= 8; }));
    ASSERT_EQ(host.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    host.unload();

    // Started again on the finished file, with no loop running: the rows stay
    // as they are read. A row limit of the per-second count keeps the raw
    // level out, so a wide chart reads the per-second rows unreduced.
    for (const char* symbol : {"Steady", "Rising"}) {
        configuration["historizedSymbolList"][symbol]["rowLimit"] =
            Value(static_cast<int32_t>(OutsideConnection(file).scalar(per_second(symbol, "COUNT(*)"))));
    }
    VexoHost::ScenarioHost restarted;
    VexoTestHost::fail_test_on_violation(restarted);
    restarted.config().set(domain, "", configuration);
    for (const char* symbol : {"Steady", "Rising"}) {
        restarted.add_symbol(symbol, "PLC1", rising());  // readable for the request's check
    }
    ASSERT_EQ(restarted.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(restarted.init(domain), VexoSrv::ErrorValue::SUCCESS);
    const auto points = [&](const char* symbol, int32_t width) {
        Value write = trend_write(Value("First"), Value("Latest"), symbol);
        write["displayWidth"] = Value(width);
        VexoSrv::CommandGroup group = requests().command("GetTrendLineData", write).build();
        restarted.request(domain, group);
        EXPECT_EQ(group.result(), VexoSrv::ErrorValue::SUCCESS) << symbol << ", width " << width;
        return group[0].read_value()["axesData"][0];
    };
    for (const char* symbol : {"Steady", "Rising"}) {
        for (const int32_t width : {6, 1000}) {
            const Value answer = points(symbol, width);
            ASSERT_GE(answer.size(), 2u) << symbol << ", width " << width;
            for (size_t i = 1; i < answer.size(); ++i) {
                const Value& a = answer[i - 1];
                const Value& b = answer[i];
                EXPECT_FALSE(a["x"] == b["x"] && a["y"] == b["y"] && a["error"] == b["error"])
                    << symbol << ", width " << width << ": points " << i - 1 << " and " << i << " repeat a reading";
            }
        }
    }
    // Unreduced, the constant's points are its per-second times, each once,
    // the first carrying the Start of the recording.
    const std::vector<int64_t> times =
        OutsideConnection(file).integers(per_second("Steady", "DISTINCT record.updated") + " ORDER BY 1");
    const Value answer = points("Steady", 1000);
    ASSERT_EQ(answer.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(answer[i]["x"].get_timestamp().milliseconds(), times[i]) << i;
        EXPECT_EQ(answer[i]["y"].get_double(), 5.0) << i;
    }
    EXPECT_EQ(answer[0]["flags"].get_string(), "Start");
    restarted.shutdown();
    restarted.unload();
}

// A member's chart starts and stops where its symbol's does: after a restart
// the member axis shows the Start of the recording and the Stop that the
// shutdown left.
TEST_F(PluginRun, AMemberAxisShowsTheStartAndStopOfItsSymbol)
{
    configuration["historizedSymbolList"].insert("Boiler", entry(100, 1000));
    start();
    const auto boiler = [](uint64_t read) {
        Value value(ValueType::Struct);
        value.insert("pressure", Value(static_cast<double>(read + 1)));
        value.insert("state", Value("on"));
        return value;
    };
    ASSERT_EQ(historize("Boiler", 100, 1000, boiler), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Boiler", 4));
    ASSERT_EQ(host.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    host.unload();

    VexoHost::ScenarioHost restarted;
    VexoTestHost::fail_test_on_violation(restarted);
    restarted.config().set(domain, "", configuration);
    restarted.add_symbol("Boiler", "PLC1", boiler);  // readable for the request's check
    ASSERT_EQ(restarted.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(restarted.init(domain), VexoSrv::ErrorValue::SUCCESS);
    const int64_t records = raw_records("Boiler");
    for (const char* axis : {"Boiler", "Boiler::pressure", "Boiler::state"}) {
        VexoSrv::CommandGroup group =
            requests().command("GetTrendLineData", trend_write(Value("First"), Value("Latest"), axis)).build();
        restarted.request(domain, group);
        ASSERT_EQ(group.result(), VexoSrv::ErrorValue::SUCCESS) << axis;
        const Value& points = group[0].read_value()["axesData"][0];
        ASSERT_EQ(static_cast<int64_t>(points.size()), records) << axis;
        std::vector<std::string> flags;
        for (size_t i = 0; i < points.size(); ++i) {
            const Value* flag = points[i].find("flags");
            flags.push_back(flag == nullptr ? "" : flag->get_string());
        }
        std::vector<std::string> expected(flags.size());
        expected.front() = "Start";
        expected.back() = "Stop";
        EXPECT_EQ(flags, expected) << axis;
    }
    restarted.shutdown();
    restarted.unload();
}

// ---- DeleteDatabaseEntries

namespace {

Value members(std::initializer_list<std::pair<const char*, Value>> list, ValueType type = ValueType::Struct)
{
    Value value(type);
    for (const auto& member : list) {
        value.insert(member.first, member.second);
    }
    return value;
}

} // namespace

class DeleteRequest : public PluginRun {
protected:
    int64_t symbol_id(const std::string& symbol)
    {
        return scalar("SELECT rowid FROM symboldata WHERE symbol = '" + symbol + "' ORDER BY archived DESC LIMIT 1");
    }
    // Records of the symbol's current row up to now; a deletion removes them.
    int64_t newest_record(const std::string& symbol)
    {
        return scalar("SELECT MAX(id) FROM record WHERE symbolid = " + std::to_string(symbol_id(symbol)));
    }
    bool deleted(int64_t up_to_record) { return scalar("SELECT COUNT(*) FROM record WHERE id <= " + std::to_string(up_to_record)) == 0; }
    VexoSrv::CommandGroup delete_entries(const std::string& symbol, bool disable_recording = false)
    {
        return request(requests().command("DeleteDatabaseEntries", delete_write(symbol, disable_recording)));
    }
};

TEST_F(DeleteRequest, TwoRequestsBeforeTheNextTickDeleteBothSymbols)
{
    start();
    ASSERT_EQ(historize("First", 1000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Second", 1000), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("First", 1));
    ASSERT_TRUE(records_reach("Second", 1));
    const int64_t first = newest_record("First");
    const int64_t second = newest_record("Second");

    EXPECT_EQ(delete_entries("First").result(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_EQ(delete_entries("Second").result(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(eventually([&] { return deleted(std::max(first, second)); }));
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

TEST_F(DeleteRequest, ASymbolNamedLikeTheWholeDeletionDeletesOnlyItself)
{
    start();
    ASSERT_EQ(historize("deleteAllDatabaseEntries", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Bystander", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("deleteAllDatabaseEntries", 2));
    ASSERT_TRUE(records_reach("Bystander", 2));
    const int64_t named = newest_record("deleteAllDatabaseEntries");
    const int64_t bystander_before = raw_records("Bystander");

    EXPECT_EQ(delete_entries("deleteAllDatabaseEntries").result(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(eventually([&] {
        return scalar("SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid "
                      "WHERE symboldata.symbol = 'deleteAllDatabaseEntries' AND record.id <= " +
                      std::to_string(named)) == 0;
    }));
    EXPECT_GE(raw_records("Bystander"), bystander_before);
}

TEST_F(DeleteRequest, AMalformedWriteValueFailsAndDeletesNothing)
{
    start();
    ASSERT_EQ(historize("Kept", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Other", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Kept", 2));
    const std::string file = CoreTest::database_file(domain);
    const int64_t oldest = OutsideConnection(file).scalar("SELECT MIN(id) FROM record");

    Value vector(ValueType::Vector);
    vector.push_back(Value("Kept"));
    const struct {
        const char* name;
        Value write;
    } cases[] = {
        {"no write value", Value()},
        {"a number", Value(3)},
        {"a text", Value("Kept")},
        {"a vector", vector},
        {"a name that is a number", members({{"symbolName", Value(3)}})},
        {"a name that is null", members({{"symbolName", Value()}})},
        {"a name that is a vector", members({{"symbolName", vector}}, ValueType::Map)},
        {"disableRecording a number", members({{"symbolName", Value("")}, {"disableRecording", Value(1)}})},
        {"disableRecording a text", members({{"disableRecording", Value("true")}}, ValueType::Map)},
    };
    for (const auto& c : cases) {
        VexoSrv::CommandGroup group =
            request(requests().command("DeleteDatabaseEntries", c.write).command("Diagnostics"));
        EXPECT_EQ(group[0].extension_result(), 6u) << c.name;
        EXPECT_EQ(static_cast<int32_t>(group.result()), 6) << c.name;
        EXPECT_FALSE(group[1].read_value().isset()) << c.name << ": the group went on";
    }
    for (const char* symbol : {"Kept", "Other"}) {
        EXPECT_TRUE(host.config().get(domain, entry_path(symbol) + "::recordingEnabled").get_bool()) << symbol;
    }
    // Several ticks of the loop, each of which would carry out a queued deletion.
    const int64_t newest = OutsideConnection(file).scalar("SELECT MAX(id) FROM record");
    EXPECT_TRUE(eventually([&] {
        return OutsideConnection(file).scalar("SELECT COUNT(*) FROM record WHERE filter = 0 AND id > " +
                                        std::to_string(newest)) >= 6;
    }));
    EXPECT_EQ(OutsideConnection(file).scalar("SELECT COUNT(*) FROM record WHERE id = " + std::to_string(oldest)), 1);
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

TEST_F(DeleteRequest, EverythingGoesWithoutASymbolName)
{
    start();
    ASSERT_EQ(historize("One", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Two", 200), VexoSrv::ErrorValue::SUCCESS);
    const std::string file = CoreTest::database_file(domain);
    // The documented forms of "everything": an empty name, or no name at all.
    const Value everything[] = {
        members({{"symbolName", Value("")}, {"disableRecording", Value(false)}}),
        Value(ValueType::Map),
        members({{"disableRecording", Value(false)}}),
    };
    for (const Value& write : everything) {
        ASSERT_TRUE(records_reach("Two", 2));
        const int64_t newest = OutsideConnection(file).scalar("SELECT MAX(id) FROM record");
        EXPECT_EQ(request(requests().command("DeleteDatabaseEntries", write)).result(),
                  VexoSrv::ErrorValue::SUCCESS);
        EXPECT_TRUE(eventually([&] {
            return OutsideConnection(file).scalar("SELECT COUNT(*) FROM record WHERE id <= " + std::to_string(newest)) == 0;
        }));
    }
    // Both symbols register again and go on recording, configuration untouched.
    EXPECT_TRUE(records_reach("One", 2));
    EXPECT_TRUE(records_reach("Two", 2));
    EXPECT_TRUE(host.config().get(domain, entry_path("One") + "::recordingEnabled").get_bool());
    EXPECT_EQ(broken_links_after_shutdown(), 0);
}

TEST_F(DeleteRequest, IsCarriedOutWhenNoLoopRuns)
{
    configuration["historizedSymbolList"].insert("Parked", entry(100, 1000));
    start();
    ASSERT_EQ(historize("Parked", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Parked", 2));
    ASSERT_EQ(host.shutdown(), VexoSrv::ErrorValue::SUCCESS);
    host.unload();

    // Started again, but the server has not announced the entry: no loop.
    VexoHost::ScenarioHost restarted;
    VexoTestHost::fail_test_on_violation(restarted);
    restarted.config().set(domain, "", configuration);
    ASSERT_EQ(restarted.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(restarted.init(domain), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_GE(raw_records("Parked"), 2);

    VexoSrv::CommandGroup group = requests().command("DeleteDatabaseEntries", delete_write("Parked")).build();
    restarted.request(domain, group);
    EXPECT_EQ(group.result(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_TRUE(eventually([&] { return raw_records("Parked") == 0; }));
    restarted.shutdown();
    restarted.unload();
}

namespace {

// Refuses every change of a symbol's recordingEnabled.
class RefusingListener : public VexoSrv::VexoSrvConfigListener {
public:
    VexoSrv::ResultPair before_change(VexoSrv::Context, const char*, Value&, const char*) override
    {
        return VexoSrv::ResultPair(VexoSrv::ErrorValue::INSUFFICIENT_ACCESS);
    }
};

Value listener_settings(int32_t flags, const char* pattern)
{
    Value paths(ValueType::Vector);
    paths.push_back(Value(pattern));
    Value entry(ValueType::Struct);
    entry.insert("flags", Value(flags));
    entry.insert("paths", paths);
    Value settings(ValueType::Vector);
    settings.push_back(entry);
    return settings;
}

} // namespace

TEST_F(DeleteRequest, FailsAndQueuesNothingWhenRecordingCannotBeSwitchedOff)
{
    start();
    ASSERT_EQ(historize("Guarded", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Guarded", 2));
    RefusingListener refusing;
    host.register_config_listener(host.context(domain), &refusing,
                                  listener_settings(VexoSrv::ConfigBeforeChange, "historizedSymbolList::*::recordingEnabled"));
    const int64_t newest = newest_record("Guarded");

    VexoSrv::CommandGroup group = delete_entries("Guarded", true);
    EXPECT_EQ(group[0].extension_result(), 7u);
    EXPECT_STREQ(group[0].result_string(), "historizedSymbolList::Guarded::recordingEnabled");
    EXPECT_EQ(static_cast<int32_t>(group.result()), 7);

    // Recording goes on and the rows stay.
    ASSERT_TRUE(records_reach("Guarded", raw_records("Guarded") + 3));
    EXPECT_FALSE(deleted(newest));
    host.unregister_listener(host.context(domain), &refusing);
}

TEST_F(DeleteRequest, DisablingRecordingStopsTheSymbolNamedInTheEntry)
{
    start();
    ASSERT_EQ(historize("Stopped", 100), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(records_reach("Stopped", 2));

    EXPECT_EQ(delete_entries("Stopped", true).result(), VexoSrv::ErrorValue::SUCCESS);
    EXPECT_FALSE(host.config().get(domain, entry_path("Stopped") + "::recordingEnabled").get_bool());
    EXPECT_TRUE(eventually([&] { return host.log().count("MSG_HISTORIZE_FINISHED") == 1; }));
    EXPECT_TRUE(eventually([&] { return raw_records("Stopped") == 0; }));
    // The deleted rows bear a name with the separator until their last
    // slice is gone; wait for that before looking for other such names.
    EXPECT_TRUE(eventually([&] { return scalar("SELECT COUNT(*) FROM symboldata WHERE symbol LIKE '::deleted::%'") == 0; }));
    // The extension's own write of a key inside the entry is a change of the
    // entry, not a symbol named after the key's path.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM symboldata WHERE symbol LIKE '%::%'"), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(raw_records("Stopped"), 0);
}

// An entry whose counts are refused does not keep the others from being
// switched off and deleted: it is switched off with them. Its place in the
// list does not matter, nor whether it was recording before it was refused.
TEST_F(DeleteRequest, DisablingEveryEntryStopsThemBesideARefusedOne)
{
    struct Case {
        const char* name;
        std::vector<const char*> order;  // the order the entries are listed in
        bool tank_recorded;              // Tank recorded before its count was refused
    };
    const Case cases[] = {
        {"refused at once, listed first", {"Tank", "Pump", "Valve"}, false},
        {"refused at once, listed last", {"Pump", "Valve", "Tank"}, false},
        {"refused while recording", {"Pump", "Tank", "Valve"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoreTest::ScopedWorkDir dir;
        CountingHost run;
        VexoTestHost::fail_test_on_violation(run);
        run.config().set(domain, "", configuration);
        ASSERT_EQ(run.load(VEXO_CHRONOVAULT_PLUGIN), VexoSrv::ErrorValue::SUCCESS);
        ASSERT_EQ(run.init(domain), VexoSrv::ErrorValue::SUCCESS);
        for (const std::string name : c.order) {
            run.add_symbol(name, "PLC1", rising());
            const bool refused_now = name == "Tank" && !c.tank_recorded;
            ASSERT_EQ(run.change_config(domain, entry_path(name), refused_now ? entry_with_refused_max_entries() : entry(100, 1000))
                          .value(),
                      refused_now ? VexoSrv::ErrorValue::INVALID_PARAMETER : VexoSrv::ErrorValue::SUCCESS);
        }
        for (const char* name : {"Pump", "Valve"}) {
            ASSERT_TRUE(records_reach(name, 3)) << name;
        }
        if (c.tank_recorded) {
            ASSERT_TRUE(records_reach("Tank", 3));
            ASSERT_EQ(run.change_config(domain, entry_path("Tank") + "::maxEntries", Value("abc")).value(),
                      VexoSrv::ErrorValue::INVALID_PARAMETER);
        }

        VexoSrv::CommandGroup group = requests().command("DeleteDatabaseEntries", delete_write("", true)).build();
        run.request(domain, group);
        EXPECT_EQ(group[0].extension_result(), 0u) << group[0].result_string();
        for (const char* name : {"Pump", "Valve", "Tank"}) {
            EXPECT_FALSE(run.config().get(domain, entry_path(name) + "::recordingEnabled").get_bool()) << name;
        }
        EXPECT_TRUE(eventually([&] { return scalar("SELECT COUNT(*) FROM record") == 0; }));
        // Several ticks later nothing has been recorded again.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(scalar("SELECT COUNT(*) FROM record"), 0);
        run.shutdown();
        run.unload();
    }
}

TEST_F(DeleteRequest, TheBackupSymbolIsChosenAgainAfterADeletion)
{
    configuration.insert_or_update("enableBackup", Value(true));
    configuration.insert_or_update("maxBackups", Value(100));
    start();
    // "Idle" registers first and never records; "Busy" is the backup symbol.
    host.add_symbol("Idle", "PLC1", rising());
    ASSERT_EQ(host.change_config(domain, entry_path("Idle"), entry(1000, 1000, false)),
              VexoSrv::ErrorValue::SUCCESS);
    ASSERT_EQ(historize("Busy", 100, 5), VexoSrv::ErrorValue::SUCCESS);
    const auto backups = [] {
        size_t count = 0;
        for (const auto& file : std::filesystem::directory_iterator(".")) {
            count += file.path().filename().string().rfind("backup_", 0) == 0 ? 1 : 0;
        }
        return count;
    };
    ASSERT_TRUE(eventually([&] { return backups() >= 1; }));

    ASSERT_EQ(delete_entries("").result(), VexoSrv::ErrorValue::SUCCESS);
    ASSERT_TRUE(eventually([&] { return raw_records("Busy") >= 1 && symbol_id("Idle") > 0; }));
    const size_t before = backups();
    EXPECT_TRUE(eventually([&] { return backups() > before; })) << "no backup since the deletion";
}

// After a deletion every series of every loop registers itself again at its
// next reading. What that costs a tick must not grow with the symbols: the
// host's whole configuration is read by each loop, and by the backup symbol
// to be chosen again, never once per symbol (a read copies every entry, so
// 2000 symbols paid 2000 copies of 2000 entries, and every loop stopped for
// seconds).
struct DeletionCase {
    const char* name;
    const char* symbol;
    bool disable_recording;
    friend void PrintTo(const DeletionCase& c, std::ostream* os) { *os << c.name; }
};

class DeletionCost : public DeleteRequest, public ::testing::WithParamInterface<DeletionCase> {
protected:
    // Symbols whose newest raw reading was taken after `after_ms`, each of
    // which has passed its loop's look at the deletion since.
    int64_t symbols_read_after(int64_t after_ms)
    {
        return scalar("SELECT COUNT(*) FROM symboldata WHERE EXISTS (SELECT 1 FROM record WHERE record.symbolid = "
                      "symboldata.rowid AND record.filter = 0 AND record.updated > " +
                      std::to_string(after_ms) + ")");
    }
};

TEST_P(DeletionCost, TheConfigurationIsNotReadOncePerSymbol)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
    constexpr int64_t interval_ms = 250;
#else
    constexpr int64_t interval_ms = 100;
#endif
    constexpr int symbols = 240;
    constexpr int loops = 4;
    configuration.insert_or_update("enableBackup", Value(true));
    start();
    for (int i = 0; i < symbols; ++i) {
        const std::string name = "S" + std::to_string(1000 + i);
        ASSERT_EQ(historize(name, interval_ms, 1000, rising(), "PLC" + std::to_string(1 + i % loops)),
                  VexoSrv::ErrorValue::SUCCESS);
    }
    const int64_t started_ms = VexoSrv::Timestamp::now().milliseconds();
    ASSERT_TRUE(eventually([&] { return symbols_read_after(started_ms) == symbols; }));

    const DeletionCase& c = GetParam();
    const std::string witness = *c.symbol != '\0' ? c.symbol : "S1001";
    const size_t reads_before = host.whole_reads_of_every_thread();
    const int64_t requested_ms = VexoSrv::Timestamp::now().milliseconds();
    ASSERT_EQ(delete_entries(c.symbol, c.disable_recording).result(), VexoSrv::ErrorValue::SUCCESS);
    // Raw readings only: an aggregate row begun before the request is
    // written again from the readings after it, dated by its start.
    ASSERT_TRUE(eventually([&] {
        return scalar("SELECT COUNT(*) FROM record JOIN symboldata ON symboldata.rowid = record.symbolid "
                      "WHERE record.filter = 0 AND symboldata.symbol = '" + witness + "' AND record.updated < " +
                      std::to_string(requested_ms)) == 0;
    }));
    // Carried out: every reading taken from now on is recorded after each
    // loop has looked at the deletion.
    const int64_t carried_out_ms = VexoSrv::Timestamp::now().milliseconds();
    const int64_t recording = c.disable_recording ? symbols - 1 : symbols;
    ASSERT_TRUE(eventually([&] { return symbols_read_after(carried_out_ms) == recording; }));

    // Each loop may refresh a few times while the deletion waits and once
    // for a switched-off entry; a read per symbol would be 240 and more.
    const size_t reads = host.whole_reads_of_every_thread() - reads_before;
    EXPECT_LE(reads, static_cast<size_t>(8 * loops)) << reads << " whole reads for " << symbols << " symbols";
}

INSTANTIATE_TEST_SUITE_P(Requests, DeletionCost,
                         ::testing::Values(DeletionCase{"OneEntryLeavingItOn", "S1000", false},
                                           DeletionCase{"OneEntryDisablingIt", "S1000", true},
                                           DeletionCase{"EveryEntry", "", false}),
                         [](const ::testing::TestParamInfo<DeletionCase>& info) { return info.param.name; });

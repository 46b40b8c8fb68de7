// Scenario files of vexo-host: values, generators, steps, the errors a bad
// file gives before anything runs, and the numbers of the answers file.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <rapidjson/document.h>

#include "generators.h"
#include "json/json_helper.h"
#include "scenario.h"
#include "scenario_runner.h"
#include "scratch_directory.h"
#include "value_json.h"

using VexoSrv::Value;
using VexoSrv::ValueType;

namespace {

// Parses one JSON text and turns it into a Value. The rapidjson document is local and gone once
// this returns, so the tests rely on the Value holding its own content.
Value read(const char* json)
{
    rapidjson::Document doc;
    VexoSrv::parse_json(doc, json);
    return VexoHost::read_value(doc);
}

// The text is copied into the returned string while the buffer still exists; a bare pointer from
// GetString would dangle after the return.
std::string written(const Value& value)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    VexoHost::write_value(writer, value);
    return buffer.GetString();
}

// The callable outlives the document it was made from, so the tests call it when the JSON is
// already gone.
VexoHost::Generator generator(const char* json)
{
    rapidjson::Document doc;
    VexoSrv::parse_json(doc, json);
    return VexoHost::make_generator(doc);
}

// Only parses, so no plug-in is needed. A scenario that is accepted gives an empty string, in
// which no expected error part can be found, so a missing error fails the test too.
std::string scenario_error(const std::string& json)
{
    try {
        VexoHost::parse_scenario(json);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(ScenarioValues, ReadAndWriteKeepTypeAndContent)
{
    struct Case {
        const char* json;
        ValueType type;
        const char* written;
    };
    // The JSON form picks the type: 8589934592 is 2 to the power of 33 and needs Int64, while a
    // small number becomes Int64 only through $int64. The tags are not written back, so a Map
    // comes out as a plain object and a TimeSpan as a plain string. Struct members keep their
    // order, here b before a.
    const Case cases[] = {
        {"null", ValueType::Null, "null"},
        {"true", ValueType::Bool, "true"},
        {"7", ValueType::Int, "7"},
        {"8589934592", ValueType::Int64, "8589934592"},
        {"2.5", ValueType::Double, "2.5"},
        {"\"text\"", ValueType::String, "\"text\""},
        {"[1, \"a\"]", ValueType::Vector, "[1,\"a\"]"},
        {"{\"b\": 1, \"a\": 2}", ValueType::Struct, "{\"b\":1,\"a\":2}"},
        {"{\"$map\": {\"k\": 1}}", ValueType::Map, "{\"k\":1}"},
        {"{\"$int64\": 5}", ValueType::Int64, "5"},
        {"{\"$timespan\": \"PT0.1S\"}", ValueType::TimeSpan, "\"PT0.1S\""},
        {"{\"$timestamp\": \"2026-01-02T03:04:05Z\"}", ValueType::DateTime, "\"2026-01-02T03:04:05Z\""},
        {"{\"$binary\": \"AAEC\"}", ValueType::Binary, "\"AAEC\""},
    };
    for (const Case& c : cases) {
        const Value value = read(c.json);
        // The type needs its own check because the text can't show it: Int and Int64 both write
        // bare digits, and Map and Struct both write an object.
        EXPECT_EQ(value.type(), c.type) << c.json;
        EXPECT_EQ(written(value), c.written) << c.json;
    }
    // The table compares only text; this checks the amount behind it, 0.1 s being 100 ms.
    EXPECT_EQ(read("{\"$timespan\": \"PT0.1S\"}").get_timespan(), VexoSrv::Timespan::from_milliseconds(100));
}

// A scenario's numbers are read correctly rounded and written back as the
// shortest text of the same double, one that still reads as a double.
TEST(ScenarioValues, DoublesKeepEveryBit)
{
    // The input is a std::string, unlike the expected text, because one row is put together at run
    // time.
    struct Case {
        std::string json;
        double value;
        const char* written;
    };
    // These rows sit at the edges of double: the smallest subnormal, the border to the normal
    // numbers, the largest finite value and negative zero. The row with 309 zeros has digits worth
    // 1e309, more than a double holds, and only its exponent brings it back to 1e9, so digits and
    // exponent must be taken together. The last row lies between two doubles 16384 apart and
    // becomes the nearer one.
    const Case cases[] = {
        {"0.9550872721979873", 0.9550872721979873, "0.9550872721979873"},
        {"-2.2050731023863057", -2.2050731023863057, "-2.2050731023863057"},
        {"5e-324", 5e-324, "5e-324"},
        {"2.2250738585072011e-308", 2.2250738585072011e-308, "2.225073858507201e-308"},
        {"1.7976931348623157e308", 1.7976931348623157e308, "1.7976931348623157e+308"},
        {"-0.0", -0.0, "-0.0"},
        {"2.0", 2.0, "2.0"},
        {"1" + std::string(309, '0') + "e-300", 1e9, "1e+09"},
        {"123456789012345678901.0", 123456789012345678901.0, "123456789012345683968.0"},
    };
    for (const Case& c : cases) {
        // Goes through parse_scenario instead of the read helper, so that the number takes the way
        // of a real scenario file.
        const Value read = VexoHost::parse_scenario(R"({"configuration": {"n": )" + c.json + R"(}, "timeline": []})")
                               .configuration["n"];
        ASSERT_EQ(read.type(), ValueType::Double) << c.json;
        const double number = read.get_double();
        // Compares the bytes because == takes -0.0 and 0.0 as equal and would let a lost sign
        // pass.
        EXPECT_EQ(std::memcmp(&number, &c.value, sizeof number), 0) << c.json << " read as " << number;
        EXPECT_EQ(written(read), c.written) << c.json;
        // Puts the written text into a scenario again: 1e+09, for example, must give a value equal
        // to the one read from the long row.
        EXPECT_TRUE(read == VexoHost::parse_scenario(std::string(R"({"configuration": {"n": )") + c.written +
                                                     R"(}, "timeline": []})")
                               .configuration["n"])
            << c.written;
    }
}

TEST(ScenarioGenerators, GiveTheirValuesPerReadAndTime)
{
    // A generator is called with the index of the read, from 0, and the time in seconds. A counter
    // uses the index: 5 + 3 * 2 = 11.
    const auto counter = generator(R"({"generator": "counter", "start": 5, "step": 2})");
    EXPECT_EQ(counter(0, 0), Value(5));
    EXPECT_EQ(counter(3, 0), Value(11));

    // After the last value the sequence starts over, so read 2 of two values gives the first
    // again.
    const auto sequence = generator(R"({"generator": "sequence", "values": [1, "two"]})");
    EXPECT_EQ(sequence(0, 0), Value(1));
    EXPECT_EQ(sequence(1, 0), Value("two"));
    EXPECT_EQ(sequence(2, 0), Value(1));

    // A ramp follows the time: 10 + 4 * 1.5 = 16. At 3 s it would be 22, which is 2 past the
    // maximum, so it goes on from the start at 10 + 2 = 12.
    const auto ramp = generator(R"({"generator": "ramp", "start": 10, "slope": 4, "max": 20})");
    EXPECT_DOUBLE_EQ(ramp(0, 1.5).get_double(), 16.0);
    EXPECT_DOUBLE_EQ(ramp(0, 3.0).get_double(), 12.0) << "wraps at max";

    // One second is a quarter of the period, where the sine is 1, so the result is 1 + 2 * 1 = 3,
    // within rounding.
    const auto sine = generator(R"({"generator": "sine", "amplitude": 2, "period": "PT4S", "offset": 1})");
    EXPECT_NEAR(sine(0, 1.0).get_double(), 3.0, 1e-9);

    const auto random = generator(R"({"generator": "random", "min": 1, "max": 2, "seed": 3, "type": "double"})");
    // Same read, different times: the number depends on the seed and the read, not on the time.
    EXPECT_EQ(random(4, 0), random(4, 9)) << "repeatable per read";
    EXPECT_GE(random(4, 0).get_double(), 1.0);
    EXPECT_LT(random(4, 0).get_double(), 2.0);

    // Without start and step the counter begins at 0 and adds 1; the type turns the 3 into text.
    const auto typed = generator(R"({"generator": "counter", "type": "string"})");
    EXPECT_EQ(typed(3, 0), Value("3"));

    // Generators may be nested in structs and vectors. The outer read index reaches the inner
    // counter, so read 2 gives speed 2.
    const auto machine = generator(
        R"({"struct": {"speed": {"generator": "counter"}, "axes": {"vector": [{"generator": "constant", "value": true}]}}})");
    const Value value = machine(2, 0);
    EXPECT_EQ(value.type(), ValueType::Struct);
    EXPECT_EQ(value["speed"], Value(2));
    EXPECT_EQ(value["axes"][0], Value(true));
}

TEST(ScenarioFiles, BadFilesNameWhatIsWrong)
{
    // Ends inside the open timeline array; each row that uses it adds its steps and the closing
    // brackets.
    const std::string base = R"({"configuration": {}, "timeline": [)";
    struct Case {
        std::string json;
        const char* error_part;
    };
    // Step and symbol numbers count from 0. The row with a valid run step first shows that the
    // number names the failing step, not just the first.
    const Case cases[] = {
        {"{", "JSON error"},
        {"[]", "a scenario is a JSON object"},
        {R"({"timeline": []})", "missing \"configuration\""},
        {base + R"({"run": "soon"}]})", "step 0: not an ISO 8601 duration"},
        {base + R"({"jump": 1}]})", "step 0: unknown step"},
        {base + R"({"run": "PT1S"}, {"request": [{"write": 1}]}]})", "step 1: missing \"command\""},
        {base + R"({"request": [], "svg": "../escape.svg"}]})", "plain file name"},
        {R"({"configuration": {}, "timeline": [], "symbols": [{"name": "S", "domain": "D", "value": {"generator": "noise"}}]})",
         "symbol 0: unknown generator noise"},
        {R"({"configuration": {"v": {"$timespan": "later"}}, "timeline": []})", "not a valid $timespan text"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(scenario_error(c.json).find(c.error_part), std::string::npos)
            << c.json << " gave: " << scenario_error(c.json);
    }
}

// A syntax error is placed as an editor counts: lines and characters from 1.
TEST(ScenarioFiles, JsonSyntaxErrorsGiveLineAndColumn)
{
    const std::pair<std::string, const char*> cases[] = {
        {"{", "JSON error at line 1, column 2: "},
        {"{\n  \"configuration\": {}\n  \"timeline\": []\n}", "JSON error at line 3, column 3: Missing a comma"},
        {"{\r\n  \"domain\": \"D\",\r\n  \"timeline\": [,]\r\n}", "JSON error at line 3, column 16: "},
        // "é" is two bytes and one character.
        {"{\"\xc3\xa9\": 1 \"b\": 2}", "JSON error at line 1, column 9: "},
    };
    for (const auto& [json, start] : cases) {
        const std::string error = scenario_error(json);
        // rfind with position 0 matches only at the start, so this is a prefix test.
        EXPECT_EQ(error.rfind(start, 0), 0u) << json << " gave: " << error;
    }
}

TEST(ScenarioFiles, TheDemoLoads)
{
    const VexoHost::Scenario demo = VexoHost::load_scenario(std::string(VEXO_EXAMPLES_DIR) + "/demo.json");
    EXPECT_EQ(demo.domain, "VexoChronovault");
    ASSERT_EQ(demo.symbols.size(), 3u);
    EXPECT_EQ(demo.configuration["historizedSymbolList"]["Sine"]["interval"].get_timespan(),
              VexoSrv::Timespan::from_milliseconds(100));
    // Must stop the test here, since front and back of an empty timeline are undefined.
    ASSERT_FALSE(demo.timeline.empty());
    EXPECT_EQ(demo.timeline.front().kind, VexoHost::Step::Kind::Run);
    EXPECT_EQ(demo.timeline.front().duration_ms, 10000);
    EXPECT_EQ(demo.timeline.back().kind, VexoHost::Step::Kind::Shutdown);
}

// Looks at the .json files directly in the folder, not in subfolders. A file that fails is
// reported by path and the loop goes on.
TEST(ScenarioFiles, EveryExampleLoads)
{
    size_t examples = 0;
    for (const auto& file : std::filesystem::directory_iterator(VEXO_EXAMPLES_DIR)) {
        if (file.path().extension() == ".json") {
            EXPECT_NO_THROW(VexoHost::load_scenario(file.path().string())) << file.path();
            ++examples;
        }
    }
    // Without a minimum count, an empty folder would pass with nothing loaded.
    EXPECT_GE(examples, 2u);
}

// The test plug-in echoes a request's numbers; the answers file holds each as
// the shortest text of the same double.
TEST(ScenarioRun, AnswersFileKeepsEveryBitOfADouble)
{
    // Declared first and so destroyed last, after everything that works in the folder.
    const ScratchDirectory directory("vexo_host_answers");
    std::ostringstream summary;
    const int status =
        VexoHost::ScenarioRunner(VexoHost::parse_scenario(R"({"domain": "Test", "configuration": {}, "timeline": [
            {"request": [{"command": "Echo", "write": [0.9550872721979873, -2.2050731023863057, 1e-7, 2.0]}]}]})"),
                                 summary)
            .run(VEXO_TEST_PLUGIN);
    ASSERT_EQ(status, 0) << summary.str();

    std::ifstream file(directory.path / "historize" / "answers.json");
    const std::string answers((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
    // The comma or line break after each number pins its end, so a text with extra digits does not
    // match. 2.0 is the last element and has no comma.
    for (const char* text : {"0.9550872721979873,", "-2.2050731023863057,", "1e-07,", "2.0\n"})
        EXPECT_NE(answers.find(text), std::string::npos) << text << " missing in " << answers;
}

// Steps are counted from 0, so the announcement of the configured entries,
// which comes before the first step, must not be taken for step 0. The test
// plug-in refuses every change of an entry named "Restart" with 294.
TEST(ScenarioRun, RefusedChangesNameWhenTheyCame)
{
    const ScratchDirectory directory("vexo_host_refusals");
    std::ostringstream summary;
    // Capturing must begin before the run and be ended by GetCapturedStderr before the checks,
    // which use the collected text.
    testing::internal::CaptureStderr();
    // Restart is refused twice: when the configured entry is announced and when step 1 sets it.
    // Step 0 only runs for zero time and gives no refusal of its own.
    const int status = VexoHost::ScenarioRunner(VexoHost::parse_scenario(R"({"domain": "Test",
            "configuration": {"historizedSymbolList": {"Restart": {}}}, "timeline": [
            {"run": "PT0S"}, {"set": "historizedSymbolList::Restart", "value": {}}]})"),
                                                summary)
                           .run(VEXO_TEST_PLUGIN);
    const std::string errors = testing::internal::GetCapturedStderr();
    // A refused change is reported on stderr but does not fail the run, so the status is still 0.
    ASSERT_EQ(status, 0) << errors;
    for (const char* line : {"vexo-host: at start historizedSymbolList::Restart answered 294\n",
                             "vexo-host: step 1 set answered 294\n"})
        EXPECT_NE(errors.find(line), std::string::npos) << line << " missing in " << errors;
    EXPECT_EQ(errors.find("step 0"), std::string::npos) << errors;
}

// Python's json module as the outside reference: for every text of the
// generated corpus and of RFC 8259's examples, our value of the text equals
// our value of Python's re-encoding, and decode -> encode -> decode keeps it.
// Values are compared, not bytes (doubles to a few units in the last place).

#include <gtest/gtest.h>

#include <cstdlib>

#include "json/json_helper.h"
#include "reference_table.h"
#include "test_json.h"
#include "value_match.h"

namespace {

using VexoSrv::Value;

using json_test::decoded;

void check_table(const std::string& table)
{
    const std::vector<sdk_test::Row> rows = sdk_test::read_table(table);
    ASSERT_FALSE(rows.empty()) << table;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string label = table + " row " + std::to_string(i + 1);
        const std::string text = sdk_test::bytes_from_hex(rows[i].at(0));
        const Value ours = decoded(text, label);
        EXPECT_TRUE(json_test::values_match(ours, decoded(sdk_test::bytes_from_hex(rows[i].at(1)), label))) << label << ": " << text;
        std::string encoded;
        ASSERT_TRUE(VexoSrv::json_encode(ours, encoded, VexoSrv::JsonFormat::Compact).success()) << label;
        EXPECT_TRUE(json_test::values_match(ours, decoded(encoded, label))) << label << ": " << encoded;
        std::string pretty;
        ASSERT_TRUE(VexoSrv::json_encode(ours, pretty, VexoSrv::JsonFormat::Pretty).success()) << label;
        EXPECT_TRUE(json_test::values_match(ours, decoded(pretty, label))) << label << ": " << pretty;
    }
}

}  // namespace

TEST(ReferenceRoundTrip, GeneratedCorpusAgreesWithPython) { check_table("round_trip.txt"); }

TEST(ReferenceRoundTrip, Rfc8259ExamplesAgreeWithPython) { check_table("rfc8259.txt"); }

TEST(ReferenceRoundTrip, Rfc8259ImageExampleReadsAsItsMembers)
{
    const std::string text = sdk_test::bytes_from_hex(sdk_test::read_table("rfc8259.txt").at(0).at(0));
    const Value image = decoded(text, "image")["Image"];
    EXPECT_EQ(image.type(), VexoSrv::ValueType::Struct);
    EXPECT_EQ(image["Width"].get_int32(), 800);
    EXPECT_EQ(image["Thumbnail"]["Url"].get_string(), "http://www.example.com/image/481989943");
    EXPECT_TRUE(image["Animated"] == Value(false));
    EXPECT_EQ(image["IDs"].size(), 4u);
    EXPECT_EQ(image["IDs"][3].get_int32(), 38793);
}

// Integers beyond what the host's integers hold read as the double nearest
// to Python's exact integer, never wrapped or cut to another integer.
TEST(ReferenceRoundTrip, IntegersBeyondTheHostsIntegersAreTheNearestDouble)
{
    const std::vector<sdk_test::Row> rows = sdk_test::read_table("big_integers.txt");
    ASSERT_FALSE(rows.empty());
    for (const sdk_test::Row& row : rows) {
        const Value ours = decoded(row.at(0), row.at(0));
        EXPECT_EQ(ours.type(), VexoSrv::ValueType::Double) << row.at(0);
        EXPECT_EQ(ours.get_double(), std::strtod(row.at(1).c_str(), nullptr)) << row.at(0);
    }
}

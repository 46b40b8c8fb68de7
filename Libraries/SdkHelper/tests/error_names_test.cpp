/*
 * Pins down the names, texts, codes and categories that the helpers give for errors, value types,
 * listeners and severities, along with the fallbacks for numbers outside the known ones. Later
 * tests check that the result streams carry an error value and its text into a ResultPair. The
 * last of them first sets the thread's system error, which the helpers under test then read and
 * append to the message.
 */
#include <gtest/gtest.h>

#include <cerrno>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "VexoSrvExtData.h"
#include "helper/error_names.h"
#include "helper/result_stream.h"

using namespace VexoSrv;

namespace {
// Casts unchecked on purpose, so that the tests can also pass numbers for which there is no name.
ErrorValue error(int32_t number) {
    return static_cast<ErrorValue>(number);
}
}  // namespace

TEST(ErrorNames, NamesAndTexts) {
    struct Case {
        int32_t value;
        const char* name;
        const char* text;
    };
    // The closing rows, from 10 on, have no name of their own: they share "ERROR" and show their
    // number as text. Texts need not be unique, as 4608 and 4609 show.
    const Case cases[] = {
        {0, "SUCCESS", "No Error: Success"},
        {9, "IGNORE", "No Error: Ignore"},
        {267, "DATABASE", "Database error"},
        {298, "PAGING", "Paging error"},
        {513, "SYMBOL_NOT_MAPPED", "Symbol not mapped"},
        {514, "SYMBOL_SCHEMA_MISSING", "Schmea missing"},
        {769, "INTERFACE_VERSION", "Invalid interface version - Please update the extension"},
        {1287, "STORAGE_ADD_PARAMETER", "Error while adding parameter to configuration"},
        {1555, "REGEX", "Invalid regular expression"},
        {2061, "REMOTE_TIMEOUT", "Remote timeout"},
        {4101, "INSUFFICIENT_ACCESS", "Insufficient access"},
        {4608, "CHECKSUM", "Invalid checksum"},
        {4609, "INVALID_CHECKSUM", "Invalid checksum"},
        {4617, "INITIALIZE_PASSWORD", "Password not initialized"},
        {10, "ERROR", "10"},
        {299, "ERROR", "299"},
        {516, "ERROR", "516"},
        {1296, "ERROR", "1296"},
        {-1, "ERROR", "-1"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(get_error_string(error(c.value)).name(), c.name) << c.value;
        EXPECT_EQ(get_error_string_pretty(error(c.value), ErrorMessageDetails::Plain), c.text) << c.value;
    }
    EXPECT_EQ(get_error_string_pretty(ErrorValue::SUCCESS, ErrorMessageDetails::WithName),
              "No Error: Success (TAVIK_E_SUCCESS)");
    EXPECT_EQ(get_error_string_pretty(ErrorValue::DATABASE, ErrorMessageDetails::WithName),
              "Database error (TAVIK_E_DATABASE)");
    // The fallback keeps the same form: the number stands in for the text, and the generic name
    // follows in brackets.
    EXPECT_EQ(get_error_string_pretty(error(300), ErrorMessageDetails::WithName), "300 (TAVIK_E_ERROR)");
    EXPECT_EQ(get_error_string_with_path(ErrorValue::INVALID_SYMBOL, "a::b"), "Invalid symbol [Path: 'a::b']");
    // An empty path drops the whole bracketed part instead of printing empty quotes.
    EXPECT_EQ(get_error_string_with_path(ErrorValue::INVALID_SYMBOL, ""), "Invalid symbol");
}

TEST(ErrorNames, EveryNamedValueHasItsOwnName) {
    // The enumeration and the name table must agree on every named number.
    for (int32_t number = -1; number < 5000; ++number) {
        const std::string name = get_error_string(error(number)).name();
        const std::string text = get_error_string_pretty(error(number), ErrorMessageDetails::Plain);
        EXPECT_EQ(name == "ERROR", text == std::to_string(number)) << number;
    }
}

TEST(ErrorNames, TypesListenersSeverities) {
    struct Case {
        uint32_t type;
        const char* lower;
        const char* display;
    };
    // The last two rows, 12 and 67, are unknown types and read the same as type 0.
    const Case cases[] = {
        {0, "null", "Null"},         {3, "double", "Double"},   {9, "int64", "Int64"},
        {10, "date-time", "DateTime"}, {11, "timespan", "TimeSpan"}, {66, "alarm", "Alarm"},
        {256, "any", "Any"},         {12, "null", "Null"},       {67, "null", "Null"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(get_type_string(static_cast<ValueType>(c.type)), c.lower) << c.type;
        EXPECT_STREQ(Algorithm::value_type_to_string(static_cast<ValueType>(c.type)), c.display) << c.type;
    }

    EXPECT_EQ(listener_type_to_string(ListenerType::Config), "Config");
    EXPECT_EQ(listener_type_to_string(ListenerType::AsyncHttp), "AsyncHttp");
    EXPECT_EQ(listener_type_to_string(static_cast<ListenerType>(19)), "");
    EXPECT_EQ(listener_type_to_string(static_cast<ListenerType>(-1)), "");

    EXPECT_EQ(severity_to_code(Severity::Diagnostics), "DD");
    EXPECT_EQ(severity_to_code(Severity::Critical), "CC");
    EXPECT_EQ(severity_to_code(Severity::Info), "II");
    // An unknown severity is written like Info, so 7 does not survive the way to a code and back;
    // the loop below covers -1 to 4, which do.
    EXPECT_EQ(severity_to_code(static_cast<Severity>(7)), "II");
    for (int32_t s = -1; s <= 4; ++s)
        EXPECT_EQ(severity_from_code(severity_to_code(static_cast<Severity>(s)).c_str()), static_cast<Severity>(s));
    // Unknown codes read as Error, and case matters: "dd" is not "DD".
    EXPECT_EQ(severity_from_code("XX"), Severity::Error);
    EXPECT_EQ(severity_from_code("dd"), Severity::Error);
}

TEST(ErrorNames, Categories) {
    // Some categories cover a block of 256 numbers: 1280 and 1535 both give 11, and 1536 starts
    // 12. Single values break out of their block, as 1294 does with 5.
    const std::pair<int32_t, uint32_t> to_category[] = {
        {0, 0},    {1, 19},   {259, 6},     {263, 6},  {264, 7},  {267, 8},   {269, 9},   {286, 16},
        {288, 16}, {287, 17}, {296, 18},    {1294, 5}, {1280, 11}, {1535, 11}, {1536, 12}, {2048, 13},
        {4107, 15}, {4111, 14}, {4608, 14}, {4101, 5}, {258, 5},   {-1, 5},
    };
    for (const auto& [value, category] : to_category)
        EXPECT_EQ(error_value_to_category(error(value)), category) << value;

    // The way back is no inverse, since several errors share a category: 259 gives 6, but 6 gives
    // 263. Categories 1, 5, 14 and 99 all end at 258.
    const std::pair<uint32_t, int32_t> to_value[] = {
        {0, 0}, {2, 2}, {6, 263}, {11, 1280}, {15, 4107}, {16, 288}, {19, 1}, {1, 258}, {5, 258}, {14, 258}, {99, 258},
    };
    for (const auto& [category, value] : to_value)
        EXPECT_EQ(category_to_error_value(category), error(value)) << category;
}

TEST(ResultStream, BuildsResultPair) {
    // The stream converts to a ResultPair by itself. A ValueType goes in as its display name,
    // "Int64", not as its number 9.
    ResultPair result = ResultStream(ErrorValue::INVALID_TYPE) << "Got value of type " << ValueType::Int64
                                                               << " at " << 3;
    EXPECT_EQ(result.value(), ErrorValue::INVALID_TYPE);
    EXPECT_EQ(result.text(), "Got value of type Int64 at 3");
}

namespace {
// The last system error of the calling thread: Win32's in the Windows build
// (5 is ERROR_ACCESS_DENIED, 32 ERROR_SHARING_VIOLATION), errno elsewhere.
void set_last_system_error(int number) {
#if defined(_WIN32)
    ::SetLastError(static_cast<DWORD>(number));
    errno = 0;  // a build that read errno would give ": 0"
#else
    errno = number;
#endif
}
}  // namespace

TEST(ResultStream, LastSystemErrorIsAppended) {
    std::ostringstream text;
    text << "Unable to open";
    // Set after the text is written and directly before the call, because library calls in between
    // could change the thread's error.
    set_last_system_error(5);
    const ResultPair taken = last_error_result(ErrorValue::FILESYSTEM, std::move(text));
    EXPECT_EQ(taken.value(), ErrorValue::FILESYSTEM);
    EXPECT_EQ(taken.text(), "Unable to open: 5");

    LastErrorStream record{ErrorValue::FILE_IN_USE, {}};
    record.stream << "Busy";
    // The error is set after the record was made and filled, so the expected 32 shows that it is
    // read at the conversion below, not at construction.
    set_last_system_error(32);
    const ResultPair converted = record;
    EXPECT_EQ(converted.value(), ErrorValue::FILE_IN_USE);
    EXPECT_EQ(converted.text(), "Busy: 32");
}

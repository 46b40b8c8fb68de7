/*
 * Checks that an exception carries an error code and a message separately, and that it converts
 * from and to a ResultPair without loss.
 */
#include "helper/exceptions.h"

#include <gtest/gtest.h>

#include <string>

using namespace VexoSrv;

TEST(TavikSrvException, MessageAndErrorNameAreSeparate) {
    const TavikSrvException e(ErrorValue::PAGING, "Unknown comparator!");
    EXPECT_STREQ(e.what(), "Unknown comparator!");
    EXPECT_EQ(e.get(), ErrorValue::PAGING);
    EXPECT_EQ(e.get_error_text(), "PAGING");
    EXPECT_EQ(e.get_error_text_pretty(ErrorMessageDetails::WithName),
              get_error_string_pretty(ErrorValue::PAGING, ErrorMessageDetails::WithName));
    EXPECT_EQ(e.get_result(), ResultPair(ErrorValue::PAGING, "Unknown comparator!"));
}

TEST(TavikSrvException, ResultPairRoundTrip) {
    // The pairs include an empty text and the number 70000 cast to an ErrorValue; neither may be
    // replaced on the way through the exception.
    const ResultPair pairs[] = {
        ResultPair(ErrorValue::DATABASE, "no table"),
        ResultPair(ErrorValue::INVALID_PARAMETER, ""),
        ResultPair(static_cast<ErrorValue>(70000), "unnamed error"),
    };
    for (const ResultPair& pair : pairs) {
        const TavikSrvException e(pair);
        EXPECT_EQ(e.get_result(), pair) << pair.text();
        EXPECT_EQ(std::string(e.what()), pair.text());
    }
}

TEST(TavikSrvException, CaughtAsAStandardException) {
    try {
        // The handler takes the standard base class, so code that knows nothing of VexoSrv still
        // gets the text through what().
        throw TavikSrvException(ResultPair(ErrorValue::SYNTAX, "bad filter"));
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "bad filter");
    }
}

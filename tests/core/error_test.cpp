/*
 * Follows one error up through two helpers: parse_digit gives the root cause, read_file_digit adds
 * a context, and the test adds the outermost one. A good digit passes through the same steps and
 * comes out doubled, so '4' gives 8.
 */
#include "core/error.h"

#include <gtest/gtest.h>

using namespace orvane::core;

namespace {

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return failf("not a digit: {}", c);
    return c - '0';
}

Result<int> read_file_digit(char c) {
    // On failure this returns the error from the function at once, so the doubling only sees a
    // good digit.
    ORVANE_TRY(int d, with_context(parse_digit(c), "parsing boats.json"));
    return d * 2;
}

}  // namespace

TEST(Error, ChainIsOutermostFirstAndJoined) {
    auto r = with_context(read_file_digit('x'), "reading rules");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "reading rules: parsing boats.json: not a digit: x");
    EXPECT_EQ(r.error().message(), "reading rules");
    EXPECT_EQ(r.error().root_cause(), "not a digit: x");
    EXPECT_EQ(fmt::format("{}", r.error()), r.error().to_string());
}

TEST(Error, GoodValuesPassThroughContext) {
    auto r = with_context_lazy(read_file_digit('4'), [] { return std::string("never built"); });
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 8);
}

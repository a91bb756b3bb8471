/*
 * Pins the exact text that numbers turn into and the exact values and failure texts that come back
 * from reading them. The formatting tests compare whole strings, so one changed digit, sign or
 * exponent fails. The reading tests walk along range limits and malformed input, and check the
 * failure's wording as well as the refusal.
 */
#include "core/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace orvane::core;

TEST(Number, JsonLayout) {
    // Plain digits run from 0.00001 up to below 1e16, and exponents take over outside that range.
    // A whole number keeps ".0", zero keeps its sign, and NaN and the infinities become null
    // because JSON has no number for them.
    const std::pair<double, const char*> cases[] = {
        {6.0, "6.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {123456789012345.6, "123456789012345.6"},
        {0.00001, "0.00001"},
        {0.000001, "1e-6"},
        {1.25e-7, "1.25e-7"},
        {1e300, "1e300"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(format_json_number(v), text) << v;
}

// A float must be laid out from its own shortest digits: 12.3f widened to double first would print
// as 12.300000190734863. The exponent also starts earlier than for doubles, at 1e13 instead of
// 1e16.
TEST(Number, JsonLayoutOfFloats) {
    EXPECT_EQ(format_json_number(12.3f), "12.3");
    EXPECT_EQ(format_json_number(0.1f), "0.1");
    EXPECT_EQ(format_json_number(1e13f), "1e13");
    EXPECT_EQ(format_json_number(1e12f), "1000000000000.0");
}

TEST(Number, MessageLayout) {
    // Text for people has no exponents and no ".0": 1e21 is written out in full, and 400.0 is
    // "400".
    const std::pair<double, const char*> cases[] = {
        {400.0, "400"},         {0.5, "0.5"},         {0.0000001, "0.0000001"}, {-3.0, "-3"},
        {1e21, "1000000000000000000000"}, {-0.0, "-0"}, {0.1 + 0.2, "0.30000000000000004"},
        {std::nan(""), "NaN"},  {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [v, text] : cases) EXPECT_EQ(format_number(v), text) << v;
    EXPECT_EQ(format_number(27.01f), "27.01");
    // The point is added just where the digits lack one, so 3.5 and NaN stay unchanged.
    EXPECT_EQ(format_number_with_point(3.0), "3.0");
    EXPECT_EQ(format_number_with_point(3.5), "3.5");
    EXPECT_EQ(format_number_with_point(std::nan("")), "NaN");
}

TEST(Number, FixedAndRounding) {
    // 1.25 is exact in binary, a true tie, and goes to the even digit 2.
    EXPECT_EQ(format_fixed(1.25, 1), "1.2");
    EXPECT_EQ(format_fixed(1.35, 1), "1.4");  // 1.35 is a little above in binary
    EXPECT_EQ(format_fixed(2.0, 3), "2.000");
    // The sign survives even when the digits round to zero.
    EXPECT_EQ(format_fixed(-0.04, 1), "-0.0");
    std::string wide = format_fixed(-1e308, 100);  // longer than any fixed buffer
    // A minus sign, 309 whole digits, the point and 100 decimals make 411 characters.
    EXPECT_EQ(wide.size(), 1 + 309 + 1 + 100u);
    EXPECT_TRUE(wide.starts_with("-10000000000000000109790636294404554174049230967731184633681068290315")) << wide;
    EXPECT_TRUE(wide.ends_with("." + std::string(100, '0'))) << wide;
    // Ties go away from zero here, unlike the tie in format_fixed above.
    EXPECT_EQ(round_to(2.5, 0), 3.0);
    EXPECT_EQ(round_to(-2.5, 0), -3.0);
    EXPECT_EQ(round_to(1.005, 2), 1.0);  // 1.005 × 100 is 100.49999999999999
    EXPECT_EQ(round_to(12.3456, 2), 12.35);
}

TEST(Number, WholeNumbersFromText) {
    // Folds value and failure into one string, so both kinds of outcome are compared the same way.
    auto u = [](std::string_view t, uint64_t max) {
        auto r = parse_unsigned_text(t, max);
        return r ? std::to_string(*r) : r.error().to_string();
    };
    EXPECT_EQ(u("+42", 255), "42");
    EXPECT_EQ(u("255", 255), "255");
    EXPECT_EQ(u("256", 255), "number too large to fit in target type");
    // The largest 64-bit value passes and the next one is refused, so overflow must be noticed
    // before the sum wraps.
    EXPECT_EQ(u("18446744073709551615", UINT64_MAX), "18446744073709551615");
    EXPECT_EQ(u("18446744073709551616", UINT64_MAX), "number too large to fit in target type");
    EXPECT_EQ(u("", 9), "cannot parse integer from empty string");
    // A sign without digits is a digit fault, not an empty string.
    EXPECT_EQ(u("+", 9), "invalid digit found in string");
    EXPECT_EQ(u("-1", 9), "invalid digit found in string");
    // Bounds below one digit: the digit itself is compared.
    EXPECT_EQ(u("5", 5), "5");
    EXPECT_EQ(u("7", 5), "number too large to fit in target type");
    EXPECT_EQ(u("1", 0), "number too large to fit in target type");

    auto s = [](std::string_view t, int64_t min, int64_t max) {
        auto r = parse_signed_text(t, min, max);
        return r ? std::to_string(*r) : r.error().to_string();
    };
    EXPECT_EQ(s("-128", -128, 127), "-128");
    EXPECT_EQ(s("-129", -128, 127), "number too small to fit in target type");
    EXPECT_EQ(s("+127", -128, 127), "127");
    EXPECT_EQ(s("128", -128, 127), "number too large to fit in target type");
    // The magnitude of INT64_MIN does not fit in int64_t, so reading it as a positive number and
    // negating it afterwards would fail.
    EXPECT_EQ(s("-9223372036854775808", INT64_MIN, INT64_MAX), "-9223372036854775808");
    EXPECT_EQ(s("9223372036854775808", INT64_MIN, INT64_MAX), "number too large to fit in target type");
    EXPECT_EQ(s("7", -3, 3), "number too large to fit in target type");
    EXPECT_EQ(s("-7", -3, 3), "number too small to fit in target type");
    EXPECT_EQ(s("-3", -3, 3), "-3");
    EXPECT_EQ(s("-", -3, 3), "invalid digit found in string");
}

TEST(Number, FloatsFromText) {
    const std::string tiny_plain = "0." + std::string(400, '0') + "1";      // 1e-401, no exponent
    const std::string huge_mantissa = "1" + std::string(400, '0') + "e-5";  // 1e395, a negative exponent
    // A zero mantissa stays zero whatever the exponent says; e999 must not turn it into infinity.
    const std::string long_zero = "0." + std::string(400, '0') + "e999";
    const std::pair<std::string, double> values[] = {
        {"1.5", 1.5},     {"-2", -2.0},     {"+.5", 0.5},         {"5.", 5.0},
        {"1e3", 1000.0},  {"2E-2", 0.02},   {"1e-310", 1e-310},   {"1e-400", 0.0},
        {"-1e-400", -0.0}, {tiny_plain, 0.0}, {long_zero, 0.0},
        {"1e400", HUGE_VAL}, {huge_mantissa, HUGE_VAL}, {"-Infinity", -HUGE_VAL}, {"INF", HUGE_VAL},
    };
    for (const auto& [text, want] : values) {
        auto r = parse_float_text(text);
        ASSERT_TRUE(r) << text;
        EXPECT_EQ(*r, want) << text;
        // -0.0 == 0.0 holds, so the comparison above cannot notice a lost sign.
        EXPECT_EQ(std::signbit(*r), std::signbit(want)) << text;
    }
    // NaN is unequal to itself and therefore cannot stand in the table.
    EXPECT_TRUE(std::isnan(*parse_float_text("nan")));
    EXPECT_EQ(parse_float_text("").error().to_string(), "cannot parse float from empty string");
    for (const char* text : {"+", ".", "e5", "1e", "1e+", "0x10", "1.2.3", " 1", "1 ", "nan(1)", "infin"})
        EXPECT_EQ(parse_float_text(text).error().to_string(), "invalid float literal") << text;
}

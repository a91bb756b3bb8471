// The boat endpoints' query readers and number forms, as tables of texts and what each gives.

#include <gtest/gtest.h>

#include <cmath>

#include "api/boats/params.h"

namespace orvane::api::boats {
namespace {

// Turns a result into one line, either the shown value or the status and message, so a table can
// hold good and bad inputs side by side. T is deduced from both arguments, so each show function
// must take exactly a const reference to the type its parser returns; that is why even float and
// bool are passed by reference.
template <class T>
std::string outcome(const ApiResult<T>& r, std::string (*show)(const T&)) {
    if (!r) return fmt::format("{} {}", r.error().status, r.error().message);
    return show(*r);
}

// "none" stands for a parameter that was not given, which is a success and not an error.
std::string show_number(const std::optional<float>& v) { return v ? fmt::format("{}", *v) : "none"; }
std::string show_float(const float& v) { return fmt::format("{}", v); }
std::string show_bool(const bool& v) { return v ? "on" : "off"; }
std::string show_sail(const std::optional<boat::Sail>& s) { return s ? std::to_string(*s) : "none"; }

TEST(BoatParams, Numbers) {
    // Absent, empty and blank texts all count as not given, and the blanks include the wide space
    // U+3000. A single leading plus is accepted. 1e-50 is too small for a float and becomes 0, but
    // 1e39 exceeds the largest float, about 3.4e38, and is refused just like a written inf.
    // Messages quote the text with its outer blanks removed.
    struct Case {
        Text text;
        std::string want;
    } cases[] = {
        {std::nullopt, "none"},
        {"", "none"},
        {" \t\u3000", "none"},
        {"12.5", "12.5"},
        {" +7 ", "7"},
        {"-0.5", "-0.5"},
        {"1e3", "1000"},
        {".5", "0.5"},
        {"1e-50", "0"},
        {"abc", "400 bad twa abc: a number"},
        {" inf ", "400 bad twa inf: a number"},
        {"NaN", "400 bad twa NaN: a number"},
        {"1e39", "400 bad twa 1e39: a number"},
        {"1e", "400 bad twa 1e: a number"},
        {"+-1", "400 bad twa +-1: a number"},
        {"0x10", "400 bad twa 0x10: a number"},
        {"5 kn", "400 bad twa 5 kn: a number"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(parse_number_param("twa", c.text), show_number), c.want) << c.want;
}

TEST(BoatParams, WindSpeed) {
    // Minus zero passes because it is not less than zero, and it keeps its sign. A negative number
    // is quoted as parsed, so -2.50 reads -2.5 in the message, while text that is not a number is
    // quoted as written.
    struct Case {
        Text text;
        std::string want;
    } cases[] = {
        {std::nullopt, "400 tws is required (true wind speed, knots)"},
        {"  ", "400 tws is required (true wind speed, knots)"},
        {" 0 ", "0"},
        {"-0", "-0"},
        {"-2.50", "400 bad tws -2.5: knots, 0 or more"},
        {"-0.5", "400 bad tws -0.5: knots, 0 or more"},
        {"abc", "400 bad tws abc: a number"},
        {"inf", "400 bad tws inf: a number"},
        {"1e39", "400 bad tws 1e39: a number"},
        {"18", "18"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(parse_tws_param(c.text), show_float), c.want) << c.want;
}

TEST(BoatParams, Clamp) {
    // The text is trimmed and lower-cased before it is compared, and the message quotes that form:
    // Yes comes back as yes.
    struct Case {
        Text text;
        std::string want;
    } cases[] = {
        {std::nullopt, "on"}, {"", "on"},      {" ON ", "on"},   {"1", "on"},
        {"True", "on"},       {"0", "off"},    {"off", "off"},   {"FALSE", "off"},
        {"Yes", "400 bad clamp yes: use 0 or 1"}, {" 2 ", "400 bad clamp 2: use 0 or 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(parse_clamp_param(c.text), show_bool), c.want) << c.want;
}

TEST(BoatParams, OptionsAndSails) {
    EXPECT_EQ(*parse_options_param(std::nullopt), 0);
    EXPECT_EQ(*parse_options_param(" "), 0);
    EXPECT_EQ(*parse_options_param("none"), 0);
    EXPECT_EQ(*parse_options_param("all"), boat::kAllOptions);
    EXPECT_EQ(*parse_options_param("light,foil,hull"), boat::kLight | boat::kFoil | boat::kHull);
    auto bad = parse_options_param("turbo");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().status, 400);
    // The text comes unchanged from the boat library's own parser; this layer adds the status.
    EXPECT_EQ(bad.error().message, boat::parse_options("turbo").error().to_string());
    EXPECT_EQ(options_label(boat::kLight | boat::kFoil | boat::kHull), "light,foil,hull");
    // The flags carry no order of their own, so the label follows the fixed order of the options:
    // lounge comes out before autosail although it was written second.
    EXPECT_EQ(options_label(boat::kAutosail | boat::kLounge), "lounge,autosail");
    EXPECT_EQ(options_label(0), "");

    // Sail names ignore case, as heavyGnk shows, but the words auto and best do not: AUTO is taken
    // for an unknown sail. Having some option is not enough; heavyGnk with light is still refused.
    // 8 is the first id past the end.
    struct Case {
        Text text;
        boat::Options options;
        std::string want;
    } cases[] = {
        {std::nullopt, 0, "none"},
        {" ", 0, "none"},
        {" auto ", 0, "none"},
        {"best", 0, "none"},
        {"2", 0, "2"},
        {"Code0", boat::kReach, "5"},
        {"LightJib", 0, "400 the Light jib needs the light option"},
        {"heavyGnk", boat::kLight, "400 the Heavy gennaker needs the heavy option"},
        {"8", 0, "400 unknown sail 8: use an id 1 to 7 or a name (Jib, Spi, Staysail, LightJib, Code0, HeavyGnk, LightGnk)"},
        {" AUTO ", 0, "400 unknown sail AUTO: use an id 1 to 7 or a name (Jib, Spi, Staysail, LightJib, Code0, HeavyGnk, LightGnk)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outcome(parse_sail_param(c.text, c.options), show_sail), c.want) << c.want;
}

TEST(BoatParams, NumberForms) {
    // Widening 0.1f directly would give about 0.10000000149, so the value has to go through its
    // shortest decimal text to equal the double 0.1.
    EXPECT_EQ(decimal_f64(0.1f), 0.1);
    EXPECT_EQ(decimal_f64(1.014f), 1.014);
    EXPECT_EQ(decimal_f64(-0.0f), 0.0);
    // Zero and minus zero compare equal, so the sign needs its own check.
    EXPECT_TRUE(std::signbit(decimal_f64(-0.0f)));
    EXPECT_TRUE(std::isnan(decimal_f64(NAN)));
    EXPECT_EQ(decimal_f64(INFINITY), INFINITY);
    EXPECT_EQ(decimal_f64_opt(std::nullopt), std::nullopt);
    // 0.25 is exact in binary, so this is a true tie: times ten it is 2.5, which goes away from
    // zero to 3. Rounding to even would give 0.2. 0.0625 tests the same at three decimals, 62.5
    // becoming 63.
    EXPECT_EQ(round1(0.25), 0.3);
    EXPECT_EQ(round1(-0.25), -0.3);
    EXPECT_EQ(round3(0.0625), 0.063);
    EXPECT_EQ(round3(static_cast<float>(0.1f)), 0.1);
}

}  // namespace
}  // namespace orvane::api::boats

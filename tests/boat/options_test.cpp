/*
 * Checks the text forms of boat options and sails in both directions, and which sails the options
 * allow. Options are a set of bits: parse_options turns words, a letter code or a keyword into
 * that set, and options_code and option_names turn it back. The order of the option table differs
 * from the order of the bits, which shows in both directions.
 */
#include <gtest/gtest.h>

#include "boat/options.h"

namespace orvane::boat {
namespace {

TEST(ParseOptions, ReadsWordsCodesAndKeywords) {
    struct Case {
        const char* text;
        Options want;
    };
    // Letters and words are combined with OR, so "ff" is just 8 and "cap" is 512 + 64 + 16 = 592.
    // Empty items between commas are skipped, and a text without items gives 0. Case, spaces,
    // underscores and hyphens do not matter in names, and the trimming covers Unicode spaces.
    const Case cases[] = {
        {"", 0},
        {"   ", 0},
        {" all ", 1023},
        {"none", 0},
        {"lhrfpwmjca", 1023},
        {"cap", 592},
        {"rh", 6},
        {"ff", 8},
        {"l", 1},
        {"pro", 32},
        {"hull", 16},
        {"light, heavy", 3},
        {"light,, heavy", 3},
        {",", 0},
        {"Comfort Lounge", 512},
        {"Magic Furler", 128},
        {"comfort_lounge", 512},
        {"VRtex-Jacket", 256},
        {"foils,polish,winches,auto", 8 | 16 | 32 | 64},
        {"comfortloungepug", 512},
        {"\u00a0light\u3000", 1},
    };
    for (const auto& c : cases) {
        auto r = parse_options(c.text);
        ASSERT_TRUE(r) << c.text << ": " << r.error().to_string();
        EXPECT_EQ(*r, c.want) << c.text;
    }
}

TEST(ParseOptions, NamesTheUnknownItemAsWritten) {
    const std::string tail = ": use light, heavy, reach, foil, hull, winch, furler, jacket, lounge, autosail or the code "
                             "lhrfpwmjca";
    struct Case {
        const char* text;
        const char* item;
    };
    // The keywords all and none match in lower case only, unlike the names. Code letters do not
    // work as items of a comma list, so "l,h" fails at "l". The message quotes the item untrimmed,
    // hence the space before bogus.
    const Case cases[] = {
        {"ALL", "\"ALL\""},
        {"All", "\"All\""},
        {"NONE", "\"NONE\""},
        {"light, bogus", "\" bogus\""},
        {"lightsails", "\"lightsails\""},
        {"l,h", "\"l\""},
    };
    for (const auto& c : cases) {
        auto r = parse_options(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().to_string(), std::string("unknown option ") + c.item + tail);
    }
}

TEST(OptionTexts, FollowTableOrder) {
    EXPECT_EQ(options_code(1023), "lhrfpwmjca");
    // Autosail has bit 64, below furler, jacket and lounge, but comes last in the table and so
    // last in the code.
    EXPECT_EQ(options_code(65), "la");
    EXPECT_EQ(options_code(0), "");
    EXPECT_EQ(options_code(64), "a");
    EXPECT_EQ(option_names(64), std::vector<std::string>{"autosail"});
    EXPECT_EQ(option_names(65), (std::vector<std::string>{"light", "autosail"}));
    EXPECT_EQ(option_names(1023), (std::vector<std::string>{"light", "heavy", "reach", "foil", "hull", "winch",
                                                            "furler", "jacket", "lounge", "autosail"}));
    // Bit 1024 belongs to no option and is left out without an error.
    EXPECT_EQ(option_names(1024 | 2), std::vector<std::string>{"heavy"});
    std::string text = "x";
    // Codes are appended to the text already there, and only for the entries in the span: the
    // first three here, although the set holds ten.
    push_option_codes(std::span(OPTION_TABLE).subspan(0, 3), 1023, text);
    EXPECT_EQ(text, "xlhr");
}

TEST(ParseSail, NumbersNamesKeysAndCodes) {
    struct Case {
        const char* text;
        std::optional<Sail> want;
    };
    // Numbers are range checked before they are narrowed: 256 is refused, not wrapped to 0 in
    // eight bits. "gennaker" alone gives nothing, as both the heavy and the light one bear that
    // word.
    const Case cases[] = {
        {" 3 ", 3},       {"+5", 5},           {"03", 3},          {"0", std::nullopt},  {"8", std::nullopt},
        {"255", std::nullopt}, {"256", std::nullopt}, {"-1", std::nullopt}, {"ss", 3},  {"Stay", 3},
        {"staysail", 3},  {"Heavy Gennaker", 6}, {"gennaker", std::nullopt}, {"", std::nullopt},
        {"lightjib", 4},  {"Light Jib", 4},    {"light-jib", 4},   {"LJ", 4},            {"code 0", 5},
        {"C0", 5},        {"5", 5},            {"jib", 1},         {"Spi", 2},           {"lightGnk", 7},
        {"HG", 6},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_sail(c.text), c.want) << '"' << c.text << '"';
}

TEST(AllowedSails, OnlyLightHeavyAndReachAddSails) {
    EXPECT_EQ(allowed_sails(0), 0b11);
    EXPECT_EQ(allowed_sails(1023), 0b1111111);
    // Bit s - 1 stands for sail s. Sails 1 and 2 are allowed without options; light adds 4 and 7,
    // heavy adds 3 and 6, and reach adds 5.
    EXPECT_EQ(allowed_sails(kLight), 0b1001011);
    EXPECT_EQ(allowed_sails(kHeavy), 0b0100111);
    EXPECT_EQ(allowed_sails(kReach), 0b0010011);
    EXPECT_EQ(allowed_sails(kAllOptions & ~(kLight | kHeavy | kReach)), 0b11);
}

}  // namespace
}  // namespace orvane::boat

/*
 * Checks how version texts are parsed, written back and ordered, and how a leading v is removed.
 * Parsing is strict and to_string must return the text it was given; the comparison operators then
 * decide whether an announced version is newer than the running one.
 */
#include "app/updates/version.h"

#include <gtest/gtest.h>

namespace orvane::updates {
namespace {

TEST(SemVer, ReadsStrictSemanticVersions) {
    struct Row {
        const char* text;
        bool ok;
    };
    for (const Row& r : std::initializer_list<Row>{
             {"1.3.2", true},
             {"0.0.0", true},
             {"1.3.2-beta.1", true},
             {"1.3.2+7", true},
             {"1.3.2-rc.1+build.5", true},
             {"1.3.2-0.3.7", true},
             {"1.3.2-x-y-z.--", true},
             {"1.3.2+001", true},  // build metadata may have leading zeros
             {"1.4", false},
             {"1", false},
             {"", false},
             {"01.2.3", false},
             {"1.02.3", false},
             {"1.2.3-01", false},  // numeric pre-release identifiers may not
             {"1.2.3-", false},
             {"1.2.3-a..b", false},
             {"1.2.3+", false},
             {"1.2.3 ", false},
             {"v1.2.3", false},
             {"1.2.3.4", false},
             {"1.2.3-beta!", false},
             {"99999999999999999999.0.0", false},
         }) {
        auto v = Version::parse(r.text);
        EXPECT_EQ(v.has_value(), r.ok) << r.text << (v ? "" : ": " + v.error().to_string());
        if (v) {
            EXPECT_EQ(v->to_string(), r.text);
        }
    }
    // The text ends right after the minor number, where a dot and the patch number should follow,
    // so the error names the minor number.
    EXPECT_EQ(Version::parse("1.4").error().to_string(), "unexpected end of input while parsing minor version number");
}

TEST(SemVer, RanksByPrecedenceThenBuild) {
    // Each is strictly below the next.
    const char* order[] = {"1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                           "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                           "1.0.0+1",          "1.0.0+2",       "1.0.0+10",         "1.0.0+a",
                           "1.3.2-beta.1",     "1.3.2",         "1.3.3-beta.1",     "1.4.0",
                           "1.10.0",           "2.0.0"};
    // Compares neighbours only, 17 pairs from 18 texts, in both directions. Among the steps: a
    // numeric identifier ranks below a word (alpha.1 < alpha.beta), and numbers compare by value
    // (beta.2 < beta.11). Build metadata, which Semantic Versioning leaves out of precedence,
    // breaks ties here: 1.0.0 < 1.0.0+1 < 1.0.0+10 < 1.0.0+a.
    for (size_t i = 0; i + 1 < std::size(order); ++i) {
        auto a = Version::parse(order[i]), b = Version::parse(order[i + 1]);
        ASSERT_TRUE(a && b) << order[i] << " " << order[i + 1];
        EXPECT_LT(*a, *b) << order[i] << " < " << order[i + 1];
        EXPECT_GT(*b, *a);
    }
    EXPECT_EQ(*Version::parse("1.3.2+7"), *Version::parse("1.3.2+7"));
    EXPECT_NE(*Version::parse("1.3.2+7"), *Version::parse("1.3.2"));
}

TEST(SemVer, NewerThanTheRunningOne) {
    auto current = *Version::parse("1.3.2");
    struct Row {
        const char* announced;
        bool newer;
    };
    // The comparison is strict, so the running version itself is not newer. A pre-release of 1.3.2
    // ranks below it, but 1.3.3-beta.1 ranks above because the patch number is compared first.
    for (const Row& r : std::initializer_list<Row>{
             {"1.3.2", false}, {"1.3.2-beta.1", false}, {"1.3.1", false}, {"1.3.3-beta.1", true}, {"1.4.0", true}}) {
        EXPECT_EQ(*Version::parse(r.announced) > current, r.newer) << r.announced;
    }
}

// Every leading lower-case v goes, not just one; a capital V or a v at the end stays.
// Version::parse itself refuses "v1.2.3", so such a prefix has to be stripped before parsing.
TEST(SemVer, StripsLeadingLowerCaseV) {
    EXPECT_EQ(strip_v("v1.4.0"), "1.4.0");
    EXPECT_EQ(strip_v("vv1.4.0"), "1.4.0");
    EXPECT_EQ(strip_v("V1.4.0"), "V1.4.0");
    EXPECT_EQ(strip_v("1.4.0v"), "1.4.0v");
}

}  // namespace
}  // namespace orvane::updates

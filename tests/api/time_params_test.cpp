// The shared time parameter and the run answers.

#include <gtest/gtest.h>

#include "api/time_params.h"

namespace orvane::api {
namespace {

using core::Instant;

// Each row is parsed alone. Where a row gives an offset, the expected instant is in UTC: 18:30 at
// +02:00 is 16:30, and at -01:30 it is 20:00. The leap second 23:59:60 reads as the midnight that
// follows. Only lower-case "now" is taken, and a full date and time without an offset is refused.
TEST(TimeParam, Table) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<Instant> expected;  // none: the current time
        bool ok = true;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"now", std::nullopt},
        {"2026-09-10T18:30:00Z", Instant::from_ymd_hms(2026, 9, 10, 18, 30)},
        {"2026-09-10t18:30:00z", Instant::from_ymd_hms(2026, 9, 10, 18, 30)},
        {"2026-09-10 18:30:00Z", Instant::from_ymd_hms(2026, 9, 10, 18, 30)},
        {"2026-09-10T18:30:00+02:00", Instant::from_ymd_hms(2026, 9, 10, 16, 30)},
        {"2026-09-10T18:30:00-01:30", Instant::from_ymd_hms(2026, 9, 10, 20, 0)},
        {"2026-09-10T18:30:00.25Z", Instant::from_ymd_hms(2026, 9, 10, 18, 30).plus_nanos(250'000'000)},
        {"2016-12-31T23:59:60Z", Instant::from_ymd_hms(2017, 1, 1)},
        {"2026091018", Instant::from_ymd_hms(2026, 9, 10, 18)},
        {"2026-09-10T18Z", Instant::from_ymd_hms(2026, 9, 10, 18)},
        {"2026-09-10T18z", Instant::from_ymd_hms(2026, 9, 10, 18)},
        {"2026091019", std::nullopt, false},
        {"Now", std::nullopt, false},
        {"NOW", std::nullopt, false},
        {"2026-09-10T18:30:00", std::nullopt, false},
        {"yesterday", std::nullopt, false},
    };
    for (const auto& c : cases) {
        // Absent, empty and "now" rows have no fixed answer, so the clock is read on both sides of
        // the call and the result must lie between the two readings, ends included.
        Instant before = Instant::now();
        auto r = parse_time_param(c.text);
        Instant after = Instant::now();
        // The sent text also goes into the expected error message below, so a refused row must
        // carry a text: an absent one would be shown here as "(absent)".
        std::string shown = c.text ? std::string(*c.text) : "(absent)";
        if (!c.ok) {
            ASSERT_FALSE(r) << shown;
            EXPECT_EQ(r.error().status, 400);
            // The message quotes the text as it was sent, so "NOW" is named in capitals and not
            // folded to lower case.
            EXPECT_EQ(r.error().message, "bad time " + shown + ": use RFC 3339 like 2026-09-10T18:30:00Z");
            continue;
        }
        ASSERT_TRUE(r) << shown << ": " << r.error().message;
        if (c.expected) {
            EXPECT_EQ(*r, *c.expected) << shown;
        } else {
            EXPECT_LE(before, *r);
            EXPECT_LE(*r, after);
        }
    }
}

// The fraction is written with no digits, or three, six or nine, whichever is the shortest that
// loses nothing: half a second gives .500, 1'000 ns gives .000001 and 1 ns needs all nine.
TEST(TimeTexts, AnswersAndMessages) {
    Instant cycle = Instant::from_ymd_hms(2026, 9, 10, 6);
    EXPECT_EQ(core::format_rfc3339(cycle), "2026-09-10T06:00:00Z");
    EXPECT_EQ(core::format_rfc3339(cycle.plus_nanos(500'000'000)), "2026-09-10T06:00:00.500Z");
    EXPECT_EQ(core::format_rfc3339(cycle.plus_nanos(1'000)), "2026-09-10T06:00:00.000001Z");
    EXPECT_EQ(core::format_rfc3339(cycle.plus_nanos(1)), "2026-09-10T06:00:00.000000001Z");
    Instant cycles[] = {cycle, Instant::from_ymd_hms(2026, 9, 10, 18)};
    EXPECT_EQ(cycle_texts(cycles), (std::vector<std::string>{"2026-09-10T06Z", "2026-09-10T18Z"}));
}

TEST(RunAnswers, MissingRuns) {
    Instant cycle = Instant::from_ymd_hms(2026, 9, 10, 6);
    // A null handle stands for a run that was not found. With a cycle asked the error names that
    // cycle, and without one it says that nothing is loaded.
    auto held = require_cycle_run(nullptr, cycle);
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error(), ApiError::not_found("cycle 2026-09-10T06Z is not loaded"));
    auto loaded = require_loaded_run(nullptr);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error(), ApiError::unavailable("no run is loaded"));

    auto bad = lookup_error_to_bad_request<int>(std::unexpected(wind::WindLookupError::bad_latitude(91)));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().status, 400);
    EXPECT_EQ(bad.error().message, wind::WindLookupError::bad_latitude(91).display());
    // A result that holds a value passes through unchanged; only the error side is turned into a
    // 400.
    EXPECT_EQ(lookup_error_to_bad_request<int>(5), 5);
}

TEST(NonBlank, Table) {
    EXPECT_EQ(non_blank(std::nullopt), std::nullopt);
    EXPECT_EQ(non_blank(""), std::nullopt);
    EXPECT_EQ(non_blank(" \t\n"), std::nullopt);
    // Both characters take several bytes in UTF-8, so a blank test that looked at single ASCII
    // bytes would fail here.
    EXPECT_EQ(non_blank("\xC2\xA0\xE3\x80\x80"), std::nullopt);  // no-break space, ideographic space
    // A text with anything visible in it comes back whole, with its outer spaces kept.
    EXPECT_EQ(non_blank(" https://files.example "), " https://files.example ");
}

}  // namespace
}  // namespace orvane::api

/*
 * Checks the calendar arithmetic, the printed forms and the two RFC 3339 readers. Many cases sit
 * before 1970 or on a boundary, where truncating instead of flooring gives a wrong second, hour or
 * day. The reading tests print the parsed instant with format_rfc3339, so they rely on the
 * formatting tests holding.
 */
#include "core/time.h"

#include <gtest/gtest.h>

using namespace orvane::core;

TEST(Time, CivilRoundTripAcrossTheYearRange) {
    for (int64_t y : {0, 1, 1600, 1969, 1970, 2000, 2024, 9999}) {
        for (unsigned m : {1u, 2u, 12u}) {
            // Day 31 exists in January and December, and 28 February in leap and common years
            // alike, so each combination is a real date.
            Instant t = Instant::from_ymd_hms(y, m, m == 2 ? 28 : 31, 23, 59, 58);
            CivilTime c = t.civil();
            EXPECT_EQ(c.year, y);
            EXPECT_EQ(c.month, m);
            EXPECT_EQ(c.hour, 23u);
            EXPECT_EQ(c.second, 58u);
        }
    }
    // Year 0 is an ordinary year here, and its start lies far before the epoch as a negative
    // count.
    EXPECT_EQ(Instant::from_ymd_hms(0, 1, 1).unix_seconds(), -62167219200);
    EXPECT_EQ(format_rfc3339(Instant::from_ymd_hms(0, 1, 1)), "0000-01-01T00:00:00Z");
    EXPECT_EQ(format_rfc3339(Instant::from_ymd_hms(9999, 12, 31, 23, 59, 59)), "9999-12-31T23:59:59Z");
}

TEST(Time, Rfc3339FractionDigits) {
    struct Case {
        uint32_t nanos;
        const char* text;
    } cases[] = {
        {0, "2026-09-10T18:30:00Z"},
        {500'000'000, "2026-09-10T18:30:00.500Z"},
        {1'500'000, "2026-09-10T18:30:00.001500Z"},
        {1, "2026-09-10T18:30:00.000000001Z"},
        {123'456'789, "2026-09-10T18:30:00.123456789Z"},
    };
    // The fraction grows in groups of three digits, as many as the value needs: 1,500,000 ns is
    // 1.5 ms, which three digits cannot hold, so six are printed as .001500.
    Instant base = Instant::from_ymd_hms(2026, 9, 10, 18, 30, 0);
    for (const auto& c : cases) EXPECT_EQ(format_rfc3339(base.plus_nanos(c.nanos)), c.text);
}

TEST(Time, UnixSecondsAreRoundedToMillisAndUnrepresentableIsEpoch) {
    // 0.4 ms rounds down to nothing and the fraction vanishes; 0.6 ms rounds up to .001.
    EXPECT_EQ(format_rfc3339_unix(1757529000.0004), "2025-09-10T18:30:00Z");
    EXPECT_EQ(format_rfc3339_unix(1757529000.0006), "2025-09-10T18:30:00.001Z");
    // Half a second before the epoch is second -1 plus 500 ms, which prints as 23:59:59.500 of the
    // day before.
    EXPECT_EQ(format_rfc3339_unix(-0.5), "1969-12-31T23:59:59.500Z");
    EXPECT_EQ(format_rfc3339_unix(std::nan("")), "1970-01-01T00:00:00Z");
    EXPECT_EQ(format_rfc3339_unix(1e300), "1970-01-01T00:00:00Z");
}

TEST(Time, MillisecondsWithinTheCalendar) {
    // -1500 ms is floored to second -2, and the fraction counts forward from there by 500 ms.
    EXPECT_EQ(Instant::from_unix_millis(-1500), Instant::from_unix(-2, 500'000'000));
    EXPECT_EQ(Instant::from_unix_millis(1700000000123), Instant::from_unix(1700000000, 123'000'000));
    // The range is half-open: the first millisecond of year -262143 is accepted, the first of year
    // 262143 is not. The factor is the milliseconds in a day.
    const int64_t first = days_from_civil(-262143, 1, 1) * 86'400'000;
    const int64_t end = days_from_civil(262143, 1, 1) * 86'400'000;
    EXPECT_TRUE(Instant::from_unix_millis(first));
    EXPECT_FALSE(Instant::from_unix_millis(first - 1));
    EXPECT_EQ(Instant::from_unix_millis(end - 1)->civil().year, 262142);
    EXPECT_FALSE(Instant::from_unix_millis(end));
    EXPECT_FALSE(Instant::from_unix_millis(INT64_MIN));
}

TEST(Time, CycleAndOtherTexts) {
    Instant t = Instant::from_ymd_hms(2026, 9, 10, 6, 0, 0);
    EXPECT_EQ(format_cycle(t), "2026-09-10T06Z");
    EXPECT_EQ(format_rfc3339(t), "2026-09-10T06:00:00Z");
    EXPECT_EQ(format_start_time(Instant::from_ymd_hms(2026, 9, 10, 18, 5, 9)), "2026-09-10 18:05 UTC");
    // January to August 2026 have 243 days, so 10 September is day 253.
    EXPECT_EQ(format_utc(t, "%Y%m%d/%H %j %%"), "20260910/06 253 %");
    // With zero nanoseconds %.f prints nothing, not even the point.
    EXPECT_EQ(format_utc(t, "%H:%M:%S%.f"), "06:00:00");
    EXPECT_EQ(format_utc(t.plus_nanos(1'500'000), "%H:%M:%S%.f UTC"), "06:00:00.001500 UTC");
    EXPECT_EQ(fmt::format("{}", t), "2026-09-10T06:00:00Z");
}

// One column serves both outcomes, so success and failure cases share a table.
struct ParseCase {
    const char* text;
    const char* expect;  // RFC 3339 of the result, or the failure text
};

TEST(Time, RelaxedReading) {
    // Offsets are subtracted to reach UTC: 18:30 at +02:00 is 16:30Z, and 23:30 at -01:00 falls on
    // the next day. Second 60 rolls into the following minute, and digits after the ninth are cut,
    // not rounded.
    const ParseCase cases[] = {
        {"2026-09-10T18:30:00Z", "2026-09-10T18:30:00Z"},
        {"2026-09-10 18:30:00+02:00", "2026-09-10T16:30:00Z"},
        {"2026-09-10t18:30:00z", "2026-09-10T18:30:00Z"},
        {"2026-09-10T18:30:00 UTC", "2026-09-10T18:30:00Z"},
        {"2026-09-10T18:30:00utc", "2026-09-10T18:30:00Z"},
        {"2026-09-10T18:30:00.25-01:30", "2026-09-10T20:00:00.250Z"},
        {"2026-09-10T23:30:00-01:00", "2026-09-11T00:30:00Z"},
        // A typographic minus sign (U+2212), as text pasted from a document carries it, is a minus.
        {"2026-09-10T18:30:00\u221202:00", "2026-09-10T20:30:00Z"},
        {"2026-09-10T18:30:00\u2212", "premature end of input"},
        {"2026-09-10T18:30:00\u201302:00", "input contains invalid characters"},
        {"2016-12-31T23:59:60Z", "2017-01-01T00:00:00Z"},
        {"2026-09-10T18:30:00.1234567891Z", "2026-09-10T18:30:00.123456789Z"},
        {"2026-09-10T18:30:00", "premature end of input"},
        {"2026-09-10", "premature end of input"},
        {"", "premature end of input"},
        {"2026-09-10T18:30:00Z and more", "trailing input"},
        {"tomorrow", "input contains invalid characters"},
        {"2026-09-10X18:30:00Z", "input contains invalid characters"},
        {"2026-09-10T18:30:00.Z", "input contains invalid characters"},
        {"2026-13-10T18:30:00Z", "input is out of range"},
        {"2026-02-30T18:30:00Z", "input is out of range"},
        {"2026-09-10T24:00:00Z", "input is out of range"},
        {"2026-09-10T18:60:00Z", "input is out of range"},
        {"2026-09-10T18:30:61Z", "input is out of range"},
        {"2026-09-10T18:30:00+02:60", "input is out of range"},
        {"2026-09-10T18:30:00+24:00", "input is out of range"},
        // The month fault comes before the missing zone in reading order.
        {"2026-13-10T18:30:00", "input is out of range"},
    };
    for (const auto& c : cases) {
        auto r = parse_rfc3339_relaxed(c.text);
        std::string got = r ? format_rfc3339(*r) : r.error().to_string();
        EXPECT_EQ(got, c.expect) << c.text;
    }
}

TEST(Time, StrictReading) {
    // The strict reader still takes a space between date and time and a lower-case z, but wants
    // two-digit fields, a colon in the offset and no zone name.
    const ParseCase cases[] = {
        {"2026-09-10T18:30:00+02:00", "2026-09-10T16:30:00Z"},
        {"2026-09-10T18:30:00\u221202:00", "2026-09-10T20:30:00Z"},
        {"2026-09-10 18:30:00z", "2026-09-10T18:30:00Z"},
        {"2026-09-10T18:30:00.5Z", "2026-09-10T18:30:00.500Z"},
        {"2026-09-10T18:30:00 UTC", "input contains invalid characters"},
        {"2026-9-10T18:30:00Z", "input contains invalid characters"},
        {"2026-09-10T18:30:00+0200", "input contains invalid characters"},
        {"2026-09-10T18:30:00", "premature end of input"},
        {"2026-09-10T18:30:00Zx", "trailing input"},
        {"2026-09-10T18:30:00+24:00", "input is out of range"},
    };
    for (const auto& c : cases) {
        auto r = parse_rfc3339(c.text);
        std::string got = r ? format_rfc3339(*r) : r.error().to_string();
        EXPECT_EQ(got, c.expect) << c.text;
    }
}

TEST(Time, ArithmeticAndOrder) {
    Instant a = Instant::from_unix(100, 900'000'000);
    Instant b = Instant::from_unix(102, 100'000'000);
    EXPECT_LT(a, b);
    EXPECT_EQ(b.seconds_since(a), 1);
    // The difference is -1.2 s and is floored to -2; the other way round, 1.2 s gives 1.
    EXPECT_EQ(a.seconds_since(b), -2);
    // The subtraction exceeds the 900,000,000 ns held, so a second is borrowed.
    EXPECT_EQ(a.plus_nanos(-900'000'001), Instant::from_unix(99, 999'999'999));
    // Truncating towards zero would give hour 0 instead of the hour before the epoch.
    EXPECT_EQ(Instant::from_unix(-1).floor_hour(), Instant::from_unix(-3600));
    EXPECT_EQ(Instant::from_unix(7300).floor_hour(), Instant::from_unix(7200));
}

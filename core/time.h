#pragma once
// UTC instants with nanoseconds, their civil form, and the time texts the system reads and writes.

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace orvane::core {

struct CivilTime {
    int64_t year = 1970;
    unsigned month = 1;   // 1..12
    unsigned day = 1;     // 1..31
    unsigned hour = 0;
    unsigned minute = 0;
    unsigned second = 0;
    uint32_t nanos = 0;
};

// Seconds since 1970-01-01T00:00:00Z (leap seconds not counted) and nanoseconds within the second.
class Instant {
public:
    constexpr Instant() = default;
    static constexpr Instant from_unix(int64_t secs, uint32_t nanos = 0) {
        Instant t;
        t.secs_ = secs + nanos / 1'000'000'000;
        t.nanos_ = nanos % 1'000'000'000;
        return t;
    }
    static Instant now();
    // None when the time is not a valid date (fields out of range).
    static std::optional<Instant> from_civil(const CivilTime& c);
    static Instant from_ymd_hms(int64_t y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0);
    // Milliseconds since 1970; none outside the calendar that date-times hold (years -262143 to 262142).
    static std::optional<Instant> from_unix_millis(int64_t ms);
    // Whole milliseconds, rounded half away from zero; none for a non-finite or unrepresentable value.
    static std::optional<Instant> from_unix_f64_millis(double secs);
    static Instant from_system(std::chrono::system_clock::time_point tp);

    constexpr int64_t unix_seconds() const { return secs_; }
    constexpr uint32_t subsec_nanos() const { return nanos_; }
    double unix_f64() const { return static_cast<double>(secs_) + nanos_ * 1e-9; }
    int64_t unix_millis() const { return secs_ * 1000 + nanos_ / 1'000'000; }
    CivilTime civil() const;

    constexpr Instant plus_seconds(int64_t s) const { return from_unix(secs_ + s, nanos_); }
    constexpr Instant plus_nanos(int64_t n) const {
        int64_t total = static_cast<int64_t>(nanos_) + n % 1'000'000'000;
        int64_t s = secs_ + n / 1'000'000'000;
        if (total < 0) { total += 1'000'000'000; --s; }
        return from_unix(s, static_cast<uint32_t>(total));
    }
    // Whole seconds from other to this (the fractions compared, floor), as a signed count.
    constexpr int64_t seconds_since(Instant other) const {
        int64_t d = secs_ - other.secs_;
        if (nanos_ < other.nanos_) --d;
        return d;
    }
    // The start of the hour holding this instant.
    constexpr Instant floor_hour() const {
        int64_t h = secs_ >= 0 ? secs_ / 3600 : -((-secs_ + 3599) / 3600);
        return from_unix(h * 3600);
    }

    constexpr auto operator<=>(const Instant&) const = default;

private:
    int64_t secs_ = 0;
    uint32_t nanos_ = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d);
void civil_from_days(int64_t days, int64_t& y, unsigned& m, unsigned& d);
bool is_valid_date(int64_t y, unsigned m, unsigned d);

// "2026-09-10T18:30:00Z", with a fraction of 3, 6 or 9 digits only when the nanoseconds are not zero.
std::string format_rfc3339(Instant t);
// Same for f64 Unix seconds: rounded to whole milliseconds; a value no date-time can hold gives
// "1970-01-01T00:00:00Z".
std::string format_rfc3339_unix(double secs);
// A strftime-like pattern in UTC: %Y %m %d %H %M %S %j %%, and %.f for a fraction of the second of 3, 6
// or 9 digits (with its point) only when it is not zero.
std::string format_utc(Instant t, std::string_view pattern);
// A cycle in messages and logs: "2026-09-10T18Z".
std::string format_cycle(Instant t);
// A start time in messages: "2026-09-10 18:30 UTC".
std::string format_start_time(Instant t);

// The failure texts of date-time reading.
inline constexpr std::string_view kTimeOutOfRange = "input is out of range";
inline constexpr std::string_view kTimeImpossible = "no possible date and time matching input";
inline constexpr std::string_view kTimeNotEnough = "input is not enough for unique date and time";
inline constexpr std::string_view kTimeInvalid = "input contains invalid characters";
inline constexpr std::string_view kTimeTooShort = "premature end of input";
inline constexpr std::string_view kTimeTooLong = "trailing input";

// The date-time reading of JSON values and settings: date, then T, t or a blank, then the time with an
// optional fraction, then Z, the word UTC (any case) or a numeric offset; blanks between the parts tolerated.
// An offset's minus may also be the minus sign U+2212, as text pasted from a document has it.
Result<Instant> parse_rfc3339_relaxed(std::string_view text);
// RFC 3339 proper: YYYY-MM-DD, T, t or a blank, HH:MM:SS[.frac], then Z, z or ±HH:MM (the minus also U+2212).
Result<Instant> parse_rfc3339(std::string_view text);

}  // namespace orvane::core

template <>
struct fmt::formatter<orvane::core::Instant> : fmt::formatter<std::string_view> {
    auto format(orvane::core::Instant t, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(orvane::core::format_rfc3339(t), ctx);
    }
};

/*
 * Converts between instants, counted in seconds from 1970 plus nanoseconds, and calendar fields or
 * text. Formatting splits an instant through civil(), and reading joins the parsed fields through
 * resolve(), both resting on the pair days_from_civil and civil_from_days. The two parsers drive a
 * Scan, which eats the text from the front and remembers the first fault, so their steps must stay
 * in text order. Most steps need no test of their own, because a fault turns the later ones into
 * no-ops and is reported at the end.
 */
#include "core/time.h"

#include <cmath>
#include <limits>

#include "core/text.h"

namespace orvane::core {

// Days from 1970-01-01. Years are counted from 1 March, which puts the leap day last, so January
// and February belong to the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306
// and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    // Integer division cuts toward zero, so a negative year is shifted first to round down: -1
    // gives era -1 and yoe 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // With months numbered from March as 0, (153 * month + 2) / 5 is the number of days before the
    // month: April is 1 and gives 155 / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of days_from_civil, using the same eras of 146097 days and years that start in
// March.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 gives the year. The last day
    // of a four-year group stays in its year: doe 1460 gives 1459 / 365 = 3.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months 10 and 11 counted from March are January and February, which belong to the next
    // calendar year; hence the 1 added to y below.
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

static bool is_leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool is_valid_date(int64_t y, unsigned m, unsigned d) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12 || d < 1) return false;
    unsigned last = kDays[m - 1] + (m == 2 && is_leap(y) ? 1 : 0);
    return d <= last;
}

Instant Instant::now() { return from_system(std::chrono::system_clock::now()); }

Instant Instant::from_system(std::chrono::system_clock::time_point tp) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(tp.time_since_epoch()).count();
    int64_t s = ns / 1'000'000'000;
    int64_t n = ns % 1'000'000'000;
    // The nanoseconds must not be negative, so a time before 1970 borrows a second: -1 ns becomes
    // second -1 with 999,999,999 ns.
    if (n < 0) { n += 1'000'000'000; --s; }
    return from_unix(s, static_cast<uint32_t>(n));
}

std::optional<Instant> Instant::from_civil(const CivilTime& c) {
    // Second 60 is refused here, whereas the parsers accept it as a leap second.
    if (!is_valid_date(c.year, c.month, c.day) || c.hour > 23 || c.minute > 59 || c.second > 59 ||
        c.nanos > 999'999'999)
        return std::nullopt;
    int64_t days = days_from_civil(c.year, c.month, c.day);
    return from_unix(days * 86400 + c.hour * 3600 + c.minute * 60 + c.second, c.nanos);
}

// Unlike from_civil this checks nothing, so the caller must pass a real date and time.
Instant Instant::from_ymd_hms(int64_t y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s) {
    return from_unix(days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s);
}

// The widest range of years a date-time of the system can hold.
static constexpr int64_t kMinYear = -262143;
static constexpr int64_t kMaxYear = 262142;

std::optional<Instant> Instant::from_unix_millis(int64_t ms) {
    static const int64_t lo = days_from_civil(kMinYear, 1, 1) * 86'400'000;
    // The upper bound is exclusive: the first millisecond of the year after kMaxYear.
    static const int64_t hi = days_from_civil(kMaxYear + 1, 1, 1) * 86'400'000;
    if (ms < lo || ms >= hi) return std::nullopt;
    int64_t s = ms / 1000;
    int64_t r = ms % 1000;
    // Rounds down as from_system does: -1 ms becomes second -1 with 999,000,000 ns.
    if (r < 0) { r += 1000; --s; }
    return from_unix(s, static_cast<uint32_t>(r * 1'000'000));
}

std::optional<Instant> Instant::from_unix_f64_millis(double secs) {
    // Rounds to the nearest millisecond: 1.2346 s becomes 1235 ms. The negated comparison that
    // follows also turns away NaN, which compares false with everything.
    double ms = std::round(secs * 1000.0);
    // Far outside the calendar already: kept away from the integer conversion.
    if (!(std::fabs(ms) < 9e18)) return std::nullopt;
    return from_unix_millis(static_cast<int64_t>(ms));
}

CivilTime Instant::civil() const {
    CivilTime c;
    // Rounds down for times before 1970, so that rem stays between 0 and 86399: second -1 is day
    // -1 with rem 86399, that is 23:59:59.
    int64_t days = secs_ >= 0 ? secs_ / 86400 : -((-secs_ + 86399) / 86400);
    int64_t rem = secs_ - days * 86400;
    civil_from_days(days, c.year, c.month, c.day);
    c.hour = static_cast<unsigned>(rem / 3600);
    c.minute = static_cast<unsigned>(rem % 3600 / 60);
    c.second = static_cast<unsigned>(rem % 60);
    c.nanos = nanos_;
    return c;
}

static void put2(std::string& out, unsigned v) {
    out += static_cast<char>('0' + v / 10 % 10);
    out += static_cast<char>('0' + v % 10);
}

static void put_year(std::string& out, int64_t y) {
    if (y >= 0 && y <= 9999) {
        put2(out, static_cast<unsigned>(y / 100));
        put2(out, static_cast<unsigned>(y % 100));
    } else {
        // Years outside 0 to 9999 carry a sign, which counts toward the width of five: 12345 gives
        // +12345 and -5 gives -0005.
        out += fmt::format("{:+05}", y);
    }
}

// Writes nothing for a whole second, otherwise the shortest of three, six or nine digits that
// loses nothing: 250,000 ns gives .000250.
static void put_fraction(std::string& out, uint32_t nanos) {
    if (nanos == 0) return;
    char buf[16];
    if (nanos % 1'000'000 == 0) {
        // format_to_n adds no terminating null, so the append names the length, point included.
        fmt::format_to_n(buf, sizeof buf, ".{:03}", nanos / 1'000'000);
        out.append(buf, 4);
    } else if (nanos % 1000 == 0) {
        fmt::format_to_n(buf, sizeof buf, ".{:06}", nanos / 1000);
        out.append(buf, 7);
    } else {
        fmt::format_to_n(buf, sizeof buf, ".{:09}", nanos);
        out.append(buf, 10);
    }
}

std::string format_rfc3339(Instant t) {
    CivilTime c = t.civil();
    std::string out;
    out.reserve(32);
    put_year(out, c.year);
    out += '-';
    put2(out, c.month);
    out += '-';
    put2(out, c.day);
    out += 'T';
    put2(out, c.hour);
    out += ':';
    put2(out, c.minute);
    out += ':';
    put2(out, c.second);
    put_fraction(out, c.nanos);
    out += 'Z';
    return out;
}

std::string format_rfc3339_unix(double secs) {
    auto t = Instant::from_unix_f64_millis(secs);
    // A value that is NaN or outside the calendar is shown as the default Instant rather than
    // reported.
    return format_rfc3339(t ? *t : Instant());
}

std::string format_utc(Instant t, std::string_view pattern) {
    CivilTime c = t.civil();
    std::string out;
    out.reserve(pattern.size() + 16);
    for (size_t i = 0; i < pattern.size(); ++i) {
        char ch = pattern[i];
        // A single % at the very end has no letter to go with it and is copied as it stands.
        if (ch != '%' || i + 1 == pattern.size()) {
            out += ch;
            continue;
        }
        switch (pattern[++i]) {
            case 'Y': put_year(out, c.year); break;
            case 'm': put2(out, c.month); break;
            case 'd': put2(out, c.day); break;
            case 'H': put2(out, c.hour); break;
            case 'M': put2(out, c.minute); break;
            case 'S': put2(out, c.second); break;
            case 'j': {
                // Counts from 1: 1 February is 31 days after 1 January and gives 032.
                int64_t doy = days_from_civil(c.year, c.month, c.day) - days_from_civil(c.year, 1, 1) + 1;
                out += fmt::format("{:03}", doy);
                break;
            }
            case '.':
                // The point belongs to the fraction, so "%S%.f" gives "05" for a whole second and
                // "05.250" for a quarter more.
                if (i + 1 < pattern.size() && pattern[i + 1] == 'f') {
                    ++i;
                    put_fraction(out, c.nanos);
                } else {
                    out += "%.";
                }
                break;
            case '%': out += '%'; break;
            // An unknown letter is copied together with its %.
            default: out += '%'; out += pattern[i]; break;
        }
    }
    return out;
}

std::string format_cycle(Instant t) { return format_utc(t, "%Y-%m-%dT%HZ"); }

std::string format_start_time(Instant t) { return format_utc(t, "%Y-%m-%d %H:%M UTC"); }

// ---- reading ----------------------------------------------------------------------------------
// The reader walks the text like a date-time format parser: each field is read and range-checked as
// it comes, so the first fault in reading order decides the message.

namespace {

// RFC 3339 fields never contradict each other nor fall short of one date-time, so the other two
// texts of date-time reading are never the outcome here.
enum class TimeFault { None, OutOfRange, Invalid, TooShort, TooLong };

std::string_view fault_text(TimeFault f) {
    switch (f) {
        case TimeFault::OutOfRange: return kTimeOutOfRange;
        case TimeFault::TooShort: return kTimeTooShort;
        case TimeFault::TooLong: return kTimeTooLong;
        case TimeFault::Invalid:
        case TimeFault::None: break;
    }
    // None has no text of its own; the parsers ask for one only after a fault is set.
    return kTimeInvalid;
}

// Values as read, not yet known to form a real date. The offset is in seconds, positive east of
// UTC.
struct Fields {
    int64_t year = 0;
    int64_t month = 0, day = 0, hour = 0, minute = 0, second = 0, nanos = 0;
    int64_t offset = 0;
};

// The text still to read and the first fault met; every step does nothing once a fault is set.
struct Scan {
    std::string_view s;
    TimeFault fault = TimeFault::None;

    bool ok() const { return fault == TimeFault::None; }
    void set(TimeFault f) {
        if (ok()) fault = f;
    }

    // Between min and max ASCII digits.
    int64_t number(size_t min, size_t max) {
        // The 0 returned on a fault is only a filler: range() ignores it, since it too tests ok()
        // first.
        if (!ok()) return 0;
        // Length is tested before content, so "2x" where four digits are due is TooShort, not
        // Invalid.
        if (s.size() < min) return set(TimeFault::TooShort), 0;
        int64_t n = 0;
        size_t i = 0;
        for (; i < s.size() && i < max; ++i) {
            char c = s[i];
            if (c < '0' || c > '9') {
                if (i < min) return set(TimeFault::Invalid), 0;
                // Once min digits are read, any other character just ends the number and is left
                // for the next step.
                break;
            }
            // Tests before multiplying, so that n * 10 plus the digit cannot overflow. This
            // matters for signed years, whose number of digits has no limit.
            if (n > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return set(TimeFault::OutOfRange), 0;
            n = n * 10 + (c - '0');
        }
        s.remove_prefix(i);
        return n;
    }
    void literal(char c) {
        if (!ok()) return;
        if (s.empty()) return set(TimeFault::TooShort);
        if (s.front() != c) return set(TimeFault::Invalid);
        s.remove_prefix(1);
    }
    void date_time_separator() {
        if (!ok()) return;
        if (s.empty()) return set(TimeFault::TooShort);
        if (s.front() != 'T' && s.front() != 't' && s.front() != ' ') return set(TimeFault::Invalid);
        s.remove_prefix(1);
    }
    void range(int64_t v, int64_t lo, int64_t hi) {
        if (ok() && (v < lo || v > hi)) set(TimeFault::OutOfRange);
    }
    void space() { s = trim_start_unicode(s); }
    // A numeric field of the relaxed form: leading blanks skipped.
    int64_t field(size_t width, int64_t lo, int64_t hi) {
        // The width is only an upper limit, so "5" and "05" both read as 5.
        space();
        int64_t v = number(1, width);
        range(v, lo, hi);
        return v;
    }
    int64_t nanosecond() {
        if (!ok() || s.empty() || s.front() != '.') return 0;
        s.remove_prefix(1);
        size_t before = s.size();
        // A point needs at least one digit after it: "." at the end of the text is TooShort, ".Z"
        // is Invalid.
        int64_t v = number(1, 9);
        if (!ok()) return 0;
        static constexpr int64_t kScale[] = {1, 100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
        // Indexed by the number of digits read: .25 reads two, and 25 * 10,000,000 is 250,000,000
        // ns. Digits past the ninth are then skipped, not rounded.
        v *= kScale[before - s.size()];
        while (!s.empty() && s.front() >= '0' && s.front() <= '9') s.remove_prefix(1);
        return v;
    }
    // Z, or ±HH then a separator then MM; `colon_or_space` allows any run of colons and blanks between.
    int64_t timezone_offset(bool colon_or_space) {
        if (!ok()) return 0;
        if (!s.empty() && (s.front() == 'Z' || s.front() == 'z')) {
            s.remove_prefix(1);
            return 0;
        }
        bool negative;
        if (s.empty()) return set(TimeFault::TooShort), 0;
        if (s.front() == '+') {
            negative = false;
            s.remove_prefix(1);
        } else if (s.front() == '-') {
            negative = true;
            s.remove_prefix(1);
        } else if (s.starts_with("\u2212")) {
            negative = true;
            // U+2212, the typographic minus sign, is three bytes long in UTF-8.
            s.remove_prefix(3);
        } else {
            return set(TimeFault::Invalid), 0;
        }
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        if (s.size() < 2) return set(TimeFault::TooShort), 0;
        if (!digit(s[0]) || !digit(s[1])) return set(TimeFault::Invalid), 0;
        // Hours may reach 99 here. The strict parser limits the offset by range(), the relaxed one
        // relies on resolve().
        int64_t hours = (s[0] - '0') * 10 + (s[1] - '0');
        s.remove_prefix(2);
        if (colon_or_space) {
            // Takes colons and blanks in any order until neither is left, and none at all will do:
            // "+0530" and "+05 : 30" are equal.
            for (;;) {
                if (!s.empty() && s.front() == ':') {
                    s.remove_prefix(1);
                    continue;
                }
                std::string_view t = trim_start_unicode(s);
                if (t.size() == s.size()) break;
                s = t;
            }
        } else {
            literal(':');
            if (!ok()) return 0;
        }
        // The minutes are required in both forms, so "+05" alone is TooShort.
        if (s.size() < 2) return set(TimeFault::TooShort), 0;
        int64_t minutes;
        // Digits that make 60 to 99 are well formed but too large: "+05:75" is OutOfRange, while
        // "+05:x5" is Invalid.
        if (s[0] >= '0' && s[0] <= '5' && digit(s[1])) {
            minutes = (s[0] - '0') * 10 + (s[1] - '0');
        } else if (s[0] >= '6' && s[0] <= '9' && digit(s[1])) {
            return set(TimeFault::OutOfRange), 0;
        } else {
            return set(TimeFault::Invalid), 0;
        }
        s.remove_prefix(2);
        // For -05:30 this is 18000 + 1800 = 19800, returned as -19800.
        int64_t secs = hours * 3600 + minutes * 60;
        return negative ? -secs : secs;
    }
};

Result<Instant> resolve(const Fields& f) {
    auto out_of_range = [] { return fail(std::string(kTimeOutOfRange)); };
    if (f.year < kMinYear || f.year > kMaxYear) return out_of_range();
    // Each field was in range by itself; only here does a day such as 30 February fail.
    if (!is_valid_date(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day))) return out_of_range();
    // Second 60 is a leap second: it is held as the last second plus a whole second of nanoseconds.
    int64_t second = f.second, nanos = f.nanos;
    if (second == 60) {
        second = 59;
        nanos += 1'000'000'000;
    }
    if (f.offset <= -86400 || f.offset >= 86400) return out_of_range();
    int64_t days = days_from_civil(f.year, static_cast<unsigned>(f.month), static_cast<unsigned>(f.day));
    // Local time minus its offset is UTC: 12:00 at +02:00 is 10:00.
    int64_t secs = days * 86400 + f.hour * 3600 + f.minute * 60 + second - f.offset;
    Instant t = Instant::from_unix(secs, static_cast<uint32_t>(nanos));
    // The offset can carry the date over either edge of the allowed years, so the year is tested
    // again in UTC.
    int64_t year = t.civil().year;
    if (year < kMinYear || year > kMaxYear) return out_of_range();
    return t;
}

}  // namespace

// Accepts blanks around most fields, short numbers, signed years and "UTC" as the zone.
Result<Instant> parse_rfc3339_relaxed(std::string_view text) {
    Scan c{text};
    Fields f;
    c.space();
    if (!c.s.empty() && c.s.front() == '-') {
        c.s.remove_prefix(1);
        f.year = -c.number(1, std::numeric_limits<size_t>::max());
    } else if (!c.s.empty() && c.s.front() == '+') {
        c.s.remove_prefix(1);
        f.year = c.number(1, std::numeric_limits<size_t>::max());
    } else {
        // Without a sign the year ends after four digits, so "20240-01-01" fails at the fifth,
        // where '-' is due.
        f.year = c.number(1, 4);
    }
    // Wider than the limit in resolve(), but tested now so that a huge year is reported ahead of
    // any fault later in the text.
    c.range(f.year, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
    c.space();
    c.literal('-');
    f.month = c.field(2, 1, 12);
    c.space();
    c.literal('-');
    f.day = c.field(2, 1, 31);
    // Exactly one separator is taken. Blanks after it are skipped by field(), but in " T" the
    // blank is the separator and the T is Invalid.
    c.date_time_separator();
    f.hour = c.field(2, 0, 23);
    c.space();
    c.literal(':');
    f.minute = c.field(2, 0, 59);
    c.space();
    c.literal(':');
    f.second = c.field(2, 0, 60);
    f.nanos = c.nanosecond();
    if (c.ok()) {
        c.space();
        // Tried before timezone_offset, which would refuse the U. The offset then keeps its 0.
        if (c.s.size() >= 3 && ascii_iequals(c.s.substr(0, 3), "UTC")) {
            c.s.remove_prefix(3);
        } else {
            f.offset = c.timezone_offset(true);
        }
    }
    // Blanks at the end are allowed; anything else there is TooLong.
    if (c.ok() && !trim_start_unicode(c.s).empty()) c.set(TimeFault::TooLong);
    if (!c.ok()) return fail(std::string(fault_text(c.fault)));
    return resolve(f);
}

// Fixed widths and no blanks between fields, so range() follows number() directly. The offset is
// required: text that stops after the seconds is TooShort.
Result<Instant> parse_rfc3339(std::string_view text) {
    Scan c{text};
    Fields f;
    f.year = c.number(4, 4);
    c.literal('-');
    f.month = c.number(2, 2);
    c.range(f.month, 1, 12);
    c.literal('-');
    f.day = c.number(2, 2);
    c.range(f.day, 1, 31);
    c.date_time_separator();
    f.hour = c.number(2, 2);
    c.range(f.hour, 0, 23);
    c.literal(':');
    f.minute = c.number(2, 2);
    c.range(f.minute, 0, 59);
    c.literal(':');
    f.second = c.number(2, 2);
    c.range(f.second, 0, 60);
    f.nanos = c.nanosecond();
    f.offset = c.timezone_offset(false);
    // At most 23:59 either way, which is 86,340 seconds.
    c.range(f.offset, -(23 * 60 + 59) * 60, (23 * 60 + 59) * 60);
    // Unlike in the relaxed form, even a trailing blank is TooLong.
    if (c.ok() && !c.s.empty()) c.set(TimeFault::TooLong);
    if (!c.ok()) return fail(std::string(fault_text(c.fault)));
    return resolve(f);
}

}  // namespace orvane::core

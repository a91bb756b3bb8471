/*
 * Turns text for cycles, leads, durations and variables into checked values, and joins such values
 * with a model into a Plan. The parsers share no state and do not call one another: each gives a
 * whole value or an error, never a partial result. Plan::create checks the product and the
 * variables against the model but takes cycles and leads as they come, so their limits must have
 * been applied before it.
 */
#include "fetch/plan.h"

#include <algorithm>
#include <limits>
#include <ranges>
#include <set>

#include <fmt/ranges.h>

#include "core/number.h"
#include "core/text.h"

namespace orvane::fetch {

using core::Error;
using core::Instant;
using core::quote;

// The model is read without a check for null, so it must be set. The lead has at least three
// digits: 1000 gives f1000.
std::string Unit::text() const {
    return fmt::format("{} {} {} f{:03}", model->id, core::format_cycle(cycle), product, lead);
}

namespace {

std::string_view trim(std::string_view s) { return core::trim_unicode(s); }

// The parser is bounded by the uint32_t maximum, so the cast loses nothing. Trimming here lets
// blanks stand around the dash and the slash: "0 - 120 / 3" reads as 0-120/3.
core::Result<uint32_t> parse_u32(std::string_view s) {
    auto r = core::parse_unsigned_text(trim(s), std::numeric_limits<uint32_t>::max());
    if (!r) return std::unexpected(std::move(r).error());
    return static_cast<uint32_t>(*r);
}

}  // namespace

core::Result<Instant> parse_cycle(std::string_view text) {
    std::string_view t = trim(text);
    while (t.ends_with('Z')) t.remove_suffix(1);
    while (t.ends_with('z')) t.remove_suffix(1);
    // Keeping the digits alone brings both accepted forms to one: 2024-01-01T06 and 2024010106
    // give the same ten digits, which num then cuts at fixed places into 2024, 1, 1 and 6.
    std::string digits;
    for (char c : t)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.size() != 10) return core::failf("bad cycle {}: expected YYYYMMDDHH or YYYY-MM-DDTHH", quote(text));
    auto num = [&](size_t at, size_t n) {
        unsigned v = 0;
        for (size_t i = at; i < at + n; ++i) v = v * 10 + static_cast<unsigned>(digits[i] - '0');
        return v;
    };
    unsigned year = num(0, 4), month = num(4, 2), day = num(6, 2), hour = num(8, 2);
    if (!core::is_valid_date(year, month, day)) return core::failf("bad date in {}", quote(text));
    // 24 is a multiple of 6 too, so the upper bound needs its own test.
    if (hour > 23 || hour % 6 != 0)
        return core::fail(Error(fmt::format("cycle hour must be 00, 06, 12 or 18, got {:02}", hour))
                              .context(fmt::format("bad cycle {}", quote(text))));
    return Instant::from_ymd_hms(year, month, day, hour);
}

core::Result<std::vector<uint32_t>> parse_leads(std::string_view text) {
    // The set sorts the leads and drops repeats, so items may overlap and come in any order:
    // "9,0-6/3,3" gives 0, 3, 6, 9.
    std::set<uint32_t> leads;
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string_view item = trim(text.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) continue;

        uint32_t step = 1;
        std::string_view span = item;
        if (auto slash = item.find('/'); slash != std::string_view::npos) {
            auto s = parse_u32(item.substr(slash + 1));
            if (!s) return core::fail(std::move(s).error().context(fmt::format("bad step in {}", quote(item))));
            if (*s == 0) return core::failf("step must be positive in {}", quote(item));
            step = *s;
            span = item.substr(0, slash);
        }
        uint32_t first, last;
        if (auto dash = span.find('-'); dash != std::string_view::npos) {
            auto a = parse_u32(span.substr(0, dash));
            if (!a) return core::fail(std::move(a).error().context(fmt::format("bad lead in {}", quote(item))));
            auto b = parse_u32(span.substr(dash + 1));
            if (!b) return core::fail(std::move(b).error().context(fmt::format("bad lead in {}", quote(item))));
            if (*b < *a) return core::failf("empty lead range {}", quote(item));
            first = *a;
            last = *b;
        } else {
            auto a = parse_u32(span);
            if (!a) return core::fail(std::move(a).error().context(fmt::format("bad lead {}", quote(item))));
            first = last = *a;
            step = 1;
        }
        // Counted before anything is listed, so that a huge range costs nothing.
        uint64_t count = (static_cast<uint64_t>(last) - first) / step + 1;
        auto too_many = [&] {
            return core::failf("lead schedule too long at {}: at most {} leads", quote(item), kMaxLeads);
        };
        // For 123-384/3 the count is (384 - 123) / 3 + 1 = 88.
        if (count > kMaxLeads) return too_many();
        // The counter has 64 bits: with last at 4294967295 a 32-bit one would wrap round to 0 and
        // never pass it.
        for (uint64_t h = first; h <= last; h += step) leads.insert(static_cast<uint32_t>(h));
        // Items that each keep the limit may break it together, so the set is measured again after
        // each one; repeats count once.
        if (leads.size() > kMaxLeads) return too_many();
    }
    if (leads.empty()) return core::fail("no leads given");
    return std::vector<uint32_t>(leads.begin(), leads.end());
}

core::Result<uint64_t> parse_duration(std::string_view text) {
    std::string_view t = trim(text);
    size_t n = 0;
    while (n < t.size() && t[n] >= '0' && t[n] <= '9') ++n;
    std::string_view unit = trim(t.substr(n));
    auto v = core::parse_unsigned_text(t.substr(0, n), std::numeric_limits<uint64_t>::max());
    if (!v) return core::fail(std::move(v).error().context(fmt::format("bad duration {}", quote(text))));
    uint64_t factor;
    if (unit.empty() || unit == "s" || unit == "sec") factor = 1;
    else if (unit == "m" || unit == "min") factor = 60;
    else if (unit == "h") factor = 3600;
    else return core::failf("bad duration unit in {} (s, m, h)", quote(text));
    // Dividing the maximum tests for overflow before the multiplication can wrap. In hours the
    // largest number let through is 5124095576030431.
    if (*v > std::numeric_limits<uint64_t>::max() / factor)
        return core::fail(Error("number too large to fit in target type")
                              .context(fmt::format("bad duration {}", quote(text))));
    return *v * factor;
}

core::Result<std::vector<Quantity>> parse_variables(std::span<const std::string> texts) {
    std::vector<Quantity> out;
    for (const auto& text : texts) {
        size_t start = 0;
        while (start <= text.size()) {
            size_t comma = text.find(',', start);
            if (comma == std::string::npos) comma = text.size();
            std::string_view piece = trim(std::string_view(text).substr(start, comma - start));
            start = comma + 1;
            if (piece.empty()) continue;
            auto q = Quantity::from_key(piece);
            if (!q)
                return core::failf("unknown variable {}; known: {}", quote(piece),
                                   fmt::join(QUANTITIES | std::views::transform(&Quantity::key), ", "));
            if (std::find(out.begin(), out.end(), *q) == out.end()) out.push_back(*q);
        }
    }
    if (out.empty()) out = {QUANTITIES[0], QUANTITIES[1], QUANTITIES[2]};
    return out;
}

// Division rounds towards zero, so a time before 1970 that is off the grid needs one step down: -1
// gives q = 0, then -1, hence -21600 (18:00 the day before). At -21600 itself the remainder is 0
// and q stays.
Instant cycle_of(Instant t) {
    int64_t s = t.unix_seconds();
    int64_t q = s / 21600;
    if (s % 21600 < 0) --q;
    return Instant::from_unix(q * 21600);
}

// The plan keeps the address of the model, not a copy, so the model must outlive it. Empty cycles
// or leads are not refused here.
core::Result<Plan> Plan::create(const Model& model, std::string product, std::vector<Instant> cycles,
                                std::vector<uint32_t> leads, std::vector<Quantity> variables) {
    if (std::find(model.products.begin(), model.products.end(), product) == model.products.end())
        return core::failf("{} has no product {} ({})", model.id, quote(product), fmt::join(model.products, ", "));
    for (const auto& q : variables)
        if (!model.variable(q.key))
            return core::failf("{} has no {} ({})", model.id, q.key,
                               fmt::join(model.variables | std::views::transform(&Variable::key), ", "));
    return Plan{&model, std::move(product), std::move(cycles), std::move(leads), std::move(variables)};
}

}  // namespace orvane::fetch

#include "route/options.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "core/number.h"

namespace orvane::route {

namespace {

// The steps the game's programme can hold: divisors of an hour, and a few whole hours.
constexpr std::array<double, 18> kAllowedMinutes{1, 2, 3, 4, 5, 6, 10, 12, 15, 20, 30, 60, 120, 180, 240, 360, 480, 720};

// Rounds half away from zero and saturates into u64 (the inputs here are finite and not negative).
uint64_t round_to_u64(double v) {
    if (!(v > 0)) return 0;
    double r = std::round(v);
    if (r >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(r);
}

}  // namespace

core::Result<RouteOptions> RouteOptions::with_steps(std::span<const StepRequest> steps) const {
    if (steps.empty() || steps.size() > 8) return core::fail("steps: 1 to 8 tiers");
    std::vector<StepTier> out;
    out.reserve(steps.size());
    double previous_end = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        const StepRequest& s = steps[i];
        if (std::find(kAllowedMinutes.begin(), kAllowedMinutes.end(), s.minutes) == kAllowedMinutes.end())
            return core::failf(
                "steps: {} minutes is not a step (1 to 60 minutes dividing an hour, or 2, 3, 4, 6, 8 or 12 hours)",
                core::format_number(s.minutes));
        double end;
        if (s.end_hours) {
            end = *s.end_hours * 3600;
            if (!std::isfinite(end) || !(end > previous_end))
                return core::failf("steps: the tiers' ends must increase ({} h)", core::format_number(*s.end_hours));
        } else {
            if (i + 1 != steps.size()) return core::fail("steps: only the last tier may be open-ended");
            end = std::numeric_limits<double>::infinity();
        }
        out.push_back({end, s.minutes * 60});
        previous_end = end;
    }
    RouteOptions copy = *this;
    copy.tiers = std::move(out);
    return copy;
}

RouteOptions RouteOptions::with_sectors(uint64_t n) const {
    RouteOptions copy = *this;
    double m = max_sectors == 0 ? 1.0 : static_cast<double>(max_sectors);
    double scale = static_cast<double>(n) / m;
    copy.max_sectors = n;
    copy.sectors = std::min(n, std::max<uint64_t>(1, round_to_u64(static_cast<double>(sectors) * scale)));
    copy.sectors_growth = std::max<uint64_t>(1, round_to_u64(static_cast<double>(sectors_growth) * scale));
    return copy;
}

RouteOptions RouteOptions::refined(double factor) const {
    RouteOptions copy = *this;
    // The endpoint accepts 0.25 to 8 only; a factor that could not divide a step leaves the steps alone
    // rather than turning them into zeros or infinities.
    if (!std::isfinite(factor) || !(factor > 0)) return copy;
    for (StepTier& t : copy.tiers) t.step /= factor;
    copy.first_step /= factor;
    copy.twa_step /= factor;
    copy.fine_step /= factor;
    copy.substep /= factor;
    return copy;
}

}  // namespace orvane::route

#pragma once
// The vocabulary that names a download: cycles, lead schedules, durations and variable lists read
// from text, and the Plan of one model with its Units (one cycle and lead each).

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/error.h"
#include "core/time.h"
#include "fetch/model.h"

namespace orvane::fetch {

// A schedule that would list more leads than this is refused: nothing the system fetches comes
// close, and a range such as 0-4000000000 must not fill memory.
inline constexpr size_t kMaxLeads = 10'000;

// One file of a plan (for models with one file per field: one cycle and lead of it).
struct Unit {
    const Model* model = nullptr;
    std::string product;
    core::Instant cycle;
    uint32_t lead = 0;
    std::vector<Quantity> variables;  // still to fetch

    // "gfs 2024-01-01T06Z 0p25 f003"
    std::string text() const;
};

// What to download for one model: every pair of one of its cycles and one of its leads.
struct Plan {
    const Model* model = nullptr;
    std::string product;
    std::vector<core::Instant> cycles;
    std::vector<uint32_t> leads;
    std::vector<Quantity> variables;

    // Checks the product (exactly) and each variable's key (ASCII case ignored) against the model.
    static core::Result<Plan> create(const Model& model, std::string product, std::vector<core::Instant> cycles,
                                     std::vector<uint32_t> leads, std::vector<Quantity> variables);
};

// YYYYMMDDHH or YYYY-MM-DDTHH, a trailing Z allowed; the hour must be 00, 06, 12 or 18.
core::Result<core::Instant> parse_cycle(std::string_view text);
// Comma-separated leads, ranges (0-120) and stepped ranges (123-384/3); sorted, without duplicates.
core::Result<std::vector<uint32_t>> parse_leads(std::string_view text);
// Seconds: digits followed by an optional unit s, sec, m, min or h.
core::Result<uint64_t> parse_duration(std::string_view text);
// Comma-separated standard keys in each text; ugrd10, vgrd10, prmsl when none is given.
core::Result<std::vector<Quantity>> parse_variables(std::span<const std::string> texts);
// The cycle time at or before t on the 6-hour grid.
core::Instant cycle_of(core::Instant t);

}  // namespace orvane::fetch

template <>
struct fmt::formatter<orvane::fetch::Unit> : fmt::formatter<std::string_view> {
    auto format(const orvane::fetch::Unit& u, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(u.text(), ctx);
    }
};

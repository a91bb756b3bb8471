/*
 * Finds pressure lows and highs by growing basins upward from their deepest points.
 * find_pressure_centres answers from the cache, else gathers one lead's smoothed field and raw
 * grid and hands them to pressure_centres. That runs the same sweep twice, with sign 1 for lows
 * and −1 for highs, so that a high is a basin too. The sweep visits points in the order of
 * centre_candidates' keys, and extreme_nearby then reads the reported pressure from the raw grid.
 */
#include "api/display/centres.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>

#include "api/display/encoding.h"
#include "core/angle.h"
#include "core/log.h"
#include "core/number.h"

namespace orvane::api::display {

namespace {

constexpr double kKmPerDegree = 111.2;
constexpr double kRadiusKm = 100;
constexpr float kMinPersistence = 2.0f;
constexpr uint32_t kUnvisited = UINT32_MAX;

// Maps a float to an integer that sorts the same way: positives get the top bit set, negatives are
// inverted so that a larger magnitude sorts lower. 1.0f gives 0xBF800000, −1.0f 0x407FFFFF and
// −2.0f 0x3FFFFFFF.
uint32_t ordered_bits(float f) {
    const auto bits = std::bit_cast<uint32_t>(f);
    return (bits >> 31) == 0 ? bits | 0x80000000u : ~bits;
}

int64_t round_half_away(double x) { return static_cast<int64_t>(std::round(x)); }

// A basin's deepest point and the rise in hPa from it to the saddle where a deeper basin absorbs
// it.
struct Pair {
    uint32_t point;
    float persistence;
};

// The persistence pairs of one sign over the band's rows.
std::vector<Pair> sweep(const wind::Grid& grid, std::span<const float> smoothed, float sign, uint64_t r0, uint64_t r1) {
    const uint64_t ni = grid.ni;
    auto keys = centre_candidates(smoothed, sign, r0 * ni, (r1 + 1) * ni);
    if (keys.empty()) return {};
    // Ascending keys visit the lowest signed value first; equal values follow their point index,
    // which keeps the result the same from run to run.
    std::sort(keys.begin(), keys.end());
    const bool global = grid.is_global();
    std::vector<uint32_t> parent(smoothed.size(), kUnvisited);
    std::vector<float> birth(smoothed.size());
    std::vector<uint32_t> rep(smoothed.size());
    auto find = [&](uint32_t x) {
        while (parent[x] != x) {
            // Path halving: each step skips a generation, which keeps the chains short although
            // merges ignore tree size.
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    };
    std::vector<Pair> pairs;
    for (uint64_t key : keys) {
        const auto p = static_cast<uint32_t>(key & 0xFFFFFFFFu);
        const float v = sign * smoothed[p];
        const uint64_t row = p / ni, col = p % ni;
        uint32_t neighbours[4];
        size_t count = 0;
        // North and south stop at the band's edge rows, while east and west join across the seam
        // of a global grid.
        if (row > r0) neighbours[count++] = static_cast<uint32_t>(p - ni);
        if (row < r1) neighbours[count++] = static_cast<uint32_t>(p + ni);
        if (col > 0) neighbours[count++] = p - 1;
        else if (global) neighbours[count++] = static_cast<uint32_t>(p + ni - 1);
        if (col + 1 < ni) neighbours[count++] = p + 1;
        else if (global) neighbours[count++] = static_cast<uint32_t>(p - ni + 1);
        uint32_t roots[4];
        size_t nroots = 0;
        for (size_t i = 0; i < count; ++i) {
            // An unvisited neighbour comes later in the order or has no finite value; the latter
            // never enters a basin and acts as a wall.
            if (parent[neighbours[i]] == kUnvisited) continue;
            const uint32_t r = find(neighbours[i]);
            if (std::find(roots, roots + nroots, r) == roots + nroots) roots[nroots++] = r;
        }
        // With no visited neighbour the point is a local minimum and starts a basin of its own.
        if (nroots == 0) {
            parent[p] = p;
            birth[p] = v;
            rep[p] = p;
            continue;
        }
        // The deepest basin must stay the root, because birth and rep are read at roots only.
        // Where basins of 990 and 1000 hPa meet at 1003, the second is recorded with persistence 3
        // and the first lives on.
        uint32_t survivor = roots[0];
        for (size_t i = 1; i < nroots; ++i)
            if (birth[roots[i]] < birth[survivor]) survivor = roots[i];
        for (size_t i = 0; i < nroots; ++i) {
            if (roots[i] == survivor) continue;
            pairs.push_back({rep[roots[i]], v - birth[roots[i]]});
            parent[roots[i]] = survivor;
        }
        parent[p] = survivor;
    }
    // Basins that nothing absorbed are measured against the highest value swept. Several can
    // remain where points without a value separate them.
    const float top = sign * smoothed[static_cast<uint32_t>(keys.back() & 0xFFFFFFFFu)];
    for (uint64_t key : keys) {
        const auto p = static_cast<uint32_t>(key & 0xFFFFFFFFu);
        if (parent[p] == p) pairs.push_back({rep[p], top - birth[p]});
    }
    return pairs;
}

// The most extreme raw value within about 100 km of the point, in Pa.
float extreme_nearby(const wind::Grid& grid, std::span<const float> raw, float sign, uint64_t row, uint64_t col) {
    float current = raw[row * grid.ni + col];
    // Rows within reach: at 0.25° spacing 100 / 27.8 gives 3.
    const int64_t R = static_cast<int64_t>(std::floor(kRadiusKm / (grid.dj * kKmPerDegree)));
    const int64_t ni = static_cast<int64_t>(grid.ni), nj = static_cast<int64_t>(grid.nj);
    const bool global = grid.is_global();
    for (int64_t d = -R; d <= R; ++d) {
        const int64_t r = static_cast<int64_t>(row) + d;
        if (r < 0 || r >= nj) continue;
        const double along = static_cast<double>(d) * grid.dj * kKmPerDegree;
        // Half the circle's width at this row, turned into columns that shrink with the cosine of
        // the latitude. Three 0.25° rows off, w is about 55 km, which at 60° is 3 columns of 13.9
        // km.
        const double w = std::sqrt(std::max(kRadiusKm * kRadiusKm - along * along, 0.0));
        const double lat = grid.la1 - static_cast<double>(r) * grid.dj;
        double c = std::floor(w / (std::max(std::cos(lat * M_PI / 180.0), 1e-9) * grid.di * kKmPerDegree));
        // Half the grid each way already covers a full circle near a pole; the cap comes before
        // the conversion, so the integer stays small.
        c = std::min({c, 1000000.0, static_cast<double>(ni / 2)});
        const auto C = static_cast<int64_t>(c);
        for (int64_t e = -C; e <= C; ++e) {
            int64_t k = static_cast<int64_t>(col) + e;
            // The remainder of a negative number is negative in C++, hence the second step: −1 of
            // 1440 columns becomes 1439.
            if (global) k = ((k % ni) + ni) % ni;
            else if (k < 0 || k >= ni) continue;
            const float x = raw[static_cast<size_t>(r * ni + k)];
            if (sign * x < sign * current) current = x;
        }
    }
    return current;
}

}  // namespace

std::vector<uint64_t> centre_band_rows(const wind::Grid& grid) {
    std::vector<uint64_t> out;
    // The tiny excess over 85 keeps a row that rounding puts just beyond the limit.
    for (uint64_t r = 0; r < grid.nj; ++r)
        if (std::fabs(grid.la1 - static_cast<double>(r) * grid.dj) <= 85.000000001) out.push_back(r);
    return out;
}

std::vector<uint64_t> centre_candidates(std::span<const float> smoothed, float sign, uint64_t begin, uint64_t end) {
    std::vector<uint64_t> out;
    end = std::min<uint64_t>(end, smoothed.size());
    if (begin < end) out.reserve(end - begin);
    for (uint64_t i = begin; i < end; ++i) {
        const float v = sign * smoothed[i];
        // The value's bits fill the upper half and the index the lower, so one integer sort orders
        // both; an index must therefore fit in 32 bits.
        if (std::isfinite(v)) out.push_back((static_cast<uint64_t>(ordered_bits(v)) << 32) | i);
    }
    return out;
}

std::vector<wire::PressureCentre> pressure_centres(const wind::Grid& grid, std::span<const float> smoothed,
                                                   std::span<const float> raw) {
    std::vector<wire::PressureCentre> centres;
    const auto band = centre_band_rows(grid);
    if (band.empty() || grid.ni == 0) return centres;
    const bool global = grid.is_global();
    // One degree in rows and columns, 4 at 0.25°: the margin a regional grid keeps clear, since
    // its edge can cut through a slope and make a false extremum.
    const int64_t m = std::max<int64_t>(round_half_away(1.0 / grid.dj), 0);
    const int64_t k = std::max<int64_t>(round_half_away(1.0 / grid.di), 0);
    for (float sign : {1.0f, -1.0f}) {
        for (const Pair& pair : sweep(grid, smoothed, sign, band.front(), band.back())) {
            if (pair.persistence < kMinPersistence) continue;
            const uint64_t row = pair.point / grid.ni, col = pair.point % grid.ni;
            const double lat = grid.la1 - static_cast<double>(row) * grid.dj;
            // Tested after the sweep, so that the rows between 75° and 85° still take part in the
            // merging and saddles there count.
            if (std::fabs(lat) > 75.000000001) continue;
            const auto irow = static_cast<int64_t>(row), icol = static_cast<int64_t>(col);
            if (!global && (irow < m || irow + m >= static_cast<int64_t>(grid.nj) || icol < k ||
                            icol + k >= static_cast<int64_t>(grid.ni)))
                continue;
            const double lon = core::wrap_longitude(grid.lo1 + static_cast<double>(col) * grid.di);
            // The position stays that of the smoothed extremum; only the pressure comes from the
            // raw neighbourhood, in hPa to one decimal, as 98763 Pa gives 987.6.
            const double pa = extreme_nearby(grid, raw, sign, row, col);
            centres.push_back({sign > 0 ? "L" : "H", lat, lon, std::round(pa / 100.0 * 10.0) / 10.0,
                               std::round(static_cast<double>(pair.persistence) * 10.0) / 10.0});
        }
    }
    std::stable_sort(centres.begin(), centres.end(),
                     [](const auto& a, const auto& b) { return a.persistence > b.persistence; });
    return centres;
}

core::Result<std::optional<CentresList>> find_pressure_centres(const FieldContext& ctx, const wind::Run& run,
                                                               size_t lead_index) {
    const uint32_t lead = run.leads()[lead_index];
    CentresKey key{run.model(), run.cycle(), lead};
    // The cache is locked anew for the lookup and for the insertion, not across the search, so
    // concurrent callers may both compute the same list.
    if (auto hit = ctx.cache.lock()->get_centres(key)) return *hit;
    ORVANE_TRY(auto field, field_for_lead(ctx, run, lead_index, FieldKind::Pressure));
    if (!run.has_msl() || !field) return std::nullopt;
    auto raw = run.msl_grid(lead_index);
    if (!raw) return std::nullopt;
    const auto start = std::chrono::steady_clock::now();
    auto centres = pressure_centres(run.grid(), **field, *raw);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    LOG_DEBUG(kFieldsTarget, "found the pressure's centres", {"model", run.model()}, {"lead", lead},
              {"centres", centres.size()}, {"ms", core::format_fixed(ms, 1)});
    // The cache and the caller share one immutable list; nobody may change it after this point.
    CentresList list = std::make_shared<const std::vector<wire::PressureCentre>>(std::move(centres));
    ctx.cache.lock()->insert_centres(std::move(key), list);
    return list;
}

}  // namespace orvane::api::display

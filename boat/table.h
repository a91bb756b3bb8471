#pragma once
// Tables: the piecewise-linear point tables of the game rules, and a boat's precomputed speeds on a
// fixed grid of 0.1 degree by 0.1 knot (1801 twa rows by 701 tws columns).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"

namespace orvane::boat {

class Boat;

// A JSON object of numbers, by key text in ascending byte order.
using NumberMap = std::map<std::string, double, std::less<>>;

// Points (x, y), at least one, finite, strictly increasing in x; held constant beyond both ends.
class PointTable {
public:
    static core::Result<PointTable> from_points(std::vector<std::pair<double, double>> points);
    // Keys are numbers written as text, visited in ascending order of the key text.
    static core::Result<PointTable> from_object(const NumberMap& object);

    double at(double x) const;
    const std::vector<std::pair<double, double>>& points() const { return points_; }

private:
    std::vector<std::pair<double, double>> points_;
};

// A position on a polar axis: index i of the first axis value above x, and the weight between the
// values at i - 1 and i.
struct AxisCell {
    uint32_t index = 1;
    float frac = 0;
};

// The top speed and the best upwind and downwind VMG at one wind speed.
struct Optimum {
    float tws = 0;
    float top_twa = 0;
    float top_speed = 0;
    float upwind_twa = 0;
    float upwind_vmg = 0;
    float upwind_speed = 0;
    float downwind_twa = 0;
    float downwind_vmg = 0;  // a positive magnitude
    float downwind_speed = 0;
    uint8_t top_sail = 1;
    uint8_t upwind_sail = 1;
    uint8_t downwind_sail = 1;
    bool top_clamped = false;
};

inline constexpr uint32_t kTableRows = 1801;  // twa 0 to 180 by 0.1
inline constexpr uint32_t kTableCols = 701;   // tws 0 to 70 by 0.1
inline constexpr uint32_t kTablePoints = kTableRows * kTableCols;

// A twa of any sign and size folded into 0..180 (not a number stays not a number).
inline float fold_angle(float twa) {
    float a = std::fabs(twa);
    if (!(a <= 180.0f)) {
        a = std::fmod(twa, 360.0f);
        if (a < 0) a += 360.0f;
        if (a > 180.0f) a = 360.0f - a;
    }
    return a;
}

// The whole number nearest to x in 0 .. 2^23, halves away from zero: std::round without the library
// call (x minus its whole part is exact there).
inline uint32_t nearest_whole(float x) {
    const uint32_t whole = static_cast<uint32_t>(x);
    return whole + (x - static_cast<float>(whole) >= 0.5f ? 1u : 0u);
}

// Where a (twa, tws) falls on the grid.
struct TableCell {
    uint32_t row_lo = 0;
    uint32_t row_hi = 0;
    uint32_t col_lo = 0;
    uint32_t col_hi = 0;
    uint32_t nearest = 0;
    float twa_frac = 0;
    float tws_frac = 0;

    // Read for every boat step of a search: inline.
    static TableCell make(float twa, float tws) {
        float x = fold_angle(twa) / 0.1f;
        if (std::isnan(x)) x = 0;
        x = std::clamp(x, 0.0f, 1800.0f);
        float y = (std::isnan(tws) || tws < 0) ? 0.0f : tws / 0.1f;
        if (!(y <= 700.0f)) y = 700.0f;
        TableCell c;
        // Both are within [0, 1800] and [0, 700] here, where the conversion is the floor.
        c.row_lo = static_cast<uint32_t>(x);
        c.row_hi = std::min(c.row_lo + 1, 1800u);
        c.col_lo = static_cast<uint32_t>(y);
        c.col_hi = std::min(c.col_lo + 1, 700u);
        c.twa_frac = x - static_cast<float>(c.row_lo);
        c.tws_frac = y - static_cast<float>(c.col_lo);
        c.nearest = std::min(nearest_whole(x), 1800u) * kTableCols + std::min(nearest_whole(y), 700u);
        return c;
    }
    static TableCell make(double twa, double tws) { return make(static_cast<float>(twa), static_cast<float>(tws)); }
};

struct SailTable {
    // List k is sail k + 1, by flat index t * 701 + w; empty when the options do not allow the sail.
    std::vector<float> sails[7];
    uint16_t options = 0;  // the mask AND 31
    bool clamp = false;
    uint8_t allowed = 0;

    // Sail 1 to 7, bilinear between the four grid points around the cell; 0 for a sail not allowed.
    float speed(uint8_t sail, const TableCell& cell) const {
        const std::vector<float>& l = sails[sail - 1];
        if (l.empty()) return 0;
        float a = l[cell.row_lo * kTableCols + cell.col_lo];
        float b = l[cell.row_hi * kTableCols + cell.col_lo];
        float c = l[cell.row_lo * kTableCols + cell.col_hi];
        float d = l[cell.row_hi * kTableCols + cell.col_hi];
        float f = cell.twa_frac, g = cell.tws_frac;
        return ((a * (1 - f) * (1 - g) + b * f * (1 - g)) + c * (1 - f) * g) + d * f * g;
    }
};

struct SpeedTable {
    std::vector<float> speeds;   // the fastest allowed sail's speed, by flat index
    std::vector<uint8_t> sails;  // that sail, 1 to 7
    std::vector<Optimum> optima; // one per tws column
    uint16_t options = 0;
    bool clamp = false;

    uint8_t sail_at(const TableCell& cell) const {
        uint8_t s = sails[cell.nearest];
        return (s >= 1 && s <= 7) ? s : 1;
    }
    const Optimum& optimum(float tws) const;
    float top_speed_near(float tws) const;
};

// Builds without the cache; the sail table on seven scoped workers, the speed table on this thread.
SailTable build_sail_table(const Boat& boat, uint16_t options, bool clamp);
SpeedTable build_speed_table(const Boat& boat, uint16_t options, bool clamp);
// The list of one sail (1 to 7) of a sail table, over the located tws columns.
std::vector<float> sail_table_worker(const Boat& boat, uint16_t options, bool clamp, uint8_t allowed,
                                     std::span<const AxisCell> columns, uint8_t sail);

}  // namespace orvane::boat

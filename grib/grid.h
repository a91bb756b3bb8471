#pragma once
// A regular latitude-longitude grid: the grid of every decoded field and of every wind run.

#include <cmath>
#include <cstdint>

namespace orvane::grib {

struct Grid {
    uint64_t ni = 0;  // columns: points along a row
    uint64_t nj = 0;  // rows
    double la1 = 0;   // latitude of row 0; rows go south: row r lies at la1 - r * dj
    double lo1 = 0;   // longitude of column 0; column c lies at lo1 + c * di
    double dj = 0;    // row spacing, positive
    double di = 0;    // column spacing, positive

    // The last column is followed by column 0 again.
    bool is_global() const { return std::fabs(static_cast<double>(ni) * di - 360.0) < 1e-9; }
    uint64_t points() const { return ni * nj; }

    bool operator==(const Grid&) const = default;
};

}  // namespace orvane::grib

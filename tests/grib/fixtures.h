#pragma once
// Messages and checks shared by the GRIB suites: a 150 x 101 wind field written with any packing,
// and the bytes of a section to damage by hand.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "grib/reader.h"
#include "tests/support/grib_writer/grib_writer.h"

namespace orvane::grib::fixtures {

using support::GribSpec;
using support::GridSpec;
using support::Packing;

inline const core::Instant kCycle = core::Instant::from_ymd_hms(2024, 5, 1, 6);

// 150 x 101 points: large enough for PNG and complex packing.
inline GridSpec test_grid() {
    GridSpec g;
    g.ni = 150;
    g.nj = 101;
    g.la1 = 60;
    g.lo1 = -30;
    g.di = 0.5;
    g.dj = 0.5;
    return g;
}

inline double wave(double lat, double lon) { return 8.0 * std::sin(lat * 0.07) + 5.0 * std::cos(lon * 0.05) + lat * 0.1; }

inline std::vector<uint8_t> message(const GribSpec& s) {
    auto m = support::write_grib(s);
    EXPECT_TRUE(m.has_value()) << m.error().to_string();
    return m ? *m : std::vector<uint8_t>{};
}

inline GribSpec wind_spec(Packing p = Packing::Simple) { return support::field("UGRD", kCycle, 12, test_grid(), wave, p); }

inline void expect_values_near(const GribField& f, const std::vector<double>& want, double tol) {
    ASSERT_EQ(f.values.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        if (std::isnan(want[i])) {
            ASSERT_TRUE(std::isnan(f.values[i])) << "point " << i << " is " << f.values[i];
        } else {
            ASSERT_NEAR(f.values[i], want[i], tol) << "point " << i;
        }
    }
}

// Octet n (from 1) of section `number`.
inline uint8_t& octet(std::vector<uint8_t>& m, uint8_t number, size_t n) {
    auto at = support::section_offset(m, number);
    EXPECT_TRUE(at.has_value());
    return m[*at + n - 1];
}

// Writes a big-endian number of `width` octets from octet n of section `number`.
inline void set_octets(std::vector<uint8_t>& m, uint8_t number, size_t n, unsigned width, uint64_t value) {
    for (unsigned k = 0; k < width; ++k) octet(m, number, n + k) = static_cast<uint8_t>(value >> (8 * (width - 1 - k)));
}

// The total length of section 0 set to the size of the bytes.
inline void fix_total_length(std::vector<uint8_t>& m) {
    for (int k = 0; k < 8; ++k) m[8 + k] = static_cast<uint8_t>(uint64_t(m.size()) >> (56 - 8 * k));
}

}  // namespace orvane::grib::fixtures

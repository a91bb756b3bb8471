#pragma once
// Writes real GRIB2 messages for tests and loopback servers: ecCodes encodes them with any packing
// (g2c re-encodes second-order spatial differencing, which this ecCodes does not write),
// grid and times. Run-length packed messages (template 5.200), which ecCodes does not write, are built
// byte by byte.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"

namespace orvane::support {

enum class Packing : uint8_t { Simple, Complex, ComplexSpatial, Jpeg2000, Png, Ccsds, Ieee };
inline constexpr Packing kAllPackings[] = {Packing::Simple, Packing::Complex, Packing::ComplexSpatial, Packing::Jpeg2000,
                                           Packing::Png,    Packing::Ccsds,   Packing::Ieee};
// "simple", "complex", "complex-spatial", "jpeg2000", "png", "ccsds", "ieee".
std::string_view packing_name(Packing p);
// The data representation template number: 0, 2, 3, 40, 41, 42, 4.
uint16_t packing_template(Packing p);

// A parameter with its first fixed surface.
struct Parameter {
    uint8_t discipline = 0;
    uint8_t category = 2;
    uint8_t number = 2;
    uint8_t surface = 103;          // 103 height above ground, 101 mean sea level, 1 ground, 10 entire atmosphere
    std::optional<double> level = 10;  // none: the surface has no value
    bool accumulated = false;       // written on template 4.8 over a period
};
// The wind, pressure and display fields by their GRIB names: UGRD, VGRD (10 m), PRMSL, GUST, TMP
// (2 m), TCDC, PRATE, CSNOW, APCP and ASNOW (accumulated). Unknown names are a fault of the test.
Parameter parameter(std::string_view name);

// A regular latitude-longitude grid, row 0 north.
struct GridSpec {
    uint32_t ni = 120;
    uint32_t nj = 91;
    double la1 = 90;  // northern edge
    double lo1 = 0;
    double di = 3;
    double dj = 2;

    double lat(uint32_t row) const { return la1 - row * dj; }
    double lon(uint32_t col) const { return lo1 + col * di; }
    static GridSpec global(double step);  // from 90 N and 0 E, (360 / step) × (180 / step + 1)
};

struct GribSpec {
    Parameter param;
    core::Instant reference = core::Instant::from_ymd_hms(2024, 5, 1, 6);
    uint32_t forecast_time = 0;  // in time_unit
    uint8_t time_unit = 1;       // code table 4.4: 1 hour
    // Template 4.8: the period in hours after the reference time (forecast_time and time_unit unused).
    std::optional<std::pair<uint32_t, uint32_t>> period;
    // A member of an ensemble of 51 (its perturbation number): written on template 4.1, or 4.11 over
    // a period.
    std::optional<uint8_t> ensemble_member;
    GridSpec grid;
    bool south_to_north = false;  // rows written from the south (scan mode 0x40)
    // In row-major order from the northern row; NaN marks a masked point (a bitmap is written).
    std::vector<double> values;
    Packing packing = Packing::Simple;
    long bits_per_value = 16;
    std::optional<long> decimal_scale;  // with a decimal scale the values are rounded to it
    uint16_t centre = 7;
    // Complex packing only (g2c writes it): masked points are written inside the groups as missing
    // values instead of a bitmap; 1 with the primary substitute 9.999e20, 2 with every other masked
    // point the secondary substitute 9.998e20.
    uint8_t missing_management = 0;
};

// Values of a grid from a function of latitude and longitude, row-major from the north.
std::vector<double> grid_values(const GridSpec& grid, const std::function<double(double lat, double lon)>& f);

// A description of one field at a lead (hours), with values from f.
GribSpec field(std::string_view name, core::Instant reference, uint32_t lead_hours, const GridSpec& grid,
               const std::function<double(double lat, double lon)>& f, Packing packing = Packing::Simple);

core::Result<std::vector<uint8_t>> write_grib(const GribSpec& description);
core::Status write_grib_file(const std::filesystem::path& path, const GribSpec& description);

// Template 5.200: each point holds a level index (0 missing, 1..levels.size()); a level's value is
// levels[index - 1] × 10^-decimal_scale. Written with section 6 absent-bitmap (255).
struct RunLengthSpec {
    Parameter param{0, 1, 8, 1, std::nullopt, false};
    core::Instant reference = core::Instant::from_ymd_hms(2024, 5, 1, 6);
    uint32_t forecast_hours = 0;
    GridSpec grid;
    std::vector<uint16_t> levels;   // scaled representative values
    int8_t decimal_scale = 1;
    unsigned bits = 4;              // bits a code
    std::vector<uint16_t> indexes;  // one per point, row-major from the north
};
std::vector<uint8_t> write_run_length(const RunLengthSpec& description);

// The offset of the first section of that number in a message, or none: for tests that damage
// messages by hand.
std::optional<size_t> section_offset(std::span<const uint8_t> message, uint8_t number);

// Writes bytes to a file (for hand-made messages).
core::Status write_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace orvane::support

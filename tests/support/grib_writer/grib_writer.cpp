/*
 * Builds GRIB2 messages for tests and writes them to disk. A description of one field, made by
 * hand or by field(), goes through write_grib, which sets the keys of an ecCodes sample in an
 * order ecCodes accepts and takes the encoded bytes. Packings that ecCodes does not write as
 * needed are first encoded as simple packing, then read and encoded again by g2c, and the group
 * lengths of the spatially differenced ones are checked. Run-length messages are put together
 * octet by octet without either library. Values are held from north to south, row by row, with NaN
 * for a masked point.
 */
#include "tests/support/grib_writer/grib_writer.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include <eccodes.h>
#include <fmt/format.h>

extern "C" {
#include <grib2.h>
}

namespace orvane::support {

using core::Result;
using core::Status;

std::string_view packing_name(Packing p) {
    switch (p) {
        case Packing::Simple: return "simple";
        case Packing::Complex: return "complex";
        case Packing::ComplexSpatial: return "complex-spatial";
        case Packing::Jpeg2000: return "jpeg2000";
        case Packing::Png: return "png";
        case Packing::Ccsds: return "ccsds";
        case Packing::Ieee: return "ieee";
    }
    return "?";
}

// The number of the data representation template that section 5 names for the packing.
uint16_t packing_template(Packing p) {
    switch (p) {
        case Packing::Simple: return 0;
        case Packing::Complex: return 2;
        case Packing::ComplexSpatial: return 3;
        case Packing::Jpeg2000: return 40;
        case Packing::Png: return 41;
        case Packing::Ccsds: return 42;
        case Packing::Ieee: return 4;
    }
    return 0;
}

namespace {

// Names as ecCodes takes them for its packingType key, unlike the short names of packing_name.
const char* eccodes_packing(Packing p) {
    switch (p) {
        case Packing::Simple: return "grid_simple";
        case Packing::Complex: return "grid_complex";
        case Packing::ComplexSpatial: return "grid_complex_spatial_differencing";
        case Packing::Jpeg2000: return "grid_jpeg";
        case Packing::Png: return "grid_png";
        case Packing::Ccsds: return "grid_ccsds";
        case Packing::Ieee: return "grid_ieee";
    }
    return "grid_simple";
}

// A value no field holds: ecCodes writes the bitmap from it.
constexpr double kMissing = 9.87654321e20;

}  // namespace

// Each row fills discipline, category, number, surface, level and whether the field is
// accumulated. A row without a level has it written as missing, and an accumulated one makes
// field() set a period. An unknown name ends the process, so no caller gets a made-up parameter.
Parameter parameter(std::string_view name) {
    if (name == "UGRD") return {0, 2, 2, 103, 10.0, false};
    if (name == "VGRD") return {0, 2, 3, 103, 10.0, false};
    if (name == "GUST") return {0, 2, 22, 1, std::nullopt, false};
    if (name == "PRMSL") return {0, 3, 1, 101, std::nullopt, false};
    if (name == "TMP") return {0, 0, 0, 103, 2.0, false};
    if (name == "TCDC") return {0, 6, 1, 10, std::nullopt, false};
    if (name == "PRATE") return {0, 1, 7, 1, std::nullopt, false};
    if (name == "CSNOW") return {0, 1, 195, 1, std::nullopt, false};
    if (name == "APCP") return {0, 1, 8, 1, std::nullopt, true};
    if (name == "ASNOW") return {0, 1, 29, 1, std::nullopt, true};
    std::fprintf(stderr, "grib_writer: unknown parameter %.*s\n", int(name.size()), name.data());
    std::abort();
}

// A step of 0.25 gives 1440 columns and 721 rows: both poles have a row, while 360 degrees would
// repeat the column at 0. Rounding keeps a quotient such as 3599.9999 from losing a column; the
// step should divide 180 evenly.
GridSpec GridSpec::global(double step) {
    GridSpec g;
    g.ni = static_cast<uint32_t>(std::lround(360.0 / step));
    g.nj = static_cast<uint32_t>(std::lround(180.0 / step)) + 1;
    g.la1 = 90;
    g.lo1 = 0;
    g.di = step;
    g.dj = step;
    return g;
}

// Fills the values in the order write_grib reads them: a whole row of latitude at a time, the
// first row at lat(0).
std::vector<double> grid_values(const GridSpec& grid, const std::function<double(double, double)>& f) {
    std::vector<double> v;
    v.reserve(size_t(grid.ni) * grid.nj);
    for (uint32_t r = 0; r < grid.nj; ++r)
        for (uint32_t c = 0; c < grid.ni; ++c) v.push_back(f(grid.lat(r), grid.lon(c)));
    return v;
}

GribSpec field(std::string_view name, core::Instant reference, uint32_t lead_hours, const GridSpec& grid,
               const std::function<double(double, double)>& f, Packing packing) {
    GribSpec s;
    s.param = parameter(name);
    s.reference = reference;
    // An accumulated field covers up to six hours ending at the lead time: lead 9 gives 3 to 9,
    // lead 3 gives 0 to 3. Other fields hold at one forecast time.
    if (s.param.accumulated)
        s.period = std::pair<uint32_t, uint32_t>{lead_hours >= 6 ? lead_hours - 6 : 0, lead_hours};
    else
        s.forecast_time = lead_hours;
    s.grid = grid;
    s.values = grid_values(grid, f);
    s.packing = packing;
    return s;
}

namespace {

// Owns the ecCodes handle, so every early return of write_grib frees it, and turns error codes
// into a Status that names the key.
class Writer {
public:
    explicit Writer(codes_handle* h) : h_(h) {}
    ~Writer() {
        if (h_) codes_handle_delete(h_);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    Status set(const char* key, long v) { return check(codes_set_long(h_, key, v), key); }
    Status set(const char* key, double v) { return check(codes_set_double(h_, key, v), key); }
    Status set(const char* key, const char* v) {
        size_t n = std::strlen(v);
        return check(codes_set_string(h_, key, v, &n), key);
    }
    Status set_missing(const char* key) { return check(codes_set_missing(h_, key), key); }
    Status set_values(const std::vector<double>& v) {
        return check(codes_set_double_array(h_, "values", v.data(), v.size()), "values");
    }
    // ecCodes hands out a pointer into the handle's own memory, so the bytes are copied before the
    // handle can be deleted.
    Result<std::vector<uint8_t>> message() {
        const void* buf = nullptr;
        size_t len = 0;
        ORVANE_TRY_STATUS(check(codes_get_message(h_, &buf, &len), "message"));
        auto p = static_cast<const uint8_t*>(buf);
        return std::vector<uint8_t>(p, p + len);
    }

private:
    static Status check(int err, const char* key) {
        if (err) return core::failf("ecCodes setting {}: {}", key, codes_get_error_message(err));
        return {};
    }
    codes_handle* h_;
};

// This ecCodes writes template 5.3 without differencing (order 0); the messages of the weather
// servers use second-order differencing, which g2c's encoder writes. The message is read back with
// g2c and written again with every section but 5 and 7 unchanged.
// The number of values the groups of a template 5.3 message hold, read from its own sections.
uint64_t group_total(const std::vector<unsigned char>& m) {
    // A missing section gives 0, which matches no field that has points.
    auto s5 = section_offset(m, 5), s7 = section_offset(m, 7);
    if (!s5 || !s7) return 0;
    auto u32 = [&](size_t at) {
        return (uint32_t(m[at]) << 24) | (uint32_t(m[at + 1]) << 16) | (uint32_t(m[at + 2]) << 8) | m[at + 3];
    };
    // Offsets count from the section's first octet, so d5[19] is its octet 20.
    const unsigned char* d5 = &m[*s5];
    uint64_t groups = u32(*s5 + 31), length_ref = u32(*s5 + 37), last = u32(*s5 + 42);
    unsigned ref_bits = d5[19], width_bits = d5[36], increment = d5[41], length_bits = d5[46];
    // The extra descriptors ahead of the group data are the first values, one for each order, and
    // the overall minimum: order 2 with 2 octets each takes 6 octets.
    uint64_t extra = uint64_t(d5[47] + 1) * d5[48];
    auto bytes = [](uint64_t bits) { return (bits + 7) / 8; };
    // Skips the section's 5-octet head, the extra descriptors, the group references and the group
    // widths, to reach the scaled group lengths. Each list is padded to whole octets: 10
    // references of 9 bits are 90 bits and take 12. The result is a position in bits.
    uint64_t pos = (*s7 + 5 + extra + bytes(groups * ref_bits) + bytes(groups * width_bits)) * 8;
    uint64_t total = 0;
    for (uint64_t g = 0; g < groups; ++g) {
        uint64_t v = 0;
        for (unsigned i = 0; i < length_bits; ++i, ++pos) v = (v << 1) | ((m[pos >> 3] >> (7 - (pos & 7))) & 1u);
        // A length is the reference plus the coded number times the increment: 5 + 3 * 1 = 8. The
        // last group's true length stands in section 5, and its coded one is passed over.
        total += g + 1 == groups ? last : length_ref + v * increment;
    }
    return total;
}

// How g2c writes a repacked message: the data representation template (5.2 or 5.3), the order of
// spatial differencing (5.3) and the missing value management of the groups.
struct Repack {
    g2int data_template = 3;
    g2int order = 2;
    g2int missing_management = 0;
};

// These stand in for masked points inside the groups; section 5 carries them too, so that a reader
// can tell them from data.
constexpr float kPrimarySubstitute = 9.999e20f;
constexpr float kSecondarySubstitute = 9.998e20f;

Result<std::vector<uint8_t>> repack_once(std::vector<uint8_t>& simple, long decimal_scale, const Repack& how);

Result<std::vector<uint8_t>> repack(std::vector<uint8_t> simple, long decimal_scale, Repack how) {
    // g2c's encoder now and then writes group lengths that overrun the field (decoders refuse those,
    // ecCodes by an assertion); such a message is written again with first-order differencing.
    // The data points: masked ones are in no group, unless they are written as missing values.
    g2int points = 0;
    gribfield* f = nullptr;
    // Reads the layout without unpacking the values. With 10 of 100 points masked, the groups must
    // hold 90, or 100 when the masked ones are written as substitutes. A message g2c cannot read
    // leaves 0 here, and repack_once then reports the error.
    if (g2_getfld(simple.data(), 1, 0, 0, &f) == 0 && f) points = how.missing_management ? f->ngrdpts : f->ndpts;
    if (f) g2_free(f);
    // Template 5.2 has no differencing order to lower and no extra descriptors, which group_total
    // counts on, so it is written once and not checked.
    if (how.data_template == 2) return repack_once(simple, decimal_scale, how);
    for (g2int order : {2, 1}) {
        how.order = order;
        ORVANE_TRY(auto m, repack_once(simple, decimal_scale, how));
        // Group lengths that do not add up to the points mean a broken message; the next order is
        // tried.
        if (group_total(m) == static_cast<uint64_t>(points)) return m;
    }
    return core::fail("g2c wrote inconsistent group lengths");
}

// Decodes the simple message with g2c and encodes its values again. The identification, grid and
// product sections are passed on as they were read.
Result<std::vector<uint8_t>> repack_once(std::vector<uint8_t>& simple, long decimal_scale, const Repack& how) {
    gribfield* f = nullptr;
    // The last two flags ask for unpacked values spread over the full grid, so fld has an entry
    // for masked points too and can be indexed together with bmap.
    if (g2int err = g2_getfld(simple.data(), 1, 1, 1, &f); err != 0) {
        if (err == G2_GETFLD_NO_BITMAP && f) g2_free(f);
        return core::failf("g2c reading the message: error {}", err);
    }
    std::unique_ptr<gribfield, decltype(&g2_free)> field(f, &g2_free);
    // g2c is not told the size of this buffer, so it must be ample: 8 octets a point and 64 KiB
    // for the rest, cut to the true length at the end.
    std::vector<unsigned char> out(static_cast<size_t>(f->ngrdpts) * 8 + 65536);
    g2int sec0[2] = {f->discipline, 2};
    if (g2_create(out.data(), sec0, f->idsect) < 0) return core::fail("g2c: g2_create failed");
    g2int gds[5] = {f->griddef, f->ngrdpts, f->numoct_opt, f->interp_opt, f->igdtnum};
    if (g2_addgrid(out.data(), gds, f->igdtmpl, f->list_opt, f->num_opt) < 0) return core::fail("g2c: g2_addgrid failed");
    // Entries left at 0 that depend on the data, such as the number of groups, are filled in by
    // the encoder.
    g2int drt[18] = {0};
    drt[1] = 0;               // binary scale factor
    drt[2] = decimal_scale;   // decimal scale factor
    drt[5] = 1;               // general group splitting
    drt[6] = how.missing_management;
    // The template takes the bits of a 32-bit float in an integer entry, so the value is not
    // converted.
    drt[7] = std::bit_cast<uint32_t>(kPrimarySubstitute);
    drt[8] = std::bit_cast<uint32_t>(kSecondarySubstitute);
    drt[16] = how.order;      // spatial differencing
    // 0 says that a bitmap goes with the data, 255 that there is none.
    g2int bitmap = f->ibmap == 0 ? 0 : 255;
    // A copy, so that putting in substitutes leaves the decoded field alone.
    std::vector<g2float> values(f->fld, f->fld + f->ngrdpts);
    if (how.missing_management && f->ibmap == 0) {
        // The masked points become substitutes inside the groups; the message has no bitmap.
        bool secondary = false;
        for (g2int i = 0; i < f->ngrdpts; ++i) {
            if (f->bmap[i]) continue;
            // With management 2 the masked points take primary and secondary in turn, starting
            // with primary, so a message with two or more holds both kinds; with 1 they are all
            // primary.
            values[size_t(i)] = how.missing_management == 2 && secondary ? kSecondarySubstitute : kPrimarySubstitute;
            secondary = !secondary;
        }
        // The bitmap must go: with it, the encoder would leave out the masked points and the
        // substitutes with them.
        bitmap = 255;
    }
    if (g2_addfield(out.data(), f->ipdtnum, f->ipdtmpl, f->coord_list, f->num_coord, how.data_template, drt,
                    values.data(), f->ngrdpts, bitmap, f->bmap) < 0)
        return core::fail("g2c: g2_addfield failed");
    // Adds the end section and fills in the total length, which it returns.
    g2int len = g2_gribend(out.data());
    if (len <= 0) return core::fail("g2c: g2_gribend failed");
    out.resize(static_cast<size_t>(len));
    return out;
}

}  // namespace

Result<std::vector<uint8_t>> write_grib(const GribSpec& s) {
    const GridSpec& g = s.grid;
    // Later loops index the values by row and column without a check, so the count must match the
    // grid exactly.
    if (s.values.size() != size_t(g.ni) * g.nj)
        return core::failf("{} values for a {} x {} grid", s.values.size(), g.ni, g.nj);
    // The sample gives every key that is not set below its starting value.
    codes_handle* raw = codes_grib_handle_new_from_samples(nullptr, "GRIB2");
    if (!raw) return core::fail("ecCodes has no GRIB2 sample");
    Writer w(raw);
    ORVANE_TRY_STATUS(w.set("centre", long(s.centre)));
    ORVANE_TRY_STATUS(w.set("discipline", long(s.param.discipline)));
    auto c = s.reference.civil();
    // Dates and times are decimal digits in one number: 7 March 2024 is 20240307, 06:30 is 630.
    ORVANE_TRY_STATUS(w.set("dataDate", long(c.year * 10000 + c.month * 100 + c.day)));
    ORVANE_TRY_STATUS(w.set("dataTime", long(c.hour * 100 + c.minute)));
    // The four templates are point in time or period, each with or without an ensemble member. The
    // choice comes before the ensemble and period keys, because those exist only once the template
    // has them.
    const long product_template = s.ensemble_member ? (s.period ? 11 : 1) : (s.period ? 8 : 0);
    ORVANE_TRY_STATUS(w.set("productDefinitionTemplateNumber", product_template));
    if (s.ensemble_member) {
        ORVANE_TRY_STATUS(w.set("typeOfEnsembleForecast", 3L));  // a positively perturbed forecast
        ORVANE_TRY_STATUS(w.set("perturbationNumber", long(*s.ensemble_member)));
        ORVANE_TRY_STATUS(w.set("numberOfForecastsInEnsemble", 51L));
    }
    ORVANE_TRY_STATUS(w.set("parameterCategory", long(s.param.category)));
    ORVANE_TRY_STATUS(w.set("parameterNumber", long(s.param.number)));
    ORVANE_TRY_STATUS(w.set("typeOfFirstFixedSurface", long(s.param.surface)));
    if (s.param.level) {
        ORVANE_TRY_STATUS(w.set("scaleFactorOfFirstFixedSurface", 0L));
        // With a scale factor of 0 the level is a whole number: 10.0 is written as 10, and a level
        // of 2.5 would become 3.
        ORVANE_TRY_STATUS(w.set("scaledValueOfFirstFixedSurface", long(std::lround(*s.param.level))));
    } else {
        ORVANE_TRY_STATUS(w.set_missing("scaleFactorOfFirstFixedSurface"));
        ORVANE_TRY_STATUS(w.set_missing("scaledValueOfFirstFixedSurface"));
    }
    if (s.period) {
        ORVANE_TRY_STATUS(w.set("typeOfStatisticalProcessing", 1L));
        // The unit, hours, comes before the range that is read in it; "3-9" sets both the start of
        // the period and its length.
        ORVANE_TRY_STATUS(w.set("stepUnits", 1L));
        std::string range = fmt::format("{}-{}", s.period->first, s.period->second);
        ORVANE_TRY_STATUS(w.set("stepRange", range.c_str()));
    } else {
        ORVANE_TRY_STATUS(w.set("indicatorOfUnitOfTimeRange", long(s.time_unit)));
        ORVANE_TRY_STATUS(w.set("forecastTime", long(s.forecast_time)));
    }

    ORVANE_TRY_STATUS(w.set("gridType", "regular_ll"));
    ORVANE_TRY_STATUS(w.set("Ni", long(g.ni)));
    ORVANE_TRY_STATUS(w.set("Nj", long(g.nj)));
    // The grid is described from its north edge down: 90 with 181 rows of 1 degree ends at -90.
    // The scan direction then decides which edge is named first.
    double south = g.la1 - (double(g.nj) - 1) * g.dj;
    double first_lat = s.south_to_north ? south : g.la1;
    double last_lat = s.south_to_north ? g.la1 : south;
    ORVANE_TRY_STATUS(w.set("jScansPositively", long(s.south_to_north ? 1 : 0)));
    ORVANE_TRY_STATUS(w.set("iScansNegatively", 0L));
    ORVANE_TRY_STATUS(w.set("latitudeOfFirstGridPointInDegrees", first_lat));
    ORVANE_TRY_STATUS(w.set("longitudeOfFirstGridPointInDegrees", g.lo1));
    ORVANE_TRY_STATUS(w.set("latitudeOfLastGridPointInDegrees", last_lat));
    // The last column is one step short of the full circle on a global grid: 1439 * 0.25 = 359.75.
    ORVANE_TRY_STATUS(w.set("longitudeOfLastGridPointInDegrees", g.lo1 + (double(g.ni) - 1) * g.di));
    ORVANE_TRY_STATUS(w.set("iDirectionIncrementInDegrees", g.di));
    ORVANE_TRY_STATUS(w.set("jDirectionIncrementInDegrees", g.dj));

    std::vector<double> v;
    v.reserve(s.values.size());
    bool masked = false;
    for (uint32_t r = 0; r < g.nj; ++r) {
        // The values are held from the north, so a message that scans northward takes the rows in
        // reverse: of 3 rows, row 2 goes first.
        uint32_t row = s.south_to_north ? g.nj - 1 - r : r;
        for (uint32_t col = 0; col < g.ni; ++col) {
            double x = s.values[size_t(row) * g.ni + col];
            if (std::isnan(x)) {
                masked = true;
                // ecCodes compares values with missingValue to find the masked points, and NaN
                // equals nothing, so a plain number takes its place.
                x = kMissing;
            }
            v.push_back(x);
        }
    }
    if (masked) {
        // Both keys must be set before the values, as the bitmap is made when these are set;
        // without masked points no bitmap is asked for.
        ORVANE_TRY_STATUS(w.set("bitmapPresent", 1L));
        ORVANE_TRY_STATUS(w.set("missingValue", kMissing));
    }
    // The precision first, then the values, then the packing: the other orders lose precision or fail.
    if (s.decimal_scale) {
        ORVANE_TRY_STATUS(w.set("decimalScaleFactor", *s.decimal_scale));
    }
    // IEEE values are written as they are given.
    if (s.packing == Packing::Ieee) {
        ORVANE_TRY_STATUS(w.set("packingType", eccodes_packing(s.packing)));
        ORVANE_TRY_STATUS(w.set_values(v));
        return w.message();
    }
    ORVANE_TRY_STATUS(w.set("bitsPerValue", s.bits_per_value));
    ORVANE_TRY_STATUS(w.set_values(v));
    // Spatial differencing goes through g2c, and so does plain complex packing when masked points
    // are to be missing values inside the groups. Other packings stay with ecCodes.
    if (s.packing == Packing::ComplexSpatial || (s.missing_management && s.packing == Packing::Complex)) {
        ORVANE_TRY(auto simple, w.message());
        Repack how;
        how.data_template = s.packing == Packing::Complex ? 2 : 3;
        how.missing_management = s.missing_management;
        // g2c gets values already rounded by the simple packing, so bits_per_value limits the
        // precision here as well. Without a decimal scale, 3 keeps thousandths: 1.2345 is stored
        // near 1.234 or 1.235.
        return repack(simple, s.decimal_scale.value_or(3), how);
    }
    // The message is in simple packing up to here, so that one needs no change; the others convert
    // the values just set.
    if (s.packing != Packing::Simple) ORVANE_TRY_STATUS(w.set("packingType", eccodes_packing(s.packing)));
    return w.message();
}

// Writes to a ".part" file beside the target and renames it when complete, so a reader of the path
// does not meet half a file. On failure the part file is removed and an earlier file at the path
// stays.
Status write_bytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    std::error_code ec;
    // An error here is not reported by itself: without the folder, opening the file fails next.
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
    std::filesystem::path tmp = path;
    tmp += ".part";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return core::failf("creating {}: {}", tmp.string(), core::os_error_text(errno));
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The file is closed even after a failed write, and the result of closing counts, since
    // buffered bytes may reach the disk only then.
    ok = std::fclose(f) == 0 && ok;
    if (ok) std::filesystem::rename(tmp, path, ec);
    if (!ok || ec) {
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        if (!ok) return core::failf("writing {}", tmp.string());
        return core::failf("renaming {}: {}", tmp.string(), ec.message());
    }
    return {};
}

Status write_grib_file(const std::filesystem::path& path, const GribSpec& description) {
    ORVANE_TRY(auto bytes, write_grib(description));
    return write_bytes(path, bytes);
}

namespace {

// Appends integers with the high octet first, as GRIB stores them; u8 keeps the low 8 bits of what
// it is given.
struct Bytes {
    std::vector<uint8_t> b;
    void u8(uint32_t v) { b.push_back(static_cast<uint8_t>(v)); }
    void u16(uint32_t v) { u8(v >> 8), u8(v); }
    void u32(uint32_t v) { u16(v >> 16), u16(v & 0xffff); }
    // GRIB marks a negative number by its top bit and keeps the magnitude, not two's complement:
    // -5 is written as 80 00 00 05 in hex.
    void s32(int64_t v) { u32(v < 0 ? 0x80000000u | static_cast<uint32_t>(-v) : static_cast<uint32_t>(v)); }
    void u64(uint64_t v) { u32(static_cast<uint32_t>(v >> 32)), u32(static_cast<uint32_t>(v)); }
};

// Packs fixed-width codes, most significant bit first.
struct BitWriter {
    std::vector<uint8_t> out;
    uint64_t bits = 0;
    void put(uint32_t v, unsigned width) {
        for (unsigned i = width; i-- > 0;) {
            // A fresh zero octet is started at each multiple of 8 bits, so unused bits at the end
            // stay 0: putting 5 in 3 bits gives 1010 0000.
            if (bits % 8 == 0) out.push_back(0);
            if ((v >> i) & 1u) out.back() |= static_cast<uint8_t>(0x80u >> (bits % 8));
            ++bits;
        }
    }
};

// The stored length counts the 5 octets of length and number too: a body of 16 makes a section of
// 21. Bodies are therefore built without them.
void section(Bytes& msg, uint8_t number, const Bytes& body) {
    msg.u32(static_cast<uint32_t>(body.b.size() + 5));
    msg.u8(number);
    msg.b.insert(msg.b.end(), body.b.begin(), body.b.end());
}

}  // namespace

std::vector<uint8_t> write_run_length(const RunLengthSpec& s) {
    const GridSpec& g = s.grid;
    auto c = s.reference.civil();
    Bytes s1;  // octets 6..21
    s1.u16(34), s1.u16(0), s1.u8(2), s1.u8(0), s1.u8(1);
    s1.u16(static_cast<uint32_t>(c.year)), s1.u8(c.month), s1.u8(c.day), s1.u8(c.hour), s1.u8(c.minute), s1.u8(c.second);
    s1.u8(0), s1.u8(1);

    Bytes s3;  // octets 6..72, template 3.0
    s3.u8(0), s3.u32(g.ni * g.nj), s3.u8(0), s3.u8(0), s3.u16(0);
    s3.u8(6), s3.u8(0), s3.u32(0), s3.u8(0), s3.u32(0), s3.u8(0), s3.u32(0);
    s3.u32(g.ni), s3.u32(g.nj), s3.u32(0), s3.u32(0xffffffffu);
    // Angles are stored in millionths of a degree: 0.25 becomes 250000.
    auto micro = [](double deg) { return static_cast<int64_t>(std::llround(deg * 1e6)); };
    s3.s32(micro(g.la1)), s3.s32(micro(g.lo1)), s3.u8(0x30);
    s3.s32(micro(g.la1 - (double(g.nj) - 1) * g.dj)), s3.s32(micro(g.lo1 + (double(g.ni) - 1) * g.di));
    s3.u32(static_cast<uint32_t>(micro(g.di))), s3.u32(static_cast<uint32_t>(micro(g.dj))), s3.u8(0);

    Bytes s4;  // octets 6..34, template 4.0
    s4.u16(0), s4.u16(0), s4.u8(s.param.category), s4.u8(s.param.number), s4.u8(2), s4.u8(0), s4.u8(0);
    s4.u16(0), s4.u8(0), s4.u8(1), s4.u32(s.forecast_hours);
    s4.u8(s.param.surface);
    // A surface without a level has scale and value with all bits set, which is how GRIB writes
    // missing.
    if (s.param.level) s4.u8(0), s4.u32(static_cast<uint32_t>(std::lround(*s.param.level)));
    else s4.u8(0xff), s4.u32(0xffffffffu);
    s4.u8(255), s4.u8(0xff), s4.u32(0xffffffffu);

    uint32_t max_level = static_cast<uint32_t>(s.levels.size());
    Bytes s5;
    s5.u32(g.ni * g.nj), s5.u16(200), s5.u8(s.bits), s5.u16(max_level), s5.u16(max_level);
    // Sign and magnitude again, in one octet: a scale of -1 is written as 0x81.
    s5.u8(s.decimal_scale < 0 ? 0x80u | static_cast<uint32_t>(-s.decimal_scale) : static_cast<uint32_t>(s.decimal_scale));
    for (uint16_t l : s.levels) s5.u16(l);

    Bytes s6;
    s6.u8(255);

    // Runs: the level, then the run length minus one in base (2^bits - 1 - levels), least significant
    // digit first, each digit written as levels + 1 + digit.
    BitWriter bw;
    // Codes above max_level are free for run lengths: 3 bits and 2 levels leave 8 - 1 - 2 = 5
    // digits, codes 3 to 7. The bits must leave at least two digits, because with a radix of 1 the
    // division below would not shrink the run.
    uint32_t radix = (1u << s.bits) - 1 - max_level;
    for (size_t i = 0; i < s.indexes.size();) {
        size_t j = i + 1;
        while (j < s.indexes.size() && s.indexes[j] == s.indexes[i]) ++j;
        // An index must not exceed max_level, or it would read as a digit of the run before it.
        bw.put(s.indexes[i], s.bits);
        uint64_t extra = j - i - 1;
        while (extra > 0) {
            // With that radix of 5, eight points of index 1 have 7 extra: 7 % 5 = 2 is written as
            // code 5, then 1 as code 4, so the run is 1, 5, 4. A single point writes no digit.
            bw.put(max_level + 1 + static_cast<uint32_t>(extra % radix), s.bits);
            extra /= radix;
        }
        i = j;
    }
    Bytes s7;
    s7.b = bw.out;

    Bytes msg;
    msg.b = {'G', 'R', 'I', 'B', 0, 0, s.param.discipline, 2};
    // Holds the place of the total length, known only when all sections are in.
    msg.u64(0);
    section(msg, 1, s1);
    section(msg, 3, s3);
    section(msg, 4, s4);
    section(msg, 5, s5);
    section(msg, 6, s6);
    section(msg, 7, s7);
    msg.b.insert(msg.b.end(), {'7', '7', '7', '7'});
    uint64_t total = msg.b.size();
    // Fills octets 9 to 16, high octet first: a total of 300 ends in 1 and 44.
    for (int k = 0; k < 8; ++k) msg.b[8 + k] = static_cast<uint8_t>(total >> (56 - 8 * k));
    return msg.b;
}

// Walks from section to section by their stored lengths, starting after the 16 octets of section
// 0. The offset found is that of the section's length field, so its content starts 5 octets later;
// of several with the same number the first is taken.
std::optional<size_t> section_offset(std::span<const uint8_t> m, uint8_t number) {
    size_t pos = 16;
    while (pos + 5 <= m.size()) {
        // The end mark has no length or number, so it must be known before it is read as a
        // section.
        if (std::memcmp(&m[pos], "7777", 4) == 0) return std::nullopt;
        uint32_t len = (uint32_t(m[pos]) << 24) | (uint32_t(m[pos + 1]) << 16) | (uint32_t(m[pos + 2]) << 8) | m[pos + 3];
        if (m[pos + 4] == number) return pos;
        // No section is shorter than its own head, and a length of 0 would keep the loop in place
        // for ever.
        if (len < 5) return std::nullopt;
        pos += len;
    }
    return std::nullopt;
}

}  // namespace orvane::support

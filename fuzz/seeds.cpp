// Writes the generated seed corpus of a harness into a folder: real GRIB2 messages of every packing
// the program reads, and a land index with land, coast and a closure. The texts' seeds are small
// committed files (fuzz/corpus) and the shipped rules tree.
//   fuzz_seeds grib FOLDER
//   fuzz_seeds land FOLDER

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "tests/support/grib_writer/grib_writer.h"
#include "tests/support/land_writer/land_writer.h"

namespace {

using namespace orvane;
using support::Packing;

const core::Instant kCycle = core::Instant::from_ymd_hms(2024, 5, 1, 6);

double wave(double lat, double lon) { return 8.0 * std::sin(lat * 0.07) + 5.0 * std::cos(lon * 0.05); }

// 100 x 100 points, the least that PNG and complex packing take; 12 bits keep the messages small.
support::GribSpec spec(std::string_view name, Packing p) {
    support::GridSpec g;
    g.ni = 100;
    g.nj = 100;
    g.la1 = 50;
    g.lo1 = 340;
    g.di = 0.25;
    g.dj = 0.25;
    auto s = support::field(name, kCycle, 6, g, wave, p);
    s.bits_per_value = 12;
    return s;
}

bool write(const std::filesystem::path& path, const core::Result<std::vector<uint8_t>>& bytes) {
    if (!bytes) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), bytes.error().to_string().c_str());
        return false;
    }
    auto ok = support::write_bytes(path, *bytes);
    if (!ok) std::fprintf(stderr, "%s\n", ok.error().to_string().c_str());
    return ok.has_value();
}

// A small message (a constant field, no data) for each product definition template number, 4.0 to
// 4.255, each in the 34 octets of template 4.0: a decoder reads a template by its own definition of
// it, so the scanner lets through only those whose extent it knows and that fit their section.
bool product_template_seeds(const std::filesystem::path& dir) {
    auto base = support::write_grib(support::field("UGRD", kCycle, 6, spec("UGRD", Packing::Simple).grid,
                                                   [](double, double) { return 4.0; }));
    if (!base) {
        std::fprintf(stderr, "product templates: %s\n", base.error().to_string().c_str());
        return false;
    }
    const size_t template_at = *support::section_offset(*base, 4) + 7;
    bool ok = true;
    for (unsigned number = 0; number < 256; ++number) {
        auto m = *base;
        m[template_at] = 0;
        m[template_at + 1] = static_cast<uint8_t>(number);
        ok &= write(dir / fmt::format("product-template-4.{}.grib2", number), m);
    }
    // The ensemble forms of the templates the followed models send, whole.
    auto member = spec("UGRD", Packing::Simple);
    member.ensemble_member = 7;
    ok &= write(dir / "ensemble-member.grib2", support::write_grib(member));
    auto accumulated = spec("APCP", Packing::Simple);
    accumulated.ensemble_member = 7;
    ok &= write(dir / "ensemble-member-accumulated.grib2", support::write_grib(accumulated));
    return ok;
}

bool grib_seeds(const std::filesystem::path& dir) {
    bool ok = true;
    for (Packing p : support::kAllPackings) {
        std::string name(support::packing_name(p));
        ok &= write(dir / (name + ".grib2"), support::write_grib(spec("UGRD", p)));
        auto masked = spec("VGRD", p);
        for (size_t i = 0; i < masked.values.size(); i += 5) masked.values[i] = std::nan("");
        ok &= write(dir / (name + "-bitmap.grib2"), support::write_grib(masked));
        if (p == Packing::Complex || p == Packing::ComplexSpatial) {
            masked.missing_management = 2;
            ok &= write(dir / (name + "-missing.grib2"), support::write_grib(masked));
        }
    }
    auto north = spec("PRMSL", Packing::Simple);
    north.south_to_north = true;
    ok &= write(dir / "south-to-north.grib2", support::write_grib(north));
    ok &= write(dir / "accumulated.grib2", support::write_grib(spec("APCP", Packing::Simple)));

    support::RunLengthSpec rl;
    rl.grid = spec("UGRD", Packing::Simple).grid;
    rl.levels = {5, 20, 125};
    rl.indexes.resize(size_t(rl.grid.ni) * rl.grid.nj);
    for (size_t i = 0; i < rl.indexes.size(); ++i) rl.indexes[i] = static_cast<uint16_t>((i / 97 + i / 13) % 4);
    ok &= write(dir / "run-length.grib2", support::write_run_length(rl));
    return ok && product_template_seeds(dir);
}

bool land_seeds(const std::filesystem::path& dir) {
    support::LandWriter w;
    w.add_land({{1.3, 29.6}, {1.7, 29.6}, {1.7, 30.4}, {1.3, 30.4}});
    w.add_land({{-5.2, 47.9}, {-4.1, 48.7}, {-3.0, 48.1}, {-4.4, 47.5}});
    w.add_closure("Canal", {{30, 32.3}, {30.2, 32.3}, {30.2, 32.5}, {30, 32.5}});
    auto ok = w.write((dir / "land.bin").string());
    if (!ok) std::fprintf(stderr, "%s\n", ok.error().to_string().c_str());
    return ok.has_value();
}

}  // namespace

int main(int argc, char** argv) {
    std::string_view kind = argc == 3 ? argv[1] : "";
    if (kind != "grib" && kind != "land") {
        std::fprintf(stderr, "usage: fuzz_seeds grib|land FOLDER\n");
        return 2;
    }
    std::filesystem::path dir = argv[2];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    bool ok = kind == "grib" ? grib_seeds(dir) : land_seeds(dir);
    return ok ? 0 : 1;
}

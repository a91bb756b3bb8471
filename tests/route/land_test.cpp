#include "route/land.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <tuple>
#include <vector>

#include "tests/support/land_writer/land_writer.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace orvane::route {
namespace {

using support::LandWriter;

LandIndex load_bytes(const std::string& bytes) {
    auto r = LandIndex::from_bytes(bytes, "land.bin");
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return std::move(*r);
}

LandIndex load_writer(const LandWriter& w) { return load_bytes(w.bytes()); }

std::string load_error(const std::string& bytes) {
    auto r = LandIndex::from_bytes(bytes, "land.bin");
    if (r) return "loaded";
    return r.error().to_string();
}

// A square island of 1° side centred on (lat, lon), edges well inside cells.
std::vector<support::LonLat> square(double lat, double lon, double half) {
    return {{lon - half, lat - half}, {lon + half, lat - half}, {lon + half, lat + half}, {lon - half, lat + half}};
}

TEST(LandLoad, RefusesMalformedFilesWithTheirMessage) {
    LandWriter w;
    w.add_land(square(10.03, 20.03, 0.3));
    const std::string good = w.bytes();
    const auto l = w.layout();
    ASSERT_EQ(load_error(good), "loaded");

    struct Case {
        const char* what;
        std::string bytes;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back({"72 bytes", good.substr(0, 72), "land.bin is not a land index of this version (zel-route land build)"});
    {
        std::string b = good;
        b[7] = '2';
        cases.push_back({"other magic", b, "land.bin is not a land index of this version (zel-route land build)"});
    }
    cases.push_back({"one byte short", good.substr(0, good.size() - 1),
                     fmt::format("land.bin is truncated or of another grid ({} bytes, {} expected)", good.size() - 1,
                                 good.size())});
    cases.push_back({"one byte long", good + "x",
                     fmt::format("land.bin is truncated or of another grid ({} bytes, {} expected)", good.size() + 1,
                                 good.size())});
    {
        std::string b = good;
        support::put_u64(b, 24, 6'480'001);
        cases.push_back({"other grid", b,
                         fmt::format("land.bin is truncated or of another grid ({} bytes, {} expected)", good.size(),
                                     good.size() + 1)});
    }
    {
        // Counts whose byte total wraps around 64 bits must not pass as the file's length.
        std::string b = good;
        const uint64_t wrap = (uint64_t(1) << 60);  // 16 × 2^60 wraps to 0
        support::put_u64(b, 56, support::get_u64(b, 56) + wrap);
        const unsigned __int128 expected = (unsigned __int128)good.size() + (unsigned __int128)16 * wrap;
        cases.push_back({"wrapping counts", b,
                         fmt::format("land.bin is truncated or of another grid ({} bytes, {} expected)", good.size(), expected)});
    }
    {
        std::string b = good;
        b[l.source] = '\xff';
        cases.push_back({"source not UTF-8", b, "the index's source: invalid utf-8 sequence of 1 bytes from index 0"});
    }
    {
        LandWriter bad = w;
        bad.set_closures_text("{} ");
        cases.push_back({"closures not an array", bad.bytes(),
                         "the index's closures: invalid type: map, expected a sequence at line 1 column 0"});
        bad.set_closures_text("[] x");
        cases.push_back({"closures with trailing text", bad.bytes(),
                         "the index's closures: trailing characters at line 1 column 4"});
        bad.set_closures_text(R"([{"name":"a","polygon":[],"name":"b"}])");
        cases.push_back({"closure key twice", bad.bytes(), "the index's closures: duplicate field `name` at line 1 column 32"});
        bad.set_closures_text(R"([{"polygon":[[1,2]]}])");
        cases.push_back({"closure without name", bad.bytes(), "the index's closures: missing field `name` at line 1 column 20"});
    }
    {
        std::string b = good;
        b[l.grid + 5] = 2;  // a coast cell more than there are records
        cases.push_back({"coast count", b, fmt::format("land.bin: {} coast cells in the grid, {} stored",
                                                       support::get_u64(good, 32) + 1, support::get_u64(good, 32))});
    }
    {
        std::string b = good;
        const uint64_t edges = support::get_u64(b, 56);
        b[l.refs] = static_cast<char>(edges & 0xFF);
        b[l.refs + 1] = static_cast<char>((edges >> 8) & 0xFF);
        b[l.refs + 2] = static_cast<char>((edges >> 16) & 0xFF);
        b[l.refs + 3] = static_cast<char>((edges >> 24) & 0xFF);
        cases.push_back({"edge reference", b, "land.bin: an edge reference is out of range"});
    }
    {
        std::string b = good;
        b[l.grid + 7] = 3;
        cases.push_back({"grid byte", b, "land.bin: grid cell 7 holds 3 (0 water, 1 land, 2 coast)"});
    }
    {
        std::string b = good;
        b[l.offsets + 4] = static_cast<char>(0xff);  // the second offset far past the references
        b[l.offsets + 5] = static_cast<char>(0xff);
        cases.push_back({"offset past references", b,
                         "land.bin: the sub-cell offsets decrease or run past the edge references"});
    }
    {
        std::string b = good;
        // The first coast record claims its mixed sub-cells start near the end of the offsets.
        const uint64_t offsets = support::get_u64(b, 40);
        const uint32_t first = static_cast<uint32_t>(offsets - 1);
        for (int i = 0; i < 4; ++i) b[l.coast + 24 + i] = static_cast<char>((first >> (8 * i)) & 0xFF);
        cases.push_back({"sub-cells past offsets", b, "land.bin: a coast cell's sub-cells run past the sub-cell offsets"});
    }
    for (const auto& c : cases) EXPECT_EQ(load_error(c.bytes), c.message) << c.what;
}

TEST(LandLoad, ReadsAFileAndReportsAMissingOne) {
    const auto dir = std::filesystem::temp_directory_path() / "orvane-land-test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "land-f.bin").string();
    LandWriter w;
    w.source = "coast of tests";
    w.add_closure("Canal", square(30, 32.3, 0.2));
    ASSERT_TRUE(w.write(path).has_value());
    auto r = LandIndex::load(path);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    EXPECT_EQ(r->source(), "coast of tests");
    ASSERT_EQ(r->closures().size(), 1u);
    EXPECT_EQ(r->closures()[0].name, "Canal");
    EXPECT_EQ(r->closures()[0].polygon.size(), 4u);
    std::filesystem::remove_all(dir);

    auto missing = LandIndex::load(path);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message(), fmt::format("reading {} (zel-route land build)", path));
    EXPECT_EQ(missing.error().chain().size(), 2u);
}

// The bytes this process has read so far, as the kernel counts them.
uint64_t bytes_read() {
    std::FILE* f = std::fopen("/proc/self/io", "r");
    if (!f) return 0;
    unsigned long long rchar = 0;
    if (std::fscanf(f, "rchar: %llu", &rchar) != 1) rchar = 0;
    std::fclose(f);
    return rchar;
}

TEST(LandLoad, TheHeaderAndTheSizeAreCheckedBeforeTheFileIsReadWhole) {
    support::TempDir dir("orvane-land");
    LandWriter w;
    w.add_land(square(10.03, 20.03, 0.3));
    const std::string good = w.bytes();
    const std::string path = (dir.path() / "land-f.bin").string();

    // A good header at the start of 256 MiB (sparse, so the disk holds none of it).
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(good.data(), 1, kLandHeaderBytes, f);
        std::fclose(f);
        std::filesystem::resize_file(path, uint64_t(256) << 20);
    }
    const uint64_t before = bytes_read();
    auto big = LandIndex::load(path);
    const uint64_t read = bytes_read() - before;
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().to_string(), fmt::format("{} is truncated or of another grid ({} bytes, {} expected)", path,
                                                   uint64_t(256) << 20, good.size()));
    if (before > 0) {
        EXPECT_LT(read, uint64_t(1) << 20) << "read before the refusal";
    }

    // A header that agrees with a size beyond any land index: refused before the file is read.
    {
        const uint64_t huge = kLandMaxBytes + 1;
        std::string header = good.substr(0, kLandHeaderBytes);
        support::put_u64(header, 8, support::get_u64(header, 8) + (huge - good.size()));  // a longer source text
        ASSERT_EQ(LandIndex::announced_length(header), huge);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(header.data(), 1, header.size(), f);
        std::fclose(f);
        std::filesystem::resize_file(path, huge);
    }
    const uint64_t before_huge = bytes_read();
    auto huge = LandIndex::load(path);
    const uint64_t read_huge = bytes_read() - before_huge;
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().to_string(),
              fmt::format("{} is larger than a land index may be ({} bytes, {} at most)", path, kLandMaxBytes + 1,
                          kLandMaxBytes));
    if (before_huge > 0) {
        EXPECT_LT(read_huge, uint64_t(1) << 20) << "read before the refusal";
    }

    // A FIFO in the file's place is refused at once, not waited on.
    std::filesystem::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto fifo = LandIndex::load(path);
    ASSERT_FALSE(fifo);
    EXPECT_EQ(fifo.error().to_string(), fmt::format("reading {} (zel-route land build): not a regular file", path));
    std::filesystem::remove(path);

    // Loaded from the file as from the bytes: short, long and whole.
    for (const auto& [what, bytes, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"72 bytes", good.substr(0, 72), path + " is not a land index of this version (zel-route land build)"},
             {"one byte long", good + "x",
              fmt::format("{} is truncated or of another grid ({} bytes, {} expected)", path, good.size() + 1,
                          good.size())},
             {"whole", good, "loaded"}}) {
        SCOPED_TRACE(what);
        {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_TRUE(f);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        auto r = LandIndex::load(path);
        EXPECT_EQ(r ? std::string("loaded") : r.error().to_string(), message);
    }
}

TEST(LandLoad, TheLengthAHeaderAnnounces) {
    LandWriter w;
    w.add_land(square(10.03, 20.03, 0.3));
    const std::string good = w.bytes();
    EXPECT_EQ(LandIndex::announced_length(good), good.size());
    EXPECT_EQ(LandIndex::announced_length(good.substr(0, kLandHeaderBytes)), good.size());
    EXPECT_EQ(LandIndex::announced_length(good.substr(0, kLandHeaderBytes - 1)), std::nullopt);
    std::string other = good.substr(0, kLandHeaderBytes);
    other[7] = '2';
    EXPECT_EQ(LandIndex::announced_length(other), std::nullopt);
    std::string grid = good.substr(0, kLandHeaderBytes);
    support::put_u64(grid, 24, 6'480'001);
    EXPECT_EQ(LandIndex::announced_length(grid), std::nullopt);
    std::string huge = good.substr(0, kLandHeaderBytes);
    support::put_u64(huge, 56, uint64_t(1) << 62);  // 16 × 2^62 bytes of edges
    EXPECT_EQ(LandIndex::announced_length(huge), std::nullopt);
}

TEST(LandLoad, ClosuresMayBeArraysAndIgnoreOtherKeys) {
    LandWriter w;
    w.set_closures_text(R"([["Kiel", [[9.1, 54.3], [9.2, 54.3], [9.2, 54.4]], "osm"],
                          {"name": "Suez", "polygon": [], "colour": "red"}])");
    auto land = load_writer(w);
    ASSERT_EQ(land.closures().size(), 2u);
    EXPECT_EQ(land.closures()[0].source, "osm");
    EXPECT_EQ(land.closures()[1].name, "Suez");
    EXPECT_FALSE(land.closures()[1].source.has_value());
}

TEST(LandGrid, CellsAtTheEdgesOfTheWorld) {
    LandWriter w;
    w.set_cell(0, 100, 1);      // lat 89.9..90
    w.set_cell(1799, 200, 1);   // lat -90..-89.9
    w.set_cell(500, 3599, 1);   // lon 179.9..180
    auto land = load_writer(w);
    EXPECT_TRUE(land.is_land(90, 100 / 10.0 - 180 + 0.05));
    EXPECT_TRUE(land.is_land(-90, 200 / 10.0 - 180 + 0.05));
    const double lat = 90 - 500 / 10.0 - 0.05;
    EXPECT_TRUE(land.is_land(lat, 180));
    EXPECT_TRUE(land.is_land(lat, -180));  // the same column
    EXPECT_TRUE(land.is_land(lat, 540));
    EXPECT_FALSE(land.is_land(lat, -179.95));
    // Positions that are not numbers are never land, and never reach an integer conversion.
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(land.is_land(nan, 10));
    EXPECT_FALSE(land.is_land(10, inf));
    EXPECT_TRUE(land.segment_crosses_land(nan, 0, 1, 1));
    EXPECT_FALSE(land.box_is_clear(0, 1, 0, nan));
    // Far beyond the poles: clamped for points, clipped for segments.
    EXPECT_TRUE(land.is_land(1e300, 100 / 10.0 - 180 + 0.05));
    EXPECT_TRUE(land.segment_crosses_land(200, -169.95, -200, -169.95));
    EXPECT_FALSE(land.segment_crosses_land(1e300, -160, -1e300, -160));
}

TEST(LandGrid, SubCellsAndEdges) {
    LandWriter w;
    // Cell (row 600, col 2000): lat 29.9..30, lon 20..20.1.
    const size_t row = 600, col = 2000;
    const double north = 30, west = 20, s = 1.0 / 80;
    auto centre = [&](unsigned b) { return std::pair{north - (b / 8 + 0.5) * s, west + (b % 8 + 0.5) * s}; };
    // Sub-cell 9 (second row, second column) is cut by a vertical coast line east of its centre; land to the east.
    const double mid = static_cast<float>(west + 1.75 * s);  // exactly as stored
    const size_t coastline = w.add_edge(mid, north - 1 * s, mid, north - 2 * s);
    // Sub-cell 20 has a closure edge through it, and its parity says water.
    const double c20 = west + 4.5 * s;
    const size_t closure = w.add_edge(c20, north - 2 * s, c20, north - 3 * s, true);
    w.set_coast(row, col,
                {{.bit = 0, .full = true, .centre = false, .edges = {}},
                 {.bit = 9, .full = false, .centre = false, .edges = {coastline}},
                 {.bit = 18, .full = false, .centre = true, .edges = {}},  // mixed, no edges, centre land
                 {.bit = 20, .full = false, .centre = false, .edges = {closure}}});
    auto land = load_writer(w);
    auto [lat0, lon0] = centre(0);
    EXPECT_TRUE(land.is_land(lat0, lon0));
    auto [lat1, lon1] = centre(1);
    EXPECT_FALSE(land.is_land(lat1, lon1));
    auto [lat9, lon9] = centre(9);
    EXPECT_FALSE(land.is_land(lat9, lon9 - s / 4));  // the centre's side: water
    EXPECT_TRUE(land.is_land(lat9, mid + s / 8));    // across the coastline
    auto [lat18, lon18] = centre(18);
    EXPECT_TRUE(land.is_land(lat18 + s / 3, lon18 - s / 3));
    auto [lat20, lon20] = centre(20);
    EXPECT_FALSE(land.is_land(lat20, c20 + s / 4));  // a closure edge never flips the point test
    // ... but blocks a segment, and so does a coastline edge that the segment ends on.
    EXPECT_TRUE(land.segment_crosses_land(lat20, c20 - s / 4, lat20, c20 + s / 4));
    EXPECT_TRUE(land.segment_crosses_land(lat9, lon9 - s / 3, lat9, mid));
    EXPECT_FALSE(land.segment_crosses_land(lat9, lon9 - s / 3, lat9, mid - s / 10));
    // A segment through a full sub-cell, and one between two open-water cells.
    EXPECT_TRUE(land.segment_crosses_land(lat0, lon0 - 0.2, lat0, lon0));
    EXPECT_FALSE(land.segment_crosses_land(10, 10, 11, 11));
}

TEST(LandGrid, ClosuresCountOnlyWhereTheEdgesSayWater) {
    LandWriter w;
    // An island with a closure polygon overlapping its coast and reaching into open water.
    w.add_land(square(40.05, 10.05, 0.3));
    w.add_closure("Strait", {{10.3, 39.9}, {10.6, 39.9}, {10.6, 40.2}, {10.3, 40.2}});
    auto land = load_writer(w);
    EXPECT_TRUE(land.is_land(40.05, 10.05));
    EXPECT_FALSE(land.is_land(40.05, 10.5));  // inside the closure but in an open-water cell
    // In a mixed sub-cell next to the coast, east of it (water by the edges) yet inside the closure.
    bool found = false;
    for (double lon = 10.351; lon < 10.36; lon += 0.0005)
        if (land.is_land(40.05, lon)) found = true;
    EXPECT_TRUE(found);
    EXPECT_TRUE(land.segment_crosses_land(40.05, 10.8, 40.05, 10.5));  // across the closure's outline
}

TEST(LandGrid, IslandBothWaysAndAcrossTheDateLine) {
    LandWriter w;
    w.add_land(square(-20, -40, 0.5));
    w.set_cell(400, 0, 1);  // lat 49.9..50, lon -180..-179.9
    auto land = load_writer(w);
    EXPECT_TRUE(land.is_land(-20, -40));
    EXPECT_FALSE(land.is_land(-20, -39.4));
    EXPECT_TRUE(land.segment_crosses_land(-20, -41, -20, -39));
    EXPECT_TRUE(land.segment_crosses_land(-20, -39, -20, -41));
    EXPECT_FALSE(land.segment_crosses_land(-20.6, -41, -20.6, -39));
    EXPECT_TRUE(land.segment_crosses_land(-19.6, -40.2, -20.1, -40));  // ends inside
    // The short way across 180° walks the wrapped columns.
    EXPECT_TRUE(land.segment_crosses_land(49.95, 179.95, 49.95, -179.95));
    EXPECT_TRUE(land.segment_crosses_land(49.95, 179.95, 49.95, 180.05));
    EXPECT_FALSE(land.segment_crosses_land(49.95, 179.95, 49.95, 179.99));
}

TEST(LandGrid, BoxTest) {
    LandWriter w;
    w.set_cell(400, 1000, 1);  // lat 49.9..50, lon -80..-79.9
    auto land = load_writer(w);
    EXPECT_TRUE(land.box_is_clear(10, 11, 10, 11));      // 10 x 10 cells of sea... plus the edges
    EXPECT_FALSE(land.box_is_clear(10, 12.0, 10, 12.0));  // 21 x 21 cells
    EXPECT_FALSE(land.box_is_clear(10.05, 12.05, 10.05, 11.95));  // 21 x 20 = 420
    EXPECT_TRUE(land.box_is_clear(10.05, 11.95, 10.05, 11.95));   // 20 x 20 = 400
    EXPECT_FALSE(land.box_is_clear(49.95, 49.96, -79.95, -79.94));
    // An edge on the land cell's boundary includes the land cell.
    EXPECT_FALSE(land.box_is_clear(49.5, 49.9, -80.5, -80.0));
    EXPECT_TRUE(land.box_is_clear(49.5, 49.89, -80.5, -80.01));
    EXPECT_TRUE(land.box_is_clear(49.5, 49.6, 179.95, 180.3));  // across 180°, wrapped
    EXPECT_FALSE(land.box_is_clear(-91, -90.5, 0, 1));
    EXPECT_TRUE(land.box_is_clear(11, 10, 0, 1));  // empty range
}

TEST(LandGeometry, PointInPolygonAcrossTheDateLine) {
    std::vector<std::array<double, 2>> poly = {{179.9, -1}, {-179.9, -1}, {-179.9, 1}, {179.9, 1}};
    EXPECT_TRUE(point_in_polygon(poly, 180, 0));
    EXPECT_TRUE(point_in_polygon(poly, -180, 0));
    EXPECT_FALSE(point_in_polygon(poly, 179.8, 0));
    EXPECT_FALSE(point_in_polygon({}, 0, 0));
    EXPECT_TRUE(segment_touches(0, 0, 1, 1, 0, 1, 1, 0));
    EXPECT_TRUE(segment_touches(0, 0, 0.5, 0.5, 0, 1, 1, 0));  // ends on the edge
    EXPECT_FALSE(segment_touches(0, 0, 0.4, 0.4, 0, 1, 1, 0));
}

}  // namespace
}  // namespace orvane::route

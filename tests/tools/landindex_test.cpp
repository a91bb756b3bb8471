/*
 * Checks the land index maker against the reader the router uses. index_of turns coastline and
 * closure text into index bytes and loads them back through route::LandIndex, so the point and
 * segment tests cover writer and reader together. Other tests feed broken text to the two readers
 * and compare whole error messages, and the last runs the built program on files in a temporary
 * folder.
 */
#include "tools/landindex/landindex.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "route/land.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace orvane::tools::landindex {
namespace {

namespace fs = std::filesystem;

// Uses EXPECT because gtest's ASSERT macros return without a value and so need a void function.
route::LandIndex index_of(const std::string& shore, const std::string& closures = "[]") {
    auto lines = read_shorelines(shore, "shore.txt");
    EXPECT_TRUE(lines) << lines.error().to_string();
    auto set = read_closures(closures, "closures.json");
    EXPECT_TRUE(set) << set.error().to_string();
    Counts counts;
    auto bytes = build_index(*lines, *set, "test coastlines", &counts);
    // The test texts must form closed outlines; pieces may end at 180° if another piece or their
    // own far end meets them there.
    EXPECT_EQ(counts.open_rows, 0u) << "every ring is closed";
    auto index = route::LandIndex::from_bytes(bytes, "made.bin");
    EXPECT_TRUE(index) << index.error().to_string();
    return std::move(*index);
}

// A square island (1..2 E, 40..41 N) with a lake (1.3..1.7 E, 40.3..40.7 N) and a slanted shore.
constexpr const char* kIsland =
    "# an island with a lake\n"
    "> island\n1 40\n2 40\n2 41\n1.5 41.3\n1 41\n1 40\n"
    "> lake\n1.3 40.3\n1.3 40.7\n1.7 40.7\n1.7 40.3\n1.3 40.3\n";

TEST(LandIndexMaker, IslandsAndTheirLakesAsTheRouterSeesThem) {
    auto land = index_of(kIsland);
    EXPECT_EQ(land.source(), "test coastlines");
    struct Case {
        double lat, lon;
        bool land;
        const char* what;
    } cases[] = {
        {40.2, 1.2, true, "inland, a cell all land"},
        {40.5, 1.5, false, "the lake"},
        {40.5, 1.29, true, "the lake's shore"},
        {40.5, 0.999, false, "just off the west coast"},
        {40.5, 1.001, true, "just inside the west coast"},
        {41.2, 1.5, true, "the slanted northern point"},
        {41.2, 1.2, false, "beside the slanted shore (the shore runs from 1 E 41 N to 1.5 E 41.3 N)"},
        {41.1, 1.2, true, "under the slanted shore"},
        {39.9, 1.5, false, "south of the island"},
        {40.5, 2.5, false, "east of the island"},
    };
    // Coastline text gives longitude first, is_land takes latitude first. On the slanted shore,
    // 1.2 E is 0.2 of the way through 0.5° of longitude that climbs 0.3°, so the coast is at 41.12
    // N there: 41.1 is land and 41.2 is water.
    for (const auto& c : cases) EXPECT_EQ(land.is_land(c.lat, c.lon), c.land) << c.what;

    EXPECT_EQ(land.cell(static_cast<size_t>((90 - 40.2) * 10), static_cast<size_t>((1.25 + 180) * 10)), 1) << "land";
    // Cells are a tenth of a degree, rows counted from the north pole and columns from 180 W. Here
    // (90 - 40.45) * 10 gives row 495 and (1.45 + 180) * 10 column 1814, a cell from 40.4 to 40.5
    // N and 1.4 to 1.5 E, wholly inside the lake.
    EXPECT_EQ(land.cell(static_cast<size_t>((90 - 40.45) * 10), static_cast<size_t>((1.45 + 180) * 10)), 0) << "lake";
    EXPECT_TRUE(land.segment_crosses_land(40.5, 0.5, 40.5, 2.5)) << "across the island";
    // Touching counts as crossing: the segment stops exactly on the 1 E coast.
    EXPECT_TRUE(land.segment_crosses_land(40.5, 0.5, 40.5, 1.0)) << "ending on the shore";
    EXPECT_FALSE(land.segment_crosses_land(39.9, 0.5, 39.9, 2.5)) << "along the south coast";
    // Both ends and the path between are in the lake, so land all around must not matter.
    EXPECT_FALSE(land.segment_crosses_land(40.45, 1.45, 40.55, 1.55)) << "within the lake";
    // The arguments are south, north, west and east; this box covers the land south-west of the
    // lake.
    EXPECT_FALSE(land.box_is_clear(40.1, 40.3, 1.1, 1.3));
    EXPECT_TRUE(land.box_is_clear(38.0, 39.0, 1.0, 2.0));
}

TEST(LandIndexMaker, LandAcross180AndAroundThePoleFromPiecesCutAt180) {
    // An island from 179 E to 179 W given as two pieces cut at 180°, as GMT dumps it, and a southern
    // continent whose coast runs the whole way round at about 70 S.
    auto land = index_of(
        "> west half\n180 60\n179 60\n179 61\n180 61\n"
        "> east half\n-180 61\n-179 61\n-179 60\n-180 60\n"
        "> southern continent\n-180 -70\n-90 -69.5\n0 -70.5\n90 -69.5\n180 -70\n");
    EXPECT_TRUE(land.is_land(60.5, 179.5));
    // The two pieces write their shared edge as 180 and as -180; a point right on it must not fall
    // into a gap between them.
    EXPECT_TRUE(land.is_land(60.5, 180));
    EXPECT_TRUE(land.is_land(60.5, -179.5));
    EXPECT_FALSE(land.is_land(60.5, -178.5));
    EXPECT_FALSE(land.is_land(60.5, 178.5));
    EXPECT_FALSE(land.is_land(61.5, 180));
    // Tests that the segment takes the short way, 3° across 180. The long way round at 60.5 N
    // would miss the island and find no land.
    EXPECT_TRUE(land.segment_crosses_land(60.5, 178.5, 60.5, -178.5)) << "across 180 through the island";
    EXPECT_TRUE(land.is_land(-80, 0));
    // The continent's line never closes around the pole; whatever lies south of it has to be
    // filled as land, down to the pole.
    EXPECT_TRUE(land.is_land(-89.9, 45));
    EXPECT_TRUE(land.is_land(-75, 180));
    EXPECT_FALSE(land.is_land(-65, 0));
    EXPECT_FALSE(land.is_land(-69.8, 0)) << "north of the coast at 70.5 S";
    // The coast dips to 70.5 S at this longitude, so 70.6 S is just inland while 69.8 S above is
    // still sea.
    EXPECT_TRUE(land.is_land(-70.6, 0));
}

TEST(LandIndexMaker, ClosuresBlockSegmentsButNotOpenWater) {
    // The closures may sit in an object under "closures", as here, or be a bare array like
    // index_of's default "[]".
    auto land = index_of(kIsland, R"({"description": "x", "closures": [
        {"name": "Cut", "polygon": [[3.0, 40.0], [3.2, 40.0], [3.2, 40.2], [3.0, 40.2]], "source": "drawn"}]})");
    ASSERT_EQ(land.closures().size(), 1u);
    EXPECT_EQ(land.closures()[0].name, "Cut");
    EXPECT_EQ(land.closures()[0].source, "drawn");
    EXPECT_TRUE(land.segment_crosses_land(40.1, 2.9, 40.1, 3.3)) << "through the closure";
    EXPECT_FALSE(land.segment_crosses_land(40.3, 2.9, 40.3, 3.3)) << "north of it";
    EXPECT_FALSE(land.is_land(40.1, 3.1)) << "inside, in open water: the closure lets the point be";
    // 3.001 E is a thousandth of a degree inside the closure's west side. A sub-cell the outline
    // passes through counts as land as a whole, while the closure's middle at 3.1 E stays water.
    EXPECT_TRUE(land.is_land(40.1, 3.001)) << "inside, in a sub-cell its outline crosses";
    // The closure's outline adds edges to the total that the land count leaves out.
    EXPECT_GT(land.edge_count(), land.land_edge_count());
}

TEST(LandIndexMaker, RefusesInputThatIsNotACoastline) {
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"> a\n1 40\n2 forty\n", "shore.txt:3: not a longitude and a latitude: 2 forty"},
        {"> a\n1 40\n200 40\n", "shore.txt:3: 200 40 lies outside longitudes -180..180 and latitudes -90..90"},
        {"> a\n179.9 40\n-179.9 40\n", "shore.txt:3: the coastline jumps across 180° (cut it there into two pieces)"},
        {"# nothing\n> a\n1 40\n", "shore.txt holds no coastline"},
    };
    for (const auto& c : cases) {
        auto r = read_shorelines(c.text, "shore.txt");
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().to_string(), c.message);
    }
    struct ClosureCase {
        const char* text;
        const char* message;
    } closure_cases[] = {
        {R"({"closures": {}})", "c.json: the closures are not an array"},
        {R"([{"polygon": [[0, 0], [1, 0], [1, 1]]}])", "c.json: closure 0: \"name\" must be a text"},
        {R"([{"name": "x", "polygon": [[0, 0], [1, 0]]}])",
         "c.json: closure 0: \"polygon\" must hold at least three [lon, lat] pairs"},
        {R"([{"name": "x", "polygon": [[0, 0], [1, 0], [1]]}])", "c.json: closure 0 (x): a point is not a [lon, lat] pair"},
    };
    // Closures are numbered from 0, and the message adds the name once it has been read.
    for (const auto& c : closure_cases) {
        auto r = read_closures(c.text, "c.json");
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().to_string(), c.message);
    }
}

// The command goes through the shell, so an argument holding a space has to carry its own quotes.
int run(const std::string& args) { return std::system((std::string(ORVANE_LANDINDEX_PROGRAM) + " " + args + " >/dev/null 2>&1").c_str()); }

TEST(LandIndexMaker, TheProgramWritesTheIndexWholeOrNothing) {
    support::TempDir dir("landindex");
    const fs::path shore = dir.path() / "shore.txt", bad = dir.path() / "bad.txt", out = dir.path() / "land-f.bin";
    std::ofstream(shore) << kIsland;
    std::ofstream(bad) << "> a\n1 40\n2 x\n";

    // Four ways to fail: a bad coastline, closures that are not JSON, a negative tolerance and an
    // output folder that does not exist.
    EXPECT_NE(run("--shore " + bad.string() + " --out " + out.string()), 0);
    EXPECT_NE(run("--shore " + shore.string() + " --closures " + bad.string() + " --out " + out.string()), 0);
    EXPECT_NE(run("--shore " + shore.string() + " --simplify -3 --out " + out.string()), 0);
    EXPECT_NE(run("--shore " + shore.string() + " --out " + (dir.path() / "missing" / "land-f.bin").string()), 0);
    // The two entries are shore.txt and bad.txt, so a failed run may leave neither an index nor a
    // partial file.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2) << "nothing left behind";

    ASSERT_EQ(run("--shore " + shore.string() + " --source 'GSHHG-like test' --simplify 10 --out " + out.string()), 0);
    auto land = route::LandIndex::load(out.string());
    ASSERT_TRUE(land) << land.error().to_string();
    EXPECT_EQ(land->source(), "GSHHG-like test");
    EXPECT_TRUE(land->is_land(40.2, 1.2));
    // A finished run must not leave a .part file beside the index.
    EXPECT_FALSE(fs::exists(out.string() + ".part"));
}

}  // namespace
}  // namespace orvane::tools::landindex

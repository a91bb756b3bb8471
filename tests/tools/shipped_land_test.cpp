// The land index the application ships, as the router uses it: coastal places against the chart,
// and searches that must round Brittany.

#include <algorithm>
#include <memory>

#include <gtest/gtest.h>

#include "route/land.h"
#include "route/marks.h"
#include "route/search.h"
#include "tests/route/fixtures.h"

namespace orvane::route {
namespace {

class ShippedLand : public ::testing::Test {
protected:
    // Loads the index once for the whole suite; the tests share it as const, so none can change
    // what another sees.
    static void SetUpTestSuite() {
        auto l = LandIndex::load(ORVANE_SHIPPED_LAND);
        ASSERT_TRUE(l) << l.error().to_string();
        land_ = std::make_shared<const LandIndex>(std::move(*l));
    }
    // Frees the index when the suite ends instead of at static destruction.
    static void TearDownTestSuite() { land_.reset(); }
    static inline std::shared_ptr<const LandIndex> land_;
};

// Searches for parts of the source text, so its other wording can change without breaking the
// test. The names are gathered first because the closures are structs, not strings.
TEST_F(ShippedLand, NamesItsData) {
    EXPECT_NE(land_->source().find("GSHHG"), std::string::npos) << land_->source();
    EXPECT_NE(land_->source().find("LGPL"), std::string::npos) << land_->source();
    std::vector<std::string> names;
    for (const auto& c : land_->closures()) names.push_back(c.name);
    EXPECT_NE(std::find(names.begin(), names.end(), "Suez Canal"), names.end());
}

// Close pairs make this a test of fine detail: the Ushant point and the Fromveur passage are
// 0.025° of latitude and 0.07° of longitude apart, and the two Taveuni points 0.06° apart across
// 180°. A coastline simplified too far would close a strait or lose an island.
TEST_F(ShippedLand, CoastalPlacesAreLandOrWaterAsOnTheChart) {
    struct Place {
        double lat, lon;
        bool land;
        const char* what;
    } places[] = {
        // Straits and passages
        {35.97, -5.60, false, "the Strait of Gibraltar between Tarifa and Morocco"},
        {36.01, -5.61, true, "Tarifa"},
        {35.85, -5.55, true, "Morocco across the strait"},
        {51.00, 1.45, false, "the Strait of Dover"},
        {51.13, 1.33, true, "Dover"},
        {50.95, 1.80, true, "Calais side, Cap Blanc-Nez"},
        {48.435, -5.02, false, "the Fromveur passage between Ushant and Molène"},
        {48.46, -5.09, true, "Ushant"},
        {48.397, -4.962, true, "Molène"},
        {50.785, -1.30, false, "the Solent off Cowes"},
        {50.67, -1.30, true, "the Isle of Wight"},
        {50.81, -1.45, true, "the New Forest shore of the Solent"},
        {-39.50, 146.00, false, "Bass Strait"},
        {-39.85, 143.95, true, "King Island"},
        {-42.00, 146.50, true, "Tasmania"},
        {-38.00, 145.50, true, "Victoria, Australia"},
        {41.045, 29.035, false, "the Bosphorus at the first bridge"},
        {41.04, 29.00, true, "Istanbul, European side"},
        {41.04, 29.07, true, "Istanbul, Asian side"},
        {43.00, 34.00, false, "the Black Sea"},
        {38.25, 15.63, false, "the Strait of Messina"},
        {48.04, -4.79, false, "the Raz de Sein"},
        {48.04, -4.86, true, "the Île de Sein"},
        // Harbour mouths and capes
        {48.34, -4.58, false, "the Goulet de Brest"},
        {48.36, -4.50, false, "the Rade de Brest"},
        {48.39, -4.49, true, "Brest"},
        {-34.40, 18.50, false, "off the Cape of Good Hope"},
        {-34.30, 18.45, true, "the Cape Peninsula"},
        {-56.05, -67.30, false, "south of Cape Horn"},
        {-55.97, -67.27, true, "Isla Hornos"},
        {50.07, -5.65, true, "Land's End"},
        {49.92, -6.29, true, "the Isles of Scilly (St Mary's)"},
        {50.00, -6.00, false, "between Land's End and Scilly"},
        // Islands
        {47.33, -3.18, true, "Belle-Île"},
        {47.40, -3.60, false, "off Lorient"},
        {49.75, -3.50, false, "the western Channel"},
        {42.15, 9.10, true, "Corsica"},
        {32.75, -16.95, true, "Madeira"},
        {21.47, -157.98, true, "Oahu"},
        {64.80, -18.00, true, "Iceland"},
        {-16.84, 179.99, true, "Taveuni, Fiji, west of 180°"},
        {-16.84, -179.95, true, "Taveuni, east of 180°"},
        // Open sea, land far inland, and the seas with no way to the ocean
        {45.00, -20.00, false, "the North Atlantic"},
        {0.00, -140.00, false, "the Pacific"},
        {48.85, 2.35, true, "Paris"},
        {42.00, 50.50, true, "the Caspian (no way to the sea)"},
        {46.45, 6.55, true, "Lake Geneva"},
        {47.70, -87.50, true, "Lake Superior"},
        {-80.00, 0.00, true, "Antarctica"},
        {85.00, 0.00, false, "the Arctic Ocean"},
    };
    // The coordinates are printed with the name so that a failing place can be looked up on a
    // chart.
    for (const auto& p : places) EXPECT_EQ(land_->is_land(p.lat, p.lon), p.land) << p.what << " " << p.lat << " " << p.lon;

    // Through a strait the router's segment test finds open water; across a cape or an isthmus it
    // finds land.
    EXPECT_FALSE(land_->segment_crosses_land(36.0, -5.9, 35.95, -5.3)) << "through the Strait of Gibraltar";
    // Both ends are at sea, so a hit could come only from the strait being drawn too narrow.
    EXPECT_FALSE(land_->segment_crosses_land(50.9, 1.2, 51.15, 1.75)) << "through the Strait of Dover";
    EXPECT_FALSE(land_->segment_crosses_land(48.45, -5.00, 48.42, -5.04)) << "through the Fromveur";
    // At 5.09 W the line is 0.11 of its 0.2° of longitude along, so at 48.42 + 0.55 * 0.08 =
    // 48.464 N, right by the Ushant point in the table.
    EXPECT_TRUE(land_->segment_crosses_land(48.42, -5.2, 48.50, -5.0)) << "across Ushant";
    // These are the start and destination of the Lorient search below, so this also proves that
    // its straight line is blocked and the route must go round.
    EXPECT_TRUE(land_->segment_crosses_land(47.40, -3.60, 49.75, -3.50)) << "across Brittany";
    EXPECT_TRUE(land_->segment_crosses_land(30.5, 32.1, 30.6, 32.6)) << "through the Suez Canal's closure";
}

// A search from `from` to `to` in a steady 15 kn southerly, with the shipped index.
RouteResult search(const SharedLand& land, double lat, double lon, double dest_lat, double dest_lon, double hours) {
    // The same second as the start time below, so the search begins at hour 0 of the wind run.
    const core::Instant cycle = core::Instant::from_unix(1767571200);
    std::vector<uint32_t> leads;
    // One lead an hour with both ends included: 60 hours give 61 leads, and the last falls on the
    // search's end. Part hours are dropped, so whole hours keep the wind covering the search.
    for (uint32_t h = 0; h <= static_cast<uint32_t>(hours); ++h) leads.push_back(h);
    WindSource wind = WindSource::from_run(testing::uniform_run(cycle, 180, 15, leads));
    auto ctx = BoatContext::make(testing::imoca(), 0, rules_word(0, false, false, false), true);
    RouteRequest r;
    r.start.time = 1767571200;
    r.start.lat = lat;
    r.start.lon = lon;
    r.start.twa = 90;
    r.start.sail = 1;
    r.start.side = 1;
    r.start.stamina = 100;
    r.dest_lat = dest_lat;
    r.dest_lon = dest_lon;
    r.dest_radius = 1;
    // In seconds: 60 hours put the end 216000 after the start.
    r.end = r.start.time + hours * 3600;
    r.land = land;
    // An error turns into a default result and its text is lost, so callers must check the end
    // reason and points before relying on a route.
    return route_compute(ctx, wind, r, {}, RouteOptions{}).value_or(RouteResult{});
}

void expect_at_sea(const RouteResult& r, const LandIndex& land) {
    // An empty route would pass the loop without one check. This ASSERT leaves the helper alone;
    // the calling test goes on.
    ASSERT_FALSE(r.points.empty());
    for (size_t i = 0; i < r.points.size(); ++i) {
        EXPECT_FALSE(land.is_land(r.points[i].lat, r.points[i].lon)) << "point " << i;
        // Two points at sea can still have a headland between them, so each leg is tested as well.
        // Leg i joins points i - 1 and i, and point 0 has none.
        if (i > 0) {
            EXPECT_FALSE(land.segment_crosses_land(r.points[i - 1].lat, r.points[i - 1].lon, r.points[i].lat,
                                                    r.points[i].lon))
                << "leg " << i;
        }
    }
}

TEST_F(ShippedLand, FromOffLorientToTheChannelTheRouteRoundsBrittany) {
    RouteResult r = search(land_, 47.40, -3.60, 49.75, -3.50, 60);
    // A search that ran out of time could still give a route that stays at sea, so arrival is
    // required first.
    ASSERT_EQ(r.end_reason, EndReason::Arrived);
    expect_at_sea(r, *land_);
    // Longitudes here are negative, so the minimum is the westernmost point. Starting from 0 is
    // harmless because the route begins at 3.60 W.
    double west = 0;
    for (const auto& p : r.points) west = std::min(west, p.lon);
    // Start and destination lie at 3.60 W and 3.50 W, so passing 4.8 W takes 1.2° of westing that
    // the direct line never makes.
    EXPECT_LT(west, -4.8) << "round Finistère, west of the Raz de Sein and Ushant";
}

// From the Iroise off Brest: out of the Rade through the Goulet the search has to head away from
// the destination, which its fronts do not do.
TEST_F(ShippedLand, FromBrestToTheSolentTheRouteRoundsTheLand) {
    // The destination is the Solent point off Cowes that the table above holds to be water. The
    // route has to clear the north-west tip of Brittany and then turn east up the Channel.
    RouteResult r = search(land_, 48.28, -4.90, 50.785, -1.30, 60);
    ASSERT_EQ(r.end_reason, EndReason::Arrived);
    // Has no westing check like the Lorient test: the start is already at 4.90 W, so a westernmost
    // longitude would prove nothing, and the leg tests carry the proof.
    expect_at_sea(r, *land_);
}

}  // namespace
}  // namespace orvane::route

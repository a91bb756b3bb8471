/*
 * Checks the arithmetic under gate lines (angle wrapping, distances, bearings, text parsing, time
 * conversion), then the lines themselves: crossing them, being blocked by them, measuring to them,
 * cutting them up and grouping them into a gate. Expected values come from figures that can be
 * worked by hand, mostly a line along the equator, where one degree is kNmPerDegree. A line is
 * either a great circle or a rhumb line, and its side is 0 for port, 1 for starboard or 2 for
 * either. The tests share no mutable state, so their order does not matter.
 */
#include "route/gate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/time.h"
#include "route/geodesy.h"

using namespace orvane::route;
using orvane::core::Instant;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// A distance along a meridian as degrees of latitude on the sphere.
double nm_to_deg(double nm) { return nm / kEarthRadiusNm * kRadToDeg; }
}  // namespace

// Fixes the half-open ranges: norm360 gives [0, 360) and norm180 gives (-180, 180], so both -180
// and 180 come out as 180. For example, -725 + 3 * 360 = 355, which norm180 turns into -5.
TEST(Angles, Normalisation) {
    struct Case {
        double in, n360, n180;
    };
    for (Case c : std::vector<Case>{{0, 0, 0},
                                    {359.5, 359.5, -0.5},
                                    {360, 0, 0},
                                    {-360, 0, 0},
                                    {-1e-20, 0, -1e-20},  // -1e-20 + 360 rounds to 360, which is 0
                                    {-90, 270, -90},
                                    {540, 180, 180},
                                    {720, 0, 0},
                                    {-180, 180, 180},
                                    {180, 180, 180},
                                    {190, 190, -170},
                                    {-725, 355, -5},
                                    {1e6, std::fmod(1e6, 360.0), std::fmod(1e6, 360.0) - 360}}) {
        EXPECT_DOUBLE_EQ(norm360(c.in), c.n360) << c.in;
        EXPECT_DOUBLE_EQ(norm180(c.in), c.n180) << c.in;
    }
    // Input that is not finite must come out as NaN and not as some plausible angle.
    EXPECT_TRUE(std::isnan(norm360(kNaN)));
    EXPECT_TRUE(std::isnan(norm180(std::numeric_limits<double>::infinity())));
}

TEST(Geodesy, HaversineAndRhumb) {
    EXPECT_NEAR(haversine_nm(0, 0, 0, 1), 60.04, 0.005);
    EXPECT_NEAR(haversine_nm(0, 0, 0, 1), kNmPerDegree, 1e-9);
    EXPECT_DOUBLE_EQ(haversine_nm(45, 10, 45, 10), 0);
    EXPECT_NEAR(haversine_nm(0, 0, 0, 180), kPi * kEarthRadiusNm, 1e-6);

    // The shorter way round is across the date line: 2 degrees east, 2 * 60.04 = 120.08 NM, and
    // not 358 degrees west. The reverse line must then head due west.
    Rhumb r = rhumb_line(0, 179, 0, -179);
    EXPECT_NEAR(r.bearing, 90, 1e-9);
    EXPECT_NEAR(r.distance, 120.08, 0.005);
    Rhumb back = rhumb_line(0, -179, 0, 179);
    EXPECT_NEAR(back.bearing, 270, 1e-9);
    // Due north along a meridian: the Mercator difference carries it.
    Rhumb north = rhumb_line(10, 5, 11, 5);
    EXPECT_NEAR(north.bearing, 0, 1e-9);
    EXPECT_NEAR(north.distance, kNmPerDegree, 1e-6);
    // Along a parallel the east-west factor is the cosine of the latitude.
    Rhumb east = rhumb_line(60, 0, 60, 2);
    EXPECT_NEAR(east.bearing, 90, 1e-9);
    // Two degrees of longitude at 60° N cover 2 * cos 60° = 1 degree's worth of distance.
    EXPECT_NEAR(east.distance, 2 * kNmPerDegree * 0.5, 1e-6);
}

TEST(Geodesy, BearingAndDestination) {
    EXPECT_NEAR(initial_bearing(0, 0, 0, 1), 90, 1e-9);
    EXPECT_NEAR(initial_bearing(0, 0, 1, 0), 0, 1e-9);
    EXPECT_NEAR(initial_bearing(0, 0, 0, -1), 270, 1e-9);
    // 120 NM east at this latitude is about 2 degrees, so the longitude comes back near 181.5. The
    // checks below feed it in unwrapped, so distance and bearing have to accept longitudes past
    // 180.
    auto [lat, lon] = destination_point(10, 179.5, 90, 120);
    EXPECT_GT(lon, 180);  // not wrapped
    EXPECT_NEAR(haversine_nm(10, 179.5, lat, lon), 120, 1e-6);
    EXPECT_NEAR(initial_bearing(10, 179.5, lat, lon), 90, 1e-9);
}

TEST(Geodesy, SmallAngleSeries) {
    for (double h : {-0.2, -0.05, 0.0, 1e-6, 0.1, 0.2}) {
        EXPECT_NEAR(series_sin(h), std::sin(h), 1e-13) << h;
        EXPECT_NEAR(series_cos(h), std::cos(h), 1e-13) << h;
    }
    // Exact equality, unlike the tolerances above: at 0.5 rad, outside the range tried for the
    // series, small_sin has to return the library's own value.
    EXPECT_EQ(small_sin(0.5), std::sin(0.5));
}

TEST(Geodesy, ParseSideAndGybeRule) {
    struct SideCase {
        const char* text;
        uint8_t side;
    };
    // Case and surrounding blanks are ignored, but the whole text must match, so "port side" is
    // unknown and gives 2. The accented literal is split in two because the b that follows would
    // otherwise be read as another hex digit of the escape.
    for (SideCase c : std::vector<SideCase>{{"  TRIBORD \t", 1}, {"PORT", 0}, {"p", 0}, {"Babord", 0}, {"b\xc3\xa2" "bord", 0},
                                            {"s", 1}, {"stbd", 1}, {"Starboard", 1}, {"larboard", 2}, {"", 2}, {"port side", 2}})
        EXPECT_EQ(parse_side(c.text), c.side) << c.text;

    struct RuleCase {
        const char* text;
        std::optional<uint8_t> rule;
    };
    // Case, hyphens, underscores and blanks do not count, even between letters. Text that names no
    // rule, empty text included, gives no value instead of a default.
    for (RuleCase c : std::vector<RuleCase>{{"End-Angle", 0}, {"endAngle", 0}, {" end_angle ", 0}, {"END", 0}, {"game", 0},
                                            {"TURN", 1}, {"t u r n", 1}, {"", std::nullopt}, {"angle", std::nullopt}})
        EXPECT_EQ(parse_gybe_rule(c.text), c.rule) << c.text;
}

TEST(Geodesy, SecondsAndDateTimes) {
    UnixSeconds s = seconds_from_datetime(Instant::from_unix(1'700'000'000, 250'000'000));
    EXPECT_EQ(s.whole, 1'700'000'000);
    EXPECT_DOUBLE_EQ(s.value, 1'700'000'000.25);
    // The nanoseconds count forward from the whole second even before 1970: -5 + 0.5 = -4.5.
    EXPECT_EQ(seconds_from_datetime(Instant::from_unix(-5, 500'000'000)).value, -4.5);

    EXPECT_EQ(datetime_from_seconds(1'700'000'000.2504), Instant::from_unix(1'700'000'000, 250'000'000));
    EXPECT_EQ(datetime_from_seconds(0.0005), Instant::from_unix(0, 1'000'000));  // half away from zero
    // Times are rounded to the millisecond. -1.5 ms becomes -2 ms, which is stored as second -1
    // plus 998 ms because the fraction is never negative.
    EXPECT_EQ(datetime_from_seconds(-0.0015), Instant::from_unix(-1, 998'000'000));
    EXPECT_EQ(format_rfc3339(datetime_from_seconds(-0.0015)), "1969-12-31T23:59:59.998Z");
    // A value that is not finite or that no date can hold falls back to the epoch, with no error
    // to tell the caller.
    EXPECT_EQ(datetime_from_seconds(kNaN), Instant::from_unix(0));
    EXPECT_EQ(datetime_from_seconds(std::numeric_limits<double>::infinity()), Instant::from_unix(0));
    EXPECT_EQ(datetime_from_seconds(-1e300), Instant::from_unix(0));
    EXPECT_EQ(datetime_from_seconds(9e15), Instant::from_unix(0));  // beyond the calendar
}

// A line along the equator from (0, 0) to (0, 10): its positive side (left of A -> B) is the north.
GateLine equator(uint8_t side, bool rhumb = false) { return GateLine::make(0, 0, 0, 10, side, rhumb); }

TEST(GateLine, Make) {
    GateLine l = equator(0);
    // The normal is the cross product of the two ends' unit vectors and is not scaled to length
    // one: for ends 10 degrees apart its length is sin 10°.
    EXPECT_NEAR(l.normal.z, std::sin(10 * kDegToRad), 1e-15);
    EXPECT_NEAR(l.normal_len, std::sin(10 * kDegToRad), 1e-15);
    EXPECT_EQ(l.side, 0);
}

// The fraction is the share of the leg sailed when it meets the line. Ending on the line counts,
// with fraction 1, while starting on it does not, so a track with a point on the line counts one
// crossing and not two.
TEST(GateLine, Crossing) {
    struct Case {
        const char* what;
        GateLine line;
        double lat1, lon1, lat2, lon2;
        bool crossed;
        double fraction;
    };
    GateLine parallel = GateLine::make(10, -5, 10, 5, 2, true);  // rhumb: lat 10 all along
    // At longitude 0 this great circle reaches about 10.04° N, so the leg from 9.99 to 10.01 that
    // crosses the rhumb line stops short of it.
    GateLine parallel_gc = GateLine::make(10, -5, 10, 5, 2, 0);  // bulges north of 10
    GateLine dateline = GateLine::make(0, 175, 0, -175, 0, 1);
    std::vector<Case> cases{
        {"port line, from the south, ending on it", equator(0), -1, 5, 0, 5, true, 1},
        {"port line, from the south across", equator(0), -1, 5, 1, 5, true, 0.5},
        {"port line, from the north", equator(0), 1, 5, -1, 5, false, 0},
        {"starboard line, from the north", equator(1), 1, 5, -1, 5, true, 0.5},
        {"starboard line, from the south", equator(1), -1, 5, 1, 5, false, 0},
        {"any side, from the north", equator(2), 1, 5, -1, 5, true, 0.5},
        {"starting on the line never counts", equator(2), 0, 5, 1, 5, false, 0},
        {"beyond the ends", equator(2), -1, 11, 1, 11, false, 0},
        {"before the first end", equator(2), -1, -0.5, 1, -0.5, false, 0},
        {"not a number", equator(2), kNaN, 5, 1, 5, false, 0},
        {"rhumb line along a parallel", parallel, 9.99, 0, 10.01, 0, true, 0.5},
        {"the great circle lies further north", parallel_gc, 9.99, 0, 10.01, 0, false, 0},
        {"rhumb line across the date line", dateline, -1, 179, 1, 179, true, 0.5},
        {"rhumb line across the date line, leg unwrapped", dateline, -1, -181, 1, -181, true, 0.5},
        {"rhumb line, the wrong way", dateline, 1, 179, -1, 179, false, 0},
        {"rhumb line, outside its ends", dateline, -1, 170, 1, 170, false, 0},
    };
    for (const Case& c : cases) {
        Crossing x = gate_crossing(c.line, c.lat1, c.lon1, c.lat2, c.lon2);
        EXPECT_EQ(x.crossed, c.crossed) << c.what;
        // The fraction is compared for real crossings alone; the zeros in the other rows are
        // fillers.
        if (c.crossed) {
            EXPECT_NEAR(x.fraction, c.fraction, 1e-3) << c.what;
        }
    }
}

// A barrier blocks a leg that passes the line against its direction. A start up to 0.005 NM beyond
// the line still counts as not yet past it, so a boat cannot slip through in two legs by stopping
// at the line first.
TEST(GateLine, Barrier) {
    struct Case {
        const char* what;
        GateLine line;
        double lat1, lat2;
        bool blocked;
    };
    double in4 = nm_to_deg(0.004), in6 = nm_to_deg(0.006);
    // On a rhumb line the slack is measured in the plane: 0.005 NM at 60 NM a degree.
    double r4 = 0.004 / 60, r6 = 0.006 / 60;
    std::vector<Case> cases{
        {"port line passed backwards", equator(0), 0.1, -0.1, true},
        {"port line passed forwards", equator(0), -0.1, 0.1, false},
        {"starboard line passed backwards", equator(1), -0.1, 0.1, true},
        {"starboard line passed forwards", equator(1), 0.1, -0.1, false},
        {"a line of any side never blocks", equator(2), 0.1, -0.1, false},
        {"starting 0.004 NM on the far side", equator(0), -in4, -0.1, true},
        {"starting 0.006 NM on the far side", equator(0), -in6, -0.1, false},
        {"ending on the line is not past it", equator(0), 0.1, 0, false},
        {"rhumb, passed backwards", equator(0, true), 0.1, -0.1, true},
        {"rhumb, starting 0.004 NM on the far side", equator(0, true), -r4, -0.1, true},
        {"rhumb, starting 0.006 NM on the far side", equator(0, true), -r6, -0.1, false},
        {"not a number", equator(0), kNaN, -0.1, false},
    };
    for (const Case& c : cases) EXPECT_EQ(barrier_blocks(c.line, c.lat1, 5, c.lat2, 5), c.blocked) << c.what;
    // Beyond the ends nothing blocks.
    EXPECT_FALSE(barrier_blocks(equator(0), 0.1, 12, -0.1, 12));
}

TEST(GateLine, ApproachSideAndDistance) {
    EXPECT_TRUE(approach_side(equator(0), -1, 5));
    EXPECT_FALSE(approach_side(equator(0), 1, 5));
    // A point exactly on the line counts as being on the approach side.
    EXPECT_TRUE(approach_side(equator(0), 0, 5));
    EXPECT_TRUE(approach_side(equator(1), 1, 5));
    EXPECT_FALSE(approach_side(equator(1), -1, 5));
    EXPECT_TRUE(approach_side(equator(2), 1, 5));
    EXPECT_TRUE(approach_side(equator(0, true), -1, 365));  // unwrapped longitudes
    EXPECT_FALSE(approach_side(equator(0, true), 1, 5));

    EXPECT_NEAR(distance_to_gate_nm(equator(0), 1, 5), kNmPerDegree, 1e-6);
    EXPECT_NEAR(distance_to_gate_nm(equator(0), -2, 3), 2 * kNmPerDegree, 1e-6);
    // This point lies on the equator beyond the line's end, where the distance to the full great
    // circle would be zero. The end at longitude 10 is what counts, 5 degrees away.
    EXPECT_NEAR(distance_to_gate_nm(equator(0), 0, 15), 5 * kNmPerDegree, 1e-6);  // the nearer end
    EXPECT_NEAR(distance_to_gate_nm(equator(0), 0, -3), 3 * kNmPerDegree, 1e-6);
    // A line whose two ends are one point is the distance to that point.
    GateLine dot_line = GateLine::make(5, 5, 5, 5, 2, 0);
    EXPECT_NEAR(distance_to_gate_nm(dot_line, 6, 5), kNmPerDegree, 1e-6);

    Gate none{"empty", {}};
    // A gate without lines is infinitely far away, so it can never come out as the nearest.
    EXPECT_TRUE(std::isinf(gate_distance_nm(none, 0, 0)));
    Gate two{"two", {equator(0), GateLine::make(2, 0, 2, 10, 0, 0)}};
    // The point is about half a degree from the second line and 1.5 degrees from the first; the
    // gate's distance is the smaller of the two.
    double to_second = distance_to_gate_nm(two.lines[1], 1.5, 5);
    EXPECT_LT(to_second, distance_to_gate_nm(two.lines[0], 1.5, 5));
    EXPECT_EQ(gate_distance_nm(two, 1.5, 5), to_second);
}

TEST(GateLine, PointsAndPieces) {
    GateLine gc = GateLine::make(10, -5, 20, 30, 1, 0);
    auto [a_lat, a_lon] = line_point_at(gc, 0);
    auto [b_lat, b_lon] = line_point_at(gc, 1);
    EXPECT_NEAR(a_lat, 10, 1e-12);
    EXPECT_NEAR(a_lon, -5, 1e-12);
    EXPECT_NEAR(b_lat, 20, 1e-12);
    EXPECT_NEAR(b_lon, 30, 1e-12);
    auto [m_lat, m_lon] = line_point_at(equator(0), 0.5);
    EXPECT_NEAR(m_lat, 0, 1e-12);
    EXPECT_NEAR(m_lon, 5, 1e-12);

    GateLine rh = GateLine::make(10, 175, 10, -175, 0, 1);
    auto [r_lat, r_lon] = line_point_at(rh, 0.5);
    EXPECT_NEAR(r_lat, 10, 1e-12);
    EXPECT_NEAR(r_lon, 180, 1e-12);  // the short way across the date line
    auto [r1_lat, r1_lon] = line_point_at(rh, 1);
    EXPECT_NEAR(r1_lat, 10, 1e-12);
    // Longitudes run on from the first end without wrapping, so the far end is 175 + 10 = 185 and
    // not -175.
    EXPECT_NEAR(r1_lon, 185, 1e-12);

    std::vector<GateLine> pieces;
    // An empty range, a reversed one and a division into zero parts each append nothing.
    line_piece(pieces, equator(1), 2, 2, 4);
    line_piece(pieces, equator(1), 3, 1, 4);
    line_piece(pieces, equator(1), 0, 1, 0);
    EXPECT_TRUE(pieces.empty());
    // Parts 1 to 3 of 4 are the fractions 0.25 to 0.75 of the 10 degrees, hence longitudes 2.5 and
    // 7.5.
    line_piece(pieces, equator(1), 1, 3, 4);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_NEAR(pieces[0].a_lon, 2.5, 1e-12);
    EXPECT_NEAR(pieces[0].b_lon, 7.5, 1e-12);
    EXPECT_EQ(pieces[0].side, 1);
    EXPECT_FALSE(pieces[0].rhumb);
    // The normal belongs to the piece, which spans 5 degrees, and is not copied from the whole
    // line, whose length would be sin 10°.
    EXPECT_NEAR(pieces[0].normal_len, std::sin(5 * kDegToRad), 1e-12);
}

TEST(GateLine, BuildGate) {
    std::vector<GateSegment> segs{{std::nullopt, 0, 0, 0, 1, 0, 0}, {std::string("Cape"), 1, 0, 1, 1, 1, 1}, {std::string("Other"), 2, 0, 2, 1, 2, 0}};
    auto g = build_gate(4, segs);
    ASSERT_TRUE(g);
    // The first segment that has a name gives the gate its name, so the unnamed one before it is
    // passed over and "Other" is ignored.
    EXPECT_EQ(g->name, "Cape");
    ASSERT_EQ(g->lines.size(), 3u);
    EXPECT_EQ(g->lines[1], GateLine::make(1, 0, 1, 1, 1, 1));
    EXPECT_EQ(g->lines[2].side, 2);

    std::vector<GateSegment> unnamed{{std::nullopt, 0, 0, 0, 1, 0, 0}};
    // With no name in any segment, the number passed in makes one. A gate with no segments at all
    // is refused.
    EXPECT_EQ(build_gate(3, unnamed)->name, "gate 3");
    EXPECT_FALSE(build_gate(3, {}));
}

// GET /api/route/{id}/best and /near over loopback HTTP on hand-built held routes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json/value.h"
#include "fixtures.h"

namespace orvane::api::routing {
namespace {

using api::testing::RoutingWorld;

const double T = static_cast<double>(core::Instant::from_ymd_hms(2026, 11, 8, 0).unix_seconds());
const float kNaN = std::nanf("");

using api::testing::index_point;
using route::IndexRow;

route::RoutePoint rp(double t, double lat, double lon) {
    route::RoutePoint p;
    p.t = t;
    p.lat = lat;
    p.lon = lon;
    return p;
}

// A route of `hours` sailing north along 0° E at 0.1° an hour, with the rows given.
std::shared_ptr<HeldRoute> held(std::string id, double hours, std::vector<IndexRow> rows) {
    auto h = std::make_shared<HeldRoute>();
    h->id = std::move(id);
    h->route.start = T;
    h->route.end = T + hours * 3600;
    h->route.points = {rp(T, 40, 0), rp(T + hours * 3600, 40 + 0.1 * hours, 0)};
    h->index.start_lat = 40;
    h->index.start_lon = 0;
    h->index.rows = std::move(rows);
    h->dest_lat = 50;
    h->dest_lon = 0;
    return h;
}

// One row an hour from 0 to `hours`, each point on the route with left falling and away growing.
std::vector<IndexRow> hourly_rows(int hours) {
    std::vector<IndexRow> rows;
    for (int h = 0; h <= hours; ++h) {
        const float lat = 40 + 0.1f * static_cast<float>(h);
        rows.push_back(IndexRow{{index_point(lat, 0, 100.0f - static_cast<float>(h), 6.0f * static_cast<float>(h), 1,
                                             h ? 0 : route::kNoParent)},
                                T + 3600.0 * h,
                                false});
    }
    return rows;
}

core::json::Value get_json(RoutingWorld& world, const std::string& target) {
    auto a = world.get(target);
    EXPECT_EQ(a.status, 200) << target << ": " << a.body;
    auto doc = core::json::parse_document(a.body);
    EXPECT_TRUE(doc) << a.body;
    return doc ? std::move(*doc) : core::json::Value();
}

std::vector<std::string> mark_hours(const core::json::Value& best) {
    std::vector<std::string> out;
    for (const auto& m : best.find("marks")->as_array()) out.push_back(core::json::to_json(*m.find("hours")));
    return out;
}

TEST(BestQuery, TheHourMarks) {
    RoutingWorld world({}, core::Instant::now());
    world.state().held.push(held("six", 6, hourly_rows(6)));
    world.state().held.push(held("long", 80, hourly_rows(80)));
    world.state().held.push(held("short", 5.9, hourly_rows(5)));
    EXPECT_EQ(mark_hours(get_json(world, "/api/route/six/best")), (std::vector<std::string>{"6.0"}));
    EXPECT_EQ(mark_hours(get_json(world, "/api/route/long/best")),
              (std::vector<std::string>{"6.0", "12.0", "18.0", "24.0", "48.0", "72.0"}));
    EXPECT_EQ(world.get("/api/route/short/best").body, R"({"marks":[]})");

    // The whole mark object of hour 6 of the six-hour route.
    auto six = get_json(world, "/api/route/six/best");
    EXPECT_EQ(core::json::to_json(six.find("marks")->as_array()[0]),
              R"({"hours":6.0,"t":"2026-11-08T06:00:00Z","route":{"lat":40.6,"lon":0.0,"left":94.0,"away":36.0},)"
              R"("nearest":{"lat":40.6,"lon":0.0,"left":94.0,"away":36.0,)"
              R"("path":[[0.0,40.0],[0.0,40.0],[0.0,40.1],[0.0,40.2],[0.0,40.3],[0.0,40.4],[0.0,40.5],[0.0,40.6]],)"
              R"("sails":[1,1,1,1,1,1,1]},)"
              R"("farthest":{"lat":40.6,"lon":0.0,"left":94.0,"away":36.0,)"
              R"("path":[[0.0,40.0],[0.0,40.0],[0.0,40.1],[0.0,40.2],[0.0,40.3],[0.0,40.4],[0.0,40.5],[0.0,40.6]],)"
              R"("sails":[1,1,1,1,1,1,1]}})");
}

TEST(BestQuery, RowsRoutePositionsAndTies) {
    RoutingWorld world({}, core::Instant::now());
    // Hour 6: the only row is 1801 s away, so the mark is left out. Hour 12: two rows 600 s either
    // side, the earlier is used and its time is written.
    std::vector<IndexRow> rows{
        IndexRow{{index_point(40, 0, 90, 1)}, T, false},
        IndexRow{{index_point(40.6f, 0, 90, 1, 1, 0)}, T + 6 * 3600 + 1801, false},
        IndexRow{{index_point(41.1f, 0, 80, 2, 1, 0)}, T + 12 * 3600 - 600, false},
        IndexRow{{index_point(41.3f, 0, 70, 3, 1, 0)}, T + 12 * 3600 + 600, false},
    };
    world.state().held.push(held("ties", 13, rows));
    auto best = get_json(world, "/api/route/ties/best");
    const auto& marks = best.find("marks")->as_array();
    ASSERT_EQ(marks.size(), 1u) << core::json::to_json(best);
    EXPECT_EQ(core::json::to_json(*marks[0].find("hours")), "12.0");
    EXPECT_EQ(marks[0].find("t")->as_string(), "2026-11-08T11:50:00Z");

    // Two route points at one time: the position is the earlier one's.
    auto h = held("same-time", 7, hourly_rows(7));
    h->route.points = {rp(T, 40, 0), rp(T + 6 * 3600, 40.6, 0), rp(T + 6 * 3600, 45, 5), rp(T + 7 * 3600, 45.1, 5)};
    world.state().held.push(h);
    auto same = get_json(world, "/api/route/same-time/best");
    EXPECT_EQ(core::json::to_json(*same.find("marks")->as_array()[0].find("route")),
              R"({"lat":40.6,"lon":0.0,"left":94.0,"away":36.0})");
}

TEST(BestQuery, PointsWithoutValues) {
    RoutingWorld world({}, core::Instant::now());
    std::vector<IndexRow> rows{
        IndexRow{{index_point(40, 0, 90, 1)}, T, false},
        // Hour 6: no fresh point with a finite left: the mark is left out.
        IndexRow{{index_point(40.6f, 0, 94, 5, 0, 0), index_point(40.7f, 0, kNaN, 5, 1, 0)}, T + 6 * 3600, false},
        // Hour 12: the point nearest the route has no away (route.away 0), and no point qualifies as
        // farthest (the one with an away value is not fresh).
        IndexRow{{index_point(41.2f, 0, 88, kNaN, 1, 0), index_point(41.3f, 0, 87, 9, 0, 0)}, T + 12 * 3600, false},
    };
    world.state().held.push(held("values", 13, rows));
    auto best = get_json(world, "/api/route/values/best");
    const auto& marks = best.find("marks")->as_array();
    ASSERT_EQ(marks.size(), 1u) << core::json::to_json(best);
    EXPECT_EQ(core::json::to_json(*marks[0].find("route")), R"({"lat":41.2,"lon":0.0,"left":88.0,"away":0.0})");
    EXPECT_TRUE(marks[0].find("nearest")->find("away")->is_null());
    EXPECT_TRUE(marks[0].find("farthest")->is_null());

    // A route indexed without marks: no best at all, and near says so with nulls.
    std::vector<IndexRow> bare{IndexRow{{index_point(40, 0, kNaN, kNaN)}, T, false},
                               IndexRow{{index_point(40.6f, 0, kNaN, kNaN, 1, 0)}, T + 6 * 3600, false},
                               IndexRow{{index_point(40.65f, 0.1f, kNaN, kNaN, 1, 0)}, T + 6 * 3600 + 600, true}};
    world.state().held.push(held("bare", 7, bare));
    EXPECT_EQ(world.get("/api/route/bare/best").body, R"({"marks":[]})");
    auto near = get_json(world, "/api/route/bare/near?t=2026-11-08T06:00:00.999Z&lat=40.6&lon=0");
    EXPECT_TRUE(near.find("left")->is_null());
    EXPECT_TRUE(near.find("away")->is_null());
    EXPECT_EQ(core::json::to_json(*near.find("toGo")), "564.4");
    // A leg-start row is never the isochrone of a time.
    EXPECT_EQ(world.get("/api/route/bare/near?t=2026-11-08T06:10:00Z&lat=40.65&lon=0.1").status, 404);
}

TEST(BestQuery, AQueryKeepsItsRouteHeld) {
    RoutingWorld world({}, core::Instant::now());
    for (const char* id : {"a", "b", "c", "d", "e", "f"}) world.state().held.push(held(id, 7, hourly_rows(7)));
    ASSERT_EQ(world.get("/api/route/a/best").status, 200);
    world.state().held.push(held("g", 7, hourly_rows(7)));
    EXPECT_EQ(world.get("/api/route/a/near?t=2026-11-08T01:00:00Z&lat=40&lon=0").status, 200);
    EXPECT_EQ(world.get("/api/route/b/best").status, 404);
}

}  // namespace
}  // namespace orvane::api::routing

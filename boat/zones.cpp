/*
 * Checks a posted JSON leg against a known race and returns its restricted zones. The Posted
 * structs mirror the body and refuse unknown keys, so parsing settles the shape before any value
 * is compared. check_posted_zones then works from cheap tests to costly ones: body size, leg id,
 * start, checkpoints, and finally the zones. The first fault ends the check with a message, so the
 * caller gets either all zones or none, and the race is only read.
 */
#include <cmath>

#include <fmt/format.h>

#include "boat/races.h"
#include "core/json/record.h"
#include "core/number.h"

namespace orvane::boat {

namespace json = core::json;

namespace {

// The same point type serves checkpoints and zone vertices, and an extra key in any of them fails
// the whole parse.
struct PostedPoint {
    double lat = 0;
    double lon = 0;
    static const json::Record<PostedPoint>& json_record() {
        static const auto r = json::Record<PostedPoint>("PostedPoint")
                                  .required("lat", &PostedPoint::lat)
                                  .required("lon", &PostedPoint::lon)
                                  .refuse_unknown();
        return r;
    }
};
struct PostedZone {
    std::vector<PostedPoint> vertices;
    static const json::Record<PostedZone>& json_record() {
        static const auto r =
            json::Record<PostedZone>("PostedZone").required("vertices", &PostedZone::vertices).refuse_unknown();
        return r;
    }
};
struct PostedCheckpoint {
    // Unsigned, and used as the sort key when checkpoints are matched with the race's gates.
    uint32_t group = 0;
    PostedPoint start;
    PostedPoint end;
    static const json::Record<PostedCheckpoint>& json_record() {
        static const auto r = json::Record<PostedCheckpoint>("PostedCheckpoint")
                                  .required("group", &PostedCheckpoint::group)
                                  .required("start", &PostedCheckpoint::start)
                                  .required("end", &PostedCheckpoint::end)
                                  .refuse_unknown();
        return r;
    }
};
struct PostedStart {
    // Unix time in milliseconds, as it is compared directly with the race start's unix_millis().
    int64_t date = 0;
    double lat = 0;
    double lon = 0;
    static const json::Record<PostedStart>& json_record() {
        static const auto r = json::Record<PostedStart>("PostedStart")
                                  .required("date", &PostedStart::date)
                                  .required("lat", &PostedStart::lat)
                                  .required("lon", &PostedStart::lon)
                                  .refuse_unknown();
        return r;
    }
};
struct PostedLegId {
    uint32_t race_id = 0;
    uint32_t num = 0;
    static const json::Record<PostedLegId>& json_record() {
        static const auto r = json::Record<PostedLegId>("PostedLegId")
                                  .required("race_id", &PostedLegId::race_id)
                                  .required("num", &PostedLegId::num)
                                  .refuse_unknown();
        return r;
    }
};
struct PostedLeg {
    // This name and `restrictedZones` copy the JSON keys letter for letter, though only the
    // strings in the record bind them.
    PostedLegId _id;
    PostedStart start;
    std::vector<PostedCheckpoint> checkpoints;
    std::vector<PostedZone> restrictedZones;
    static const json::Record<PostedLeg>& json_record() {
        static const auto r = json::Record<PostedLeg>("PostedLeg")
                                  .required("_id", &PostedLeg::_id)
                                  .required("start", &PostedLeg::start)
                                  .required("checkpoints", &PostedLeg::checkpoints)
                                  .required("restrictedZones", &PostedLeg::restrictedZones)
                                  .refuse_unknown();
        return r;
    }
};
struct ZonesPost {
    PostedLeg leg;
    static const json::Record<ZonesPost>& json_record() {
        static const auto r = json::Record<ZonesPost>("ZonesPost").required("leg", &ZonesPost::leg).refuse_unknown();
        return r;
    }
};

// The bounds are inclusive, so the poles and both 180 and -180 pass. NaN and infinity are refused.
bool is_place(const PostedPoint& p) {
    return std::isfinite(p.lat) && std::isfinite(p.lon) && std::fabs(p.lat) <= 90 && std::fabs(p.lon) <= 180;
}

// `label` tells the sender which point is at fault, since one body may hold thousands of them.
std::string no_place(std::string_view label, const PostedPoint& p) {
    return fmt::format("{}: {}, {} is no place (latitude within ±90°, longitude within ±180°)", label,
                       core::format_number(p.lat), core::format_number(p.lon));
}

// Tolerance in degrees, below 0.001: 45.1234 and 45.1238 match, 45.123 and 45.125 do not. A NaN on
// either side never matches.
bool near(double a, double b) { return std::fabs(a - b) < 0.001; }

}  // namespace

std::expected<std::vector<RaceZone>, std::string> check_posted_zones(std::string_view body, const Race& race) {
    constexpr size_t kMaxBody = 2'097'152;
    // Tested before parsing, so an oversized body costs no parsing work.
    if (body.size() > kMaxBody) return std::unexpected(fmt::format("the body is {} bytes: {} at most", body.size(), kMaxBody));
    auto post = json::from_text<ZonesPost>(body);
    if (!post) return std::unexpected(fmt::format("the body is not a leg's zones: {}", post.error().to_string()));
    const PostedLeg& leg = post->leg;
    // The race id is expected in the form race_id, underscore, num: race 12 with num 3 must equal
    // "12_3".
    std::string leg_id = fmt::format("{}_{}", leg._id.race_id, leg._id.num);
    if (leg_id != race.id) return std::unexpected(fmt::format("the leg is {}, not {}", leg_id, race.id));
    // The start also carries a date, so its coordinates are copied into a PostedPoint to share the
    // place check.
    PostedPoint start{leg.start.lat, leg.start.lon};
    if (!is_place(start)) return std::unexpected(no_place("the start", start));
    // Coordinates may differ within the tolerance, but the start time must agree to the
    // millisecond.
    if (!near(start.lat, race.start.lat) || !near(start.lon, race.start.lon) ||
        leg.start.date != race.start_time.unix_millis())
        return std::unexpected(std::string("the leg's start is not the race's"));
    if (leg.checkpoints.size() > 64)
        return std::unexpected(fmt::format("{} checkpoints: {} at most", leg.checkpoints.size(), 64));
    // Places are checked in posted order, before the sort, so the number in a message counts from
    // 1 in the sender's own list.
    for (size_t t = 0; t < leg.checkpoints.size(); ++t) {
        if (!is_place(leg.checkpoints[t].start))
            return std::unexpected(no_place(fmt::format("checkpoint {}'s start", t + 1), leg.checkpoints[t].start));
        if (!is_place(leg.checkpoints[t].end))
            return std::unexpected(no_place(fmt::format("checkpoint {}'s end", t + 1), leg.checkpoints[t].end));
    }
    // The parsed leg is const, so a copy is sorted. The stable sort keeps the posted order within
    // a group, which means checkpoints sharing a group must arrive in the order of the race's
    // gates, and those gates must themselves be in ascending group order.
    std::vector<PostedCheckpoint> sorted = leg.checkpoints;
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.group < b.group; });
    // Comparing the sizes first keeps race.gates[i] in range; the loop condition then stops at the
    // first mismatch.
    bool same = sorted.size() == race.gates.size();
    for (size_t i = 0; same && i < sorted.size(); ++i) {
        const RaceGate& g = race.gates[i];
        const PostedCheckpoint& c = sorted[i];
        // Direction counts: start is compared with `from` and end with `to`, so a gate posted the
        // other way round does not match.
        same = c.group == g.group && near(c.start.lat, g.from.lat) && near(c.start.lon, g.from.lon) &&
               near(c.end.lat, g.to.lat) && near(c.end.lon, g.to.lon);
    }
    if (!same) return std::unexpected(std::string("the leg's checkpoints are not the race's"));
    const auto& zones = leg.restrictedZones;
    if (zones.size() > 200) return std::unexpected(fmt::format("{} zones: {} at most", zones.size(), 200));
    size_t total = 0;
    // The sum is limited apart from each zone's own limit: 200 zones of 10,000 vertices would pass
    // both other limits yet make 2,000,000 points.
    for (const auto& z : zones) total += z.vertices.size();
    if (total > 100'000) return std::unexpected(fmt::format("{} vertices in all: {} at most", total, 100000));
    std::vector<RaceZone> out;
    for (size_t i = 0; i < zones.size(); ++i) {
        size_t n = zones[i].vertices.size();
        // Fewer than three vertices enclose no area. Zone numbers in messages count from 1.
        if (n < 3 || n > 10'000)
            return std::unexpected(fmt::format("zone {} has {} vertices: 3 to {}", i + 1, n, 10000));
        RaceZone zone;
        for (const auto& v : zones[i].vertices) {
            if (!is_place(v)) return std::unexpected(no_place(fmt::format("zone {}", i + 1), v));
            // Vertices keep their posted order, latitude first. Nothing is added to close the
            // ring.
            zone.points.push_back({v.lat, v.lon});
        }
        out.push_back(std::move(zone));
    }
    // A leg without zones passes and gives an empty list, which is distinct from an error.
    return out;
}

}  // namespace orvane::boat

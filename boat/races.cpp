/*
 * Turns one leg of the game's JSON into a checked Race and answers questions about a Race's
 * course. race_from_game_leg reads the leg through small helpers that give nothing or a labelled
 * error for a value of the wrong type, sorts the gates by group and finishes with Race::validate.
 * Some things it cannot carry over become notes instead of errors. The queries build on one
 * another: groups lists the enforced group numbers, gates_of_group finds the gates behind one
 * number, marks takes a point per group, and length_nm measures the path through those points
 * unless a drawn course replaces them.
 */
#include "boat/races.h"

#include <algorithm>
#include <cmath>
#include <set>

#include <fmt/format.h>

#include "core/number.h"
#include "core/text.h"

namespace orvane::boat {

namespace json = core::json;

namespace {

bool is_number(const json::Value* v) { return v && v->is_number(); }

// The stored kind decides, not the value: a number held as Float or as a signed integer gives
// nothing, even if it equals a whole positive number.
std::optional<uint64_t> unsigned_of(const json::Value* v) {
    if (!v || !v->is_number() || v->as_number().kind != json::Number::Kind::Unsigned) return std::nullopt;
    return v->as_number().u;
}

// The range is tested before narrowing: 4294967296 gives nothing, where the bare cast would wrap
// it to 0.
std::optional<uint32_t> u32_of(const json::Value* v) {
    auto u = unsigned_of(v);
    if (!u || *u > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(*u);
}

// Once lat is found, v is known to be an object, so the lookup of lon needs no test of its own.
// Ranges are not checked here: a latitude of 95 passes and is refused later by Race::validate.
core::Result<LatLon> leg_point(const json::Value* v, std::string_view label) {
    const json::Value* lat = v && v->is_object() ? v->find("lat") : nullptr;
    if (!is_number(lat)) return core::failf("{} has no {}", label, "lat");
    const json::Value* lon = v->find("lon");
    if (!is_number(lon)) return core::failf("{} has no {}", label, "lon");
    return LatLon{lat->as_f64(), lon->as_f64()};
}

// The date is a whole number of Unix milliseconds; a Float is refused like a missing date. A null
// or non-object obj gives the same error, so callers can pass the result of find directly.
core::Result<core::Instant> leg_date(const json::Value* obj, std::string_view label) {
    const json::Value* d = obj && obj->is_object() ? obj->find("date") : nullptr;
    if (!d || !d->is_number() || d->as_number().kind == json::Number::Kind::Float)
        return core::failf("{} has no date", label);
    const json::Number& n = d->as_number();
    // Such a value would turn negative in the cast below and could pass for a time before 1970, so
    // it is refused first.
    if (n.kind == json::Number::Kind::Unsigned && n.u > static_cast<uint64_t>(INT64_MAX))
        return core::failf("{} has no date", label);
    int64_t ms = n.kind == json::Number::Kind::Unsigned ? static_cast<int64_t>(n.u) : n.i;
    auto t = core::Instant::from_unix_millis(ms);
    if (!t) return core::failf("{}'s date {} is not a time", label, ms);
    return *t;
}

// The value under key and then inner key, or none: what the leg's JSON pointers "/key/inner"
// resolve to, their tokens being no array indexes.
const json::Value* member(const json::Value& root, std::string_view key, std::string_view inner) {
    const json::Value* v = root.is_object() ? root.find(key) : nullptr;
    return v && v->is_object() ? v->find(inner) : nullptr;
}

// The same bounds as in Race::validate, tested earlier for the drawn course, so that a bad point
// there costs the course and not the whole race.
bool is_place(double lat, double lon) {
    return std::isfinite(lat) && std::isfinite(lon) && std::fabs(lat) <= 90 && std::fabs(lon) <= 180;
}

// One entry with a latitude strictly between the poles is enough. A line that lies wholly on a
// pole counts as no limit: latitudes -90, -90 give false, while -90, -58 give true.
bool has_ice_limits(const json::Value& leg, std::string_view side) {
    const json::Value* v = member(leg, "ice_limits", side);
    if (!v || !v->is_array()) return false;
    for (const auto& e : v->as_array()) {
        const json::Value* lat = e.is_object() ? e.find("lat") : nullptr;
        if (is_number(lat) && std::fabs(lat->as_f64()) < 90) return true;
    }
    return false;
}

// Race times are whole milliseconds: their fraction, when there is one, has three digits.
std::string date_text(core::Instant t) { return core::format_utc(t, "%Y-%m-%d %H:%M:%S%.f UTC"); }

// A number goes through a double before it becomes text; a value of another type counts as absent.
std::optional<std::string> wind_grid_text(const json::Value* v) {
    if (!v) return std::nullopt;
    if (v->is_string()) return v->as_string();
    if (v->is_number()) return core::format_number(v->as_f64());
    return std::nullopt;
}

}  // namespace

std::string_view gate_side_name(GateSide side) {
    switch (side) {
        case GateSide::Port: return "port";
        case GateSide::Starboard: return "starboard";
        case GateSide::Any: break;
    }
    return "any";
}

core::Result<RaceFromLeg> race_from_game_leg(const json::Value& leg, std::string_view id,
                                             std::optional<std::string_view> name, std::vector<std::string> boats) {
    if (!leg.is_object() || !leg.find("start")) return core::fail("the leg has no start");
    if (!leg.find("end")) return core::fail("the leg has no end");
    RaceFromLeg out;
    Race& r = out.race;
    std::vector<std::string> cvo_notes;
    ORVANE_TRY(r.start, leg_point(leg.find("start"), "the start"));
    ORVANE_TRY(r.finish, leg_point(leg.find("end"), "the end"));
    if (const json::Value* cps = leg.find("checkpoints"); cps && cps->is_array()) {
        size_t m = 0;
        for (const auto& cp : cps->as_array()) {
            // Checkpoints are counted in the leg's order, before the sort below, so "checkpoint 3"
            // here can be "gate 1" in a message from Race::validate.
            std::string label = fmt::format("checkpoint {}", ++m);
            if (!cp.is_object()) return core::failf("{} has no group", label);
            RaceGate g;
            // A missing or non-string side leaves the default, Any. An unknown string fails the
            // import, so that a side this code cannot read is not quietly widened to Any.
            if (const json::Value* side = cp.find("side"); side && side->is_string()) {
                const std::string& s = side->as_string();
                if (s == "port") g.side = GateSide::Port;
                else if (s == "stbd" || s == "starboard") g.side = GateSide::Starboard;
                else if (s == "any") g.side = GateSide::Any;
                else return core::failf("{}'s side {}: port, stbd or any", label, core::quote(s));
            }
            if (const json::Value* n = cp.find("name"); n && n->is_string()) {
                std::string_view t = core::trim_unicode(n->as_string());
                if (!t.empty()) g.name = std::string(t);
            }
            // The key's presence alone gives the note, whatever its value; the gate is still
            // added.
            if (cp.find("cvo"))
                cvo_notes.push_back(fmt::format("{} ({}): its `cvo` key, not understood; imported as a line like the others",
                                                label, g.name ? *g.name : "no name"));
            // Group 0 gets through here and is refused by Race::validate.
            auto group = u32_of(cp.find("group"));
            if (!group) return core::failf("{} has no group", label);
            g.group = *group;
            ORVANE_TRY(g.from, leg_point(cp.find("start"), fmt::format("{}'s start", label)));
            ORVANE_TRY(g.to, leg_point(cp.find("end"), fmt::format("{}'s end", label)));
            if (const json::Value* d = cp.find("display"); d && d->is_string()) g.display = d->as_string();
            // A gate is enforced unless the leg says false. An unenforced gate stays in the list
            // and is still validated, but groups and gates_of_group pass over it, so it gives no
            // mark.
            if (const json::Value* e = cp.find("engine"); e && e->is_bool()) g.enforced = e->as_bool();
            if (const json::Value* rh = cp.find("rhumb"); rh && rh->is_bool()) g.rhumb = rh->as_bool();
            r.gates.push_back(std::move(g));
        }
        // Race::validate demands ascending groups. The sort must be stable because marks uses the
        // first gate of a group: groups 2, 1, 2 become 1, 2, 2, with the two gates of group 2
        // still in the leg's order.
        std::stable_sort(r.gates.begin(), r.gates.end(), [](const auto& a, const auto& b) { return a.group < b.group; });
    }
    if (const json::Value* zs = leg.find("restrictedZones"); zs && zs->is_array()) {
        size_t n = 0;
        for (const auto& z : zs->as_array()) {
            ++n;
            // Unlike a bad course, a zone without vertices or with an unreadable point fails the
            // import.
            const json::Value* vs = z.is_object() ? z.find("vertices") : nullptr;
            if (!vs || !vs->is_array()) return core::failf("restricted zone {} has no vertices", n);
            RaceZone zone;
            for (const auto& v : vs->as_array()) {
                ORVANE_TRY(LatLon p, leg_point(&v, fmt::format("restricted zone {}", n)));
                zone.points.push_back(p);
            }
            if (const json::Value* nm = z.find("name"); nm && nm->is_string()) zone.name = nm->as_string();
            r.zones.push_back(std::move(zone));
        }
    }
    bool course_note = false;
    if (const json::Value* c = leg.find("course"); c && c->is_array()) {
        std::vector<LatLon> pts;
        // The size is tested first, so an overlong list is dropped without reading its points.
        bool ok = c->as_array().size() <= 1000;
        for (const auto& e : c->as_array()) {
            if (!ok) break;
            const json::Value* lat = e.is_object() ? e.find("lat") : nullptr;
            const json::Value* lon = e.is_object() ? e.find("lon") : nullptr;
            if (!is_number(lat) || !is_number(lon) || !is_place(lat->as_f64(), lon->as_f64())) {
                ok = false;
                break;
            }
            pts.push_back({lat->as_f64(), lon->as_f64()});
        }
        // A readable course of fewer than two points gives neither a course nor a note; length_nm
        // then goes by the marks.
        if (!ok) course_note = true;
        else if (pts.size() >= 2) r.course = std::move(pts);
    }
    bool ice = has_ice_limits(leg, "north") || has_ice_limits(leg, "south");
    r.id = std::string(id);
    // The caller's name wins over the leg's. A blank one from either source is refused by
    // Race::validate.
    if (name) r.name = std::string(*name);
    else if (const json::Value* n = leg.find("name"); n && n->is_string()) r.name = n->as_string();
    else return core::fail("the leg has no name");
    // A boat.polar_id that is present decides alone: if it does not fit 32 bits, polar_id stays
    // empty and the leg's own polar_id is not consulted.
    if (const json::Value* p = member(leg, "boat", "polar_id")) r.polar_id = u32_of(p);
    else r.polar_id = u32_of(leg.find("polar_id"));
    ORVANE_TRY(r.start_time, leg_date(leg.find("start"), "the start"));
    const json::Value* end = leg.find("end");
    // A radius of 0 or less is treated as absent. This matters beyond the number itself, since
    // last_group gives nothing for a race with a radius.
    if (const json::Value* radius = end->is_object() ? end->find("radius") : nullptr;
        is_number(radius) && radius->as_f64() > 0)
        r.finish_radius_nm = radius->as_f64();
    // The end's date is optional, so the error is dropped here, while a missing start date fails
    // the import.
    if (auto t = leg_date(end, "the end")) r.end_time = *t;
    r.wind_grid = wind_grid_text(leg.find("gfsWinds"));
    r.boats = std::move(boats);
    // This runs after the fields are filled because some rules join several of them, such as the
    // end after the start, or a boat or else a polar id.
    ORVANE_TRY_STATUS(Race::validate(r));
    out.notes = std::move(cvo_notes);
    if (course_note)
        out.notes.push_back("the drawn course: a point that is no place, or more than 1 000 points; the course goes by the marks");
    if (ice) out.notes.push_back("the ice limits: not in the race format yet, and the router does not keep to them");
    return out;
}

core::Status Race::validate(const Race& r) {
    // The empty id needs its own test: find_first_not_of finds nothing in an empty string.
    if (r.id.empty() || r.id.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-_") != std::string::npos)
        return core::failf("the id {}: lowercase letters, digits, - and _", r.id);
    if (core::trim_unicode(r.name).empty()) return core::fail("no name");
    if (r.boats.empty() && !r.polar_id) return core::fail("no boat and no polar id");
    // The views point into r.boats, which does not change during the call.
    std::set<std::string_view> seen;
    for (const auto& b : r.boats)
        if (!seen.insert(b).second) return core::failf("the boat {} twice", b);
    // The finite test is needed besides the range: a comparison with NaN is false, so NaN > 90
    // would let it through. The limits themselves, 90 and 180, are allowed.
    auto check = [](const LatLon& p, const std::string& label) -> core::Status {
        if (!std::isfinite(p.lat) || std::fabs(p.lat) > 90)
            return core::failf("{}'s latitude {}: \u221290 to 90", label, core::format_number(p.lat));
        if (!std::isfinite(p.lon) || std::fabs(p.lon) > 180)
            return core::failf("{}'s longitude {}: \u2212180 to 180", label, core::format_number(p.lon));
        return {};
    };
    ORVANE_TRY_STATUS(check(r.start, "the start"));
    ORVANE_TRY_STATUS(check(r.finish, "the finish"));
    for (size_t i = 0; i < r.waypoints.size(); ++i)
        ORVANE_TRY_STATUS(check({r.waypoints[i].lat, r.waypoints[i].lon}, fmt::format("waypoint {}", i + 1)));
    for (size_t i = 0; i < r.gates.size(); ++i) {
        ORVANE_TRY_STATUS(check(r.gates[i].from, fmt::format("gate {}", i + 1)));
        ORVANE_TRY_STATUS(check(r.gates[i].to, fmt::format("gate {}", i + 1)));
    }
    for (size_t i = 0; i < r.zones.size(); ++i)
        for (const auto& p : r.zones[i].points) ORVANE_TRY_STATUS(check(p, fmt::format("zone {}", i + 1)));
    for (size_t i = 0; i < r.course.size(); ++i)
        ORVANE_TRY_STATUS(check(r.course[i], fmt::format("the course's point {}", i + 1)));
    if (!r.gates.empty()) {
        if (!r.waypoints.empty())
            return core::fail("gates and waypoints: a course with gates goes by them, not by waypoints");
        // Starting at 0 lets any first group of 1 or more pass. Repeats and gaps are allowed: 1,
        // 1, 3 passes, while 1, 3, 2 fails at gate 3.
        uint32_t previous = 0;
        for (size_t i = 0; i < r.gates.size(); ++i) {
            const RaceGate& g = r.gates[i];
            if (g.group == 0) return core::failf("gate {}'s group {}: 1 or more", i + 1, g.group);
            if (g.group < previous)
                return core::failf("gate {} of group {} after group {}: the gates go in the order of their groups", i + 1,
                                   g.group, previous);
            if (g.from.lat == g.to.lat && g.from.lon == g.to.lon)
                return core::failf("gate {}'s two ends are one point", i + 1);
            previous = g.group;
        }
    }
    for (size_t i = 0; i < r.zones.size(); ++i)
        if (r.zones[i].points.size() < 3) return core::failf("zone {} has fewer than 3 points", i + 1);
    // A radius of 0 is valid here, although the import from a leg does not store one.
    if (r.finish_radius_nm && !(std::isfinite(*r.finish_radius_nm) && *r.finish_radius_nm >= 0))
        return core::failf("the finish's radius {}: nautical miles, 0 or more", core::format_number(*r.finish_radius_nm));
    if (r.end_time && !(*r.end_time > r.start_time))
        return core::failf("the end {} is not after the start {}", date_text(*r.end_time), date_text(r.start_time));
    return {};
}

// Sorting comes before unique, which drops only neighbouring repeats; it also makes the result
// right for a Race not yet validated. Enforced gates in groups 2, 1, 2 and an unenforced one in
// group 3 give 1, 2.
std::vector<uint32_t> Race::groups(const Race& r) {
    std::vector<uint32_t> g;
    for (const auto& gate : r.gates)
        if (gate.enforced) g.push_back(gate.group);
    std::sort(g.begin(), g.end());
    g.erase(std::unique(g.begin(), g.end()), g.end());
    return g;
}

// The pointers refer into r.gates: they last as long as that Race does and its gates are not
// changed.
std::vector<const RaceGate*> Race::gates_of_group(const Race& r, uint32_t group) {
    std::vector<const RaceGate*> out;
    for (const auto& gate : r.gates)
        if (gate.enforced && gate.group == group) out.push_back(&gate);
    return out;
}

// Nothing has two meanings here: the finish has a radius, or no gate is enforced.
std::optional<uint32_t> Race::last_group(const Race& r) {
    if (r.finish_radius_nm) return std::nullopt;
    auto g = groups(r);
    if (g.empty()) return std::nullopt;
    return g.back();
}

// Start and finish are not included. With gates present the waypoints are not read, even if no
// gate is enforced and the result is empty.
std::vector<LatLon> Race::marks(const Race& r) {
    std::vector<LatLon> out;
    if (r.gates.empty()) {
        for (const auto& w : r.waypoints) out.push_back({w.lat, w.lon});
        return out;
    }
    // front() has a gate to return because groups lists a number only when an enforced gate
    // carries it.
    for (uint32_t g : groups(r)) out.push_back(gates_of_group(r, g).front()->from);
    return out;
}

// A drawn course replaces the whole path, start and finish included; otherwise the path is start,
// marks, finish.
double Race::length_nm(const Race& r) {
    std::vector<LatLon> path;
    if (r.course.size() >= 2) {
        path = r.course;
    } else {
        path.push_back(r.start);
        for (const auto& m : marks(r)) path.push_back(m);
        path.push_back(r.finish);
    }
    constexpr double rad = 0.017453292519943295;
    double total = 0;
    for (size_t i = 1; i < path.size(); ++i) {
        double p1 = path[i - 1].lat * rad, p2 = path[i].lat * rad;
        // The difference may span the antimeridian without correction: from 179 to -179 it is -358
        // degrees, and the squared sine of its half equals that for 2 degrees.
        double dl = (path[i].lon - path[i - 1].lon) * rad;
        double s1 = std::sin((p2 - p1) / 2), s2 = std::sin(dl / 2);
        double a = s1 * s1 + std::cos(p1) * std::cos(p2) * s2 * s2;
        // This is the haversine formula, the factor being twice the sphere's radius in nautical
        // miles. One degree along a meridian gives 6880.13 × 0.0087266, about 60.04. The min keeps
        // rounding from pushing the root above 1, where asin gives NaN.
        total += 6880.129589632829 * std::asin(std::min(std::sqrt(a), 1.0));
    }
    return total;
}

}  // namespace orvane::boat

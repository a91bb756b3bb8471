/*
 * Writes the JSON answer that lists the races. The store supplies a shared, read-only list in
 * which kept zones already fill the gaps, and the outcome of the last refresh is copied out of the
 * cache under its mutex. Each race is then written with a state worked out from one common time.
 * The writer goes back to the cache for each race to tell where its zones came from, so callers
 * must not hold that mutex.
 */
#include <cmath>

#include "api/races/handlers.h"

namespace orvane::api::races {

namespace json = core::json;
using core::Instant;

namespace {

wire::LatLon lat_lon(const boat::LatLon& p) { return {p.lat, p.lon}; }

std::optional<Instant> saved_time(const std::filesystem::path& path) {
    auto t = file_time(path);
    if (!t) return std::nullopt;
    return Instant::from_unix(t->secs, static_cast<uint32_t>(t->nanos));
}

std::string_view race_state(const boat::Race& race, Instant now) {
    // The end is tested first, so a race is finished from the very instant of its end. One without
    // an end time stays running once started.
    if (race.end_time && now >= *race.end_time) return "finished";
    if (now >= race.start_time) return "running";
    return "upcoming";
}

}  // namespace

std::vector<std::string> missing_boats(const boat::Race& race, const boat::Boats& boats) {
    std::vector<std::string> out;
    for (const auto& id : race.boats)
        if (!boats.get(id)) out.push_back(id);
    return out;
}

void write_race(json::Writer& w, const boat::Race& race, RaceStore& store, const boat::Boats& boats, Instant now) {
    w.begin_object().member("id", race.id).member("name", race.name);
    w.key("boats").begin_array();
    for (const auto& id : race.boats) w.value(id);
    w.end_array();
    w.key("missing").begin_array();
    // With no boats there are no ids to check, so the polar id itself is reported as what is
    // missing.
    if (race.boats.empty()) w.value(fmt::format("the boat of polar id {}", race.polar_id.value_or(0)));
    else
        for (const auto& id : missing_boats(race, boats)) w.value(id);
    w.end_array();
    w.member("polarId", race.polar_id);
    w.key("start")
        .begin_object()
        .member("lat", race.start.lat)
        .member("lon", race.start.lon)
        .member("time", race.start_time)
        .end_object();
    w.key("finish")
        .begin_object()
        .member("lat", race.finish.lat)
        .member("lon", race.finish.lon)
        .member("radiusNm", race.finish_radius_nm)
        .end_object();
    w.key("waypoints").begin_array();
    for (const auto& p : race.waypoints) wire::write_json(w, wire::NamedPoint{p.name, p.lat, p.lon});
    w.end_array();
    w.key("gates").begin_array();
    for (const auto& g : race.gates)
        wire::write_json(w, wire::GateLine{g.group, g.name, lat_lon(g.from), lat_lon(g.to),
                                           boat::gate_side_name(g.side), g.display, g.enforced, g.rhumb});
    w.end_array();
    w.key("zones").begin_array();
    for (const auto& z : race.zones) {
        wire::RaceZone zone{z.name, {}};
        zone.points.reserve(z.points.size());
        for (const auto& p : z.points) zone.points.push_back(lat_lon(p));
        wire::write_json(w, zone);
    }
    w.end_array();
    w.key("course").begin_array();
    for (const auto& p : race.course) wire::write_json(w, lat_lon(p));
    w.end_array();
    std::optional<std::string_view> from;
    std::optional<Instant> updated;
    {
        // The served race may already carry zones from the game, so its own zones cannot tell
        // their origin. The cache's `races` hold the list's zones alone, which makes them the
        // place to look.
        auto cache = store.cache().lock();
        const boat::Race* listed = nullptr;
        for (const auto& r : cache->races)
            if (r.id == race.id) {
                listed = &r;
                break;
            }
        // The same precedence as in apply_kept_zones: zones in the list win, and kept ones count
        // only when the list gives none. With neither, both values stay empty.
        if (listed && !listed->zones.empty()) from = "list";
        else if (auto kept = cache->kept_zones.find(race.id); kept != cache->kept_zones.end()) {
            from = "game";
            updated = kept->second.updated;
        }
    }
    w.member("zonesFrom", from).member("zonesUpdated", updated);
    w.member("end", race.end_time).member("state", race_state(race, now));
    // Rounded to one decimal: 123.456 becomes 1234.56, then 1235, then 123.5.
    w.member("courseNm", std::round(boat::Race::length_nm(race) * 10) / 10);
    w.member("windGrid", race.wind_grid).end_object();
}

Answer get_races(RaceStore& store, const boat::Boats& boats) {
    // Read once, so that every race's state and the reported time agree.
    const Instant now = store.now();
    // Comes before the copies below because it may reread the list and set the error and the
    // left-out notes. It locks the cache itself, so it must stay outside the block.
    SharedRaces served = store.races(boats);
    std::optional<Instant> fetched;
    std::optional<std::string> error;
    std::vector<std::string> left_out;
    {
        // Copied out and released before the races are written, since write_race takes the same
        // mutex.
        auto cache = store.cache().lock();
        fetched = cache->fetched;
        error = cache->error;
        left_out = cache->left_out;
    }
    std::string out;
    json::Writer w(out);
    w.begin_object().member("now", now).key("list").begin_object();
    w.member("source", store.list_source());
    w.member("saved", saved_time(store.list_path())).member("fetched", fetched).member("error", error);
    w.key("leftOut").begin_array();
    for (const auto& t : left_out) w.value(t);
    w.end_array().end_object();
    w.key("races").begin_array();
    // The shared pointer keeps this list alive and unchanged even if the store swaps in a new one
    // meanwhile.
    for (const auto& race : *served) write_race(w, race, store, boats, now);
    w.end_array().end_object();
    return http::Response::json(200, std::move(out));
}

}  // namespace orvane::api::races

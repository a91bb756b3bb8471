/*
 * Holds the JSON reading tables of the query and zone types, and the writers for points, gate
 * lines and zones. The kept zones go both ways: write_kept_zones stores the text that
 * kept_zones_text builds from the nested writers, and read_kept_zones reads such text back through
 * the tables. The member names in the KeptZones, RaceZone and LatLon tables must therefore match
 * those in their writers.
 */
#include "api/wire/boats_races.h"

#include "core/file.h"

namespace orvane::api::wire {

namespace json = core::json;

const json::Record<PolarQuery>& PolarQuery::json_record() {
    // Built on the first call, by one thread even if several arrive together, and returned by
    // reference from then on; the other tables work the same way.
    static const auto r = json::Record<PolarQuery>("PolarQuery")
                              .optional("tws", &PolarQuery::tws)
                              .optional("options", &PolarQuery::options)
                              .optional("sail", &PolarQuery::sail)
                              .optional("clamp", &PolarQuery::clamp);
    return r;
}

const json::Record<TableQuery>& TableQuery::json_record() {
    static const auto r = json::Record<TableQuery>("TableQuery")
                              .optional("options", &TableQuery::options)
                              .optional("clamp", &TableQuery::clamp)
                              .optional("twaStep", &TableQuery::twa_step)
                              .optional("twsStep", &TableQuery::tws_step)
                              .optional("twsMax", &TableQuery::tws_max);
    return r;
}

const json::Record<SpeedQuery>& SpeedQuery::json_record() {
    static const auto r = json::Record<SpeedQuery>("SpeedQuery")
                              .optional("twa", &SpeedQuery::twa)
                              .optional("tws", &SpeedQuery::tws)
                              .optional("options", &SpeedQuery::options)
                              .optional("sail", &SpeedQuery::sail)
                              .optional("stamina", &SpeedQuery::stamina)
                              .optional("clamp", &SpeedQuery::clamp);
    return r;
}

const json::Record<LatLon>& LatLon::json_record() {
    // A coordinate left at 0 would still be a real place, so neither member may be missing.
    static const auto r =
        json::Record<LatLon>("LatLon").required("lat", &LatLon::lat).required("lon", &LatLon::lon);
    return r;
}

const json::Record<RaceZone>& RaceZone::json_record() {
    // A zone may be read without a name, yet its writer puts the member out every time.
    static const auto r =
        json::Record<RaceZone>("RaceZone").optional("name", &RaceZone::name).required("points", &RaceZone::points);
    return r;
}

const json::Record<KeptZones>& KeptZones::json_record() {
    static const auto r = json::Record<KeptZones>("KeptZones")
                              .required("updated", &KeptZones::updated)
                              .required("zones", &KeptZones::zones);
    return r;
}

void write_json(json::Writer& w, const NamedPoint& point) {
    w.begin_object();
    // A point without a name leaves the member out instead of writing null.
    if (point.name) w.member("name", *point.name);
    w.member("lat", point.lat).member("lon", point.lon).end_object();
}

void write_json(json::Writer& w, const LatLon& point) {
    w.begin_object().member("lat", point.lat).member("lon", point.lon).end_object();
}

void write_json(json::Writer& w, const GateLine& line) {
    w.begin_object().member("group", line.group).member("name", line.name);
    // key() only opens the member, so the point's writer must follow at once to supply the value.
    // It closes its own object and leaves the line's open for the members after it.
    w.key("from");
    write_json(w, line.from);
    w.key("to");
    write_json(w, line.to);
    w.member("side", line.side)
        .member("display", line.display)
        .member("enforced", line.enforced)
        .member("rhumb", line.rhumb)
        .end_object();
}

void write_json(json::Writer& w, const RaceZone& zone) {
    w.begin_object().member("name", zone.name).key("points").begin_array();
    // A zone without points still gets an empty array, as the reading table requires the member.
    for (const auto& p : zone.points) write_json(w, p);
    w.end_array().end_object();
}

void write_json(json::Writer& w, const KeptZones& kept) {
    w.begin_object().member("updated", kept.updated).key("zones").begin_array();
    for (const auto& z : kept.zones) write_json(w, z);
    w.end_array().end_object();
}

std::expected<KeptZonesByRace, json::ReadError> read_kept_zones(std::string_view text) {
    return json::from_text<KeptZonesByRace>(text, true);
}

std::string kept_zones_text(const KeptZonesByRace& zones) {
    std::string out;
    json::Writer w(out, 2);
    w.begin_object();
    // Each race becomes a member under its key, so an empty map gives an empty object and not
    // empty text.
    for (const auto& [race, kept] : zones) {
        w.key(race);
        write_json(w, kept);
    }
    w.end_object();
    return out;
}

core::Status write_kept_zones(const std::filesystem::path& path, const KeptZonesByRace& zones) {
    // The whole text is built in memory before the path is touched, and the status of storing it
    // goes back to the caller unchanged.
    return core::store_part(path, kept_zones_text(zones));
}

}  // namespace orvane::api::wire

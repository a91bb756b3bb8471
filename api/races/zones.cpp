/*
 * Takes the zones a player's game posts for one race and keeps them on disk and in the store's
 * cache. The post is checked as a request first, then against the race in the cache, and
 * `zones_change` decides whether it is a repeat, comes too soon or is to be kept. An accepted post
 * goes to the file with the cache's mutex released, and only then into the cache, where the served
 * races are rebuilt.
 */
#include <fmt/format.h>

#include "api/local_peer.h"
#include "api/races/handlers.h"
#include "core/log.h"
#include "core/text.h"

namespace orvane::api::races {

using core::Instant;

namespace {

// Present, visible ASCII and tabs only, and "application/json" before any parameters, in any case.
bool is_zones_content_type(std::optional<std::string_view> value) {
    if (!value) return false;
    for (char c : *value)
        if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
    // Without a ';' `find` gives npos and `substr` takes the whole value. "Application/JSON;
    // charset=utf-8" passes, "application/jsonp" does not.
    std::string_view type = value->substr(0, value->find(';'));
    return core::ascii_iequals(core::trim_unicode(type), "application/json");
}

// Compares exactly and in order: the same zones listed in another order, or one coordinate off in
// its last digit, count as a change.
bool same_zones(const std::vector<wire::RaceZone>& kept, const std::vector<boat::RaceZone>& posted) {
    if (kept.size() != posted.size()) return false;
    for (size_t z = 0; z < kept.size(); ++z) {
        const auto& a = kept[z];
        const auto& b = posted[z];
        if (a.name != b.name || a.points.size() != b.points.size()) return false;
        for (size_t p = 0; p < a.points.size(); ++p)
            if (a.points[p].lat != b.points[p].lat || a.points[p].lon != b.points[p].lon) return false;
    }
    return true;
}

// Rounds down, since plain division rounds toward zero and would put the seconds just before 1970
// into day 0: -1 gives day -1, as does -86,400, and 0 gives day 0.
int64_t utc_day(Instant t) {
    int64_t s = t.unix_seconds();
    return s >= 0 ? s / 86'400 : -((-s + 86'399) / 86'400);
}

std::string answer(std::string_view race, size_t zones, bool updated) {
    std::string out;
    core::json::Writer w(out);
    w.begin_object().member("race", race).member("zones", zones).member("updated", updated);
    if (!updated) w.member("why", "the same as those kept");
    w.end_object();
    return out;
}

}  // namespace

// Sameness is tested before the day, so a game that posts unchanged zones again on the same day
// gets a 200 and not a 429. The default result, for a race with nothing kept or a change on
// another UTC day, lets the caller go on to write.
ZonesChange zones_change(const wire::KeptZones* kept, const std::vector<boat::RaceZone>& posted, Instant now) {
    if (!kept) return {};
    if (same_zones(kept->zones, posted)) return {ZonesChange::Kind::Same, {}};
    if (utc_day(kept->updated) != utc_day(now)) return {};
    // The next UTC midnight: on day 19,000 this is 19,001 * 86,400 = 1,641,686,400. A change kept
    // at 23:59 therefore allows another one a minute later.
    return {ZonesChange::Kind::TooSoon, Instant::from_unix((utc_day(now) + 1) * 86'400)};
}

Answer post_race_zones(RaceStore& store, const boat::Boats& boats, const http::Request& request) {
    if (auto refused = require_local_peer(request)) return std::unexpected(std::move(*refused));
    if (!is_zones_content_type(request.content_type()))
        return std::unexpected(ApiError::bad_request("the body is a leg's zones as application/json"));
    // Tested before the body is parsed, because a body over the limit may be held only in part.
    if (request.body_over_limit || request.body.size() > kZonesBodyLimit)
        return std::unexpected(ApiError::bad_request(
            fmt::format("the body is over {} bytes, or did not arrive whole", kZonesBodyLimit)));
    const std::string id(request.param("id").value_or(""));
    // Called for its effect on the cache, so the race is looked up in the current list. It takes
    // the cache's mutex itself, so it has to run before that is locked below.
    store.races(boats);
    const Instant now = store.now();

    // Without this lock two posts could each copy the kept zones, and the one written last would
    // drop the other's entry.
    auto serial = store.zones_post_lock().lock();
    wire::KeptZonesByRace kept;
    std::vector<boat::RaceZone> posted;
    {
        auto cache = store.cache().lock();
        const boat::Race* race = nullptr;
        // Searches the races as the list gives them, not `served`, where zones from earlier posts
        // are filled in. The pointer into the cache holds only while the mutex is held.
        for (const auto& r : cache->races)
            if (r.id == id) {
                race = &r;
                break;
            }
        if (!race) return std::unexpected(ApiError::not_found(fmt::format("no race {} (GET /api/races lists them)", id)));
        auto checked = boat::check_posted_zones(request.body, *race);
        if (!checked) return std::unexpected(ApiError::bad_request(std::move(checked).error()));
        posted = std::move(*checked);
        auto entry = cache->kept_zones.find(id);
        ZonesChange change = zones_change(entry == cache->kept_zones.end() ? nullptr : &entry->second, posted, now);
        if (change.kind == ZonesChange::Kind::Same)
            return http::Response::json(200, answer(id, posted.size(), false));
        if (change.kind == ZonesChange::Kind::TooSoon)
            return std::unexpected(ApiError{fmt::format("{}'s zones were changed today already: again from {}", id,
                                                        utc_minute_text(change.again_from)),
                                            429});
        // Copied whole so that the file can be written while readers go on using the cache.
        kept = cache->kept_zones;
    }

    wire::KeptZones entry{now, {}};
    entry.zones.reserve(posted.size());
    for (const auto& z : posted) {
        wire::RaceZone zone{z.name, {}};
        zone.points.reserve(z.points.size());
        for (const auto& p : z.points) zone.points.push_back({p.lat, p.lon});
        entry.zones.push_back(std::move(zone));
    }
    kept.insert_or_assign(id, std::move(entry));
    // The file comes before the cache: if the write fails, the old zones stay in memory, and a
    // retry is not refused as a repeat or as too soon.
    if (auto written = wire::write_kept_zones(store.zones_path(), kept); !written)
        return std::unexpected(ApiError{fmt::format("keeping the zones in {}: {}", store.zones_path().string(),
                                                    written.error().root_cause()),
                                        500});
    {
        // The list may have been read again since the first lock, so the served races are rebuilt
        // from whatever races the cache holds now.
        auto cache = store.cache().lock();
        cache->kept_zones = std::move(kept);
        rebuild_served(*cache);
    }
    LOG_INFO(kRacesTarget, "zones kept from a player's game", {"race", id}, {"zones", posted.size()});
    return http::Response::json(200, answer(id, posted.size(), true));
}

}  // namespace orvane::api::races

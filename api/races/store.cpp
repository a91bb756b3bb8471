/*
 * Loads the race list from disk and serves it merged with the zones kept from the game. A request
 * for the races compares the file's modification time with the cached one and rereads only on a
 * change; each entry becomes a race, a note on why it was left out, or nothing if it ended long
 * ago. The cache holds the list's own races, the kept zones and the served merge of both, all
 * behind one mutex. Whoever changes either input must rebuild the merge. A list that fails to read
 * leaves the earlier races in service.
 */
#include "api/races/store.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include <fmt/format.h>

#include "boat/io.h"
#include "core/log.h"
#include "core/number.h"
#include "core/text.h"
#include "fetch/http.h"
#include "fetch/races.h"

namespace orvane::api::races {

namespace fs = std::filesystem;
namespace json = core::json;
using core::Error;
using core::Instant;

std::optional<FileTime> file_time(const fs::path& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileTime{static_cast<int64_t>(st.st_mtim.tv_sec), static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

std::string utc_minute_text(Instant t) { return core::format_utc(t, "%Y-%m-%dT%H:%MZ"); }

namespace {

// Text of nothing but white space counts as absent.
bool has_text(const std::optional<std::string>& t) { return t && !core::trim_unicode(*t).empty(); }

std::optional<std::string> text_of(const json::Value& entry, std::string_view key) {
    const json::Value* v = entry.find(key);
    return v ? fetch::entry_text(*v) : std::nullopt;
}

// The leg's "/boat/polar_id", else its "polar_id", when that is a non-negative integer (its low 32 bits);
// else the entry's "polar_id" text as a 32-bit unsigned decimal (a leading "+" allowed).
std::optional<uint32_t> polar_id_of(const json::Value& leg, const json::Value& entry) {
    const json::Value* v = nullptr;
    if (leg.is_object()) {
        if (const json::Value* b = leg.find("boat"); b && b->is_object()) v = b->find("polar_id");
        // Tried only when the boat has no such key. A boat value that is present but not a number
        // goes straight to the entry's text below.
        if (!v) v = leg.find("polar_id");
    }
    if (v && v->is_number()) {
        const json::Number& n = v->as_number();
        // A larger number is cut, not refused: 4294967301, which is 2^32 + 5, gives 5.
        if (n.kind == json::Number::Kind::Unsigned) return static_cast<uint32_t>(n.u & 0xffff'ffffu);
        if (n.kind == json::Number::Kind::Signed && n.i >= 0) return static_cast<uint32_t>(n.i & 0xffff'ffff);
    }
    if (auto text = text_of(entry, "polar_id"))
        if (auto n = core::parse_unsigned_text(*text, UINT32_MAX)) return static_cast<uint32_t>(*n);
    return std::nullopt;
}

bool ended_long_ago(std::optional<Instant> end, Instant now) {
    // A race without an end time never counts as ended, and one exactly at the limit is still
    // kept.
    return end && end->plus_seconds(kEndedKeptSeconds) < now;
}

boat::RaceZone zone_of(const wire::RaceZone& z) {
    boat::RaceZone out;
    out.name = z.name;
    out.points.reserve(z.points.size());
    for (const auto& p : z.points) out.points.push_back({p.lat, p.lon});
    return out;
}

struct Reading {
    RaceList races;
    std::vector<std::string> left_out;
};

core::Result<Reading> read_list(const fs::path& path, const boat::Boats& boats, Instant now) {
    ORVANE_TRY(std::string bytes, boat::read_text_file(path));
    ORVANE_TRY(json::Value doc, fetch::race_list_array(bytes));
    // A leg of a race with several legs is named after the race and the leg.
    std::map<std::string, size_t, std::less<>> legs_of_race;
    for (const auto& e : doc.as_array()) {
        if (!e.is_object()) continue;
        // The race is the part of the id before the first underscore: "12_3" counts for "12", and
        // an id without one counts whole. Legs dropped further down count too, so a leg's name
        // does not change when its sibling expires.
        if (auto rid = text_of(e, "rid")) ++legs_of_race[rid->substr(0, rid->find('_'))];
    }
    Reading out;
    for (const auto& e : doc.as_array()) {
        if (!e.is_object()) continue;
        auto rid = text_of(e, "rid");
        if (!rid) continue;
        // Spares parsing the leg of an old race. The check is repeated on the built race, whose
        // end time may come from the leg.
        if (ended_long_ago(fetch::entry_time(e, "end"), now)) continue;
        auto data = text_of(e, "data");
        if (!has_text(data)) {
            out.left_out.push_back(fmt::format("{}: no leg in the list", *rid));
            continue;
        }
        // A lambda, so that the early returns of the TRY macros end this entry and not the whole
        // reading. An error becomes a left-out note, an empty optional skips the entry silently,
        // and a value is a race to serve.
        auto element = [&]() -> core::Result<std::optional<boat::RaceFromLeg>> {
            auto parsed = json::parse_document(*data);
            if (!parsed) return core::fail(Error(parsed.error().to_string()).context("its leg is not JSON"));
            json::Value leg = std::move(*parsed);
            // The leg's own zones take precedence; the entry's are copied in only when the leg has
            // no such key.
            if (leg.is_object() && !leg.find("restrictedZones"))
                if (const json::Value* zones = e.find("restrictedZones")) leg.set("restrictedZones", *zones);
            std::optional<uint32_t> polar_id = polar_id_of(leg, e);
            std::optional<std::string> n = text_of(e, "name"), l = text_of(e, "legName");
            if (!has_text(n)) n.reset();
            if (!has_text(l)) l.reset();
            std::optional<std::string> name = n ? n : l;
            // With names "Cup" and "Leg 2" and two legs counted, the result is "Cup · Leg 2"; with
            // a single leg it stays "Cup".
            if (n && l && *n != *l && legs_of_race[rid->substr(0, rid->find('_'))] >= 2)
                name = fmt::format("{} · {}", *n, *l);
            std::vector<std::string> ids = polar_id ? boat::race_boats(boats, *polar_id) : std::vector<std::string>{};
            std::optional<std::string_view> name_view;
            // The view points into `name`, which therefore has to live until the leg is built.
            if (name) name_view = *name;
            // Ids are lowered, so two that differ only in case collide in the duplicate check at
            // the end.
            ORVANE_TRY(boat::RaceFromLeg built, boat::race_from_game_leg(leg, core::ascii_lower(*rid), name_view, ids));
            built.race.polar_id = polar_id;
            ORVANE_TRY_STATUS(boat::Race::validate(built.race));
            if (ended_long_ago(built.race.end_time, now)) return std::optional<boat::RaceFromLeg>();
            return std::optional<boat::RaceFromLeg>(std::move(built));
        }();
        if (!element) {
            out.left_out.push_back(fmt::format("{}: {}", *rid, element.error().to_string()));
            continue;
        }
        if (!*element) continue;
        // Notes do not exclude a race: it is served, and they are reported beside the entries that
        // were left out.
        for (auto& note : (*element)->notes) out.left_out.push_back(fmt::format("{}: {}", *rid, note));
        out.races.push_back(std::move((*element)->race));
    }
    std::stable_sort(out.races.begin(), out.races.end(), [](const boat::Race& a, const boat::Race& b) {
        // The id breaks ties, so races with equal starts keep the same order whatever their order
        // in the file.
        if (a.start_time != b.start_time) return a.start_time < b.start_time;
        return a.id < b.id;
    });
    std::set<std::string_view> ids;
    for (const auto& r : out.races)
        if (!ids.insert(r.id).second) return core::failf("the race id {} twice in the list", r.id);
    return out;
}

}  // namespace

RaceStore::RaceStore(std::string_view source, const fs::path& data_dir, std::optional<std::string_view> files_base,
                     UtcClock clock)
    : data_dir_(data_dir),
      zones_path_(data_dir / "races" / "zones.json"),
      clock_(std::move(clock)),
      cache_(std::string(kRaceStoreLock)) {
    // An address makes the store read the downloaded file in the data directory; any other source
    // is itself the path of the list.
    if ((source.size() >= 7 && source.starts_with("http://")) || (source.size() >= 8 && source.starts_with("https://"))) {
        source_url_ = std::string(source);
        list_path_ = data_dir / "races" / "list.json";
    } else {
        list_path_ = fs::path(std::string(source));
    }
    if (files_base && !core::trim_unicode(*files_base).empty()) {
        std::string copy = fetch::join_url(*files_base, "races/list.json");
        // A copy at the source's own address would only repeat the failed download, so it is
        // dropped.
        if (copy != source_url_) copy_url_ = std::move(copy);
    }
    auto cache = cache_.lock();
    std::error_code ec;
    // The link itself is examined, so a dangling one counts as present and is moved aside like an
    // unreadable file.
    if (!fs::exists(fs::symlink_status(zones_path_, ec))) return;
    std::optional<core::Error> unread;
    if (auto text = boat::read_text_file(zones_path_)) {
        auto kept = wire::read_kept_zones(*text);
        if (kept) cache->kept_zones = std::move(*kept);
        else unread = core::Error(kept.error().to_string());
    } else {
        unread = std::move(text).error();
    }
    if (!unread) return;
    // Kept aside (an older one replaced), so that the next zones post does not write over what it held.
    fs::path aside = zones_path_;
    aside += ".bad";
    fs::remove_all(aside, ec);
    // Renamed only once the old one is gone; `ec` then holds the failure of whichever step went
    // wrong.
    if (!ec) fs::rename(zones_path_, aside, ec);
    if (ec)
        LOG_WARN(kRacesTarget, fmt::format("{} does not read ({}) and cannot be moved to {}: {}; no zones kept",
                                           zones_path_.string(), unread->to_string(), aside.string(),
                                           core::os_error_text(ec.value())));
    else
        LOG_WARN(kRacesTarget, fmt::format("{} does not read ({}): moved to {}, no zones kept", zones_path_.string(),
                                           unread->to_string(), aside.string()));
}

std::string RaceStore::list_source() const {
    if (source_url_) return fetch::without_credentials(*source_url_);
    const fs::path relative = list_path_.lexically_normal().lexically_relative(data_dir_.lexically_normal());
    // For a data directory /srv/data, the list /srv/data/races/list.json shows as
    // "races/list.json". A path outside it begins with ".." and shows its file name alone.
    if (!relative.empty() && *relative.begin() != "..") return relative.generic_string();
    return list_path_.filename().string();
}

std::string RaceStore::shown_error(std::string text) const {
    std::string dir = data_dir_.lexically_normal().string();
    // With "/" as the directory, the loop below would strip every slash from the text.
    if (dir.empty() || dir == "/") return text;
    if (!dir.ends_with('/')) dir += '/';
    // Searches again from the same position, because the erase has moved the rest of the text
    // there.
    for (size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) text.erase(at, dir.size());
    return text;
}

SharedRaces RaceStore::races(const boat::Boats& boats) {
    // Held through the read, so simultaneous requests do not parse the same change twice; other
    // users of the cache wait meanwhile.
    auto cache = cache_.lock();
    auto mtime = file_time(list_path_);
    // A file that cannot be examined is treated like an unchanged one: the last served list goes
    // out.
    if (!mtime || cache->modified == mtime) return cache->served;
    // Set first: a file that fails below is not read again until it changes.
    cache->modified = mtime;
    auto reading = read_list(list_path_, boats, now());
    if (!reading) {
        std::string text = reading.error().to_string();
        LOG_WARN(kRacesTarget,
                 fmt::format("the race list {} does not read: {}; the races before stay", list_path_.string(), text));
        cache->error = shown_error(std::move(text));
        return cache->served;
    }
    cache->races = std::move(reading->races);
    cache->left_out = std::move(reading->left_out);
    LOG_INFO(kRacesTarget, fmt::format("races from {}", list_path_.string()), {"races", cache->races.size()},
             {"left_out", cache->left_out.size()});
    // Has to follow the assignment of the new races, since the served list is built from them.
    rebuild_served(*cache);
    return cache->served;
}

std::optional<boat::Race> RaceStore::find_race(const boat::Boats& boats, std::string_view id) {
    SharedRaces list = races(boats);
    // Returns a copy, so the result stays valid after the served list is replaced.
    for (const auto& r : *list)
        if (r.id == id) return r;
    return std::nullopt;
}

RaceList apply_kept_zones(const RaceList& races, const wire::KeptZonesByRace& kept) {
    // Works on a copy, so the input keeps only the list's zones; write_race relies on that to name
    // their origin.
    RaceList out = races;
    for (auto& r : out) {
        if (!r.zones.empty()) continue;
        auto it = kept.find(r.id);
        if (it == kept.end()) continue;
        for (const auto& z : it->second.zones) r.zones.push_back(zone_of(z));
    }
    return out;
}

void rebuild_served(RaceCache& cache) {
    // Builds a new list instead of editing the served one, which readers may still be using
    // without the lock. The caller holds the cache's mutex.
    cache.served = std::make_shared<const RaceList>(apply_kept_zones(cache.races, cache.kept_zones));
}

}  // namespace orvane::api::races

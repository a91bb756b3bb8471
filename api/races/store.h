#pragma once
// The race store: the game's race list, kept on disk as races/list.json in the data directory (or read
// from a file of the user's choosing), turned into the races the rest of the system uses; the zones
// kept from players' games (races/zones.json); and the list's status (last failure, last download).
//
// The list is read lazily: every reader calls races() (parse_race_list), which reads the file again
// only when its modification time changed, so a list written by the refresh task or by hand shows
// without a restart. A file that fails to read is not read again until it changes, and the races
// before stay. Each leg becomes one race; legs that ended more than 7 days ago are skipped; a bad entry
// goes to `left_out` and never fails the list; two races of one id refuse the whole list.
//
// Thread rules: the store's one mutex guards the RaceCache; races() holds it for its whole run, file
// read and parse included. The served list is an immutable shared snapshot, searched after the mutex is
// released. The kept-zones post and the refresh task change the cache through cache(). No other lock
// is taken while the mutex is held.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/time_params.h"
#include "api/wire/boats_races.h"
#include "boat/boats.h"
#include "boat/races.h"
#include "core/lock.h"
#include "core/time.h"

namespace orvane::api::races {

inline constexpr std::string_view kRacesTarget = "zel_api::races";
inline constexpr std::string_view kRaceStoreLock = "race store";
inline constexpr int64_t kEndedKeptSeconds = 604'800;  // 7 days

using RaceList = std::vector<boat::Race>;
using SharedRaces = std::shared_ptr<const RaceList>;

// A file's modification time, seconds and nanoseconds.
struct FileTime {
    int64_t secs = 0;
    int64_t nanos = 0;
    bool operator==(const FileTime&) const = default;
};
std::optional<FileTime> file_time(const std::filesystem::path& path);

struct RaceCache {
    RaceList races;  // the last good reading, by start time then id
    std::vector<std::string> left_out;
    std::optional<std::string> error;  // the last failure to read or download the list
    std::optional<FileTime> modified;  // of the list file as last seen
    SharedRaces served = std::make_shared<const RaceList>();  // races with the kept zones filled in
    wire::KeptZonesByRace kept_zones;
    std::optional<core::Instant> fetched;  // the last good download
};

class RaceStore {
public:
    // source: an http:// or https:// address (case-sensitive), downloaded to races/list.json in the data
    // directory by the refresh task; anything else is the list file's path itself. The copy address is
    // the files base joined with "races/list.json", unless the base is blank or that is the source.
    // Reads races/zones.json once; a file that does not read is warned about and no zones are kept.
    RaceStore(std::string_view source, const std::filesystem::path& data_dir,
              std::optional<std::string_view> files_base = std::nullopt, UtcClock clock = {});
    RaceStore(const RaceStore&) = delete;
    RaceStore& operator=(const RaceStore&) = delete;

    const std::filesystem::path& list_path() const { return list_path_; }
    const std::filesystem::path& zones_path() const { return zones_path_; }
    const std::optional<std::string>& source_url() const { return source_url_; }
    const std::optional<std::string>& copy_url() const { return copy_url_; }
    // Where the list comes from as any site may read it: the source address without a user or
    // password it carries, else the list file relative to the data directory ("races/list.json"),
    // or only its name when it lies elsewhere.
    std::string list_source() const;
    // An error text as any site may read it: the data directory's path before the files in it is
    // left out ("reading races/list.json: ...").
    std::string shown_error(std::string text) const;
    core::Instant now() const { return now_from(clock_); }

    // parse_race_list: the cache brought up to date with the list file, and the served races. Never fails.
    SharedRaces races(const boat::Boats& boats);
    // races(), then a copy of the race of exactly that id (ids are lower case), or none.
    std::optional<boat::Race> find_race(const boat::Boats& boats, std::string_view id);

    core::NamedMutex<RaceCache>& cache() { return cache_; }
    // Taken before the cache's mutex by a zones post and held to its end, file write included.
    core::NamedMutex<>& zones_post_lock() { return zones_posts_; }

private:
    std::filesystem::path data_dir_;
    std::filesystem::path list_path_;
    std::filesystem::path zones_path_;
    std::optional<std::string> source_url_;
    std::optional<std::string> copy_url_;
    UtcClock clock_;
    core::NamedMutex<RaceCache> cache_;
    core::NamedMutex<> zones_posts_{"zones post lock"};
};

// The races with the kept zones filled in where the list gives a race none (their `updated` dropped).
RaceList apply_kept_zones(const RaceList& races, const wire::KeptZonesByRace& kept);
// served = apply_kept_zones(races, kept_zones); the caller holds the store's mutex.
void rebuild_served(RaceCache& cache);

// "%Y-%m-%dT%H:%MZ".
std::string utc_minute_text(core::Instant t);

}  // namespace orvane::api::races

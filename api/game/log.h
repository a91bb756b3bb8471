#pragma once
// The game log: what the game sent through the companion extension (the own boat, the fleet, the own
// track, the wind update times) and the routes computed while the own boat was on, as JSON lines, one
// file a UTC day: <dir>/api-YYYY-MM-DD.jsonl, append-only. Nothing reads the lines back.
//
// Each line is {"kind": ..., "at": <time text of the write>, <the payload's members in order>} written
// compactly, then a line feed. A record whose key equals the last key written for its kind is skipped
// before anything else happens (an empty key never matches). A failure to create the folder, open the
// file or write the line loses that record, warns once until the next good open, and is never seen by
// the callers. A write that fails part-way is cut back to where the line began, and a file found on
// opening to end without a line feed gets one first, so a failed record never spoils the next.
//
// Thread rules: write() takes "game log lock" for the whole record, file work included. Callers never
// hold "game lock" while they call it.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/time_params.h"
#include "core/lock.h"

namespace orvane::api::game {

inline constexpr std::string_view kLogTarget = "zel_api::log";
inline constexpr std::string_view kGameLogLock = "game log lock";

// A record's payload: the members of a JSON object, each a name and its value as compact JSON text, in
// the order they go into the line. A member named "kind" or "at" takes that value's place; a name given
// twice keeps the later value at the first place.
struct LogMember {
    std::string name;
    std::string json;
};
using LogPayload = std::vector<LogMember>;

class GameLog {
public:
    // Enabled over the folder (nothing is created before the first record), or disabled without one:
    // then write() does nothing and takes no lock.
    explicit GameLog(std::optional<std::filesystem::path> dir, UtcClock clock = {});
    GameLog(const GameLog&) = delete;
    GameLog& operator=(const GameLog&) = delete;
    ~GameLog();

    static constexpr std::string_view kFilePattern = "api-{}.jsonl";

    bool enabled() const { return dir_.has_value(); }
    const std::optional<std::filesystem::path>& dir() const { return dir_; }

    // Kinds in the system: "boat", "fleet", "track", "wind", "route". Never fails.
    void write(std::string_view kind, std::string_view key, const LogPayload& payload);

private:
    struct Open {
        std::string date;  // YYYY-MM-DD of the open file; empty at first
        std::map<std::string, std::string, std::less<>> last;
        int fd = -1;
        bool warned = false;
    };
    void warn(Open& open, const std::string& text);

    std::optional<std::filesystem::path> dir_;
    UtcClock clock_;
    core::NamedMutex<Open> open_{std::string(kGameLogLock)};
};

}  // namespace orvane::api::game

#pragma once
// The game's race list: fetched from the maker's file host or read from a local file, and checked to
// hold at least one usable race before the caller keeps its bytes unchanged.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"
#include "core/json/value.h"
#include "core/time.h"

namespace orvane::fetch {

// One entry of the list as this check reads it.
struct ListedRace {
    std::string rid;
    std::string name;
    std::optional<core::Instant> start;
    std::optional<core::Instant> end;
    bool data = false;  // the entry's "data" text is not blank

    // None for a value that is not an object or whose "rid" has no text.
    static std::optional<ListedRace> from_value(const core::json::Value& value);

    bool operator==(const ListedRace&) const = default;
};

// A string as itself; an integer that fits i64 in decimal; anything else none.
std::optional<std::string> entry_text(const core::json::Value& value);
// The key's text read as milliseconds since 1970 (sign, fraction, exponent, inf and nan allowed),
// truncated to whole milliseconds; none when it does not read or lies outside the calendar.
std::optional<core::Instant> entry_time(const core::json::Value& entry, std::string_view key);

// The list's bytes as a JSON array (blanks around it allowed), or "the race list is not a JSON array"
// over the reader's fault.
core::Result<core::json::Value> race_list_array(std::string_view bytes);

// The usable entries of a JSON array, in order. An empty array gives none; elements without a usable
// entry fail.
core::Result<std::vector<ListedRace>> parse_listed_races(std::string_view bytes);

// source: an http:// or https:// address (lower case), else a file path. Returns the bytes as received.
core::Result<std::string> fetch_race_list(std::string_view source,
                                          const core::CancelToken& cancel = core::CancelToken());

}  // namespace orvane::fetch

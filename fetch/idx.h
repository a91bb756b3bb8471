#pragma once
// GRIB inventories: NOAA ".idx" texts and ECMWF ".index" JSON lines, the message of one variable in
// them, and the byte range to ask a mirror for.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"
#include "fetch/plan.h"

namespace orvane::fetch {

// One line of a NOAA inventory: "5:123456:d=2024010106:UGRD:10 m above ground:6 hour fcst:".
struct IdxEntry {
    uint32_t msg_num = 0;
    uint64_t offset = 0;
    std::string date;
    std::string param;
    std::string level;
    std::string forecast;

    bool operator==(const IdxEntry&) const = default;
};

// One line of an ECMWF inventory; texts are empty where the key is absent or not a string.
struct IndexEntry {
    std::string param;
    std::string levtype;
    std::string step;
    uint64_t offset = 0;
    uint64_t length = 0;

    bool operator==(const IndexEntry&) const = default;
};

// A parsed inventory, in file order; never empty.
struct Inventory {
    std::variant<std::vector<IdxEntry>, std::vector<IndexEntry>> entries;
};

// First byte and optional inclusive last byte, as in an HTTP Range header; no last byte runs to the end.
struct ByteRange {
    uint64_t first = 0;
    std::optional<uint64_t> last;

    bool operator==(const ByteRange&) const = default;
};

struct MessageRange {
    ByteRange range;
    uint32_t msg_num = 0;  // NOAA's message number; for ECMWF the 1-based line position
    uint64_t offset = 0;   // equal to range.first

    bool operator==(const MessageRange&) const = default;
};

core::Result<std::vector<IdxEntry>> parse_idx(std::string_view text);
core::Result<std::vector<IndexEntry>> parse_index(std::string_view text);
// The entry for a parameter and level at a lead: the instant forecast, else the accumulation from 0,
// else the first candidate. None when no entry has that parameter and level.
std::optional<size_t> find_idx_entry(const std::vector<IdxEntry>& entries, std::string_view param,
                                     std::string_view level, uint32_t lead);
core::Result<MessageRange> find_message(const Inventory& inventory, const Unit& unit, std::string_view key);
// "bytes=1000-1599", or "bytes=1000-" for a range that runs to the end.
std::string byte_range_header(const ByteRange& range);

}  // namespace orvane::fetch

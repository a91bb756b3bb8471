#pragma once
// The boat index (boats.json): one entry per boat of the game around its polar file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json/record.h"

namespace orvane::boat {

struct BoatEntry {
    std::string id;
    std::string name;
    std::string class_name;  // the key "class"
    std::string hull;
    uint32_t polar_id = 0;
    std::string format;
    std::string status;
    std::optional<double> stamina_coefficient;
    std::optional<double> weight;
    std::optional<std::string> captured;
    std::string file;
    std::optional<std::string> note;
    static const core::json::Record<BoatEntry>& json_record();
};

struct BoatIndex {
    uint32_t version = 0;
    std::optional<std::string> description;
    std::string game_rules;
    std::vector<BoatEntry> boats;
    static const core::json::Record<BoatIndex>& json_record();
};

// Straight from the text: faults carry their line and column, and a repeated key is refused.
core::Result<BoatIndex> boat_index_from_json(std::string_view text);
core::Result<BoatEntry> boat_entry_from_json(std::string_view text);
core::Result<std::vector<BoatEntry>> boat_list_from_json(std::string_view text);

// Reads dir/boats.json.
core::Result<BoatIndex> read_boat_index(const std::filesystem::path& dir);

}  // namespace orvane::boat

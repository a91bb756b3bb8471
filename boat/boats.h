#pragma once
// The loaded rules tree: the boat index, the game rules in force and every boat built, by id.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "boat/boat.h"
#include "boat/index.h"
#include "boat/rules.h"
#include "core/error.h"

namespace orvane::boat {

struct Boats {
    std::filesystem::path dir;
    std::string rules_file;  // relative to dir
    BoatIndex index;
    std::shared_ptr<const Rules> rules;
    std::unordered_map<std::string, std::shared_ptr<const Boat>> boats;

    // Compared byte for byte.
    std::shared_ptr<const Boat> get(std::string_view id) const;
};

// The rules name, when given and not blank, is a path relative to dir when it ends in ".json", else
// "game/{name}.json"; without one the index's gameRules.
core::Result<Boats> load_boats(const std::filesystem::path& dir, std::optional<std::string_view> rules_name = {});

// The ids of the index entries of that polar id whose status is "current" and whose boat is loaded.
std::vector<std::string> race_boats(const Boats& boats, uint32_t polar_id);

}  // namespace orvane::boat

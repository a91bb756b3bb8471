#pragma once
// The boat index (boats.json): one entry per boat of the game around its polar file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"

namespace orvane::boat {

struct BoatEntry {
    std::string id;
    std::string name;
    std::string class_name;  // the key "class"
    std::string hull;
    uint32_t polarId = 0;
    std::string format;
    std::string status;
    std::optional<double> staminaCoefficient;
    std::optional<double> weight;
    std::optional<std::string> captured;
    std::string file;
    std::optional<std::string> note;
};

struct BoatIndex {
    uint32_t version = 0;
    std::optional<std::string> description;
    std::string gameRules;
    std::vector<BoatEntry> boats;
};

}  // namespace orvane::boat

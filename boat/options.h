#pragma once
// The boat options the game sells and the seven sails every boat carries: their names, codes, and
// which sails an options mask allows.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace orvane::boat {

using Options = uint16_t;
using Sail = uint8_t;

inline constexpr Options kLight = 1;
inline constexpr Options kHeavy = 2;
inline constexpr Options kReach = 4;
inline constexpr Options kFoil = 8;
inline constexpr Options kHull = 16;
inline constexpr Options kWinch = 32;
inline constexpr Options kAutosail = 64;
inline constexpr Options kFurler = 128;
inline constexpr Options kJacket = 256;
inline constexpr Options kLounge = 512;
inline constexpr Options kAllOptions = 1023;
// The bits that change a boat's speed; the speed tables are keyed on them.
inline constexpr Options kSpeedOptions = 31;

struct OptionInfo {
    std::string_view name;
    char code;
    Options bit;
};

// Table order is the order of every list and code text (autosail, bit 64, comes last).
inline constexpr std::array<OptionInfo, 10> OPTION_TABLE{{
    {"light", 'l', kLight},
    {"heavy", 'h', kHeavy},
    {"reach", 'r', kReach},
    {"foil", 'f', kFoil},
    {"hull", 'p', kHull},
    {"winch", 'w', kWinch},
    {"furler", 'm', kFurler},
    {"jacket", 'j', kJacket},
    {"lounge", 'c', kLounge},
    {"autosail", 'a', kAutosail},
}};

struct SailInfo {
    Sail number;
    std::string_view name;          // the game's name, used in answers and messages
    std::string_view key;           // key in the polar file
    std::string_view short_code;
    std::string_view display_name;  // "Light jib"
    Options needs;                  // the option that allows it, 0 for none
};

inline constexpr std::array<SailInfo, 7> SAILS{{
    {1, "Jib", "jib", "Jib", "Jib", 0},
    {2, "Spi", "spi", "Spi", "Spi", 0},
    {3, "Staysail", "staysail", "SS", "Staysail", kHeavy},
    {4, "LightJib", "lightJib", "LJ", "Light jib", kLight},
    {5, "Code0", "code0", "C0", "Code 0", kReach},
    {6, "HeavyGnk", "heavyGnk", "HG", "Heavy gennaker", kHeavy},
    {7, "LightGnk", "lightGnk", "LG", "Light gennaker", kLight},
}};

// The record of sail 1 to 7; callers pass only those.
inline const SailInfo& sail_info(Sail s) { return SAILS[static_cast<size_t>(s - 1)]; }

// Bit (number - 1) for each allowed sail.
constexpr uint8_t allowed_sails(Options options) {
    uint8_t set = 0b11;
    if (options & kLight) set |= (1u << 3) | (1u << 6);
    if (options & kHeavy) set |= (1u << 2) | (1u << 5);
    if (options & kReach) set |= (1u << 4);
    return set;
}
constexpr bool sail_allowed(uint8_t allowed, Sail s) { return s >= 1 && s <= 7 && (allowed >> (s - 1)) & 1u; }

// Appends the code letters of the entries of `table` whose bit is set in `mask`.
void push_option_codes(std::span<const OptionInfo> table, Options mask, std::string& text);
std::string options_code(Options options);
std::vector<std::string> option_names(Options options);

core::Result<Options> parse_options(std::string_view text);
// None when the text names no sail.
std::optional<Sail> parse_sail(std::string_view text);

}  // namespace orvane::boat

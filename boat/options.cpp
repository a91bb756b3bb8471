/*
 * Turns option masks into code letters and names, and reads options and sails back from text.
 * Writing walks OPTION_TABLE in its order. Reading takes one of two routes, a run of code letters
 * or a comma-separated list of words, and both end in the same bit mask. Words and sail names are
 * squeezed to lower case without separators before they are compared, so spelling variants meet in
 * one form.
 */
#include "boat/options.h"

#include "core/number.h"
#include "core/text.h"

namespace orvane::boat {

namespace {

// Positions in this string index OPTION_TABLE in parse_options, so the two must keep the same
// order: p is at position 4, as hull is in the table.
constexpr std::string_view kCodes = "lhrfpwmjca";

std::string squeeze(std::string_view item) {
    std::string out;
    for (char c : core::ascii_lower(item))
        if (c != '_' && c != '-' && c != ' ') out += c;
    return out;
}

Options option_word(std::string_view w) {
    struct Word {
        std::string_view text;
        Options bit;
    };
    static constexpr Word kWords[] = {
        {"light", kLight},       {"heavy", kHeavy},          {"reach", kReach},
        {"foil", kFoil},         {"foils", kFoil},           {"hull", kHull},
        {"polish", kHull},       {"winch", kWinch},          {"winches", kWinch},
        {"pro", kWinch},         {"auto", kAutosail},        {"autosail", kAutosail},
        {"furler", kFurler},     {"magicfurler", kFurler},   {"jacket", kJacket},
        {"vrtex", kJacket},      {"vrtexjacket", kJacket},   {"lounge", kLounge},
        {"comfortlounge", kLounge}, {"comfortloungepug", kLounge},
    };
    for (const auto& word : kWords)
        if (word.text == w) return word.bit;
    // Zero can mean "not found" because no word in the list maps to an empty mask.
    return 0;
}

}  // namespace

void push_option_codes(std::span<const OptionInfo> table, Options mask, std::string& text) {
    for (const auto& o : table)
        if (mask & o.bit) text += o.code;
}

std::string options_code(Options options) {
    std::string out;
    push_option_codes(OPTION_TABLE, options, out);
    return out;
}

std::vector<std::string> option_names(Options options) {
    std::vector<std::string> out;
    for (const auto& o : OPTION_TABLE)
        if (options & o.bit) out.emplace_back(o.name);
    return out;
}

core::Result<Options> parse_options(std::string_view text) {
    std::string_view t = core::trim_unicode(text);
    if (t.empty() || t == "none") return Options{0};
    // Has to come before the code letter test: a and l are both codes, so "all" would otherwise
    // read as light and autosail, 1 | 64 = 65.
    if (t == "all") return kAllOptions;
    if (t.find_first_not_of(kCodes) == std::string_view::npos) {
        Options mask = 0;
        for (char c : t) mask |= OPTION_TABLE[kCodes.find(c)].bit;
        return mask;
    }
    Options mask = 0;
    size_t from = 0;
    while (true) {
        size_t comma = t.find(',', from);
        std::string_view item = t.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from);
        std::string word = squeeze(core::trim_unicode(item));
        // Empty items are skipped, so "light,,foil" gives 1 | 8 = 9 and a lone comma gives 0.
        if (!word.empty()) {
            Options bit = option_word(word);
            if (bit == 0)
                return core::failf("unknown option {}: use light, heavy, reach, foil, hull, winch, furler, jacket, "
                                   "lounge, autosail or the code lhrfpwmjca",
                                   core::quote(item));
            mask |= bit;
        }
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return mask;
}

std::optional<Sail> parse_sail(std::string_view text) {
    std::string_view t = core::trim_unicode(text);
    // A number too large for a sail number falls through to the names, which never match digits.
    if (auto number = core::parse_unsigned_text(t, 255)) {
        // A number from 0 to 255 that is no sail, such as 0 or 8, ends the search here and is not
        // tried as a name.
        if (*number >= 1 && *number <= 7) return static_cast<Sail>(*number);
        return std::nullopt;
    }
    std::string s = squeeze(t);
    if (s == "stay") return Sail{3};
    for (const auto& sail : SAILS) {
        // Display names can hold spaces, so they are squeezed like the input: "Light jib" becomes
        // "lightjib".
        if (s == core::ascii_lower(sail.name) || s == core::ascii_lower(sail.key) ||
            s == core::ascii_lower(sail.short_code) || s == squeeze(sail.display_name))
            return sail.number;
    }
    return std::nullopt;
}

}  // namespace orvane::boat

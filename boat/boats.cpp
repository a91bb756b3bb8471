/*
 * Loads a folder of boats into one Boats value and looks boats up in it. The index is read first,
 * then a single rules file that all boats share, then each entry's polar file, which becomes a
 * Boat. The first failure ends the load with an error, so no partial set is returned.
 */
#include "boat/boats.h"

#include <fmt/format.h>

#include "boat/polar_file.h"
#include "core/text.h"

namespace orvane::boat {

// Gives null for an unknown id.
std::shared_ptr<const Boat> Boats::get(std::string_view id) const {
    auto it = boats.find(std::string(id));
    return it == boats.end() ? nullptr : it->second;
}

core::Result<Boats> load_boats(const std::filesystem::path& dir, std::optional<std::string_view> rules_name) {
    Boats out;
    ORVANE_TRY(out.index, read_boat_index(dir));
    std::string_view name = rules_name ? core::trim_unicode(*rules_name) : std::string_view{};
    // A name ending in .json is a path relative to dir, while "x" becomes game/x.json. A missing
    // or blank name falls back to the index's choice.
    if (!name.empty())
        out.rules_file = name.ends_with(".json") ? std::string(name) : fmt::format("game/{}.json", name);
    else
        out.rules_file = out.index.game_rules;
    ORVANE_TRY(Rules rules, read_rules(dir / out.rules_file));
    out.rules = std::make_shared<const Rules>(std::move(rules));
    for (const BoatEntry& entry : out.index.boats) {
        std::filesystem::path path = dir / entry.file;
        ORVANE_TRY(PolarRead read, core::with_context(read_polar_file(path, entry.id),
                                                      fmt::format("boat {} ({})", entry.id, path.string())));
        // Catches an index entry that points at another boat's polar file.
        if (read.payload.polar_id != entry.polar_id)
            return core::failf("boat {}: the index says polar id {} but its file says {}", entry.id, entry.polar_id,
                               read.payload.polar_id);
        ORVANE_TRY(auto boat, core::with_context(Boat::create(entry, read.payload, read.document, out.rules),
                                                 fmt::format("boat {}", entry.id)));
        // emplace refuses an id already present, so a duplicate fails the load and never replaces
        // the earlier boat.
        if (!out.boats.emplace(entry.id, std::move(boat)).second)
            return core::failf("boat id {} appears twice in the index", entry.id);
    }
    out.dir = dir;
    return out;
}

// Ids come in index order; the list is empty when no current boat has this polar.
std::vector<std::string> race_boats(const Boats& boats, uint32_t polar_id) {
    std::vector<std::string> ids;
    for (const BoatEntry& e : boats.index.boats)
        if (e.polar_id == polar_id && e.status == "current" && boats.boats.contains(e.id)) ids.push_back(e.id);
    return ids;
}

}  // namespace orvane::boat

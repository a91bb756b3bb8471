/*
 * Binds the boat index to JSON and reads it from disk. The two records pair keys with members, the
 * from_json functions run text through them and turn a reader's fault into an error with
 * json_result, and read_boat_index feeds a file's text into the same path. BoatIndex holds a list
 * of BoatEntry, so reading an index goes through the entry record as well.
 */
#include "boat/index.h"

#include <fmt/format.h>

#include "boat/io.h"

namespace orvane::boat {

namespace json = core::json;

// The record is built on the first call and shared by reference afterwards. The argument 11 counts
// the members up to file, leaving only note beyond it, so a member inserted earlier in the chain
// changes that number.
const json::Record<BoatEntry>& BoatEntry::json_record() {
    static const auto r = json::Record<BoatEntry>("BoatEntry")
                              .required("id", &BoatEntry::id)
                              .required("name", &BoatEntry::name)
                              .required("class", &BoatEntry::class_name)
                              .required("hull", &BoatEntry::hull)
                              .required("polarId", &BoatEntry::polar_id)
                              .required("format", &BoatEntry::format)
                              .required("status", &BoatEntry::status)
                              .optional("staminaCoefficient", &BoatEntry::stamina_coefficient)
                              .optional("weight", &BoatEntry::weight)
                              .optional("captured", &BoatEntry::captured)
                              .required("file", &BoatEntry::file)
                              .optional("note", &BoatEntry::note)
                              .may_end_after(11);
    return r;
}

const json::Record<BoatIndex>& BoatIndex::json_record() {
    static const auto r = json::Record<BoatIndex>("BoatIndex")
                              .required("version", &BoatIndex::version)
                              .optional("description", &BoatIndex::description)
                              .required("gameRules", &BoatIndex::game_rules)
                              .required("boats", &BoatIndex::boats);
    return r;
}

core::Result<BoatIndex> boat_index_from_json(std::string_view text) {
    return json_result(json::from_text<BoatIndex>(text));
}
core::Result<BoatEntry> boat_entry_from_json(std::string_view text) {
    return json_result(json::from_text<BoatEntry>(text));
}
core::Result<std::vector<BoatEntry>> boat_list_from_json(std::string_view text) {
    return json_result(json::from_text<std::vector<BoatEntry>>(text));
}

core::Result<BoatIndex> read_boat_index(const std::filesystem::path& dir) {
    std::filesystem::path path = dir / "boats.json";
    // A failed read returns here with the path already in its error; only a parse fault needs the
    // path added below.
    ORVANE_TRY(std::string text, read_text_file(path));
    return core::with_context(boat_index_from_json(text), fmt::format("parsing {}", path.string()));
}

}  // namespace orvane::boat

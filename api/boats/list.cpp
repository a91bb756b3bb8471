/*
 * Writes the descriptive answers about boats: the list with its options and sails, and one boat in
 * full. Both go through write_boat_summary_members, so a boat has the same summary in either
 * place; the single boat then adds its polar document and the output of write_derived. Timers and
 * penalty ratios are not read from the boat but obtained from Rules::penalty under fixed
 * conditions, through timer. find_boat, write_sail_members and write_foil_members also serve the
 * computation handlers.
 */
#include <fmt/format.h>

#include "api/boats/handlers.h"
#include "api/boats/params.h"
#include "boat/rules.h"
#include "core/json/value.h"

namespace orvane::api::boats {

namespace json = core::json;
using boat::ManeuverKind;
using boat::Rules;

namespace {

// The maneuver kinds in the order the answers list them.
constexpr ManeuverKind kKinds[] = {ManeuverKind::Tack, ManeuverKind::Gybe, ManeuverKind::SailChange};

void write_options(json::Writer& w) {
    w.begin_array();
    // The code is a single character, not a terminated string, hence the view of length 1.
    for (const auto& o : boat::OPTION_TABLE)
        w.begin_object().member("name", o.name).member("code", std::string_view(&o.code, 1)).end_object();
    w.end_array();
}

void write_sails(json::Writer& w) {
    w.begin_array();
    for (boat::Sail s = 1; s <= 7; ++s) {
        w.begin_object();
        write_sail_members(w, s);
        w.end_object();
    }
    w.end_array();
}

// Wraps the members in an object of their own. The polar answer calls write_foil_members directly,
// because it adds active and factor to the same object.
void write_foil(json::Writer& w, const boat::Boat& b) {
    w.begin_object();
    write_foil_members(w, b);
    w.end_object();
}

// The boat's own timers: tws 0 and full stamina, without (std) and with (pro) the winch option.
boat::PenaltyRecord timer(const boat::Boat& b, ManeuverKind kind, bool pro) {
    // The mask is the winch option alone or nothing, so no other option influences these figures.
    return Rules::penalty(b, kind, pro ? boat::kWinch : 0, 0, 100);
}

void write_timers(json::Writer& w, const boat::Boat& b, ManeuverKind kind) {
    w.begin_object();
    for (bool pro : {false, true}) {
        boat::PenaltyRecord p = timer(b, kind, pro);
        w.key(pro ? "pro" : "std")
            .begin_object()
            .member("lw", round1(p.low_seconds))
            .member("hw", round1(p.high_seconds))
            .member("ratio", decimal_f64(p.speed))
            .end_object();
    }
    // The flat flag is taken from the record without the winch and written once for both variants.
    w.member("legacy", timer(b, kind, false).flat).end_object();
}

void write_axis(json::Writer& w, const std::vector<float>& values) {
    w.begin_array();
    for (float v : values) w.value(decimal_f64(v));
    w.end_array();
}

// Opens and closes its own object, so the caller writes only the key. The axes here list the
// values themselves, where the summary gives just their lengths.
void write_derived(json::Writer& w, const boat::Boat& b) {
    w.begin_object().member("format", b.entry.format).member("legacy", b.legacy);
    w.key("axes").begin_object().key("twa");
    write_axis(w, b.twa);
    w.key("tws");
    write_axis(w, b.tws);
    w.end_object().key("sails");
    write_sails(w);
    w.key("sailsByOption").begin_object();
    // A sail lands under the entry whose mask equals its needs; base collects those that need
    // nothing. This is equality, not a bit test, so a sail needing two options at once would
    // appear in no list.
    for (auto [name, mask] : {std::pair<const char*, boat::Options>{"base", 0}, {"light", boat::kLight},
                              {"heavy", boat::kHeavy}, {"reach", boat::kReach}}) {
        w.key(name).begin_array();
        for (const auto& s : boat::SAILS)
            if (s.needs == mask) w.value(static_cast<unsigned>(s.number));
        w.end_array();
    }
    w.end_object();
    w.key("constants")
        .begin_object()
        .member("globalSpeedRatio", decimal_f64(b.speed_ratio))
        .member("iceSpeedRatio", decimal_f64(b.ice_speed_ratio))
        .member("autoSailChangeTolerance", decimal_f64(b.change_above))
        .member("badSailTolerance", decimal_f64(b.bad_above))
        .member("maxSpeed", decimal_f64_opt(b.top_speed))
        .member("rawMax", decimal_f64(b.table_max))
        .key("foil");
    write_foil(w, b);
    w.member("hullRatio", decimal_f64(b.hull_gain))
        .member("lws", decimal_f64(b.wind_low))
        .member("hws", decimal_f64(b.wind_high))
        .member("staminaCoefficient", decimal_f64(b.stamina_coefficient))
        .member("staminaCoefficientKnown", b.coefficient_known)
        .end_object();
    w.key("winch").begin_object();
    // Must stay in the order of kKinds, since k indexes both.
    const char* names[] = {"tack", "gybe", "sailChange"};
    for (size_t k = 0; k < 3; ++k) {
        w.key(names[k]);
        write_timers(w, b, kKinds[k]);
    }
    w.end_object().end_object();
}

}  // namespace

// A null from get becomes the 404, so a caller that got a value can dereference it without a
// check. The shared pointer keeps the boat alive while the answer is written.
ApiResult<std::shared_ptr<const boat::Boat>> find_boat(const boat::Boats& boats, std::string_view id) {
    if (auto b = boats.get(id)) return b;
    return std::unexpected(ApiError::not_found(fmt::format("no boat {} in the rules (GET /api/boats lists them)", id)));
}

void write_sail_members(json::Writer& w, boat::Sail sail) {
    const boat::SailInfo& s = boat::sail_info(sail);
    w.member("id", static_cast<unsigned>(s.number))
        .member("name", s.name)
        .member("key", s.key)
        .member("short", s.short_code)
        .member("label", s.display_name);
    w.key("requires");
    // Only the first option name is written. The test on needs comes first because without an
    // option the list of names is empty and front() would have nothing to return.
    if (s.needs) w.value(boat::option_names(s.needs).front());
    else w.null();
}

void write_foil_members(json::Writer& w, const boat::Boat& b) {
    const boat::FoilSettings& f = b.foil_settings;
    w.member("ratio", decimal_f64(b.foil_gain))
        .member("twaMin", decimal_f64(f.twa_min))
        .member("twaMax", decimal_f64(f.twa_max))
        .member("twaMerge", decimal_f64(f.twa_merge))
        .member("twsMin", decimal_f64(f.tws_min))
        .member("twsMax", decimal_f64(f.tws_max))
        .member("twsMerge", decimal_f64(f.tws_merge));
}

void write_boat_summary_members(json::Writer& w, const boat::Boat& b) {
    const boat::BoatEntry& e = b.entry;
    w.member("id", e.id)
        .member("name", e.name)
        .member("class", e.class_name)
        .member("hull", e.hull)
        .member("polarId", b.polar_id)
        .member("format", e.format)
        .member("legacy", b.legacy)
        .member("status", e.status)
        .member("staminaCoefficient", decimal_f64(b.stamina_coefficient))
        .member("staminaCoefficientKnown", b.coefficient_source != "assumed")
        .member("staminaCoefficientSource", b.coefficient_source)
        .member("captured", e.captured)
        .member("file", e.file)
        .member("note", e.note)
        .member("maxSpeed", decimal_f64_opt(b.top_speed))
        .member("rawMax", decimal_f64(b.table_max));
    w.key("axes").begin_object().member("twa", b.twa.size()).member("tws", b.tws.size()).end_object();
    w.member("autoSailChangeTolerance", decimal_f64(b.change_above)).member("badSailTolerance", decimal_f64(b.bad_above));
    w.key("foil");
    write_foil(w, b);
    // The tack's record alone supplies these ratios and the legacy timers below; the gybe and sail
    // change appear only under winch in the derived part.
    w.key("penaltyRatio")
        .begin_object()
        .member("std", decimal_f64(timer(b, ManeuverKind::Tack, false).speed))
        .member("pro", decimal_f64(timer(b, ManeuverKind::Tack, true).speed))
        .end_object();
    w.key("legacyTimers");
    // A boat that is not legacy gets null rather than no key, so every summary has the same set of
    // keys.
    if (b.legacy)
        w.begin_object()
            .member("std", round1(timer(b, ManeuverKind::Tack, false).seconds))
            .member("pro", round1(timer(b, ManeuverKind::Tack, true).seconds))
            .end_object();
    else
        w.null();
}

Answer get_boats(const boat::Boats& boats) {
    std::string out;
    json::Writer w(out);
    w.begin_object().member("gameRules", boats.rules->version).key("options");
    write_options(w);
    w.key("sails");
    write_sails(w);
    w.key("boats").begin_array();
    // Follows the order of the index. An entry for which get finds no boat is skipped, so the list
    // can be shorter than the index.
    for (const auto& e : boats.index.boats)
        if (auto b = boats.get(e.id)) {
            w.begin_object();
            write_boat_summary_members(w, *b);
            w.end_object();
        }
    w.end_array().end_object();
    return http::Response::json(200, std::move(out));
}

Answer get_boat(const boat::Boats& boats, std::string_view id) {
    // The lookup precedes all output; an unknown id returns here with nothing written.
    ORVANE_TRY(auto b, find_boat(boats, id));
    std::string out;
    json::Writer w(out);
    w.begin_object();
    write_boat_summary_members(w, *b);
    w.key("polar");
    // The document is serialised to complete JSON text first; raw then embeds it as nested JSON
    // and not as a quoted string.
    if (b->document) w.raw(json::to_json(*b->document));
    else w.null();
    w.key("derived");
    write_derived(w, *b);
    w.end_object();
    return http::Response::json(200, std::move(out));
}

}  // namespace orvane::api::boats

/*
 * Turns polar file text into a checked PolarPayload. The text is parsed into a JSON document, its
 * format tag is tested, the records fill a PolarFile from it, to_payload reshapes that into the
 * game's form, and validate has the last word. The records nest as the structs do and each refuses
 * unknown keys, so a misspelt optional key is an error and not a silently dropped number. The
 * parsed document travels with the payload in the result.
 */
#include "boat/polar_file.h"

#include <fmt/format.h>

#include "boat/io.h"

namespace orvane::boat {

namespace json = core::json;
using json::Record;

// As with the other records here, the static is built on the first call and the same object is
// returned by reference from then on.
const Record<PolarAutosail>& PolarAutosail::json_record() {
    static const auto r = Record<PolarAutosail>("Autosail")
                              .required("changeAbove", &PolarAutosail::change_above)
                              .required("badAbove", &PolarAutosail::bad_above)
                              .refuse_unknown();
    return r;
}
const Record<PolarFoils>& PolarFoils::json_record() {
    static const auto r = Record<PolarFoils>("Foils")
                              .required("gain", &PolarFoils::gain)
                              .required("twa", &PolarFoils::twa)
                              .required("twaRamp", &PolarFoils::twa_ramp)
                              .required("tws", &PolarFoils::tws)
                              .required("twsRamp", &PolarFoils::tws_ramp)
                              .refuse_unknown();
    return r;
}
const Record<PolarGain>& PolarGain::json_record() {
    static const auto r = Record<PolarGain>("Gain").required("gain", &PolarGain::gain).refuse_unknown();
    return r;
}
const Record<PolarTimer>& PolarTimer::json_record() {
    static const auto r = Record<PolarTimer>("Timer")
                              .required("seconds", &PolarTimer::seconds)
                              .required("speed", &PolarTimer::speed)
                              .refuse_unknown();
    return r;
}
// Both ends are required, so a curve that is present is complete and curve_of can copy it without
// further tests.
const Record<PolarCurve>& PolarCurve::json_record() {
    static const auto r = Record<PolarCurve>("Curve")
                              .required("lowWind", &PolarCurve::low_wind)
                              .required("highWind", &PolarCurve::high_wind)
                              .refuse_unknown();
    return r;
}
// A flat block may carry either timer, both or neither; whether the standard one is needed depends
// on the whole penalty set and is settled by PolarPayload::validate.
const Record<PolarFlat>& PolarFlat::json_record() {
    static const auto r = Record<PolarFlat>("Flat")
                              .optional("standard", &PolarFlat::standard)
                              .optional("pro", &PolarFlat::pro)
                              .every_position_optional()
                              .refuse_unknown();
    return r;
}
// Curves and flat values may stand side by side, and to_payload carries over whichever are
// present.
const Record<ManeuverPenaltyFile>& ManeuverPenaltyFile::json_record() {
    static const auto r = Record<ManeuverPenaltyFile>("ManeuverPenalty")
                              .optional("standard", &ManeuverPenaltyFile::standard)
                              .optional("pro", &ManeuverPenaltyFile::pro)
                              .optional("flat", &ManeuverPenaltyFile::flat)
                              .every_position_optional()
                              .refuse_unknown();
    return r;
}
// Leaving out windRange makes is_current_form false, which sends the payload to the legacy check,
// where tack, gybe and sailChange need flat standard values even if they have curves.
const Record<PolarPenalties>& PolarPenalties::json_record() {
    static const auto r = Record<PolarPenalties>("Penalties")
                              .optional("windRange", &PolarPenalties::wind_range)
                              .required("tack", &PolarPenalties::tack)
                              .required("gybe", &PolarPenalties::gybe)
                              .required("sailChange", &PolarPenalties::sail_change)
                              .refuse_unknown();
    return r;
}
// Sails are keyed by name and all seven are required; payload_sails supplies their numbers. Row
// and column counts are checked later against the axes.
const Record<PolarSails>& PolarSails::json_record() {
    static const auto r = Record<PolarSails>("Sails")
                              .required("jib", &PolarSails::jib)
                              .required("spi", &PolarSails::spi)
                              .required("staysail", &PolarSails::staysail)
                              .required("lightJib", &PolarSails::light_jib)
                              .required("code0", &PolarSails::code0)
                              .required("heavyGnk", &PolarSails::heavy_gnk)
                              .required("lightGnk", &PolarSails::light_gnk)
                              .refuse_unknown();
    return r;
}
// The updated member is read but has no place in the payload; it stays available in the document
// kept by PolarRead. An absent maxSpeed stays empty, which validate accepts.
const Record<PolarFile>& PolarFile::json_record() {
    static const auto r = Record<PolarFile>("PolarFile")
                              .required("format", &PolarFile::format)
                              .required("polarId", &PolarFile::polar_id)
                              .optional("updated", &PolarFile::updated)
                              .required("speedRatio", &PolarFile::speed_ratio)
                              .required("iceSpeedRatio", &PolarFile::ice_speed_ratio)
                              .optional("maxSpeed", &PolarFile::max_speed)
                              .required("autosail", &PolarFile::autosail)
                              .required("foils", &PolarFile::foils)
                              .required("hullPolish", &PolarFile::hull_polish)
                              .required("penalties", &PolarFile::penalties)
                              .required("twa", &PolarFile::twa)
                              .required("tws", &PolarFile::tws)
                              .required("sails", &PolarFile::sails)
                              .refuse_unknown();
    return r;
}

// The ids are fixed here and must agree with the SAILS table, because the name is looked up by id:
// the staysail rows get 3, and game_sail_name(3) gives "Staysail". Rows are copied, so the result
// does not refer to the PolarSails.
std::vector<PayloadSail> payload_sails(const PolarSails& s) {
    const std::pair<uint8_t, const SailRows*> order[] = {{1, &s.jib},       {2, &s.spi},   {3, &s.staysail},
                                                         {4, &s.light_jib}, {5, &s.code0}, {6, &s.heavy_gnk},
                                                         {7, &s.light_gnk}};
    std::vector<PayloadSail> out;
    for (const auto& [id, rows] : order) out.push_back({id, std::string(game_sail_name(id)), *rows});
    return out;
}

namespace {

// The two structs order their members differently: WinchTimer starts with the ratio, PolarTimer
// with the seconds. A timer of 300 seconds at speed 0.7 becomes {0.7, 300}.
WinchTimer timer_of(const PolarTimer& t) { return {t.speed, t.seconds}; }

std::optional<WinchCurve> curve_of(const std::optional<PolarCurve>& c) {
    if (!c) return std::nullopt;
    return WinchCurve{timer_of(c->low_wind), timer_of(c->high_wind)};
}

WinchManeuver maneuver_of(const ManeuverPenaltyFile& m) {
    WinchManeuver w;
    // Seconds and ratio are set as a pair or not at all; the comma keeps both assignments under
    // the one if.
    if (m.flat && m.flat->standard) w.std_timer_sec = m.flat->standard->seconds, w.std_ratio = m.flat->standard->speed;
    if (m.flat && m.flat->pro) w.pro_timer_sec = m.flat->pro->seconds, w.pro_ratio = m.flat->pro->speed;
    w.standard = curve_of(m.standard);
    w.pro = curve_of(m.pro);
    return w;
}

}  // namespace

// Fails only on a wrong format. Everything else is copied and renamed, with ranges and table sizes
// left to validate, which has to run before the result is relied on.
core::Result<PolarPayload> PolarFile::to_payload(const PolarFile& f, std::string_view boat_id) {
    if (f.format != POLAR_FORMAT) return core::failf("format {}, expected {}", f.format, POLAR_FORMAT);
    PolarPayload p;
    p.max_speed = f.max_speed;
    p.global_speed_ratio = f.speed_ratio;
    p.ice_speed_ratio = f.ice_speed_ratio;
    p.auto_sail_change_tolerance = f.autosail.change_above;
    p.bad_sail_tolerance = f.autosail.bad_above;
    // Filled by position, so it depends on FoilGroup's member order: ratio, then minimum, maximum
    // and merge for twa, then the same for tws.
    p.foil = {f.foils.gain, f.foils.twa[0], f.foils.twa[1], f.foils.twa_ramp,
              f.foils.tws[0], f.foils.tws[1], f.foils.tws_ramp};
    p.hull.ratio = f.hull_polish.gain;
    if (f.penalties.wind_range) {
        p.winch.lws = (*f.penalties.wind_range)[0];
        p.winch.hws = (*f.penalties.wind_range)[1];
    }
    p.winch.tack = maneuver_of(f.penalties.tack);
    p.winch.gybe = maneuver_of(f.penalties.gybe);
    p.winch.sail_change = maneuver_of(f.penalties.sail_change);
    p.twa = f.twa;
    p.tws = f.tws;
    p.sails = payload_sails(f.sails);
    p.polar_id = f.polar_id;
    p.boat_id = std::string(boat_id);
    return p;
}

core::Result<PolarRead> read_polar_file(const std::filesystem::path& path, std::string_view boat_id) {
    ORVANE_TRY(std::string text, read_text_file(path));
    return parse_polar_text(text, path.string(), boat_id);
}

core::Result<PolarRead> parse_polar_text(std::string_view text, std::string_view shown, std::string_view boat_id) {
    ORVANE_TRY(json::Value doc,
               core::with_context(json_result(json::parse_document(text)), fmt::format("parsing {}", shown)));
    // The tag is tested before the record reads the document, so a file of another kind gets this
    // message and not a complaint about missing or unknown keys. A document that is not an object
    // has no tag and is refused here too.
    const json::Value* tag = doc.is_object() ? doc.find("format") : nullptr;
    if (!tag || !tag->is_string() || tag->as_string() != POLAR_FORMAT)
        return core::failf("{} is not a {} file (`zel-boat import` converts the game's polar into one)", shown,
                           POLAR_FORMAT);
    ORVANE_TRY(PolarFile file,
               core::with_context(json_result(json::from_value<PolarFile>(doc)), fmt::format("reading {}", shown)));
    ORVANE_TRY(PolarPayload payload, PolarFile::to_payload(file, boat_id));
    ORVANE_TRY_STATUS(PolarPayload::validate(payload));
    // The document is moved only now, after from_value has read it; tag points into it and must
    // not be used past this line.
    return PolarRead{std::move(payload), std::make_shared<const json::Value>(std::move(doc))};
}

}  // namespace orvane::boat

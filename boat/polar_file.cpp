#include "boat/polar_file.h"

#include <fmt/format.h>

#include "boat/io.h"

namespace orvane::boat {

namespace json = core::json;
using json::Record;

const Record<PolarAutosail>& PolarAutosail::json_record() {
    static const auto r = Record<PolarAutosail>("Autosail")
                              .required("changeAbove", &PolarAutosail::changeAbove)
                              .required("badAbove", &PolarAutosail::badAbove)
                              .refuse_unknown();
    return r;
}
const Record<PolarFoils>& PolarFoils::json_record() {
    static const auto r = Record<PolarFoils>("Foils")
                              .required("gain", &PolarFoils::gain)
                              .required("twa", &PolarFoils::twa)
                              .required("twaRamp", &PolarFoils::twaRamp)
                              .required("tws", &PolarFoils::tws)
                              .required("twsRamp", &PolarFoils::twsRamp)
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
const Record<PolarCurve>& PolarCurve::json_record() {
    static const auto r = Record<PolarCurve>("Curve")
                              .required("lowWind", &PolarCurve::lowWind)
                              .required("highWind", &PolarCurve::highWind)
                              .refuse_unknown();
    return r;
}
const Record<PolarFlat>& PolarFlat::json_record() {
    static const auto r = Record<PolarFlat>("Flat")
                              .optional("standard", &PolarFlat::standard)
                              .optional("pro", &PolarFlat::pro)
                              .every_position_optional()
                              .refuse_unknown();
    return r;
}
const Record<ManeuverPenaltyFile>& ManeuverPenaltyFile::json_record() {
    static const auto r = Record<ManeuverPenaltyFile>("ManeuverPenalty")
                              .optional("standard", &ManeuverPenaltyFile::standard)
                              .optional("pro", &ManeuverPenaltyFile::pro)
                              .optional("flat", &ManeuverPenaltyFile::flat)
                              .every_position_optional()
                              .refuse_unknown();
    return r;
}
const Record<PolarPenalties>& PolarPenalties::json_record() {
    static const auto r = Record<PolarPenalties>("Penalties")
                              .optional("windRange", &PolarPenalties::windRange)
                              .required("tack", &PolarPenalties::tack)
                              .required("gybe", &PolarPenalties::gybe)
                              .required("sailChange", &PolarPenalties::sailChange)
                              .refuse_unknown();
    return r;
}
const Record<PolarSails>& PolarSails::json_record() {
    static const auto r = Record<PolarSails>("Sails")
                              .required("jib", &PolarSails::jib)
                              .required("spi", &PolarSails::spi)
                              .required("staysail", &PolarSails::staysail)
                              .required("lightJib", &PolarSails::lightJib)
                              .required("code0", &PolarSails::code0)
                              .required("heavyGnk", &PolarSails::heavyGnk)
                              .required("lightGnk", &PolarSails::lightGnk)
                              .refuse_unknown();
    return r;
}
const Record<PolarFile>& PolarFile::json_record() {
    static const auto r = Record<PolarFile>("PolarFile")
                              .required("format", &PolarFile::format)
                              .required("polarId", &PolarFile::polarId)
                              .optional("updated", &PolarFile::updated)
                              .required("speedRatio", &PolarFile::speedRatio)
                              .required("iceSpeedRatio", &PolarFile::iceSpeedRatio)
                              .optional("maxSpeed", &PolarFile::maxSpeed)
                              .required("autosail", &PolarFile::autosail)
                              .required("foils", &PolarFile::foils)
                              .required("hullPolish", &PolarFile::hullPolish)
                              .required("penalties", &PolarFile::penalties)
                              .required("twa", &PolarFile::twa)
                              .required("tws", &PolarFile::tws)
                              .required("sails", &PolarFile::sails)
                              .refuse_unknown();
    return r;
}

std::vector<PayloadSail> payload_sails(const PolarSails& s) {
    const std::pair<uint8_t, const SailRows*> order[] = {{1, &s.jib},   {2, &s.spi},      {3, &s.staysail},
                                                         {4, &s.lightJib}, {5, &s.code0}, {6, &s.heavyGnk},
                                                         {7, &s.lightGnk}};
    std::vector<PayloadSail> out;
    for (const auto& [id, rows] : order) out.push_back({id, std::string(game_sail_name(id)), *rows});
    return out;
}

namespace {

WinchTimer timer_of(const PolarTimer& t) { return {t.speed, t.seconds}; }

std::optional<WinchCurve> curve_of(const std::optional<PolarCurve>& c) {
    if (!c) return std::nullopt;
    return WinchCurve{timer_of(c->lowWind), timer_of(c->highWind)};
}

WinchManeuver maneuver_of(const ManeuverPenaltyFile& m) {
    WinchManeuver w;
    if (m.flat && m.flat->standard) w.stdTimerSec = m.flat->standard->seconds, w.stdRatio = m.flat->standard->speed;
    if (m.flat && m.flat->pro) w.proTimerSec = m.flat->pro->seconds, w.proRatio = m.flat->pro->speed;
    w.standard = curve_of(m.standard);
    w.pro = curve_of(m.pro);
    return w;
}

}  // namespace

core::Result<PolarPayload> PolarFile::to_payload(const PolarFile& f, std::string_view boat_id) {
    if (f.format != POLAR_FORMAT) return core::failf("format {}, expected {}", f.format, POLAR_FORMAT);
    PolarPayload p;
    p.maxSpeed = f.maxSpeed;
    p.globalSpeedRatio = f.speedRatio;
    p.iceSpeedRatio = f.iceSpeedRatio;
    p.autoSailChangeTolerance = f.autosail.changeAbove;
    p.badSailTolerance = f.autosail.badAbove;
    p.foil = {f.foils.gain, f.foils.twa[0], f.foils.twa[1], f.foils.twaRamp,
              f.foils.tws[0], f.foils.tws[1], f.foils.twsRamp};
    p.hull.ratio = f.hullPolish.gain;
    if (f.penalties.windRange) {
        p.winch.lws = (*f.penalties.windRange)[0];
        p.winch.hws = (*f.penalties.windRange)[1];
    }
    p.winch.tack = maneuver_of(f.penalties.tack);
    p.winch.gybe = maneuver_of(f.penalties.gybe);
    p.winch.sailChange = maneuver_of(f.penalties.sailChange);
    p.twa = f.twa;
    p.tws = f.tws;
    p.sails = payload_sails(f.sails);
    p.polarId = f.polarId;
    p.boatId = std::string(boat_id);
    return p;
}

core::Result<PolarRead> read_polar_file(const std::filesystem::path& path, std::string_view boat_id) {
    ORVANE_TRY(std::string text, read_text_file(path));
    return parse_polar_text(text, path.string(), boat_id);
}

core::Result<PolarRead> parse_polar_text(std::string_view text, std::string_view shown, std::string_view boat_id) {
    ORVANE_TRY(json::Value doc,
               core::with_context(json_result(json::parse_document(text)), fmt::format("parsing {}", shown)));
    const json::Value* tag = doc.is_object() ? doc.find("format") : nullptr;
    if (!tag || !tag->is_string() || tag->as_string() != POLAR_FORMAT)
        return core::failf("{} is not a {} file (`zel-boat import` converts the game's polar into one)", shown,
                           POLAR_FORMAT);
    ORVANE_TRY(PolarFile file,
               core::with_context(json_result(json::from_value<PolarFile>(doc)), fmt::format("reading {}", shown)));
    ORVANE_TRY(PolarPayload payload, PolarFile::to_payload(file, boat_id));
    ORVANE_TRY_STATUS(PolarPayload::validate(payload));
    return PolarRead{std::move(payload), std::make_shared<const json::Value>(std::move(doc))};
}

}  // namespace orvane::boat

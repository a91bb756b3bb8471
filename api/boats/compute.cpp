/*
 * Answers the three computed views of a boat: its polar at one wind speed, its speed at one point
 * with manoeuvre penalties, and a speed table over angle and wind. Each handler turns the query
 * into typed values, asks the boat and Rules for figures, and streams them through one
 * json::Writer into the string that becomes the 200 body. The error returns all come before the
 * writer is created, so a refused request never has half an object written. The write_ helpers
 * append to the writer they are given and keep no state; the caller opens and closes whatever
 * encloses their output.
 */
#include <array>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "api/boats/handlers.h"
#include "api/boats/params.h"
#include "api/wire/boats_races.h"
#include "boat/rules.h"
#include "boat/table.h"
#include "core/json/body.h"
#include "core/number.h"

namespace orvane::api::boats {

namespace json = core::json;
using boat::ManeuverKind;
using boat::Rules;

namespace {

// An index into a per-angle vector is the angle itself, which lets write_flag_ranges print degrees
// directly.
constexpr size_t kAngles = 181;  // whole degrees 0 to 180
// Order matters: index 0 is the tack, 1 the gybe and 2 the sail change, here, in kKindNames and in
// both arrays of Manoeuvres. write_combined relies on these positions.
constexpr ManeuverKind kKinds[] = {ManeuverKind::Tack, ManeuverKind::Gybe, ManeuverKind::SailChange};
constexpr const char* kKindNames[] = {"tack", "gybe", "sailChange"};

// Parses the raw query string into the wire struct Q; a failure becomes a 400 that carries the
// parser's own text.
template <class Q>
ApiResult<Q> read_query(const http::Request& request) {
    auto q = core::json::from_query<Q>(request.query);
    if (!q) return std::unexpected(ApiError::bad_request(q.error().text()));
    return std::move(*q);
}

ApiResult<std::shared_ptr<const boat::Boat>> path_boat(const boat::Boats& boats, const http::Request& request) {
    // A missing id is looked up as the empty string, so find_boat decides that case too and no
    // separate error is needed.
    return find_boat(boats, request.param("id").value_or(""));
}

void write_numbers(json::Writer& w, const std::vector<double>& values) {
    w.begin_array();
    for (double v : values) w.value(v);
    w.end_array();
}

// The runs of set flags as [first, last] pairs of indexes, both inclusive.
void write_flag_ranges(json::Writer& w, const std::vector<bool>& flags) {
    // Flags 0,1,1,0,1 give [[1,2],[4,4]]: a lone flag repeats its index, and no set flag at all
    // gives an empty array.
    w.begin_array();
    for (size_t i = 0; i < flags.size();) {
        if (!flags[i]) {
            ++i;
            continue;
        }
        // j ends on the last set flag of the run. The bound is tested before flags[j + 1], so a
        // run that reaches the end does not read past it.
        size_t j = i;
        while (j + 1 < flags.size() && flags[j + 1]) ++j;
        w.begin_array().value(i).value(j).end_array();
        i = j + 1;
    }
    w.end_array();
}

// "top" and "bestVmg" of a polar summary, into an object the caller opened.
void write_polar_summary(json::Writer& w, const boat::Optimum& o) {
    w.key("top")
        .begin_object()
        .member("twa", round1(o.top_twa))
        .member("speed", round3(o.top_speed))
        .member("sail", static_cast<unsigned>(o.top_sail))
        .member("clamped", o.top_clamped)
        .end_object();
    w.key("bestVmg")
        .begin_object()
        .key("upwind")
        .begin_object()
        .member("twa", round1(o.upwind_twa))
        .member("vmg", round3(o.upwind_vmg))
        .member("speed", round3(o.upwind_speed))
        .member("sail", static_cast<unsigned>(o.upwind_sail))
        .end_object()
        .key("downwind")
        .begin_object()
        .member("twa", round1(o.downwind_twa))
        .member("vmg", round3(o.downwind_vmg))
        .member("speed", round3(o.downwind_speed))
        .member("sail", static_cast<unsigned>(o.downwind_sail))
        .end_object()
        .end_object();
}

// Members shared by the polar and speed answers; they echo the settings in force after defaults
// were applied. The table has no single wind speed to report and writes its own head.
void write_head(json::Writer& w, const boat::Boat& b, float tws, boat::Options options, bool clamp) {
    w.member("id", b.entry.id).member("name", b.entry.name).member("legacy", b.legacy);
    w.member("tws", round3(tws))
        .member("options", options_label(options))
        .member("optionsCode", boat::options_code(options))
        .member("clamp", clamp);
}

}  // namespace

// Samples each whole degree once into columns and writes them afterwards, because the answer
// groups values by sail while the loop runs by angle.
Answer get_boat_polar(const boat::Boats& boats, const http::Request& request) {
    ORVANE_TRY(wire::PolarQuery q, read_query<wire::PolarQuery>(request));
    ORVANE_TRY(auto b, path_boat(boats, request));
    ORVANE_TRY(float tws, parse_tws_param(q.tws));
    ORVANE_TRY(boat::Options options, parse_options_param(q.options));
    ORVANE_TRY(bool clamp, parse_clamp_param(q.clamp));
    // Needs the parsed options: a sail they do not allow is refused here, which guarantees that
    // keep[*sail - 1] further down is a filled vector.
    ORVANE_TRY(std::optional<boat::Sail> sail, parse_sail_param(q.sail, options));
    const uint8_t allowed = boat::allowed_sails(options);

    // Slot s - 1 belongs to sail s. speeds is filled for all seven sails, whereas keep and bad
    // receive entries for allowed sails only and stay empty for the rest.
    std::array<std::vector<double>, 7> speeds;
    std::array<std::vector<bool>, 7> keep, bad;
    std::vector<double> envelope, factors;
    std::vector<unsigned> envelope_sails;
    std::vector<bool> envelope_clamped;
    for (auto* v : {&envelope, &factors}) v->reserve(kAngles);
    envelope_sails.reserve(kAngles);
    envelope_clamped.reserve(kAngles);
    for (size_t s = 0; s < 7; ++s)
        if (boat::sail_allowed(allowed, static_cast<boat::Sail>(s + 1))) speeds[s].reserve(kAngles);
    bool active = false;
    for (size_t i = 0; i < kAngles; ++i) {
        const float a = static_cast<float>(i);
        boat::SailSpeeds ss = b->sail_speeds(options, clamp, a, tws);
        for (size_t s = 0; s < 7; ++s) speeds[s].push_back(round3(ss.speeds[s]));
        factors.push_back(round3(ss.foil));
        // Becomes true once one sampled angle has a factor above 1. The unrounded factor is
        // tested, so 1.0002 counts although it is listed as 1.
        active = active || ss.foil > 1;
        // Sails are numbered from 1, so 0 imposes none and the sample carries the sail chosen for
        // this angle.
        boat::SpeedSample best = b->speed_at(options, 0, clamp, a, tws);
        envelope.push_back(round3(best.speed));
        envelope_sails.push_back(best.sail);
        envelope_clamped.push_back(best.clamped);
        for (boat::Sail s = 1; s <= 7; ++s) {
            if (!boat::sail_allowed(allowed, s)) continue;
            // With s as the sail in use, keep marks the angles where the advice does not change
            // it, and bad those where the advice flags it. Both demand a best speed above 0, so
            // angles without any speed belong to neither set.
            boat::SailAdvice c = b->best_sail(s, options, clamp, a, tws);
            keep[s - 1].push_back(c.best_speed > 0 && !c.changed);
            bad[s - 1].push_back(c.best_speed > 0 && c.bad);
        }
    }

    std::string out;
    json::Writer w(out);
    w.begin_object();
    write_head(w, *b, tws, options, clamp);
    w.member("maxSpeed", decimal_f64_opt(b->top_speed));
    w.key("sails").begin_array();
    for (boat::Sail s = 1; s <= 7; ++s) {
        if (!boat::sail_allowed(allowed, s)) continue;
        w.begin_object();
        write_sail_members(w, s);
        w.key("speeds");
        write_numbers(w, speeds[s - 1]);
        w.key("keep");
        write_flag_ranges(w, keep[s - 1]);
        w.key("bad");
        write_flag_ranges(w, bad[s - 1]);
        w.end_object();
    }
    w.end_array();
    w.key("envelope").begin_object().key("speeds");
    write_numbers(w, envelope);
    w.key("sails").begin_array();
    for (unsigned s : envelope_sails) w.value(s);
    w.end_array().key("clamped").begin_array();
    for (bool c : envelope_clamped) w.value(c);
    w.end_array().end_object();
    write_polar_summary(w, b->polar_curve(options, clamp, tws));
    w.key("foil");
    // Null unless the foil option is on and this boat has a gain above 1. Inside the object active
    // can still be false, when no sampled angle got a factor above 1 at this wind.
    if ((options & boat::kFoil) && b->foil_gain > 1) {
        w.begin_object().member("active", active);
        write_foil_members(w, *b);
        w.key("factor");
        write_numbers(w, factors);
        w.end_object();
    } else {
        w.null();
    }
    w.key("currentSail");
    if (sail) w.value(static_cast<unsigned>(*sail));
    else w.null();
    w.key("hysteresis");
    // The same degree ranges as the keep list of the requested sail, repeated here so a reader
    // need not search the sails array.
    if (sail) write_flag_ranges(w, keep[*sail - 1]);
    else w.null();
    w.member("autoSailChangeTolerance", decimal_f64(b->change_above))
        .member("badSailTolerance", decimal_f64(b->bad_above))
        .end_object();
    return http::Response::json(200, std::move(out));
}

namespace {

// The three manoeuvres' penalties at the stamina given, and their stamina costs.
struct Manoeuvres {
    std::array<boat::PenaltyRecord, 3> penalty;
    std::array<float, 3> cost;
};

// Runs once per request; write_combined and write_penalties both read the result. Stamina goes
// into the penalty only, the cost is computed without it.
Manoeuvres manoeuvres(const boat::Boat& b, boat::Options options, float tws, float stamina) {
    Manoeuvres m;
    for (size_t k = 0; k < 3; ++k) {
        m.penalty[k] = Rules::penalty(b, kKinds[k], options, tws, stamina);
        m.cost[k] = Rules::stamina_cost(b, kKinds[k], options, tws);
    }
    return m;
}

// "combined": a tack or a gybe with a sail change, as one penalty.
void write_combined(json::Writer& w, const boat::Boat& b, boat::Options options, float tws, float stamina,
                    const Manoeuvres& m) {
    w.key("combined").begin_object();
    // Only the tack and the gybe are paired; position 2 is the sail change that joins each of
    // them.
    for (size_t k : {0, 1}) {
        const ManeuverKind both[] = {kKinds[k], ManeuverKind::SailChange};
        // The combined duration and ratio come from Rules::penalties_for given both kinds, not
        // from adding two entries of m.penalty. The stamina cost below is a plain sum: costs of 10
        // and 5 give 15.
        boat::PenaltyRecord p = Rules::penalties_for(b, both, options, tws, stamina);
        w.key(k == 0 ? "tackAndSailChange" : "gybeAndSailChange")
            .begin_object()
            .member("seconds", round1(p.seconds))
            .member("ratio", decimal_f64(p.speed))
            .member("staminaCost", round3(m.cost[k] + m.cost[2]))
            .end_object();
    }
    w.end_object();
}

// "point": the speed at the angle asked, its sail (forced or the best), every sail's speed and the
// autosail's advice; null without twa.
void write_speed_point(json::Writer& w, const boat::Boat& b, boat::Options options, bool clamp, float tws,
                       std::optional<float> twa, std::optional<boat::Sail> forced) {
    w.key("point");
    if (!twa) {
        w.null();
        return;
    }
    // The folded angle feeds all three lookups and is reported as twa, so it can differ from the
    // angle in the query.
    const float angle = boat::fold_angle(*twa);
    boat::SpeedSample sample = b.speed_at(options, forced.value_or(0), clamp, angle, tws);
    boat::SailSpeeds ss = b.sail_speeds(options, clamp, angle, tws);
    // The advice takes the forced sail as its starting sail, or 0 when none was asked, so changed
    // and bad depend on the sail parameter.
    boat::SailAdvice advice = b.best_sail(forced.value_or(0), options, clamp, angle, tws);
    w.begin_object()
        .member("twa", round3(angle))
        .member("speed", round3(sample.speed))
        .member("unclamped", round3(sample.unclamped))
        .member("clamped", sample.clamped)
        .key("sail")
        .begin_object();
    write_sail_members(w, sample.sail);
    w.end_object()
        .member("forced", forced.has_value())
        .member("vmg", round3(sample.vmg))
        .member("foilFactor", round3(sample.foil))
        .key("sails")
        .begin_object();
    // Uses the mask returned with the speeds, so only sails these options permit become keys; sail
    // s is read at index s - 1.
    for (boat::Sail s = 1; s <= 7; ++s)
        if (boat::sail_allowed(ss.allowed, s)) w.member(boat::sail_info(s).key, round3(ss.speeds[s - 1]));
    w.end_object()
        .key("autosail")
        .begin_object()
        .member("sail", static_cast<unsigned>(advice.sail))
        .member("changed", advice.changed)
        .member("bad", advice.bad)
        .member("best", static_cast<unsigned>(advice.best))
        .member("bestSpeed", round3(advice.best_speed))
        .member("currentSpeed", round3(advice.current_speed))
        .end_object()
        .end_object();
}

// "penalties": each manoeuvre alone.
void write_penalties(json::Writer& w, const Manoeuvres& m) {
    w.key("penalties").begin_object();
    for (size_t k = 0; k < 3; ++k) {
        const boat::PenaltyRecord& p = m.penalty[k];
        // The ratio goes out unrounded through decimal_f64, unlike the times and the cost beside
        // it.
        w.key(kKindNames[k])
            .begin_object()
            .member("seconds", round1(p.seconds))
            .member("ratio", decimal_f64(p.speed))
            .member("staminaCost", round3(m.cost[k]))
            .member("timerLw", round1(p.low_seconds))
            .member("timerHw", round1(p.high_seconds))
            .member("curve", round3(p.blend))
            .member("legacy", p.flat)
            .end_object();
    }
    w.end_object();
}

}  // namespace

// Stamina shapes the penalties, not the speeds: none of the speed lookups receives it. Leaving out
// twa affects point alone; the summary and penalties are still written.
Answer get_boat_speed(const boat::Boats& boats, const http::Request& request) {
    ORVANE_TRY(wire::SpeedQuery q, read_query<wire::SpeedQuery>(request));
    ORVANE_TRY(auto b, path_boat(boats, request));
    ORVANE_TRY(float tws, parse_tws_param(q.tws));
    ORVANE_TRY(std::optional<float> twa, parse_number_param("twa", q.twa));
    ORVANE_TRY(boat::Options options, parse_options_param(q.options));
    ORVANE_TRY(bool clamp, parse_clamp_param(q.clamp));
    ORVANE_TRY(std::optional<boat::Sail> forced, parse_sail_param(q.sail, options));
    ORVANE_TRY(std::optional<float> stamina_given, parse_number_param("stamina", q.stamina));
    // An omitted stamina means full. The reader lets only finite numbers through, so the two
    // comparisons below cover every remaining bad value; 0 and 100 themselves are accepted.
    const float stamina = stamina_given.value_or(100);
    if (stamina < 0 || stamina > 100)
        return std::unexpected(ApiError::bad_request(
            fmt::format("bad stamina {}: percent, 0 to 100", core::format_number(stamina))));
    const Rules& rules = *b->rules;
    const Manoeuvres m = manoeuvres(*b, options, tws, stamina);

    std::string out;
    json::Writer w(out);
    w.begin_object();
    write_head(w, *b, tws, options, clamp);
    w.member("stamina", round1(stamina));
    write_combined(w, *b, options, tws, stamina, m);
    w.member("maxSpeed", decimal_f64_opt(b->top_speed));
    write_polar_summary(w, b->polar_curve(options, clamp, tws));
    write_speed_point(w, *b, options, clamp, tws, twa, forced);
    write_penalties(w, m);
    w.member("staminaFactor", round3(static_cast<float>(Rules::stamina_impact(rules, stamina))))
        .member("recoveryMinutesPerPoint", round3(static_cast<float>(Rules::wind_blend(rules, options, tws))))
        .member("iceSpeedRatio", decimal_f64(b->ice_speed_ratio))
        .member("staminaCoefficient", decimal_f64(b->stamina_coefficient))
        .member("staminaCoefficientKnown", b->coefficient_known)
        .end_object();
    return http::Response::json(200, std::move(out));
}

// Builds a grid with one row per angle and one column per wind speed. The defaults, 5° steps and 1
// kt steps up to 40 kt, give 37 × 41 = 1517 cells.
Answer get_boat_table(const boat::Boats& boats, const http::Request& request) {
    ORVANE_TRY(wire::TableQuery q, read_query<wire::TableQuery>(request));
    ORVANE_TRY(auto b, path_boat(boats, request));
    ORVANE_TRY(boat::Options options, parse_options_param(q.options));
    ORVANE_TRY(bool clamp, parse_clamp_param(q.clamp));
    ORVANE_TRY(std::optional<float> twa_step_q, parse_number_param("twaStep", q.twa_step));
    ORVANE_TRY(std::optional<float> tws_step_q, parse_number_param("twsStep", q.tws_step));
    ORVANE_TRY(std::optional<float> tws_max_q, parse_number_param("twsMax", q.tws_max));
    const float twa_step = twa_step_q.value_or(5), tws_step = tws_step_q.value_or(1), tws_max = tws_max_q.value_or(40);
    // The lower bounds also keep both steps above zero; with a step of 0 the loop in axis would
    // never pass its top and never end.
    if (!(twa_step >= 0.5f && twa_step <= 45) || !(tws_step >= 0.25f && tws_step <= 10) || !(tws_max >= 1 && tws_max <= 70))
        return std::unexpected(
            ApiError::bad_request("twaStep must be 0.5 to 45°, twsStep 0.25 to 10 kt, twsMax 1 to 70 kt"));
    auto axis = [](float step, float top) {
        std::vector<float> values;
        for (uint32_t k = 0;; ++k) {
            // Multiplying by k avoids the rounding error that adding step over and over would pile
            // up.
            float v = static_cast<float>(k) * step;
            if (!(v <= top)) break;
            values.push_back(v);
        }
        return values;
    };
    // The extra 0.001 keeps a last multiple that float rounding puts a hair above the limit. A
    // step that does not divide the range stops short: 40° gives 0, 40, 80, 120 and 160.
    const std::vector<float> twas = axis(twa_step, 180.001f), twss = axis(tws_step, tws_max + 0.001f);
    constexpr size_t kCells = 20'000;
    // Tested before the grids are allocated. The step ranges alone do not hold the limit: 0.5° and
    // 0.25 kt up to 70 kt would need 361 × 281 = 101441 cells.
    if (twas.size() * twss.size() > kCells)
        return std::unexpected(ApiError::bad_request(
            fmt::format("{} × {} cells is more than {}: use larger steps", twas.size(), twss.size(), kCells)));

    std::vector<std::vector<double>> speed(twas.size(), std::vector<double>(twss.size()));
    std::vector<std::vector<unsigned>> sail(twas.size(), std::vector<unsigned>(twss.size()));
    float max = 0;
    for (size_t i = 0; i < twas.size(); ++i)
        for (size_t j = 0; j < twss.size(); ++j) {
            boat::SpeedSample s = b->speed_at(options, 0, clamp, twas[i], twss[j]);
            speed[i][j] = round3(s.speed);
            sail[i][j] = s.sail;
            // Compared unrounded and rounded once on output. This is the highest speed within the
            // grid, while maxSpeed is the boat's own top_speed.
            if (s.speed > max) max = s.speed;
        }

    std::string out;
    json::Writer w(out);
    w.begin_object().member("id", b->entry.id).member("name", b->entry.name).member("legacy", b->legacy);
    w.member("options", options_label(options))
        .member("optionsCode", boat::options_code(options))
        .member("clamp", clamp)
        .member("maxSpeed", decimal_f64_opt(b->top_speed));
    w.key("twa").begin_array();
    for (float v : twas) w.value(round3(v));
    w.end_array().key("tws").begin_array();
    for (float v : twss) w.value(round3(v));
    w.end_array().key("speed").begin_array();
    // speed[i][j] belongs to twa[i] and tws[j]; the sail grid below has the same layout, so the
    // two can be read cell by cell.
    for (const auto& row : speed) write_numbers(w, row);
    w.end_array().key("sail").begin_array();
    for (const auto& row : sail) {
        w.begin_array();
        for (unsigned s : row) w.value(s);
        w.end_array();
    }
    w.end_array().member("max", round3(max)).end_object();
    return http::Response::json(200, std::move(out));
}

}  // namespace orvane::api::boats

/*
 * Builds the inputs shared by the boat tests: two rule sets, a payload with computable speeds, the
 * catalogue entry that goes with it, and the boat made from them. small_payload returns a fresh
 * value, so a test changes its copy, with set_speed or directly, before handing it to make_boat.
 * Changes made after that call do not reach the boat already built. The rule sets are built once
 * per program and shared as const.
 */
#pragma once
// Small boats for the tests: a polar whose numbers are easy to follow, and the shipped rules typed in.

#include <array>
#include <memory>
#include <vector>

#include "boat/boat.h"
#include "boat/payload.h"
#include "boat/rules.h"
#include "boat/rules_file.h"

namespace orvane::boat::testing {

using Table = std::vector<std::vector<double>>;

inline V2File shipped_v2_file() {
    V2File f;
    f.version = "vr-v2";
    f.stamina.recovery = {1, 0, 30, 5, 15};
    f.stamina.tiredness = std::array<double, 2>{20.0, 50.0};
    f.stamina.consumption.points = {10, 10, 20};
    f.stamina.consumption.winds = {{"0", 1}, {"10", 1.2}, {"20", 1.5}, {"30", 2}};
    f.stamina.consumption.boats = NumberMap{{"0", 1}, {"5", 1.2}, {"15", 1.5}, {"50", 2}};
    f.stamina.impact = {{"0", 2}, {"100", 0.5}};
    f.curves = {{"smootherstep"}, {"smootherstep"}};
    // Keys are polar ids written as text. Id 4, which small_payload uses, gives 1.2.
    f.boat_coefficient_by_polar_id = V2Values{{{"2", 1}, {"3", 1}, {"4", 1.2}, {"5", 1}, {"6", 1.5}, {"7", 1.2},
                                           {"9", 1.5}, {"10", 1.5}, {"11", 1}, {"13", 2}, {"14", 1.5}, {"16", 2},
                                           {"18", 1}, {"19", 1.2}, {"20", 1.2}, {"21", 1.5}}};
    V2Options o;
    o.magic_furler = V2Furler{0.8, 0.8};
    o.vrtex_jacket = V2Jacket{{{"0", 1}, {"10", 1}, {"20", 1.2}, {"30", 1.8}}};
    o.comfort_lounge = V2Lounge{0.8};
    f.options = o;
    return f;
}

inline V1File shipped_v1_file() {
    V1File f;
    f.version = "vr-v1";
    f.penalty_curve = {{8.21565e-15, 0.00025679, -0.025678992, 0.956690978, -16.3150717, 130.3637174, -397.862533},
                      10,
                      30};
    // Read as slope and offset, this agrees with the ends of the v2 impact table: 2 at 0, and
    // -0.015 × 100 + 2 = 0.5 at 100.
    f.stamina_multiplier = {-0.015, 2};
    f.stamina_costs = {10, 10, 20};
    f.wind_factor.points = {{0, 1.0}, {10, 1.2}, {20, 1.5}, {30, 2.0}};
    f.boat_coefficients.default_ = 1;
    // entry_for names the class IMOCA 60, which has 1.2 here, the same figure as polar id 4 in the
    // v2 file.
    f.boat_coefficients.classes = {{"Figaro 3", 1},   {"Class 40", 1},    {"IMOCA 60", 1.2},    {"Mini 6.50", 1},
                                  {"Ultim", 1.5},    {"Ultim crew", 1.5}, {"Ocean Fifty", 1},  {"Caravelle", 2},
                                  {"Super Maxi 100", 1.5}, {"Offshore Racer", 1}};
    f.recovery = {5, 15, 10, 30};
    return f;
}

inline std::shared_ptr<const Rules> v2_rules() {
    // The static is initialised on the first call and then shared; as it points to const, one test
    // cannot alter the rules for the next.
    static auto rules = std::make_shared<const Rules>(*Rules::from_v2(shipped_v2_file()));
    return rules;
}
inline std::shared_ptr<const Rules> v1_rules() {
    static auto rules = std::make_shared<const Rules>(*Rules::from_v1(shipped_v1_file()));
    return rules;
}

// Takes the low-wind seconds, the high-wind seconds and one ratio for both ends. Each end is
// stored ratio first, so the order in the braces differs from that of the arguments.
inline WinchCurve curve(double low, double high, double ratio) { return {{ratio, low}, {ratio, high}}; }

// twa 0, 30, 60, 90, 120, 150, 180 and tws 0, 10, 20, 30, 40. Sail s makes (1 - s/20) of
// tws × the angle factor, so the Jib is the fastest wherever nothing is changed.
inline PolarPayload small_payload() {
    PolarPayload p;
    p.boat_id = "test";
    p.polar_id = 4;
    p.twa = {0, 30, 60, 90, 120, 150, 180};
    p.tws = {0, 10, 20, 30, 40};
    // One factor per twa value, in the same order; a longer twa axis needs more factors here, as
    // the loop below indexes this array by twa row.
    const double angle[] = {0, 0.5, 0.8, 1.0, 0.9, 0.8, 0.7};
    for (unsigned s = 1; s <= 7; ++s) {
        PayloadSail sail;
        sail.id = static_cast<uint8_t>(s);
        // Validation compares the name with the game's own spelling for the id, so a display name
        // such as "Light jib" would be refused.
        sail.name = std::string(game_sail_name(s));
        for (size_t i = 0; i < p.twa.size(); ++i) {
            std::vector<double> row;
            // Sail 1 at twa 90 and 20 kn gives 20 × 1.0 × (1 - 1/20) = 19. The divisor is 20.0
            // because s / 20 on integers would be 0.
            for (double w : p.tws) row.push_back(w * angle[i] * (1 - s / 20.0));
            sail.speed_table.push_back(row);
        }
        p.sails.push_back(sail);
    }
    p.global_speed_ratio = 1;
    p.ice_speed_ratio = 0.3;
    p.auto_sail_change_tolerance = 1.014;
    p.bad_sail_tolerance = 1.02;
    // In order: ratio, twa min, max and merge width, then tws min, max and merge width.
    p.foil = {1.084, 70, 140, 10, 16, 35, 5};
    p.hull = {1.003};
    p.winch.lws = 10;
    p.winch.hws = 30;
    // The flat timers sit beside the wind curves set below, so a test turns this payload into a
    // valid legacy one just by dropping a wind limit.
    for (WinchManeuver* m : {&p.winch.tack, &p.winch.gybe, &p.winch.sail_change}) {
        m->std_timer_sec = 300, m->std_ratio = 0.5, m->pro_timer_sec = 75, m->pro_ratio = 0.5;
    }
    p.winch.tack.standard = curve(300, 660, 0.5);
    p.winch.tack.pro = curve(240, 528, 0.7);
    p.winch.gybe.standard = curve(360, 720, 0.5);
    p.winch.gybe.pro = curve(288, 576, 0.7);
    p.winch.sail_change.standard = curve(420, 600, 0.5);
    p.winch.sail_change.pro = curve(336, 480, 0.7);
    return p;
}

// The id and polar id come from the payload, so entry and payload agree. The format stays
// "current" even for a legacy payload; the boat takes its form from the payload itself.
inline BoatEntry entry_for(const PolarPayload& p) {
    BoatEntry e;
    e.id = p.boat_id;
    e.name = "Test";
    e.class_name = "IMOCA 60";
    e.hull = "mono";
    e.polar_id = p.polar_id;
    e.format = "current";
    e.status = "current";
    e.file = "boats/test.json";
    return e;
}

inline std::shared_ptr<Boat> make_boat(const PolarPayload& p, std::shared_ptr<const Rules> rules = v2_rules()) {
    auto b = Boat::create(entry_for(p), p, nullptr, std::move(rules));
    // Throwing ends the test with the reason, instead of going on to read a boat that does not
    // exist.
    if (!b) throw std::runtime_error(b.error().to_string());
    return *b;
}

// Sets sail s (1 to 7) at the grid point of axis indices (i, j).
inline void set_speed(PolarPayload& p, unsigned s, size_t i, size_t j, double v) {
    // Matches by id and not by position, so it still works after the sails are reordered. An id
    // that no sail has changes nothing, and the indices are not checked against the axes.
    for (auto& sail : p.sails)
        if (sail.id == s) sail.speed_table[i][j] = v;
}

}  // namespace orvane::boat::testing

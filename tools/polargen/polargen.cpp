/*
 * Computes boat speed tables from a small table of boats and a few fixed curves, and renders them
 * as JSON text in memory; writing to disk is left to the caller. Each speed is a product of the
 * boat's top speed, a wind factor, an angle factor and two sail factors, rounded to hundredths of
 * a knot. A boat's style picks its axes and curves, while its own row gives the top speed, foil
 * figures and manoeuvre times. The JSON is put together by hand, so the code itself has to place
 * the commas. Nothing depends on outside state, so each run gives the same files.
 */
#include "tools/polargen/polargen.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace orvane::tools {

namespace {

// Only +, -, * and / on doubles below, so the output is the same wherever IEEE arithmetic is.

using Curve = std::vector<std::pair<double, double>>;

// Linear between points and flat beyond both ends. The curve must have at least one point, with x
// strictly rising. On the mono angle curve, 55 lies between (50, 0.73) and (60, 0.81) and gives
// 0.73 + 5 * 0.08 / 10 = 0.77. A curve of one point is a constant, as the loop has nothing to
// visit.
double lerp_curve(const Curve& c, double x) {
    if (x <= c.front().first) return c.front().second;
    for (size_t i = 1; i < c.size(); ++i)
        if (x <= c[i].first)
            return c[i - 1].second + (x - c[i - 1].first) * (c[i].second - c[i - 1].second) / (c[i].first - c[i - 1].first);
    return c.back().second;
}

// Chooses the axes, the angle curve and the wind constant. Mono is what the switches fall back to,
// so a new style without cases of its own gets Mono's data.
enum class Style { Mono, Foiler, Multi, Classic };

struct Timers {
    int low, high;  // standard curve, seconds at low and at high wind
};

// The string views point at literals in the table below and must not be given shorter-lived text.
// The texts go into the JSON unescaped, so a quote or backslash in one would break the file.
struct BoatSpec {
    uint32_t polar_id;
    // Also the polar file's name under boats/, so it must be unique and fit for a file name; a
    // second boat with the same id would overwrite the first one's file.
    std::string_view id;
    std::string_view name;
    std::string_view class_name;
    Style style;
    double top;  // speed on its best angle in 25 kn, before sail and option gains
    double foil_gain;
    int foil_twa_lo, foil_twa_hi;
    Timers tack, gybe, sail_change;
    std::string_view note;
};

// One per polar id of the game rules' coefficient table; classes follow the version-1 class table.
const BoatSpec kBoats[] = {
    {2, "figaro3", "Figaro 3", "Figaro 3", Style::Mono, 14.0, 1.04, 80, 160, {240, 540}, {280, 600}, {360, 540}, "one-design foil-assisted monohull"},
    {3, "class40", "Class 40", "Class 40", Style::Mono, 18.0, 1.04, 80, 160, {270, 600}, {320, 660}, {390, 570}, "scow-bow 40-footer"},
    {4, "imoca", "IMOCA 60", "IMOCA 60", Style::Foiler, 25.0, 1.084, 70, 140, {300, 660}, {360, 720}, {420, 600}, "foiling IMOCA, large foils"},
    {5, "mini650", "Mini 6.50", "Mini 6.50", Style::Mono, 12.0, 1.04, 80, 160, {180, 420}, {210, 480}, {300, 450}, "6.50 m solo racer"},
    {6, "ultim", "Ultim", "Ultim", Style::Multi, 38.0, 1.04, 80, 160, {420, 780}, {450, 840}, {480, 720}, "32 m foiling trimaran"},
    {7, "imoca-daggerboard", "IMOCA 60 (daggerboards)", "IMOCA 60", Style::Mono, 22.0, 1.04, 80, 160, {300, 660}, {360, 720}, {420, 600}, "IMOCA with straight daggerboards"},
    {9, "ultim-crew", "Ultim (crewed)", "Ultim crew", Style::Multi, 37.0, 1.04, 80, 160, {360, 720}, {390, 780}, {420, 660}, "crewed round-the-world trimaran"},
    {10, "maxi100", "Super Maxi 100", "Super Maxi 100", Style::Mono, 24.0, 1.04, 80, 160, {360, 720}, {420, 780}, {480, 660}, "100-foot crewed monohull"},
    {11, "ocean50", "Ocean Fifty", "Ocean Fifty", Style::Multi, 28.0, 1.04, 80, 160, {330, 690}, {360, 750}, {420, 630}, "50-foot trimaran"},
    {13, "caravelle", "Caravelle", "Caravelle", Style::Classic, 8.0, 1.04, 80, 160, {480, 900}, {420, 840}, {600, 900}, "square-rigged exploration ship"},
    {14, "ultim-2", "Ultim (second generation)", "Ultim", Style::Multi, 39.0, 1.04, 80, 160, {420, 780}, {450, 840}, {480, 720}, "32 m trimaran, later foils"},
    {16, "caravelle-latine", "Caravelle latine", "Caravelle", Style::Classic, 7.5, 1.04, 80, 160, {450, 870}, {420, 840}, {600, 900}, "lateen-rigged caravel"},
    {18, "offshore-racer", "Offshore Racer", "Offshore Racer", Style::Mono, 16.0, 1.04, 80, 160, {270, 600}, {300, 660}, {390, 570}, "crewed offshore racer"},
    {19, "imoca-2020", "IMOCA 60 (2020 foils)", "IMOCA 60", Style::Foiler, 24.5, 1.04, 80, 160, {300, 660}, {360, 720}, {420, 600}, "foiling IMOCA, first large foils"},
    {20, "imoca-2024", "IMOCA 60 (2024)", "IMOCA 60", Style::Foiler, 25.5, 1.04, 80, 160, {300, 660}, {360, 720}, {420, 600}, "foiling IMOCA, recent hull"},
    {21, "ultim-solo", "Ultim (solo)", "Ultim", Style::Multi, 38.5, 1.04, 80, 160, {420, 780}, {450, 840}, {480, 720}, "32 m trimaran sailed single-handed"},
};

// The row angles of a polar, in degrees and rising from 0 to 180. Mono and Foiler share the
// default axis, with 5-degree steps from 25 to 60 and wider ones on most of the rest. The angles
// need not match the points of the curves: Multi's 65 falls between 60 and 70 on its angle curve
// and gives 0.79.
std::vector<double> twa_axis(Style s) {
    switch (s) {
        case Style::Multi:
            return {0,   25,  30,  35,  40,  45,  50,  55,  60,  65,  70,  75,  80,  85,  90,  95,  100,
                    105, 110, 115, 120, 125, 130, 135, 140, 145, 150, 155, 160, 165, 170, 175, 180};
        case Style::Classic:
            return {0, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
        default:
            return {0, 25, 30, 35, 40, 45, 50, 55, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 175, 180};
    }
}

// The column winds in knots, from 0 to 70, closer together in light and medium wind where speed
// changes fastest. The upper values matter to speed_hundredths, whose backwards case starts at 40.
std::vector<double> tws_axis(Style s) {
    switch (s) {
        case Style::Multi:
            return {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 26, 28, 30, 35, 40, 45, 50, 60, 70};
        case Style::Classic:
            return {0, 4, 8, 12, 16, 20, 25, 30, 40, 50, 70};
        default:
            return {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 35, 40, 45, 50, 60, 70};
    }
}

// How much of its best speed the boat makes at each angle.
const Curve& angle_curve(Style s) {
    // Built once and returned by reference, so callers may hold on to a curve. Each curve covers 0
    // to 180 and peaks at 1.0, which keeps the boat's top speed meaningful as the speed at its
    // best angle; a higher peak would silently raise it.
    static const Curve mono{{0, 0},      {25, 0.30},  {30, 0.45},  {35, 0.55},  {40, 0.62},  {45, 0.68}, {50, 0.73},
                            {60, 0.81},  {70, 0.87},  {80, 0.92},  {90, 0.96},  {100, 0.99}, {110, 1.0}, {120, 0.99},
                            {130, 0.96}, {140, 0.91}, {150, 0.85}, {160, 0.79}, {170, 0.74}, {180, 0.71}};
    static const Curve foiler{{0, 0},      {25, 0.25},  {30, 0.38},  {35, 0.48},  {40, 0.55},  {45, 0.60},
                              {50, 0.65},  {60, 0.75},  {70, 0.85},  {80, 0.93},  {90, 0.98},  {100, 1.0},
                              {110, 1.0},  {120, 0.97}, {130, 0.91}, {140, 0.84}, {150, 0.76}, {160, 0.69},
                              {170, 0.64}, {180, 0.61}};
    static const Curve multi{{0, 0},      {25, 0.20},  {30, 0.32},  {35, 0.42},  {40, 0.50},  {45, 0.57}, {50, 0.63},
                             {60, 0.74},  {70, 0.84},  {80, 0.92},  {90, 0.97},  {100, 1.0},  {110, 1.0}, {120, 0.97},
                             {130, 0.92}, {140, 0.85}, {150, 0.77}, {160, 0.68}, {170, 0.60}, {180, 0.55}};
    static const Curve classic{{0, 0},     {25, 0.05},  {30, 0.10},  {35, 0.15},  {40, 0.22},  {45, 0.30},
                               {50, 0.40}, {60, 0.55},  {70, 0.68},  {80, 0.78},  {90, 0.86},  {100, 0.92},
                               {110, 0.97}, {120, 1.0}, {130, 1.0},  {140, 0.98}, {150, 0.96}, {160, 0.94},
                               {170, 0.92}, {180, 0.90}};
    switch (s) {
        case Style::Foiler: return foiler;
        case Style::Multi: return multi;
        case Style::Classic: return classic;
        default: return mono;
    }
}

// How the best speed grows with the wind: 1 at 25 kn, rising steeply in light air, easing off in a gale.
double wind_curve(Style s, double tws) {
    // A smaller k makes the curve rise sooner: at 10 kn the multihull factor is 10 * 33 / (25 *
    // 18) = 0.73, the others' 10 * 37 / (25 * 22) = 0.67.
    double k = s == Style::Multi ? 8.0 : 12.0;
    // The 25 + k and 25 cancel at 25 kn, giving exactly the 1 that the boat's top speed is defined
    // by. No wind gives 0, and k being positive keeps the divisor above zero.
    double grow = tws * (25 + k) / (25 * (tws + k));
    // Takes off 0.8 % for each knot above 25, down to 0.64 at 70 kn. Growth still wins for a
    // while, so for k = 12 the product peaks slightly above 1 between 30 and 35 kn before it
    // falls.
    double ease = tws <= 25 ? 1.0 : 1.0 - (tws - 25) * 0.008;
    return grow * ease;
}

// Two factors multiplied onto the hull's speed. They may exceed 1, as code0's 1.04 does between 65
// and 85 degrees, so a sail can take the boat past its listed top speed.
struct SailShape {
    std::string_view key;
    Curve by_angle;
    Curve by_wind;
};

// Jib upwind, code 0 close reaching in moderate air, gennakers and spi downwind; the light sails pay
// in light air and the heavy ones in strong wind.
const std::vector<SailShape>& sail_shapes() {
    // The order here is the order of the sails in the file. The keys "spi" and "lightGnk" are also
    // compared by name in speed_hundredths, so renaming one here alone would drop its backwards
    // case. A by_wind of {{0, 1.0}} means the wind does not alter that sail's factor.
    static const std::vector<SailShape> shapes{
        {"jib",
         {{0, 1.0}, {50, 1.0}, {60, 0.98}, {75, 0.93}, {90, 0.88}, {120, 0.80}, {150, 0.74}, {180, 0.70}},
         {{0, 1.0}}},
        {"spi", {{0, 0.60}, {60, 0.64}, {80, 0.78}, {100, 0.93}, {115, 0.99}, {130, 1.0}, {180, 1.0}}, {{0, 1.0}}},
        {"staysail",
         {{0, 0.99}, {60, 0.99}, {75, 0.97}, {90, 0.92}, {120, 0.82}, {180, 0.70}},
         {{0, 0.90}, {12, 0.90}, {20, 1.02}, {70, 1.02}}},
        {"lightJib",
         {{0, 1.0}, {50, 1.0}, {60, 0.98}, {75, 0.93}, {90, 0.88}, {120, 0.80}, {150, 0.74}, {180, 0.70}},
         {{0, 1.04}, {8, 1.04}, {14, 0.92}, {70, 0.85}}},
        {"code0",
         {{0, 0.55}, {35, 0.75}, {50, 0.95}, {65, 1.04}, {85, 1.04}, {100, 0.98}, {115, 0.90}, {180, 0.72}},
         {{0, 1.0}, {18, 1.0}, {28, 0.90}, {70, 0.80}}},
        {"heavyGnk",
         {{0, 0.55}, {70, 0.80}, {90, 0.97}, {105, 1.03}, {140, 1.03}, {160, 0.99}, {180, 0.97}},
         {{0, 0.90}, {14, 0.92}, {20, 1.0}, {70, 1.0}}},
        {"lightGnk",
         {{0, 0.55}, {70, 0.85}, {85, 1.0}, {100, 1.04}, {140, 1.02}, {180, 0.98}},
         {{0, 1.0}, {10, 1.0}, {16, 0.90}, {70, 0.85}}},
    };
    return shapes;
}

// Hundredths of a knot.
long speed_hundredths(const BoatSpec& b, const SailShape& sail, double twa, double tws) {
    // A spinnaker or light gennaker set hard on the wind in a gale pushes the boat backwards a little.
    bool kite = sail.key == "spi" || sail.key == "lightGnk";
    // The exact comparison works because the axes hold whole numbers, which doubles store exactly.
    // Classic has no 25-degree row and so never gets here. The value goes from -5 at 40 kn to -35
    // at 70 kn, that is -0.05 to -0.35 kn.
    if (kite && tws >= 40 && twa == 25) return -std::lround((0.05 + 0.01 * (tws - 40)) * 100);
    // For the caravelle's jib at 90 degrees and 25 kn this is 8.0 * 1 * 0.86 * 0.88 * 1 = 6.0544,
    // returned as 605. An angle or a wind of 0 makes a factor 0 and the speed with it.
    double v = b.top * wind_curve(b.style, tws) * lerp_curve(angle_curve(b.style), twa) *
               lerp_curve(sail.by_angle, twa) * lerp_curve(sail.by_wind, tws);
    return std::lround(v * 100);
}

// Prints from whole numbers, so no binary fraction shows in the file, and drops trailing zeros:
// 600 gives 6, 650 gives 6.5 and 605 gives 6.05.
std::string hundredths_text(long h) {
    // The sign is kept apart because integer division loses it for small values: -5 / 100 is 0,
    // yet the text must be -0.05.
    std::string sign = h < 0 ? "-" : "";
    long a = std::labs(h);
    if (a % 100 == 0) return fmt::format("{}{}", sign, a / 100);
    if (a % 10 == 0) return fmt::format("{}{}.{}", sign, a / 100, (a % 100) / 10);
    return fmt::format("{}{}.{:02}", sign, a / 100, a % 100);
}

std::string number_list(const std::vector<double>& values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) out += fmt::format("{}{}", i ? ", " : "", values[i]);
    return out + "]";
}

// Four fifths of the standard time. Multiplying first matters, since 4 / 5 alone is 0 in integers;
// 270 s becomes 216 s.
int pro_seconds(int standard) { return standard * 4 / 5; }

// One entry of the penalties object. Only the low and high wind seconds vary by boat; the speed
// factors and the flat times are the same for all. Doubled braces are fmt's escape for a literal
// one, and last leaves off the comma that JSON forbids after a final member.
std::string maneuver(std::string_view key, Timers t, bool last) {
    return fmt::format(
        "    \"{}\": {{\n"
        "      \"standard\": {{\"lowWind\": {{\"seconds\": {}, \"speed\": 0.5}}, \"highWind\": {{\"seconds\": {}, \"speed\": 0.5}}}},\n"
        "      \"pro\": {{\"lowWind\": {{\"seconds\": {}, \"speed\": 0.7}}, \"highWind\": {{\"seconds\": {}, \"speed\": 0.7}}}},\n"
        "      \"flat\": {{\"standard\": {{\"seconds\": 300, \"speed\": 0.5}}, \"pro\": {{\"seconds\": 75, \"speed\": 0.5}}}}\n"
        "    }}{}\n",
        key, t.low, t.high, pro_seconds(t.low), pro_seconds(t.high), last ? "" : ",");
}

// Renders one boat. Each sail's table has a row per twa and a column per tws, in the order of the
// two axis lists written before it, so the loops must run over those same vectors.
std::string polar_file(const BoatSpec& b) {
    std::vector<double> twa = twa_axis(b.style), tws = tws_axis(b.style);
    std::string out;
    out += "{\n";
    out += "  \"format\": \"zel-polar/1\",\n";
    out += fmt::format("  \"polarId\": {},\n", b.polar_id);
    out += "  \"speedRatio\": 1.0,\n";
    out += "  \"iceSpeedRatio\": 0.3,\n";
    out += "  \"autosail\": {\"changeAbove\": 1.014, \"badAbove\": 1.02},\n";
    out += fmt::format("  \"foils\": {{\"gain\": {}, \"twa\": [{}, {}], \"twaRamp\": 10, \"tws\": [16, 35], \"twsRamp\": 5}},\n",
                       b.foil_gain, b.foil_twa_lo, b.foil_twa_hi);
    out += "  \"hullPolish\": {\"gain\": 1.003},\n";
    out += "  \"penalties\": {\n";
    out += "    \"windRange\": [10, 30],\n";
    out += maneuver("tack", b.tack, false);
    out += maneuver("gybe", b.gybe, false);
    // The final entry of penalties; one added after it must take over the true.
    out += maneuver("sailChange", b.sail_change, true);
    out += "  },\n";
    out += fmt::format("  \"twa\": {},\n", number_list(twa));
    out += fmt::format("  \"tws\": {},\n", number_list(tws));
    out += "  \"sails\": {\n";
    const auto& shapes = sail_shapes();
    for (size_t s = 0; s < shapes.size(); ++s) {
        out += fmt::format("    \"{}\": [\n", shapes[s].key);
        for (size_t i = 0; i < twa.size(); ++i) {
            out += "      [";
            for (size_t j = 0; j < tws.size(); ++j)
                out += fmt::format("{}{}", j ? ", " : "", hundredths_text(speed_hundredths(b, shapes[s], twa[i], tws[j])));
            out += i + 1 < twa.size() ? "],\n" : "]\n";
        }
        out += s + 1 < shapes.size() ? "    ],\n" : "    ]\n";
    }
    out += "  }\n";
    out += "}\n";
    return out;
}

std::string boat_index() {
    std::string out;
    out += "{\n";
    out += "  \"version\": 1,\n";
    out += "  \"description\": \"The boats of the game. Their polars are approximations made by tools/polargen, not the game's own tables.\",\n";
    out += "  \"gameRules\": \"game/vr-v2.json\",\n";
    out += "  \"boats\": [\n";
    size_t n = std::size(kBoats);
    for (size_t i = 0; i < n; ++i) {
        const BoatSpec& b = kBoats[i];
        // Hull is only multi or mono, so Foiler and Classic boats are listed as mono too. The file
        // path is built from the id just as generate_boat_files builds it, and the two must change
        // together or the index will point at files that do not exist.
        out += fmt::format(
            "    {{\"id\": \"{}\", \"name\": \"{}\", \"class\": \"{}\", \"hull\": \"{}\", \"polarId\": {}, "
            "\"format\": \"current\", \"status\": \"current\", \"staminaCoefficient\": null, \"weight\": null, "
            "\"captured\": null, \"file\": \"boats/{}.json\", \"note\": \"{}\"}}{}\n",
            b.id, b.name, b.class_name, b.style == Style::Multi ? "multi" : "mono", b.polar_id, b.id, b.note,
            i + 1 < n ? "," : "");
    }
    out += "  ]\n";
    out += "}\n";
    return out;
}

}  // namespace

// Paths are relative, with forward slashes, for the caller to join to its rules folder. The index
// comes first, followed by one polar per row of kBoats, so a new row appears in both without
// further changes.
std::vector<GeneratedFile> generate_boat_files() {
    std::vector<GeneratedFile> files;
    files.push_back({"boats.json", boat_index()});
    for (const auto& b : kBoats) files.push_back({fmt::format("boats/{}.json", b.id), polar_file(b)});
    return files;
}

}  // namespace orvane::tools

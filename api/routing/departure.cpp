/*
 * Turns the settings of a routing request into checked values and the boat's first state, one step
 * per call. check_boat gathers them into a BoatChoice, from which default_rules takes the stamina
 * switch and start_state the tack, stamina and sail. check_model, check_land and check_wind chain
 * smaller steps and stop at the first that fails, so the caller gets one refusal to pass on.
 * Nothing is kept between calls here: land and runs come from the sources handed in.
 */
#include "api/routing/departure.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/time_params.h"
#include "boat/options.h"
#include "core/angle.h"
#include "core/number.h"
#include "core/text.h"
#include "route/geodesy.h"
#include "route/step.h"

namespace orvane::api::routing {

namespace {

// Absent, blank or "auto": none; else the trimmed text.
std::optional<std::string_view> given(std::optional<std::string_view> text) {
    if (!text) return std::nullopt;
    const std::string_view t = core::trim_unicode(*text);
    // The match is exact after trimming: "Auto" is not taken as absent and goes on to the sail or
    // tack parser as text.
    if (t.empty() || t == "auto") return std::nullopt;
    return t;
}

// False for NaN, since both comparisons fail; check_boat relies on this to refuse a NaN stamina.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

}  // namespace

ApiResult<BoatChoice> check_boat(const boat::Boats& boats, std::string_view id, std::string_view options,
                                 std::optional<std::string_view> sail_text, std::optional<std::string_view> tack_text,
                                 std::optional<double> stamina, bool no_stamina) {
    BoatChoice c;
    c.boat = boats.get(id);
    if (!c.boat)
        return std::unexpected(
            ApiError::not_found(fmt::format("no boat {} in the rules (GET /api/boats lists them)", id)));
    // Read before the sail, because the sail's needs are tested against this mask.
    auto mask = boat::parse_options(options);
    if (!mask) return refuse(mask.error().message());
    c.options = *mask;

    if (auto s = given(sail_text)) {
        auto sail = boat::parse_sail(*s);
        if (!sail || *sail < 1 || *sail > 7) return refuse(fmt::format("unknown sail {}", *s));
        const boat::SailInfo& info = boat::sail_info(*sail);
        // The bits the sail needs and the boat lacks: needs 0b110 with options 0b010 leaves 0b100,
        // so the refusal names just the option still to be added.
        if (const boat::Options missing = info.needs & ~c.options)
            return refuse(fmt::format("the {} needs the {} option", info.display_name,
                                   fmt::join(boat::option_names(missing), ",")));
        c.sail = *sail;
    }

    if (auto t = given(tack_text)) {
        // Any result above 1 means the text names no side; the automatic tack never gets here, as
        // given() has dropped it and c.tack keeps its 2.
        const uint8_t side = route::parse_side(*t);
        if (side > 1) return refuse(fmt::format("bad tack {}: port, starboard or auto", *t));
        c.tack = side;
    }

    c.stamina = stamina.value_or(100);
    if (!within(c.stamina, 0, 100))
        return refuse(fmt::format("bad stamina {}: percent, 0 to 100", core::format_number(c.stamina)));
    c.no_stamina = no_stamina;
    if (no_stamina) c.stamina = 100;
    return c;
}

ApiResult<void> check_position(std::string_view name, double lat, double lon) {
    // The longitude has no range limit because check_region wraps it before comparing.
    if (std::isfinite(lat) && std::fabs(lat) <= 85 && std::isfinite(lon)) return {};
    return refuse(fmt::format("bad {}: latitude within ±85°, finite longitude", name));
}

ApiResult<void> check_region(const fetch::Model& model, std::span<const NamedPoint> points) {
    if (!model.coverage) return {};
    const fetch::Coverage& box = *model.coverage;
    for (const NamedPoint& p : points) {
        // Wrapped for the comparison alone; the refusal below prints the longitude as the caller
        // sent it.
        const double lon = core::wrap_longitude(p.lon);
        const bool lat_in = p.lat >= box.south && p.lat <= box.north;
        // A box whose west edge is greater than its east crosses the 180° meridian, so one edge is
        // enough there: with west 170 and east -170, 175 is inside by the first test and 0 fails
        // both.
        const bool lon_in =
            box.west <= box.east ? (lon >= box.west && lon <= box.east) : (lon >= box.west || lon <= box.east);
        if (lat_in && lon_in) continue;
        return refuse(
            fmt::format("the {} {:.2f}, {:.2f} is outside {} ({}° to {}° N, {}° to {}° E): route on a global model",
                        p.name, p.lat, p.lon, model.label, core::format_number(box.south),
                        core::format_number(box.north), core::format_number(box.west), core::format_number(box.east)));
    }
    return {};
}

ApiResult<const fetch::Model*> check_model(std::optional<std::string_view> model, std::span<const NamedPoint> points) {
    ORVANE_TRY(const fetch::Model* found, parse_model_id(model));
    ORVANE_TRY_STATUS(check_region(*found, points));
    return found;
}

route::SharedLand land_in_use(Sources& sources, std::optional<bool> no_land) {
    if (no_land.value_or(false)) return nullptr;
    return sources.land();
}

ApiResult<void> check_off_land(const route::SharedLand& land, double lat, double lon) {
    if (land && land->is_land(lat, lon))
        return refuse(fmt::format("the boat's position {:.4f}, {:.4f} is on land ({})", lat, lon, land->source()));
    return {};
}

ApiResult<route::SharedLand> check_land(Sources& sources, std::optional<bool> no_land, double lat, double lon) {
    // The handle that was checked is the one returned, so the caller computes on the same land
    // index that accepted the start.
    route::SharedLand land = land_in_use(sources, no_land);
    ORVANE_TRY_STATUS(check_off_land(land, lat, lon));
    return land;
}

ApiResult<double> check_start_time(std::optional<std::string_view> time) {
    ORVANE_TRY(const core::Instant start, parse_time_param(time));
    return start.unix_f64();
}

ApiResult<WindChoice> check_wind(Routing& ctx, const fetch::Model& model, std::optional<std::string_view> cycle,
                                 double start, double until, std::optional<uint32_t> wind_step,
                                 std::string_view step_name) {
    // The step goes first, so a bad one is refused before any wind is looked for.
    ORVANE_TRY(const uint32_t step, check_wind_step(wind_step, step_name));
    return choose_wind(ctx.sources, ctx.other_runs, now_from(ctx.clock), model, cycle, start, until, step);
}

uint32_t default_rules(const BoatChoice& boat) { return route::rules_word(0, true, false, !boat.no_stamina); }

route::BoatState start_state(const BoatChoice& boat, double time, double lat, double lon) {
    // Tack 2, automatic, falls on the starboard side here; twa and side are both set from this one
    // flag so that they can't disagree.
    const bool port = boat.tack == 0;
    return {.time = time,
            .lat = lat,
            .lon = lon,
            .heading = 0,
            .twa = port ? -90.0 : 90.0,
            .penalty = 0,
            .factor = 1,
            .stamina = std::clamp(boat.stamina, 0.0, 100.0),
            .sail = boat.sail == 0 ? uint8_t{1} : boat.sail,
            .side = port ? uint8_t{0} : uint8_t{1}};
}

}  // namespace orvane::api::routing

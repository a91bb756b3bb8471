#pragma once
// Where and how a boat sets out, as POST /api/route, POST /api/projections and the boat mode of POST
// /api/sail check it: the boat and its settings, its position, the model and its region, the land
// under the start, the start time, the wind, and the boat's state at the start. Each endpoint checks
// in its own fixed order (the first failure answers) with checks of its own between these steps, so
// the steps are separate calls; what they refuse and how is written here once, for the three.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "api/error.h"
#include "api/routing/handlers.h"
#include "api/wind_choice.h"
#include "boat/boats.h"
#include "fetch/model.h"
#include "route/land.h"
#include "route/request.h"

namespace orvane::api::routing {

// A 400 answer with the message, as the checks return it.
inline std::unexpected<ApiError> refuse(std::string message) {
    return std::unexpected(ApiError::bad_request(std::move(message)));
}

struct BoatChoice {
    std::shared_ptr<const boat::Boat> boat;
    uint16_t options = 0;
    uint8_t sail = 0;      // 0: none given (the router chooses); 1 to 7
    uint8_t tack = 2;      // 0 port, 1 starboard, 2 automatic
    double stamina = 100;  // percent
    bool no_stamina = false;
};

// The boat by exact id (404 "no boat {} in the rules (GET /api/boats lists them)"), its options, the
// sail (absent, blank or "auto": none) and the option it needs, the tack (absent, blank or "auto":
// automatic), the stamina (absent: 100; 0 to 100 even with noStamina, which then makes it 100).
ApiResult<BoatChoice> check_boat(const boat::Boats& boats, std::string_view id, std::string_view options,
                                 std::optional<std::string_view> sail, std::optional<std::string_view> tack,
                                 std::optional<double> stamina, bool no_stamina);

// A finite latitude within ±85° and a finite longitude; else 400 "bad {name}: latitude within ±85°,
// finite longitude".
ApiResult<void> check_position(std::string_view name, double lat, double lon);

struct NamedPoint {
    std::string_view name;  // "start", "destination", "waypoint"
    double lat = 0, lon = 0;
};
// Inside the model's region box (only regional models have one), else 400 "the {name} {lat:.2},
// {lon:.2} is outside {label} ({south}° to {north}° N, {west}° to {east}° E): route on a global model".
ApiResult<void> check_region(const fetch::Model& model, std::span<const NamedPoint> points);

// The model of the request's `model` text (parse_model_id), with every point inside its region.
ApiResult<const fetch::Model*> check_model(std::optional<std::string_view> model, std::span<const NamedPoint> points);

// The land index the computation uses: the loaded one, unless noLand is true; none when none is loaded.
route::SharedLand land_in_use(Sources& sources, std::optional<bool> no_land);
// With a land index, a start on land is refused: 400 "the boat's position {lat:.4}, {lon:.4} is on land
// ({source})".
ApiResult<void> check_off_land(const route::SharedLand& land, double lat, double lon);
// The two above in turn.
ApiResult<route::SharedLand> check_land(Sources& sources, std::optional<bool> no_land, double lat, double lon);

// The start time of the request's `time` text (parse_time_param: absent or "now" is the current time),
// in Unix seconds.
ApiResult<double> check_start_time(std::optional<std::string_view> time);

// The wind from `start` to `until`: the wind step checked under the name the body shows it by
// ("windStep", "settings.windStep"), then choose_wind at the routing group's current time.
ApiResult<WindChoice> check_wind(Routing& routing, const fetch::Model& model, std::optional<std::string_view> cycle,
                                 double start, double until, std::optional<uint32_t> wind_step,
                                 std::string_view step_name);

// The rule word of the boat-model switches a route request has when it names none (gybe rule 0,
// clamp on, simple off), the stamina cost off with noStamina.
uint32_t default_rules(const BoatChoice& boat);

// The boat's state at the start: heading 0, TWA −90 on port and +90 on starboard or an automatic
// tack, no penalty running (speed factor 1), the stamina within 0 to 100, the given sail or the jib.
route::BoatState start_state(const BoatChoice& boat, double time, double lat, double lon);

}  // namespace orvane::api::routing

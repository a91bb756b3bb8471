#pragma once
// The body of POST /api/route and its nested records. Every record here refuses a key it does not
// know. The values are only read: ranges, allowed words and the defaults put in place of none are the
// route request's. `time` and `cycle` stay texts (a malformed one is the endpoint's refusal, not a read
// failure), while a night window's ends are read as date-times.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/body.h"
#include "core/json/record.h"
#include "core/time.h"

namespace orvane::api::wire {

// A latitude and a longitude in degrees, from {"lat", "lon"} or [lat, lon].
struct Position {
    double lat = 0;
    double lon = 0;
    static const core::json::Record<Position>& json_record();
    bool operator==(const Position&) const = default;
};

// One waypoint; `gate` names the race gate group it stands for.
struct Via {
    double lat = 0;
    double lon = 0;
    std::optional<uint32_t> gate;
    bool passed = false;
    static const core::json::Record<Via>& json_record();
    bool operator==(const Via&) const = default;
};

// One step tier: its end in hours after the start (none for an open last tier) and its step in minutes.
using StepTier = std::pair<std::optional<double>, double>;

struct SettingsBody {
    std::optional<std::vector<StepTier>> steps;
    std::optional<uint64_t> sectors;
    std::optional<uint64_t> max_sectors;
    std::optional<uint64_t> labels;
    std::optional<bool> tack_key;
    std::optional<double> fan;
    std::optional<double> box_margin;
    std::optional<double> lat_min;
    std::optional<double> lat_max;
    std::optional<double> refine;
    std::optional<double> substep;
    std::optional<double> order_cost;
    std::optional<bool> whole_degrees;
    std::optional<bool> course;
    std::optional<double> mark_step;
    std::optional<bool> midpoint;
    std::optional<uint32_t> wind_step;
    static const core::json::Record<SettingsBody>& json_record();
    bool operator==(const SettingsBody&) const = default;
};

struct WindowBody {
    core::Instant from;
    core::Instant to;
    static const core::json::Record<WindowBody>& json_record();
    bool operator==(const WindowBody&) const = default;
};

struct NightBody {
    std::vector<WindowBody> windows;
    std::optional<uint8_t> orders;
    std::optional<bool> compare;
    static const core::json::Record<NightBody>& json_record();
    bool operator==(const NightBody&) const = default;
};

struct RouteBody {
    std::string boat;
    std::string options;
    std::optional<std::string> sail;
    std::optional<std::string> tack;
    std::optional<double> stamina;
    Position from;
    Position to;
    std::optional<double> radius;
    std::optional<double> via_radius;
    std::optional<std::string> time;
    std::optional<double> days;
    std::optional<std::string> model;
    std::optional<std::string> cycle;
    std::optional<bool> clamp;
    std::optional<std::string> gybe_rule;
    std::optional<bool> simple;
    std::optional<bool> no_stamina;
    std::optional<std::vector<Via>> via;
    std::optional<std::string> race;
    std::optional<std::string> isochrones;
    std::optional<bool> no_land;
    std::optional<SettingsBody> settings;
    std::optional<NightBody> night;
    std::optional<uint64_t> dest_after;
    std::optional<std::string> live;
    static const core::json::Record<RouteBody>& json_record();
    bool operator==(const RouteBody&) const = default;
};

std::expected<RouteBody, core::json::BodyReadFailure> route_body_from_json(
    std::optional<std::string_view> content_type, std::string_view body, bool over_limit = false);

}  // namespace orvane::api::wire

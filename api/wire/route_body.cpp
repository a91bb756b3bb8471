/*
 * Lists, for each record of the route request, which JSON key fills which field, and turns a raw
 * body into a RouteBody. The path in is route_body_from_json: it starts the shared body reader on
 * RouteBody, whose table leads by the types of its fields to Position, Via, SettingsBody and
 * NightBody, and from there to WindowBody. Each table is a function-local static, so it is built
 * on the first call, once even with several threads, and later calls get a reference to the same
 * object. The order of the entries counts as well as their names, because a record can also be
 * sent as an array.
 */
#include "api/wire/route_body.h"

namespace orvane::api::wire {

namespace json = core::json;

// The entries stand in the order of the array form: [43.5, 7.25] gives lat 43.5 and lon 7.25, so
// swapping the two lines would swap the coordinates of array senders without an error. The zeros
// in the struct are no fallback, as both keys are required.
const json::Record<Position>& Position::json_record() {
    static const auto r = json::Record<Position>("Position")
                              .required("lat", &Position::lat)
                              .required("lon", &Position::lon)
                              .refuse_unknown();
    return r;
}

// An absent gate stays none, while an absent passed becomes the plain value false, so later code
// cannot tell a missing passed from one sent as false. The optional keys come after the required
// ones, which lets an array stop early: [43.5, 7.25] is a whole waypoint.
const json::Record<Via>& Via::json_record() {
    static const auto r = json::Record<Via>("Via")
                              .required("lat", &Via::lat)
                              .required("lon", &Via::lon)
                              .optional("gate", &Via::gate)
                              .defaulted("passed", &Via::passed)
                              .refuse_unknown()
                              .only_required_in_array();
    return r;
}

// Every key is optional, yet the array form needs all 17 positions (each may be null).
const json::Record<SettingsBody>& SettingsBody::json_record() {
    // The keys are spelled differently from the fields (maxSectors fills max_sectors), and a field
    // without a line here has its key refused as unknown. A new entry, even at the end, also makes
    // arrays of the present length too short. An absent setting stays none and so differs from one
    // sent as 0 or false.
    static const auto r = json::Record<SettingsBody>("SettingsBody")
                              .optional("steps", &SettingsBody::steps)
                              .optional("sectors", &SettingsBody::sectors)
                              .optional("maxSectors", &SettingsBody::max_sectors)
                              .optional("labels", &SettingsBody::labels)
                              .optional("tackKey", &SettingsBody::tack_key)
                              .optional("fan", &SettingsBody::fan)
                              .optional("boxMargin", &SettingsBody::box_margin)
                              .optional("latMin", &SettingsBody::lat_min)
                              .optional("latMax", &SettingsBody::lat_max)
                              .optional("refine", &SettingsBody::refine)
                              .optional("substep", &SettingsBody::substep)
                              .optional("orderCost", &SettingsBody::order_cost)
                              .optional("wholeDegrees", &SettingsBody::whole_degrees)
                              .optional("course", &SettingsBody::course)
                              .optional("markStep", &SettingsBody::mark_step)
                              .optional("midpoint", &SettingsBody::midpoint)
                              .optional("windStep", &SettingsBody::wind_step)
                              .refuse_unknown();
    return r;
}

// Both fields are instants, so a malformed end already fails the reading of the body. The table
// does not compare the two ends.
const json::Record<WindowBody>& WindowBody::json_record() {
    static const auto r = json::Record<WindowBody>("WindowBody")
                              .required("from", &WindowBody::from)
                              .required("to", &WindowBody::to)
                              .refuse_unknown();
    return r;
}

// Only the key windows has to be there; the table sets no least number of windows.
const json::Record<NightBody>& NightBody::json_record() {
    static const auto r = json::Record<NightBody>("NightBody")
                              .required("windows", &NightBody::windows)
                              .optional("orders", &NightBody::orders)
                              .optional("compare", &NightBody::compare)
                              .refuse_unknown()
                              .only_required_in_array();
    return r;
}

// The required from and to stand sixth and seventh, behind optional keys, so an array sender has
// to fill the places before them. Inserting a key anywhere but at the end shifts the meaning of
// all later positions.
const json::Record<RouteBody>& RouteBody::json_record() {
    static const auto r = json::Record<RouteBody>("RouteBody")
                              .required("boat", &RouteBody::boat)
                              .defaulted("options", &RouteBody::options)
                              .optional("sail", &RouteBody::sail)
                              .optional("tack", &RouteBody::tack)
                              .optional("stamina", &RouteBody::stamina)
                              .required("from", &RouteBody::from)
                              .required("to", &RouteBody::to)
                              .optional("radius", &RouteBody::radius)
                              .optional("viaRadius", &RouteBody::via_radius)
                              .optional("time", &RouteBody::time)
                              .optional("days", &RouteBody::days)
                              .optional("model", &RouteBody::model)
                              .optional("cycle", &RouteBody::cycle)
                              .optional("clamp", &RouteBody::clamp)
                              .optional("gybeRule", &RouteBody::gybe_rule)
                              .optional("simple", &RouteBody::simple)
                              .optional("noStamina", &RouteBody::no_stamina)
                              .optional("via", &RouteBody::via)
                              .optional("race", &RouteBody::race)
                              .optional("isochrones", &RouteBody::isochrones)
                              .optional("noLand", &RouteBody::no_land)
                              .optional("settings", &RouteBody::settings)
                              .optional("night", &RouteBody::night)
                              .optional("destAfter", &RouteBody::dest_after)
                              .optional("live", &RouteBody::live)
                              .refuse_unknown()
                              .only_required_in_array();
    return r;
}

std::expected<RouteBody, json::BodyReadFailure> route_body_from_json(std::optional<std::string_view> content_type,
                                                                     std::string_view body, bool over_limit) {
    // Whether the body ran over its size limit was found out by the caller; the flag is handed on
    // untouched so that this failure comes back in the same form as the reader's others.
    return json::body_from_json<RouteBody>(content_type, body, over_limit);
}

}  // namespace orvane::api::wire

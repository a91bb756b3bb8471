/*
 * Ties the JSON keys of the planning bodies and two query strings to struct fields, and reads the
 * bodies through the shared body reader. A sail plan is read through three records: its own,
 * PointBody for each order and OffsetBody for the wind offset. The records choose between required
 * keys, optional ones that stay empty when missing, and defaulted ones that keep the field's
 * initial value, so what an endpoint can tell about a missing key is settled here.
 */
#include "api/wire/job_bodies.h"

namespace orvane::api::wire {

namespace json = core::json;

// Only boat, from and to must be sent. A missing options becomes the empty text and cannot be told
// from an empty one sent, while noStamina, noLand and clip have three states: missing, false and
// true.
const json::Record<ProjectionsBody>& ProjectionsBody::json_record() {
    static const auto r = json::Record<ProjectionsBody>("ProjectionsBody")
                              .required("boat", &ProjectionsBody::boat)
                              .defaulted("options", &ProjectionsBody::options)
                              .optional("sail", &ProjectionsBody::sail)
                              .optional("tack", &ProjectionsBody::tack)
                              .optional("stamina", &ProjectionsBody::stamina)
                              .optional("noStamina", &ProjectionsBody::no_stamina)
                              .required("from", &ProjectionsBody::from)
                              .required("to", &ProjectionsBody::to)
                              .optional("time", &ProjectionsBody::time)
                              .optional("hours", &ProjectionsBody::hours)
                              .optional("model", &ProjectionsBody::model)
                              .optional("cycle", &ProjectionsBody::cycle)
                              .optional("windStep", &ProjectionsBody::wind_step)
                              .optional("noLand", &ProjectionsBody::no_land)
                              .optional("clip", &ProjectionsBody::clip)
                              .refuse_unknown()
                              .only_required_in_array();
    return r;
}

// {"tws": 2} reads as tws 2, twd 0 and an empty fade_hours. The fade alone is optional rather than
// defaulted, so no fade stays distinct from a fade of 0 hours.
const json::Record<OffsetBody>& OffsetBody::json_record() {
    static const auto r = json::Record<OffsetBody>("OffsetBody")
                              .defaulted("tws", &OffsetBody::tws)
                              .defaulted("twd", &OffsetBody::twd)
                              .optional("fadeHours", &OffsetBody::fade_hours)
                              .refuse_unknown()
                              .every_position_optional();
    return r;
}

// {"twa": -110} reads with the other three fields empty, and so does {} with all four empty. Nor
// does the record object to twa and heading sent together, so a caller has to look at which fields
// are set before using a point.
const json::Record<PointBody>& PointBody::json_record() {
    static const auto r = json::Record<PointBody>("PointBody")
                              .optional("time", &PointBody::time)
                              .optional("twa", &PointBody::twa)
                              .optional("heading", &PointBody::heading)
                              .optional("sail", &PointBody::sail)
                              .refuse_unknown()
                              .every_position_optional();
    return r;
}

// {} reads successfully, so a caller cannot count on route, boat or from being set. options is
// optional here, not defaulted as in ProjectionsBody: a missing one stays apart from an empty
// text. points is defaulted, so a missing list and an empty one both give no orders. A missing
// offset stays empty, whereas "offset": {} gives an offset of zeros.
const json::Record<SailBody>& SailBody::json_record() {
    static const auto r = json::Record<SailBody>("SailBody")
                              .optional("route", &SailBody::route)
                              .optional("boat", &SailBody::boat)
                              .optional("options", &SailBody::options)
                              .optional("sail", &SailBody::sail)
                              .optional("tack", &SailBody::tack)
                              .optional("stamina", &SailBody::stamina)
                              .optional("noStamina", &SailBody::no_stamina)
                              .optional("from", &SailBody::from)
                              .optional("time", &SailBody::time)
                              .defaulted("points", &SailBody::points)
                              .optional("hours", &SailBody::hours)
                              .optional("every", &SailBody::every)
                              .optional("model", &SailBody::model)
                              .optional("cycle", &SailBody::cycle)
                              .optional("windStep", &SailBody::wind_step)
                              .optional("offset", &SailBody::offset)
                              .optional("noLand", &SailBody::no_land)
                              .refuse_unknown()
                              .every_position_optional();
    return r;
}

// Every key is optional, yet the array form needs all three positions.
const json::Record<ProgramBody>& ProgramBody::json_record() {
    // Adding every_position_optional(), as the offset, point and sail records have it, would
    // change which arrays are accepted. points is a single unsigned number here, not a list of
    // orders as in SailBody.
    static const auto r = json::Record<ProgramBody>("ProgramBody")
                              .optional("points", &ProgramBody::points)
                              .optional("hours", &ProgramBody::hours)
                              .optional("from", &ProgramBody::from)
                              .refuse_unknown();
    return r;
}

// Both values are numbers, so a text that is not one fails the read itself, unlike the boat
// queries, which keep their texts for the endpoint to parse.
const json::Record<RoutingQuery>& RoutingQuery::json_record() {
    static const auto r = json::Record<RoutingQuery>("RoutingQuery")
                              .optional("search", &RoutingQuery::search)
                              .optional("from", &RoutingQuery::from);
    return r;
}

// t=now&lat=48.5&lon=-4.25 gives the text "now" and two numbers; leaving out any of the three
// fails the read, so the zeros in the struct never stand in for a missing position.
const json::Record<NearQuery>& NearQuery::json_record() {
    static const auto r = json::Record<NearQuery>("NearQuery")
                              .required("t", &NearQuery::t)
                              .required("lat", &NearQuery::lat)
                              .required("lon", &NearQuery::lon);
    return r;
}

std::expected<ProjectionsBody, json::BodyReadFailure> projections_body_from_json(
    std::optional<std::string_view> content_type, std::string_view body, bool over_limit) {
    return json::body_from_json<ProjectionsBody>(content_type, body, over_limit);
}

// The nested records are strict too: one misspelt key inside a point or the offset, as in
// {"points": [{"twaa": 90}]}, fails the whole body, and no partly filled plan is returned.
std::expected<SailBody, json::BodyReadFailure> sail_body_from_json(std::optional<std::string_view> content_type,
                                                                  std::string_view body, bool over_limit) {
    return json::body_from_json<SailBody>(content_type, body, over_limit);
}

std::expected<ProgramBody, json::BodyReadFailure> program_body_from_json(std::optional<std::string_view> content_type,
                                                                        std::string_view body, bool over_limit) {
    return json::body_from_json<ProgramBody>(content_type, body, over_limit);
}

}  // namespace orvane::api::wire

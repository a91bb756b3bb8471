/*
 * Lists which request key fills which field for the weather queries, reads the readout body and
 * writes the pressure centres. Unlike the route tables, these do not refuse unknown keys: a
 * misspelt optional key goes unnoticed and its field stays none, while a misspelt required one
 * leaves that key missing and fails the read. WeatherBody is read through weather_body_from_json
 * and brings in WeatherPoint by the type of its points; the other tables describe query strings.
 * Each table is built on first use and then shared by reference.
 */
#include "api/wire/weather_queries.h"

namespace orvane::api::wire {

namespace json = core::json;

// The time comes first, so lat is the second position of an array here, not the first as in a
// route's Position.
const json::Record<WeatherPoint>& WeatherPoint::json_record() {
    static const auto r = json::Record<WeatherPoint>("WeatherPoint")
                              .required("time", &WeatherPoint::time)
                              .required("lat", &WeatherPoint::lat)
                              .required("lon", &WeatherPoint::lon);
    return r;
}

// No position of the array form may be left off, the optional ones included.
const json::Record<WeatherBody>& WeatherBody::json_record() {
    // An array therefore has five entries with the points in the middle, such as [null, null,
    // points, null, null].
    static const auto r = json::Record<WeatherBody>("WeatherBody")
                              .optional("model", &WeatherBody::model)
                              .optional("cycle", &WeatherBody::cycle)
                              .required("points", &WeatherBody::points)
                              .optional("wind", &WeatherBody::wind)
                              .optional("windStep", &WeatherBody::wind_step);
    return r;
}

// The lead must be sent even for hour 0; the zero in the struct does not stand in for a missing
// key. The three blend keys are independent here, so a query with blend_lead but no blend_cycle
// still reads, and judging the combination is left to the code that uses the record. Their
// spelling with underscores is what callers must send: blendLead would be skipped.
const json::Record<GridQuery>& GridQuery::json_record() {
    static const auto r = json::Record<GridQuery>("GridQuery")
                              .optional("model", &GridQuery::model)
                              .optional("cmp", &GridQuery::cmp)
                              .optional("cycle", &GridQuery::cycle)
                              .required("lead", &GridQuery::lead)
                              .optional("var", &GridQuery::var)
                              .optional("bbox", &GridQuery::bbox)
                              .optional("format", &GridQuery::format)
                              .optional("blend_cycle", &GridQuery::blend_cycle)
                              .optional("blend_lead", &GridQuery::blend_lead)
                              .optional("blend_share", &GridQuery::blend_share);
    return r;
}

const json::Record<CentresQuery>& CentresQuery::json_record() {
    static const auto r = json::Record<CentresQuery>("CentresQuery")
                              .optional("model", &CentresQuery::model)
                              .optional("cycle", &CentresQuery::cycle)
                              .required("lead", &CentresQuery::lead);
    return r;
}

// Both coordinates are required because 0, 0 is a real place and could not mark a missing one. The
// step's key is plain step here, whereas the readout body calls its own windStep.
const json::Record<WindQuery>& WindQuery::json_record() {
    static const auto r = json::Record<WindQuery>("WindQuery")
                              .required("lat", &WindQuery::lat)
                              .required("lon", &WindQuery::lon)
                              .optional("time", &WindQuery::time)
                              .optional("cycle", &WindQuery::cycle)
                              .optional("model", &WindQuery::model)
                              .optional("wind", &WindQuery::wind)
                              .optional("step", &WindQuery::step);
    return r;
}

// The ends stay texts and are not compared, and either may be sent without the other.
const json::Record<FramesQuery>& FramesQuery::json_record() {
    static const auto r = json::Record<FramesQuery>("FramesQuery")
                              .optional("from", &FramesQuery::from)
                              .optional("to", &FramesQuery::to)
                              .optional("model", &FramesQuery::model)
                              .optional("step", &FramesQuery::step);
    return r;
}

const json::Record<RunsQuery>& RunsQuery::json_record() {
    static const auto r = json::Record<RunsQuery>("RunsQuery").optional("model", &RunsQuery::model);
    return r;
}

std::expected<WeatherBody, json::BodyReadFailure> weather_body_from_json(std::optional<std::string_view> content_type,
                                                                        std::string_view body, bool over_limit) {
    // An oversized body is reported by the shared reader, from the caller's flag, and not by a
    // check here.
    return json::body_from_json<WeatherBody>(content_type, body, over_limit);
}

// The kind is a view, so the text behind it must live until this call is done.
void write_json(json::Writer& w, const PressureCentre& centre) {
    w.begin_object()
        .member("kind", centre.kind)
        .member("lat", centre.lat)
        .member("lon", centre.lon)
        .member("hpa", centre.hpa)
        .member("persistence", centre.persistence)
        .end_object();
}

// No centres give an empty array, not null.
void write_json(json::Writer& w, std::span<const PressureCentre> centres) {
    w.begin_array();
    for (const auto& c : centres) write_json(w, c);
    w.end_array();
}

}  // namespace orvane::api::wire

// GET /api/pressure/centres.

#include <exception>

#include <fmt/format.h>

#include "api/display/centres.h"
#include "api/display/handlers.h"
#include "api/read_failure.h"
#include "api/wire/conventions.h"
#include "api/wire/weather_queries.h"
#include "core/json/writer.h"

namespace orvane::api::display {

// Goes the way of get_grid: query, run, lead, tag, and only then the search for centres, so a
// revalidated request costs no search.
Answer get_pressure_centres(const Display& display, const http::Request& request) {
    auto query = wire::from_query<wire::CentresQuery>(request.query);
    if (!query) return read_failure_response(wire::plain_text_answer(query.error()));
    auto run = select_model_run(display.runs(), query->model, query->cycle);
    if (!run) return std::unexpected(std::move(run.error()));
    auto lead_index = require_lead(**run, query->lead);
    if (!lead_index) return std::unexpected(std::move(lead_index.error()));
    // The suffix sets these tags apart from those of the grid. Lead and cycle suffice besides
    // model and service start, since the request has no box or format.
    auto tag = grid_etag(fmt::format("{}-{}-{}-{}-centres", display.sources.started_at(), (*run)->model(),
                                     core::format_utc((*run)->cycle(), "%Y%m%d%H"), query->lead));
    if (!tag) return std::unexpected(std::move(tag.error()));
    if (etag_matches(request.headers, *tag)) {
        http::Response r = http::Response::empty(304);
        no_cache_headers(r, *tag);
        return r;
    }
    core::Result<std::optional<CentresList>> found = std::nullopt;
    // An exception from the search is answered as a 500 rather than passed on.
    try {
        found = find_pressure_centres(display.fields(), **run, *lead_index);
    } catch (const std::exception& e) {
        return std::unexpected(ApiError{fmt::format("centres task: {}", e.what()), 500});
    }
    // An error is a failed search, 500; an empty optional is a run without pressure, 404. A list
    // that is present but empty is still a 200 with no centres.
    if (!found) return std::unexpected(ApiError::internal(found.error()));
    if (!*found) return std::unexpected(ApiError::not_found("this run has no mean sea level pressure"));
    std::string out;
    core::json::Writer w(out);
    w.begin_object()
        .member("model", (*run)->model())
        .member("cycle", core::format_rfc3339((*run)->cycle()))
        .member("leadHours", query->lead)
        .key("centres");
    wire::write_json(w, std::span<const wire::PressureCentre>(***found));
    w.end_object();
    http::Response r = http::Response::json(200, std::move(out));
    // The same tag as tested above, so that the client can send it back next time.
    no_cache_headers(r, *tag);
    return r;
}

}  // namespace orvane::api::display

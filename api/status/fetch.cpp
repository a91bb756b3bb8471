// GET /api/fetch: what the background downloads are doing now, polled by the page: the running
// passes, the entries whose last download failed, and the land index's state.

#include "api/status/handlers.h"

#include "core/json/writer.h"

namespace orvane::api::status {

bool land_pending(const Sources& sources) {
    return sources.files_url() && sources.land_auto_fetch() && !sources.land();
}

Answer get_fetch(const Sources& sources, const fetching::FetchStatus& status, const fetching::OnDemand* on_demand) {
    std::string body;
    core::json::Writer w(body);
    w.begin_object().key("passes").begin_array();
    for (const auto& d : fetching::fetch_status_downloads(status, on_demand)) wire::write_json(w, d);
    w.end_array().key("errors").begin_array();
    for (const auto& e : fetching::fetch_status_models(status))
        w.begin_object().member("model", e.model).member("error", e.error).end_object();
    w.end_array();
    w.member("land", sources.land_name()).member("landPending", land_pending(sources)).end_object();
    return http::Response::json(200, std::move(body));
}

}  // namespace orvane::api::status

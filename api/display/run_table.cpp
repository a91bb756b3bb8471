// GET /api/runs: for one weather model, the runs held in memory and what each can show, the cycles
// the catalogue holds, how far the model's fetch has come, and how the game switches runs (its delay,
// its blend, the cycle it should sail now and the held run in use), with the weather-model catalogue.
// The page builds its run selector, time bar and warnings from it.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>
#include <vector>

#include "api/display/handlers.h"
#include "api/display/models.h"
#include "api/fetching/runs.h"
#include "api/read_failure.h"
#include "api/wind_choice.h"
#include "api/wire/weather_queries.h"
#include "core/json/writer.h"

namespace orvane::api::display {

namespace {

// The game blends the previous run into a new one over this many hours.
constexpr double kGameBlendHours = 3.0;

const std::vector<wind::LeadVariables>* entries_of(const std::vector<wind::CatalogueCycle>& cycles, core::Instant c) {
    auto it = std::find_if(cycles.begin(), cycles.end(), [&](const auto& cc) { return cc.cycle == c; });
    return it == cycles.end() ? nullptr : &it->leads;
}

// {"model", "cycle", "switchTime" (cycle + delay), "leads", "grid" {"nx", "ny", "lat0", "lon0", "dlat",
// "dlon", "global"}, "hasMsl", "bytes" ((u + v + pressure values) × 2)}, left open for the endpoint's
// own keys.
void begin_run_json(core::json::Writer& w, const wind::Run& run, std::chrono::seconds delay) {
    const grib::Grid& g = run.grid();
    w.begin_object()
        .member("model", run.model())
        .member("cycle", run.cycle())
        .member("switchTime", run.cycle().plus_seconds(delay.count()))
        .key("leads")
        .begin_array();
    for (uint32_t lead : run.leads()) w.value(lead);
    w.end_array();
    w.key("grid")
        .begin_object()
        .member("nx", g.ni)
        .member("ny", g.nj)
        .member("lat0", g.la1)
        .member("lon0", g.lo1)
        .member("dlat", g.dj)
        .member("dlon", g.di)
        .member("global", g.is_global())
        .end_object();
    w.member("hasMsl", run.has_msl()).member("bytes", run.stored_bytes());
}

// The runs the answer lists: for GFS the held runs and the one in use now; for another model its
// newest complete catalogued run, read through the display group's cache.
struct ListedRuns {
    std::vector<wind::RunHandle> loaded;
    std::optional<core::Instant> active;
};

ApiResult<ListedRuns> listed_runs(const Display& display, const fetch::Model& model, core::Instant now) {
    ListedRuns listed;
    if (&model == &fetch::GFS) {
        wind::WindStore held = display.sources.runs_snapshot();
        listed.loaded = held.runs();
        if (auto run = held.run_at(now)) listed.active = run->cycle();
        return listed;
    }
    ApiResult<std::optional<core::Instant>> newest = newest_complete_cycle(display.sources, model);
    if (!newest) return std::unexpected(newest.error());
    if (*newest) {
        listed.active = **newest;
        ApiResult<wind::RunHandle> run = read_other_model_run(display.runs(), model, **newest);
        if (!run) return std::unexpected(run.error());
        listed.loaded.push_back(std::move(*run));
    }
    return listed;
}

// "loaded": each run with its display fields' lead counts and, when they can be downloaded on
// demand, the kinds offered.
void write_loaded(core::json::Writer& w, const fetch::Model& model, const std::vector<wind::RunHandle>& loaded,
                  const std::vector<wind::CatalogueCycle>& cycles, std::chrono::seconds delay, bool on_demand) {
    std::vector<std::string_view> offered;
    if (on_demand) offered = offered_field_kinds(model);
    w.key("loaded").begin_array();
    for (const auto& run : loaded) {
        begin_run_json(w, *run, delay);
        w.key("fields");
        const auto* entries = entries_of(cycles, run->cycle());
        field_lead_counts(w, model, entries ? std::span<const wind::LeadVariables>(*entries)
                                            : std::span<const wind::LeadVariables>(), run->leads());
        if (on_demand) {
            w.key("onDemand").begin_array();
            for (std::string_view kind : offered) w.value(kind);
            w.end_array();
        }
        w.end_object();
    }
    w.end_array();
}

// "available": each catalogued cycle with its complete and received leads.
void write_available(core::json::Writer& w, const fetch::Model& model, const std::vector<wind::CatalogueCycle>& cycles) {
    w.key("available").begin_array();
    for (const auto& c : cycles) {
        std::vector<uint32_t> complete = wind::complete_leads(model, c.cycle, c.leads);
        wire::run_received_json(w, wire::RunReceived{.cycle = c.cycle,
                                                     .complete_leads = complete,
                                                     .received = wire::count_received(c.leads),
                                                     .display_received = fetching::count_complete_leads(model, c.leads)});
    }
    w.end_array();
}

}  // namespace

Answer get_runs(const Display& display, const fetching::FetchStatus& status, core::Instant now,
                const http::Request& request) {
    auto query = wire::from_query<wire::RunsQuery>(request.query);
    if (!query) return read_failure_response(wire::plain_text_answer(query.error()));
    ApiResult<const fetch::Model*> parsed = parse_model_id(query->model);
    if (!parsed) return std::unexpected(parsed.error());
    const fetch::Model& model = **parsed;
    Sources& sources = display.sources;

    std::chrono::seconds delay = sources.runs().read()->delay();
    const core::Instant expected = wind::expected_cycle(now, delay);
    ORVANE_TRY(const ListedRuns listed, listed_runs(display, model, now));
    ApiResult<std::vector<wind::CatalogueCycle>> cycles =
        or_internal(wind::list_catalogued_cycles(*sources.catalogue().lock(), model));
    if (!cycles) return std::unexpected(cycles.error());
    std::optional<wire::ModelFetchState> entry = status.find(model.id);
    uint64_t expected_leads = 0;
    if (&model == &fetch::GFS) expected_leads = sources.plan_leads().size();
    else expected_leads = model.leads(listed.active ? listed.active->civil().hour : model.fetched_cycles.front()).size();

    std::string body;
    core::json::Writer w(body);
    w.begin_object()
        .member("now", now)
        .member("model", model.id)
        .member("gameDelayHours", static_cast<double>(delay.count() / 60) / 60.0)
        .member("gameBlendHours", kGameBlendHours)
        .member("gameActiveCycle", expected)
        .key("gameWind");
    if (display.game_wind_times) display.game_wind_times(w);
    else w.null();
    w.member("activeLoadedCycle", listed.active).member("expectedLeads", expected_leads);
    // Fields are offered on demand when the display group can ask for their downloads.
    write_loaded(w, model, listed.loaded, *cycles, delay, static_cast<bool>(display.on_demand.request));
    write_available(w, model, *cycles);
    w.key("fetch");
    wire::write_json(w, entry.value_or(wire::ModelFetchState{}));
    w.key("models");
    ApiResult<void> models = models_json(w, sources);
    if (!models) return std::unexpected(models.error());
    w.end_object();
    return http::Response::json(200, std::move(body));
}

}  // namespace orvane::api::display

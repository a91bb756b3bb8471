/*
 * Builds the JSON that tells the page which runs of one weather model are held and which cycles
 * are catalogued. The handler first gathers the held runs (a snapshot for GFS, the linked reader
 * for another model), the catalogue's cycles, the fetch state and the expected lead count. It then
 * writes them in one pass into a string, calling the linked functions for other groups' parts and
 * writing null, zero counts or an empty list where one is unset. Nothing is sent before the
 * handler returns, so an early error return just drops the unfinished text.
 */
#include "api/status/runs.h"

#include <algorithm>
#include <cmath>

#include "api/fetching/runs.h"
#include "api/read_failure.h"
#include "api/wind_choice.h"
#include "api/wire/weather_queries.h"

namespace orvane::api::status {

namespace {

constexpr std::string_view kFieldKinds[] = {"clouds", "rain", "temp", "snow"};

// Every kind counted as catalogued for none of the leads: what the runs show without the display group.
void no_field_kinds(core::json::Writer& w) {
    w.begin_object();
    for (std::string_view kind : kFieldKinds) w.member(kind, 0);
    w.end_object();
}

// Null when the catalogue has no entry for the cycle. The pointer leads into `cycles`, which must
// outlive it unchanged.
const std::vector<wind::LeadVariables>* entries_of(const std::vector<wind::CatalogueCycle>& cycles, core::Instant c) {
    auto it = std::find_if(cycles.begin(), cycles.end(), [&](const auto& cc) { return cc.cycle == c; });
    return it == cycles.end() ? nullptr : &it->leads;
}

}  // namespace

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

Answer get_runs(Sources& sources, const fetching::FetchStatus& status, const fetching::OnDemand* on_demand,
                const Links& links, core::Instant now, const http::Request& request) {
    auto query = wire::from_query<wire::RunsQuery>(request.query);
    if (!query) return read_failure_response(wire::plain_text_answer(query.error()));
    ApiResult<const fetch::Model*> parsed = parse_model_id(query->model);
    if (!parsed) return std::unexpected(parsed.error());
    const fetch::Model& model = **parsed;
    // Compared by address, so this holds only while the parser hands out the GFS object itself and
    // not a copy.
    const bool gfs = &model == &fetch::GFS;

    // The read guard is a temporary and goes at the end of this statement, before the snapshot
    // below is taken.
    std::chrono::seconds delay = sources.runs().read()->delay();
    const core::Instant expected = wind::expected_cycle(now, delay);
    std::vector<wind::RunHandle> loaded;
    std::optional<core::Instant> active;
    if (gfs) {
        // The list and the active cycle come from one snapshot, so a reload in between cannot make
        // them disagree.
        wind::WindStore held = sources.runs_snapshot();
        loaded = held.runs();
        if (auto run = held.run_at(now)) active = run->cycle();
    } else if (links.newest_complete_cycle) {
        ApiResult<std::optional<core::Instant>> newest = links.newest_complete_cycle(model);
        if (!newest) return std::unexpected(newest.error());
        if (*newest) {
            active = **newest;
            ApiResult<wind::RunHandle> run = read_other_model_run(links.other_run, model, **newest);
            if (!run) return std::unexpected(run.error());
            loaded.push_back(std::move(*run));
        }
    }

    ApiResult<std::vector<wind::CatalogueCycle>> cycles =
        or_internal(wind::list_catalogued_cycles(*sources.catalogue().lock(), model));
    if (!cycles) return std::unexpected(cycles.error());
    std::optional<wire::ModelFetchState> entry = status.find(model.id);
    uint64_t expected_leads = 0;
    if (gfs) expected_leads = sources.plan_leads().size();
    else expected_leads = model.leads(active ? active->civil().hour : model.fetched_cycles.front()).size();
    std::vector<std::string_view> offered;
    if (on_demand && links.offered_field_kinds) offered = links.offered_field_kinds(model);

    std::string body;
    core::json::Writer w(body);
    // The delay is cut to whole minutes before it becomes hours: 12630 s gives 210 min, hence 3.5.
    w.begin_object()
        .member("now", now)
        .member("model", model.id)
        .member("gameDelayHours", static_cast<double>(delay.count() / 60) / 60.0)
        .member("gameBlendHours", kGameBlendHours)
        .member("gameActiveCycle", expected)
        .key("gameWind");
    if (links.game_wind) links.game_wind(w);
    else w.null();
    w.member("activeLoadedCycle", active).member("expectedLeads", expected_leads).key("loaded").begin_array();
    for (const auto& run : loaded) {
        begin_run_json(w, *run, delay);
        w.key("fields");
        // A held run may have no catalogue entry; it is still listed, its kinds counted over an
        // empty span.
        const auto* entries = entries_of(*cycles, run->cycle());
        if (links.field_kinds)
            links.field_kinds(w, model, entries ? std::span<const wind::LeadVariables>(*entries)
                                                : std::span<const wind::LeadVariables>(), run->leads());
        else no_field_kinds(w);
        if (on_demand) {
            w.key("onDemand").begin_array();
            for (std::string_view kind : offered) w.value(kind);
            w.end_array();
        }
        // Closes the object that begin_run_json left open.
        w.end_object();
    }
    w.end_array().key("available").begin_array();
    // Taken from the catalogue alone, so a cycle appears here whether or not its run is in memory.
    for (const auto& c : *cycles) {
        std::vector<uint32_t> complete = wind::complete_leads(model, c.cycle, c.leads);
        wire::run_received_json(w, wire::RunReceived{.cycle = c.cycle,
                                                     .complete_leads = complete,
                                                     .received = wire::count_received(c.leads),
                                                     .display_received = fetching::count_complete_leads(model, c.leads)});
    }
    w.end_array().key("fetch");
    wire::write_json(w, entry.value_or(wire::ModelFetchState{}));
    w.key("models");
    if (links.models_json) {
        // A failure here replaces the whole answer, although most of the body is already written.
        ApiResult<void> models = links.models_json(w);
        if (!models) return std::unexpected(models.error());
    } else {
        w.begin_array().end_array();
    }
    w.end_object();
    return http::Response::json(200, std::move(body));
}

}  // namespace orvane::api::status

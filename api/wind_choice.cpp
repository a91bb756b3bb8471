/*
 * Picks the wind a computation sails on and describes the pick as JSON. choose_wind reads the
 * cycle text, then splits: a model other than gfs goes through the caller's reader and becomes a
 * single-run choice, while gfs takes run handles from the store under its read lock, then filters
 * them and builds a RouteWind once the lock is gone. rebuild_route_wind makes such a source again
 * from remembered cycles, and there the caller holds the lock. Choosing fails with an ApiError,
 * rebuilding with a plain core error.
 */
#include "api/wind_choice.h"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "api/time_params.h"
#include "core/text.h"
#include "fetch/plan.h"
#include "route/geodesy.h"

namespace orvane::api {

namespace {

// Takes the leads as ascending, so that back() is the longest. A last lead of 48 passes, 47 does
// not, and a run without leads counts as short.
bool reaches_past_47h(const wind::Run& run) { return !run.leads().empty() && run.leads().back() > 47; }

std::string start_text(double start) { return core::format_start_time(route::datetime_from_seconds(start)); }

}  // namespace

const route::WindSource& innermost_source(const route::WindSource& source) {
    // The pointer walks inside the argument, so the returned reference lives only as long as the
    // source passed in.
    const route::WindSource* s = &source;
    while (const auto* offset = s->offset()) s = &(*offset)->inner;
    return *s;
}

ApiResult<std::optional<core::Instant>> parse_cycle_param(std::optional<std::string_view> text) {
    if (!text) return std::optional<core::Instant>{};
    auto c = fetch::parse_cycle(*text);
    if (!c) return std::unexpected(ApiError::bad_request(c.error().message()));
    return std::optional<core::Instant>{*c};
}

ApiResult<WindKind> parse_wind_param(std::optional<std::string_view> text) {
    if (!text || *text == "game") return WindKind::Game;
    if (*text == "newest") return WindKind::Newest;
    return std::unexpected(ApiError::bad_request(fmt::format("bad wind {}: game or newest", *text)));
}

ApiResult<uint32_t> check_wind_step(std::optional<uint32_t> value, std::string_view name) {
    const uint32_t step = value.value_or(3);
    if (step == 1 || step == 3) return step;
    return std::unexpected(
        ApiError::bad_request(fmt::format("bad {} {}: 3 (the game's steps) or 1 (every step a run has)", name, step)));
}

ApiResult<const fetch::Model*> parse_model_id(std::optional<std::string_view> text) {
    const std::string_view t = text ? core::trim_unicode(*text) : std::string_view{};
    if (t.empty()) return &fetch::GFS;
    if (const fetch::Model* m = fetch::model_by_name(t)) return m;
    std::string ids;
    // Built from the model table, so the message follows the table without a change here.
    for (const fetch::Model* m : fetch::MODELS) {
        if (!ids.empty()) ids += ", ";
        ids += m->id;
    }
    return std::unexpected(ApiError::bad_request(fmt::format("unknown model {} ({})", t, ids)));
}

WindChoice WindChoice::from_run(wind::RunHandle run) {
    // The run must not be null, as it is read at once. Without leads the choice ends at the cycle
    // itself; a last lead of 120 puts the end 432000 s after it.
    const uint32_t last = run->leads().empty() ? 0 : run->leads().back();
    // The handle is copied, not moved, because the fields after it still read the run. Segments
    // stay unset, which write_json shows as "newest".
    WindChoice c{.source = route::WindSource::from_run(run),
                 .model = run->model(),
                 .cycle = run->cycle(),
                 .end = run->cycle().plus_seconds(int64_t{last} * 3600),
                 .last_lead = last};
    return c;
}

void write_json(core::json::Writer& w, const WindChoice& choice) {
    w.begin_object();
    w.member("model", choice.model);
    w.member("cycle", choice.cycle);
    w.member("lastLead", choice.last_lead);
    w.member("end", choice.end);
    // The presence of segments decides the word, not the source; an empty list still counts as
    // present and gives "game".
    w.member("wind", choice.segments ? "game" : "newest");
    if (const auto* game = innermost_source(choice.source).game()) w.member("step", (*game)->step_hours());
    if (choice.segments) {
        w.key("segments").begin_array();
        for (const WindSegment& s : *choice.segments) write_json(w, s);
        w.end_array();
    }
    w.end_object();
}

void write_json(core::json::Writer& w, const WindSegment& segment) {
    w.begin_object();
    w.member("cycle", segment.cycle);
    w.member("from", core::format_rfc3339_unix(segment.from));
    w.member("to", core::format_rfc3339_unix(segment.to));
    if (segment.previous) w.member("blendFrom", *segment.previous);
    w.end_object();
}

std::vector<wind::RunHandle> runs_up_to(std::span<const wind::RunHandle> runs, std::optional<core::Instant> cycle) {
    std::vector<wind::RunHandle> out;
    for (const auto& r : runs)
        if (!cycle || r->cycle() <= *cycle) out.push_back(r);
    return out;
}

std::vector<wind::RunHandle> keep_runs_in_use(std::span<const wind::RunHandle> runs, core::Instant limit) {
    std::vector<wind::RunHandle> out;
    for (const auto& r : runs)
        if (r->cycle() <= limit || reaches_past_47h(*r)) out.push_back(r);
    return out;
}

std::vector<wind::RunHandle> runs_in_use_at(std::span<const wind::RunHandle> runs, core::Instant time,
                                            std::chrono::seconds delay) {
    std::vector<wind::RunHandle> kept = keep_runs_in_use(runs, wind::expected_cycle(time, delay));
    // Say the limit is 06Z and the 12Z run reaches only lead 30 so far. If some kept run goes past
    // 47 h, 12Z is left out; if none does, the whole input comes back, 12Z included.
    if (std::any_of(kept.begin(), kept.end(), [](const wind::RunHandle& r) { return reaches_past_47h(*r); }))
        return kept;
    return {runs.begin(), runs.end()};
}

bool run_covers_time(const wind::Run& run, double t) {
    if (run.leads().empty()) return false;
    const double c = run.cycle().unix_f64();
    // The end is exclusive: a 00Z run with leads 0 to 48 covers a time one second before hour 48,
    // but not hour 48 itself.
    return c + run.leads().front() * 3600.0 <= t && t < c + run.leads().back() * 3600.0;
}

ApiResult<wind::RunHandle> read_other_model_run(const OtherRunReader& other_runs, const fetch::Model& model,
                                                std::optional<core::Instant> cycle) {
    if (!other_runs)
        return std::unexpected(ApiError::unavailable(fmt::format(
            "no run of {} in the archive (zel-api --fetch, or zel-fetch latest --model {})", model.id, model.id)));
    return other_runs(model, cycle);
}

ApiResult<WindChoice> choose_wind(Sources& sources, const OtherRunReader& other_runs, core::Instant now,
                                  const fetch::Model& model, std::optional<std::string_view> cycle_text, double start,
                                  double until, uint32_t wind_step) {
    // Read before the models part ways, so a bad cycle answers 400 for any model, before a reader
    // or the store is asked.
    auto cycle = parse_cycle_param(cycle_text);
    if (!cycle) return std::unexpected(std::move(cycle).error());

    if (model.id != "gfs") {
        auto run = read_other_model_run(other_runs, model, *cycle);
        if (!run) return std::unexpected(std::move(run).error());
        // Only the start is checked; until plays no part for a single run, which may end before
        // it.
        if (!run_covers_time(**run, start))
            return std::unexpected(
                ApiError::bad_request(fmt::format("the run of {} ({}) does not cover the start {}", model.label,
                                                  core::format_cycle((*run)->cycle()), start_text(start))));
        return WindChoice::from_run(std::move(*run));
    }

    std::vector<wind::RunHandle> runs;
    std::chrono::seconds delay{0};
    {
        // The inner block bounds the read lock. The delay is copied out under the same lock as the
        // handles, so the two belong to one state of the store.
        auto store = sources.runs().read();
        if (store->runs().empty())
            return std::unexpected(
                ApiError::unavailable("no run is loaded (zel-api --fetch, or zel-fetch latest then POST /api/reload)"));
        if (*cycle) {
            // The named cycle must itself be loaded, though the older runs are then taken along
            // with it for the game's wind to switch and blend between.
            auto found = require_cycle_run(store->get(**cycle), **cycle);
            if (!found) return std::unexpected(std::move(found).error());
        }
        runs = runs_up_to(store->runs(), *cycle);
        delay = store->delay();
    }
    // Judged at now, not at start: a route that begins days ahead still uses the runs the game can
    // be using at the moment of asking.
    runs = runs_in_use_at(runs, now, delay);

    auto game = route::RouteWind::shared(std::move(runs), delay, wind_step);
    if (!game) return std::unexpected(ApiError::bad_request(game.error().to_string()));
    const route::RouteWind& rw = **game;
    if (!rw.run_at(start))
        return std::unexpected(
            ApiError::bad_request(fmt::format("no loaded run covers the start {}", start_text(start))));

    // run_at has found a run by now, so runs() has a last element to read.
    const wind::Run& newest = *rw.runs().back();
    const double last = rw.time_span().second;
    // until is cut to the end of the wind, then lifted to start so that the span cannot run
    // backwards. With start 100 and last 500, an until of 900 gives 500 and one of 50 gives 100.
    double u = std::min(until, last);
    if (u < start) u = start;
    // The shared wind is passed without a move because rw refers to what it holds and the later
    // fields still read rw.
    WindChoice c{.source = route::WindSource::from_game(*game),
                 .segments = rw.runs_between(start, u),
                 .model = "gfs",
                 .cycle = newest.cycle(),
                 .end = route::datetime_from_seconds(last),
                 .last_lead = newest.leads().empty() ? 0 : newest.leads().back()};
    return c;
}

wind::RunHandle find_run_of_cycle(const wind::WindStore& store, core::Instant cycle) { return store.get(cycle); }

core::Result<std::vector<wind::RunHandle>> collect_runs_of_cycles(const wind::WindStore& store,
                                                                  std::span<const core::Instant> cycles) {
    std::vector<wind::RunHandle> out;
    out.reserve(cycles.size());
    for (core::Instant c : cycles) {
        wind::RunHandle r = find_run_of_cycle(store, c);
        if (!r) return core::failf("the run of {} is no longer held", core::format_cycle(c));
        out.push_back(std::move(r));
    }
    return out;
}

core::Result<route::WindSource> rebuild_route_wind(std::span<const core::Instant> cycles, std::chrono::seconds delay,
                                                   uint32_t wind_step, const wind::WindStore& store) {
    // The cycles alone decide the runs: the filter by expected cycle in choose_wind is not applied
    // again, so time passing does not change the set.
    ORVANE_TRY(auto runs, collect_runs_of_cycles(store, cycles));
    ORVANE_TRY(auto game, route::RouteWind::shared(std::move(runs), delay, wind_step));
    return route::WindSource::from_game(std::move(game));
}

}  // namespace orvane::api

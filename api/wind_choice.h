#pragma once
// The wind of one computation (a route, a projection, a sail plan, a program's replays, a readout),
// chosen the way the game itself sails: for GFS the game's wind over the loaded runs it can be using
// (the wind store's switch delay, runs switched and blended as the game does), for any other model
// one run of that model. The choice also describes itself in every answer (the "run" object).
//
// Choosing clones shared run handles, never run data: the handles keep the runs alive while a
// computation uses them, even when the fetch loop drops them from the store meanwhile. "runs lock"
// is held for reading only while the loaded runs are matched and their handles taken.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "api/error.h"
#include "api/sources.h"
#include "core/json/writer.h"
#include "core/time.h"
#include "fetch/model.h"
#include "route/wind.h"
#include "wind/run.h"
#include "wind/store.h"

namespace orvane::api {

// The `wind` request parameter: the game's wind, or the newest run.
enum class WindKind : uint8_t { Game, Newest };

// Absent or exactly "game": Game; exactly "newest": Newest; else 400 "bad wind {}: game or newest".
ApiResult<WindKind> parse_wind_param(std::optional<std::string_view> text);

// Absent gives 3; 1 and 3 pass; else 400 "bad {name} {value}: 3 (the game's steps) or 1 (every step a
// run has)", the name as the caller's field shows it ("windStep", "settings.windStep").
ApiResult<uint32_t> check_wind_step(std::optional<uint32_t> value, std::string_view name);

// A request's `cycle` text: none when absent; else "YYYYMMDDHH" or "YYYY-MM-DDTHH", or 400 with the
// reading's message.
ApiResult<std::optional<core::Instant>> parse_cycle_param(std::optional<std::string_view> text);

// The model of a request's `model` text: absent or blank gives GFS; else the trimmed text looked up
// without regard to ASCII case; else 400 "unknown model {trimmed} (gfs, ecmwf-ifs, ...)".
ApiResult<const fetch::Model*> parse_model_id(std::optional<std::string_view> text);

// The source inside any offsets wrapped around it.
const route::WindSource& innermost_source(const route::WindSource& source);

// One span of the game's wind: the run in force (its cycle) and the run it still blends from.
using WindSegment = route::RunSpan;

struct WindChoice {
    route::WindSource source;
    std::optional<std::vector<WindSegment>> segments{};  // only for the game's wind
    std::string model;                                   // "gfs" for the game's wind, else the run's model
    core::Instant cycle;                                 // the single run's, or the newest run's of the game's wind
    core::Instant end;                                   // the last time the wind covers
    uint32_t last_lead = 0;                              // of that run

    static WindChoice from_run(wind::RunHandle run);
};

// The "run" object: "model", "cycle", "lastLead", "end", "wind" ("newest" or "game"), "step" only when
// the innermost source is the game's wind, "segments" only when there are some.
void write_json(core::json::Writer& w, const WindChoice& choice);
// One segment: "cycle", "from", "to", then "blendFrom" only when it blends from an earlier run.
void write_json(core::json::Writer& w, const WindSegment& segment);

// The runs whose cycle is at or before the given one, in order; all of them without a cycle.
std::vector<wind::RunHandle> runs_up_to(std::span<const wind::RunHandle> runs, std::optional<core::Instant> cycle);
// The runs whose cycle is at or before the limit, or whose last lead is over 47 h.
std::vector<wind::RunHandle> keep_runs_in_use(std::span<const wind::RunHandle> runs, core::Instant limit);
// The runs the game can be using at a time: keep_runs_in_use at the expected cycle of (time − delay)
// when a kept run reaches past 47 h, else every run (young runs too short to sail on are left out
// only when a long one is there to sail on).
std::vector<wind::RunHandle> runs_in_use_at(std::span<const wind::RunHandle> runs, core::Instant time,
                                            std::chrono::seconds delay);
// cycle + first lead ≤ t < cycle + last lead (hours × 3600, the cycle's fraction counted).
bool run_covers_time(const wind::Run& run, double t);

// The run of another model than GFS: the display group's reader (its cache of other runs, else the
// catalogue and the archive), whose error answers pass through unchanged. Null where no reader is
// bound: such a request answers 503 as though no run were archived.
using OtherRunReader =
    std::function<ApiResult<wind::RunHandle>(const fetch::Model& model, std::optional<core::Instant> cycle)>;

// The run of another model through the reader: its answers unchanged, or 503 "no run of {id} in the
// archive (...)" where no reader is bound.
ApiResult<wind::RunHandle> read_other_model_run(const OtherRunReader& other_runs, const fetch::Model& model,
                                                std::optional<core::Instant> cycle);

// The wind of a computation from `start` to `until` (Unix seconds), `wind_step` already checked. For
// GFS: 400 on an unreadable cycle (its outermost message), 503 with no run loaded, 404 for a cycle not
// loaded, the game's wind over runs_in_use_at(runs up to the cycle, now, delay), 400 when its runs
// are refused or none covers the start. For another model: the reader's run, which must cover the
// start ("the run of {label} ({cycle}) does not cover the start {start}").
ApiResult<WindChoice> choose_wind(Sources& sources, const OtherRunReader& other_runs, core::Instant now,
                                  const fetch::Model& model, std::optional<std::string_view> cycle, double start,
                                  double until, uint32_t wind_step);

// The loaded run of exactly that cycle, or none.
wind::RunHandle find_run_of_cycle(const wind::WindStore& store, core::Instant cycle);
// The runs of the cycles in order; the first cycle not loaded fails with "the run of {cycle} is no
// longer held".
core::Result<std::vector<wind::RunHandle>> collect_runs_of_cycles(const wind::WindStore& store,
                                                                  std::span<const core::Instant> cycles);
// The game's wind of a held route again, from the cycles it remembers; the caller holds "runs lock"
// for reading. The callers answer a failure 409 "{}: route again".
core::Result<route::WindSource> rebuild_route_wind(std::span<const core::Instant> cycles, std::chrono::seconds delay,
                                                   uint32_t wind_step, const wind::WindStore& store);

}  // namespace orvane::api

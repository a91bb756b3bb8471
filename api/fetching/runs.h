#pragma once
// The bookkeeping around the fetch loop's downloads of a GFS cycle: turning what the catalogue holds
// into a run held in the wind store (loaded whole, or a held run extended with the leads that came
// in, the unchanged leads shared), keeping the held runs bounded, and the questions the fetch pass
// asks before it downloads. Every function here runs on the fetch loop's thread with its own
// catalogue connection; none holds a lock while it reads the catalogue or decodes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "api/fetching/context.h"
#include "core/error.h"
#include "core/time.h"
#include "fetch/catalogue.h"
#include "fetch/model.h"
#include "wind/loading.h"
#include "wind/store.h"

namespace orvane::api::fetching {

// Which log line a load writes.
enum class LoadedRunRole { Partial, Complete, RunBefore };

// Loads the cycle's GFS run into the wind store, or extends the held run of that cycle, when the
// held one has fewer than `wanted_leads` leads or lacks pressure that `needs_pressure` asks for;
// nothing when no run of the cycle is held and either nothing is wanted or the store is full of newer
// runs. The oldest runs beyond the store's bound are dropped, GFS's lastLoaded set, the load logged.
// A lead whose file does not decode, or decodes but does not fit the run, is dropped
// (wind::load_catalogued_run) and the run loaded without it, so the next pass fetches it again.
// "runs lock" is taken to look and then to swap the run in, never while decoding.
core::Status load_fetched_run(const FetchContext& context, fetch::Catalogue& catalogue, core::Instant cycle,
                              size_t wanted_leads, bool needs_pressure, LoadedRunRole role);

// The catalogue entries of one cycle of the model's first product, ascending by lead.
core::Result<std::vector<wind::LeadVariables>> cycle_entries(fetch::Catalogue& catalogue, const fetch::Model& model,
                                                             core::Instant cycle);

// Whether the entry lists "UGRD", "VGRD" and "PRMSL" (compared exactly): a complete lead of the pass.
bool is_complete_lead(const wind::LeadVariables& entry);

// How many of the entries hold every display quantity of the model that is due at their lead; with
// no display quantity every entry counts.
uint64_t count_complete_leads(const fetch::Model& model, std::span<const wind::LeadVariables> entries);

// The highest complete lead of the cycle as the wind runs read the catalogue (0 when none), none when
// the catalogue cannot be read.
std::optional<uint32_t> last_complete_lead(fetch::Catalogue& catalogue, const fetch::Model& model,
                                           core::Instant cycle);

struct RunBeforeNeed {
    core::Instant cycle;  // the GFS cycle before the newest
    uint32_t hours = 0;   // the lead hours its run must cover
    bool operator==(const RunBeforeNeed&) const = default;
};

// None when no second run is held (max_runs below 2) or the game has blended the newest run in
// (now at or after newest + switch_delay + 3 h); else the cycle before the newest and the hours from
// it to that horizon, rounded up.
std::optional<RunBeforeNeed> run_before_need(core::Instant newest, core::Instant now,
                                             std::chrono::seconds switch_delay, uint64_t max_runs);

// False when a held run is newer than the cycle; else true unless the cycle's run is held with a
// last lead of 48 h or more.
bool newest_run_short(const wind::WindStore& store, core::Instant cycle);

}  // namespace orvane::api::fetching

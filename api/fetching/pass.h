#pragma once
// One model fetch pass of the fetch loop: the newest published cycle, for GFS the run before, the
// newest cycle's wind and pressure (for a short GFS run its first hours first, each part loaded at
// once), the cycle's progress, its display fields, then the load into the wind store (GFS) or the
// pruning of the cached runs (other models). Every download runs through fetch_with_plan_watch,
// which shows it in the fetch status and stops it within about a second once its model leaves the
// plan. All of it runs on the fetch loop's thread, with the loop's own catalogue connection.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "api/fetching/context.h"
#include "api/fetching/settings.h"
#include "core/cancel.h"
#include "core/error.h"
#include "core/time.h"
#include "fetch/catalogue.h"
#include "fetch/client.h"
#include "fetch/fetch.h"
#include "fetch/model.h"
#include "fetch/services.h"

namespace orvane::api::fetching {

// What a pass's downloads did with the archive: the messages written, those whose bytes came and
// could not be written, and the first such failure.
struct PassWrites {
    uint64_t written = 0;
    uint64_t not_written = 0;
    std::optional<core::Error> failure;
};

// What every step of a pass runs with.
struct PassEnv {
    const FetchContext& context;
    const FetchLoopSettings& settings;
    fetch::Catalogue& catalogue;  // the loop's own connection
    core::CancelToken cancel;     // the loop's stop: ends downloads and probes in flight
    PassWrites* writes = nullptr;  // every download's writes added up, when given
};

// The fetch status's words for messages that could not be written to the archive under data_dir:
// "the disk is full: {n} messages could not be written to {archive}" for a full file system, else
// "{n} messages could not be written to {archive}", over the first failure.
core::Error not_written_error(const std::filesystem::path& data_dir, const PassWrites& writes);

// A publishing pass downloads at most this many units of the newest cycle.
inline constexpr size_t kPublishingUnits = 12;

// The download of the units (files of one cycle of the model, in lead order), shown in the model's
// fetch status from its start and after each unit. A model that leaves the plan ends it within
// about a second with "{} is no longer fetched: its download stopped".
core::Result<fetch::PlanReport> fetch_with_plan_watch(const PassEnv& env, std::vector<fetch::Unit> units,
                                                      const fetch::Model& model, std::string_view what,
                                                      const fetch::Client& client, core::Instant cycle);

// The run before the newest GFS cycle, downloaded up to the hours the game still sails it, with its
// display fields unless they are fetched on demand, and loaded. Its failures are the caller's to log.
core::Status fetch_run_before(const PassEnv& env, const fetch::FetchLoopPlan& plan, const fetch::Client& client,
                              core::Instant newest, core::Instant now);

// One pass over one model; the failure of any step but the run before ends it with that error. A
// pass whose messages could not be written to the archive goes to its end and fails with
// not_written_error (over any other failure of its steps). The model's download record is removed on
// every way out once its cycle is known.
core::Status fetch_model_pass(const PassEnv& env, const fetch::FetchLoopPlan& plan, const fetch::Model& model,
                              const fetch::Client& client, bool publishing_pass);

// The planned leads of a model's cycle: the plan's GFS lead hours for GFS, else the model's schedule
// for the cycle's hour.
std::vector<uint32_t> planned_leads(const fetch::FetchLoopPlan& plan, const fetch::Model& model, core::Instant cycle);

}  // namespace orvane::api::fetching

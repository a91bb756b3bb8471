/*
 * Deletes archived weather cycles along two routes that end in the same fetch::retire_before call:
 * by age for the models of the registry, and completely for models taken out of the plan. The
 * first route works out one cutoff from the clock and the days kept, then may pull it back for
 * GFS. The second takes the list of retired models out of the plan under its lock and does the
 * slow deletion with the lock released. Its steps run from the cached runs to the archive files,
 * the emptied folders and last the status entry.
 */
#include "api/fetching/retire.h"

#include <algorithm>

#include "api/fetching/status.h"
#include "api/sources.h"
#include "core/log.h"
#include "core/number.h"
#include "fetch/archive.h"

namespace orvane::api::fetching {

namespace {

using core::Instant;

// Megabytes here are 1,000,000 bytes and carry no decimals, so 2,400,000 bytes is logged as "2".
std::string whole_megabytes(uint64_t bytes) { return core::format_fixed(static_cast<double>(bytes) / 1e6, 0); }

// Compares ids and not addresses, so a model counts as planned even when the plan points at
// another object with the same id.
bool planned(const fetch::FetchLoopPlan& plan, const fetch::Model& model) {
    return std::any_of(plan.models.begin(), plan.models.end(), [&](const fetch::Model* m) { return m->id == model.id; });
}

}  // namespace

void retire_runs(const FetchContext& context, fetch::Catalogue& catalogue, const fetch::FetchLoopPlan& plan) {
    if (plan.keep_days == 0) return;
    Sources& sources = context.sources;
    Instant now = context.options.clock.utc_now();
    // The day count is widened to 64 bits before it is multiplied, so a large setting does not
    // wrap. With keep_days 10 the cutoff lies 864,000 seconds before now, at the same time of day
    // and not at midnight.
    Instant cutoff = Instant::from_unix(now.unix_seconds() - static_cast<int64_t>(plan.keep_days) * 86400);
    for (const fetch::Model* model : fetch::MODELS) {
        // Each model starts from the common cutoff, so the earlier limit GFS may get below does
        // not carry over to the next model.
        Instant until = cutoff;
        if (model->id == fetch::GFS.id) {
            if (plan.keep_gfs) continue;
            // A cycle that a held run still uses stays.
            auto runs = sources.runs().read();
            // The front run is the oldest held. With a cutoff at noon on the 10th and an oldest
            // held run of midnight on the 9th, the limit moves back to the 9th. The read lock ends
            // with this block, before any file is deleted.
            if (!runs->runs().empty()) until = std::min(until, runs->runs().front()->cycle());
        }
        auto retired = fetch::retire_before(sources.data_dir(), catalogue, *model, until);
        if (!retired) {
            LOG_WARN(kFetchTarget, "keeping the archive to its days", {"model", model->id},
                     {"error", retired.error().to_string()});
            continue;
        }
        // Folders are reported before the check on cycles below, because folders can go in a round
        // that retires no catalogued cycle.
        if (retired->folders > 0)
            LOG_INFO(kFetchTarget, "older cycle folders that the catalogue no longer knew removed", {"model", model->id},
                     {"folders", retired->folders}, {"keep_days", plan.keep_days});
        if (retired->cycles == 0) continue;
        LOG_INFO(kFetchTarget, "older cycles let go", {"model", model->id}, {"cycles", retired->cycles},
                 {"messages", retired->messages}, {"mb", whole_megabytes(retired->bytes)},
                 {"keep_days", plan.keep_days});
    }
}

void delete_unfetched_models(const FetchContext& context, fetch::Catalogue& catalogue) {
    Sources& sources = context.sources;
    std::vector<const fetch::Model*> taken;
    {
        auto plan = sources.plan_lock().write();
        // Swapping with an empty vector leaves the plan's list empty, so a later call finds just
        // the models retired since.
        taken.swap(plan->retired_models);
    }
    for (const fetch::Model* model : taken) {
        if (model->id == fetch::GFS.id) continue;
        // The plan is asked again for each model, since the lock was let go after the list was
        // taken: a model planned again meanwhile keeps its runs.
        if (planned(sources.plan(), *model)) continue;
        // Every cycle: all of them are before a day from now.
        Instant until = context.options.clock.utc_now().plus_seconds(86400);
        if (context.others) context.others->forget_before(model->id, until);
        if (auto deleted = fetch::retire_before(sources.data_dir(), catalogue, *model, until))
            LOG_INFO(kFetchTarget, "a model no longer fetched: its runs deleted", {"model", model->id},
                     {"cycles", deleted->cycles}, {"mb", whole_megabytes(deleted->bytes)});
        else
            LOG_WARN(kFetchTarget, "deleting a model no longer fetched", {"model", model->id},
                     {"error", deleted.error().to_string()});
        // Only emptied folders go; one that still holds anything stays as it is, and so does one that
        // leads out of the archive.
        auto folder = sources.data_dir() / "archive" / std::string(model->id);
        // The result of the removal is dropped on purpose: a folder that still holds something is
        // an expected outcome here, not an error to log.
        auto empty_folder_goes = [&](const std::filesystem::path& dir) {
            if (fetch::inside_archive(sources.data_dir(), dir)) (void)fetch::remove_empty_dir(dir);
        };
        // Product folders go first, because the model's own folder can only be empty once they are
        // gone.
        for (std::string_view product : model->products) empty_folder_goes(folder / std::string(product));
        empty_folder_goes(folder);
        context.status.remove(model->id);
    }
}

}  // namespace orvane::api::fetching

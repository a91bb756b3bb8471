/*
 * Each stage of a pass compares a plan with what the data directory and the catalogue already
 * hold, downloads only the difference, then reads the catalogue again to see which leads are now
 * complete. The catalogue therefore carries the results from one stage to the next, and a pass
 * that was cut short is resumed by the next one without any saved position. fetch_model_pass wraps
 * the stages to count messages that could not be written, while FetchStatus receives the progress
 * along the way. Entries must be read after the download they are meant to reflect, because
 * loading and progress are computed from them alone.
 */
#include "api/fetching/pass.h"

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "api/fetching/runs.h"
#include "api/fetching/status.h"
#include "api/sources.h"
#include "core/log.h"
#include "core/number.h"
#include "fetch/latest.h"
#include "fetch/plan.h"
#include "wind/message_check.h"

namespace orvane::api::fetching {

namespace {

using core::Instant;

// Decimal megabytes with one decimal: 2,500,000 bytes give "2.5".
std::string megabytes(uint64_t bytes) { return core::format_fixed(static_cast<double>(bytes) / 1e6, 1); }

uint32_t cycle_hour(Instant cycle) { return cycle.civil().hour; }

// The units of the plan still to download.
core::Result<std::vector<fetch::Unit>> units_to_fetch(const PassEnv& env, const fetch::Model& model, Instant cycle,
                                                      std::vector<uint32_t> leads,
                                                      std::vector<fetch::Quantity> variables) {
    // A plan covers a single cycle and the model's first product, the same product model_pass
    // probes to find the newest cycle.
    ORVANE_TRY(fetch::Plan plan, fetch::Plan::create(model, std::string(model.products[0]), {cycle}, std::move(leads),
                                                     std::move(variables)));
    ORVANE_TRY(fetch::StoredState stored,
               fetch::already_stored(plan, env.context.sources.data_dir(), env.catalogue));
    // A member of a local is not moved implicitly on return, so without std::move the whole vector
    // would be copied.
    return std::move(stored.units);
}

// An empty request makes parse_variables choose its default set. Should that fail, the list comes
// back empty and no error is reported from here.
std::vector<fetch::Quantity> wind_and_pressure() {
    auto v = fetch::parse_variables({});
    return v ? std::move(*v) : std::vector<fetch::Quantity>{};
}

// The planned leads that are complete leads in the entries, in planned order.
std::vector<uint32_t> complete_planned(std::span<const uint32_t> planned, std::span<const wind::LeadVariables> entries) {
    // Gaps are skipped and do not end the search: with 0, 3 and 6 planned and only 0 and 6
    // complete, the result is 0 and 6. Its size can thus be compared with the planned count, but
    // its last lead says nothing about the leads before it.
    std::vector<uint32_t> out;
    for (uint32_t lead : planned) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.lead == lead; });
        if (it != entries.end() && is_complete_lead(*it)) out.push_back(lead);
    }
    return out;
}

// The number of complete leads the wind runs find, and whether lead 0 has pressure.
struct Loadable {
    size_t leads = 0;
    bool pressure = false;
};
Loadable loadable(const fetch::Model& model, Instant cycle, std::span<const wind::LeadVariables> entries) {
    return Loadable{wind::complete_leads(model, cycle, entries).size(), wind::lead_zero_has_prmsl(entries)};
}

// Works for GFS only, whatever model the caller is handling. The lead count and the pressure flag
// come from the entries passed in, so these must be read after the last download that should
// count.
core::Status load(const PassEnv& env, Instant cycle, std::span<const wind::LeadVariables> entries,
                  LoadedRunRole role) {
    Loadable l = loadable(fetch::GFS, cycle, entries);
    env.context.status.land_loading(fetch::GFS.id);
    return load_fetched_run(env.context, env.catalogue, cycle, l.leads, l.pressure, role);
}

// Removes the model's download record when the pass ends, whichever way.
class EndPass {
public:
    // Keeps a reference and a view, not copies, so the status and the model's id must outlive the
    // guard.
    EndPass(FetchStatus& status, std::string_view model) : status_(status), model_(model) {}
    ~EndPass() { status_.end_pass(model_); }
    EndPass(const EndPass&) = delete;
    EndPass& operator=(const EndPass&) = delete;

private:
    FetchStatus& status_;
    std::string_view model_;
};

}  // namespace

std::vector<uint32_t> planned_leads(const fetch::FetchLoopPlan& plan, const fetch::Model& model, Instant cycle) {
    // GFS has the same leads for each cycle, while other models' leads depend on the hour at which
    // the cycle starts.
    if (model.id == fetch::GFS.id) return plan.gfs_leads;
    return model.leads(cycle_hour(cycle));
}

core::Result<fetch::PlanReport> fetch_with_plan_watch(const PassEnv& env, std::vector<fetch::Unit> units,
                                                      const fetch::Model& model, std::string_view what,
                                                      const fetch::Client& client, Instant cycle) {
    Sources& sources = env.context.sources;
    Instant since = env.context.options.clock.utc_now();
    std::optional<uint32_t> to_hours, hours;
    bool wind = what == kWhatWind;
    // Only wind downloads report how far the forecast reaches; for display fields both values stay
    // empty. The last planned lead serves as the target, which relies on the leads being in
    // ascending order.
    if (wind) {
        std::vector<uint32_t> leads = planned_leads(sources.plan(), model, cycle);
        if (!leads.empty()) to_hours = leads.back();
        hours = last_complete_lead(env.catalogue, model, cycle);
    }
    // The unit count has to be taken here, since the units are moved into the download below.
    env.context.status.pass_started(model, cycle, what, units.size(), since, hours, to_hours);
    // Holds a pointer to the model, which must stay alive until the download returns.
    fetch::WatchedDownload download{&model, cycle, std::string(what), since, to_hours};
    auto result = fetch::fetch_plan_watched(client, sources.data_dir(), env.catalogue, std::move(units),
                                            static_cast<size_t>(env.settings.workers), download, sources,
                                            env.context.status, wind ? fetch::LastCompleteLead(last_complete_lead)
                                                                     : fetch::LastCompleteLead(),
                                            env.context.options.watch_interval, env.cancel,
                                            wind::check_downloaded_message);
    // Totals add up over the downloads of a pass, but the failure kept is the first one, as it is
    // the cause not_written_error reports. A download that ended in an error has no report and
    // adds nothing.
    if (result && env.writes) {
        env.writes->written += result->messages;
        env.writes->not_written += result->not_written;
        if (!env.writes->failure && result->write_failure) env.writes->failure = result->write_failure;
    }
    if (result) return std::move(*result);
    // A model that left the plan gets its own message; other errors are passed on unchanged.
    if (result.error().left_plan) return core::failf("{} is no longer fetched: its download stopped", model.id);
    return core::fail(std::move(result.error().error));
}

core::Status fetch_run_before(const PassEnv& env, const fetch::FetchLoopPlan& plan, const fetch::Client& client,
                              Instant newest, Instant now) {
    Sources& sources = env.context.sources;
    const fetch::Model& gfs = fetch::GFS;
    std::chrono::seconds delay;
    {
        // The delay is copied out so that the read access to the runs ends with this block and is
        // not held during the downloads.
        auto runs = sources.runs().read();
        delay = runs->delay();
    }
    auto need = run_before_need(newest, now, delay, sources.run_count());
    if (!need) return {};
    {
        auto runs = sources.runs().read();
        for (const auto& run : runs->runs())
            if (run->cycle() == need->cycle) {
                // A loaded run that reaches far enough ends the work here, before any planning.
                // With 12 hours needed, a run ending at 12 is enough, while one ending at 9 leaves
                // the loop and is fetched further.
                if (!run->leads().empty() && run->leads().back() >= need->hours) return {};
                break;
            }
    }
    const Instant c = need->cycle;
    const std::string label = core::format_cycle(c);
    std::vector<uint32_t> leads;
    // With 6 hours needed and planned leads 0, 3, 6 and 9, this keeps 0, 3 and 6.
    for (uint32_t lead : plan.gfs_leads)
        if (lead <= need->hours) leads.push_back(lead);

    // The leads are copied into the plan because the display step below filters the same list
    // again.
    ORVANE_TRY(auto units, units_to_fetch(env, gfs, c, leads, wind_and_pressure()));
    // Having nothing to download does not end the function: the files may be stored while the run
    // is not loaded yet, so the load at the end still happens.
    if (!units.empty()) {
        LOG_INFO(kFetchTarget, "fetching the run before, which the game sails until the newest is blended in",
                 {"model", gfs.id}, {"cycle", label}, {"units", units.size()}, {"to_h", need->hours});
        ORVANE_TRY(auto report, fetch_with_plan_watch(env, std::move(units), gfs, kWhatWind, client, c));
        LOG_INFO(kFetchTarget, "the run before fetched", {"model", gfs.id}, {"fetched", report.messages},
                 {"failed", report.failed_messages}, {"not_published", report.not_published.size()},
                 {"mb", megabytes(report.bytes)});
    }
    if (!env.settings.display_on_demand) {
        // Read after the wind download, so that display fields are requested only for leads whose
        // wind data is now complete.
        ORVANE_TRY(auto entries, cycle_entries(env.catalogue, gfs, c));
        ORVANE_TRY(auto display, units_to_fetch(env, gfs, c, complete_planned(leads, entries),
                                                fetch::resolve_variables(gfs)));
        if (!display.empty()) {
            ORVANE_TRY(auto report, fetch_with_plan_watch(env, std::move(display), gfs, kWhatDisplay, client, c));
            LOG_INFO(kFetchTarget, "the run before's fields for display fetched", {"model", gfs.id}, {"cycle", label},
                     {"fetched", report.messages}, {"failed", report.failed_messages}, {"mb", megabytes(report.bytes)});
        }
    }
    // A fresh read, which also takes in what the display download has just stored.
    ORVANE_TRY(auto entries, cycle_entries(env.catalogue, gfs, c));
    return load(env, c, entries, LoadedRunRole::RunBefore);
}

core::Error not_written_error(const std::filesystem::path& data_dir, const PassWrites& writes) {
    const core::Error cause = writes.failure.value_or(core::Error("no cause given"));
    const std::string archive = (data_dir / "archive").string();
    const std::string what = fmt::format("{} message{} could not be written to {}", writes.not_written,
                                         writes.not_written == 1 ? "" : "s", archive);
    // The full disk is recognised by comparing the innermost error text with the system's text for
    // ENOSPC, so contexts added around the cause do not matter, but replacing the root text would
    // break the match.
    if (cause.root_cause() == core::os_error_text(ENOSPC)) return core::Error(cause).context("the disk is full: " + what);
    return core::Error(cause).context(what);
}

namespace {

core::Status model_pass(const PassEnv& env, const fetch::FetchLoopPlan& plan, const fetch::Model& model,
                        const fetch::Client& client, bool publishing_pass) {
    FetchStatus& status = env.context.status;
    Sources& sources = env.context.sources;
    const bool is_gfs = model.id == fetch::GFS.id;
    const Instant now = env.context.options.clock.utc_now();
    // Set before the probe, so a check that fails or finds no cycle is still recorded.
    status.set_last_check(model.id, now);

    ORVANE_TRY(std::optional<Instant> newest,
               fetch::newest_published_cycle(client, model, model.products[0], now, env.cancel));
    if (!newest) return {};
    const Instant cycle = *newest;
    const std::string label = core::format_cycle(cycle);
    status.begin_cycle(model.id, cycle);
    // Created only once begin_cycle has run, so the returns above leave the status record alone
    // and those below end it.
    EndPass end_pass(status, model.id);

    if (is_gfs) {
        if (auto before = fetch_run_before(env, plan, client, cycle, now); !before) {
            // A cancelled pass must stop here. Other failures of the run before are only logged,
            // and the newest cycle is still fetched.
            if (env.cancel.cancelled()) return core::fail(std::move(before).error());
            LOG_WARN(kFetchTarget, "the run before the newest", {"model", model.id},
                     {"error", before.error().to_string()});
        }
    }

    // The newest cycle's wind and pressure.
    const std::vector<uint32_t> planned = planned_leads(plan, model, cycle);
    ORVANE_TRY(std::vector<fetch::Unit> units, units_to_fetch(env, model, cycle, planned, wind_and_pressure()));
    // Units are in lead order, so the cut keeps the earliest leads: of 40 units the first 12
    // remain. The others are not lost, as a later pass finds them still missing from the store.
    if (publishing_pass && units.size() > kPublishingUnits) units.resize(kPublishingUnits);

    bool short_run = false;
    size_t held_runs = 0;
    if (is_gfs && !publishing_pass) {
        // The runs are read in a block of their own, so the access ends before the downloads and
        // loads below.
        auto runs = sources.runs().read();
        short_run = newest_run_short(*runs, cycle);
        held_runs = runs->runs().size();
    }
    if (short_run) {
        // With no run held at all, the first 6 hours come first so that something can be loaded
        // soon; otherwise the first part reaches to 48 hours.
        std::vector<uint32_t> horizons = held_runs == 0 ? std::vector<uint32_t>{6, 48} : std::vector<uint32_t>{48};
        for (uint32_t h : horizons) {
            // Finds the first unit beyond the horizon, which needs ascending leads. With units at
            // 0, 3, 6, 9 up to 72, the 6 hour round takes 0 to 6, the 48 hour round takes 9 to 48,
            // and 51 to 72 are left for the download after the loop.
            auto split = std::find_if(units.begin(), units.end(), [&](const fetch::Unit& u) { return u.lead > h; });
            // No split is made when nothing up to the horizon is missing, or when nothing lies
            // beyond it; in the second case the later download takes all the units at once.
            if (split == units.begin() || split == units.end()) continue;
            std::vector<fetch::Unit> first(std::make_move_iterator(units.begin()), std::make_move_iterator(split));
            std::vector<fetch::Unit> rest(std::make_move_iterator(split), std::make_move_iterator(units.end()));
            LOG_INFO(kFetchTarget, fmt::format("fetching the newest cycle to {} h first", h), {"model", model.id},
                     {"cycle", label}, {"units", first.size()}, {"rest", rest.size()});
            ORVANE_TRY(auto report, fetch_with_plan_watch(env, std::move(first), model, kWhatWind, client, cycle));
            LOG_INFO(kFetchTarget, fmt::format("the first {} h fetched", h), {"model", model.id},
                     {"fetched", report.messages}, {"failed", report.failed_messages}, {"mb", megabytes(report.bytes)});
            ORVANE_TRY(auto entries, cycle_entries(env.catalogue, model, cycle));
            ORVANE_TRY_STATUS(load(env, cycle, entries, LoadedRunRole::Partial));
            // Both parts were moved out of units, so it must be refilled before the next horizon
            // or the download below uses it.
            units = std::move(rest);
        }
    }
    if (!units.empty()) {
        LOG_INFO(kFetchTarget, "fetching the newest cycle", {"model", model.id}, {"cycle", label},
                 {"units", units.size()}, {"quick", publishing_pass});
        ORVANE_TRY(auto report, fetch_with_plan_watch(env, std::move(units), model, kWhatWind, client, cycle));
        LOG_INFO(kFetchTarget, "fetch pass done", {"model", model.id}, {"fetched", report.messages},
                 {"failed", report.failed_messages}, {"not_published", report.not_published.size()},
                 {"mb", megabytes(report.bytes)});
    }

    // How far the cycle has come.
    ORVANE_TRY(auto entries, cycle_entries(env.catalogue, model, cycle));
    const std::vector<uint32_t> complete = complete_planned(planned, entries);
    // Complete means that each planned lead is complete, not merely that the last one has arrived.
    // This decides the role of the loaded run and whether older cached runs are dropped.
    const bool cycle_complete = complete.size() == planned.size();
    status.cycle_progress(model.id, cycle, complete.size(), planned.size(), cycle_complete);

    // The fields for display of the complete leads, unless they come on demand.
    std::vector<uint32_t> display_leads = env.settings.display_on_demand ? std::vector<uint32_t>{} : complete;
    ORVANE_TRY(auto display, units_to_fetch(env, model, cycle, std::move(display_leads), fetch::resolve_variables(model)));
    if (!display.empty()) {
        LOG_INFO(kFetchTarget, "fetching the fields for display (clouds, rain, temperature, snow)", {"model", model.id},
                 {"cycle", label}, {"units", display.size()});
        ORVANE_TRY(auto report, fetch_with_plan_watch(env, std::move(display), model, kWhatDisplay, client, cycle));
        LOG_INFO(kFetchTarget, "display pass done", {"model", model.id}, {"fetched", report.messages},
                 {"failed", report.failed_messages}, {"not_published", report.not_published.size()},
                 {"mb", megabytes(report.bytes)});
    }

    // Read again because the display download has added to the catalogue since the entries were
    // last taken.
    ORVANE_TRY(entries, cycle_entries(env.catalogue, model, cycle));
    std::vector<wind::LeadVariables> planned_entries;
    // Stored leads outside the plan are left out, so the display count cannot exceed the planned
    // total given to cycle_progress because of them.
    for (const auto& e : entries)
        if (std::find(planned.begin(), planned.end(), e.lead) != planned.end()) planned_entries.push_back(e);
    status.display_progress(model.id, count_complete_leads(model, planned_entries));

    if (is_gfs)
        return load(env, cycle, entries, cycle_complete ? LoadedRunRole::Complete : LoadedRunRole::Partial);
    // Models other than GFS are not loaded here; their cached runs are only pruned, and only if a
    // cache exists. Runs before this cycle are kept until it is complete, so a half-fetched cycle
    // does not displace them.
    if (OtherRunsCache* others = env.context.others) {
        Loadable l = loadable(model, cycle, entries);
        others->forget_stale(model.id, cycle, l.leads, l.pressure);
        if (cycle_complete) others->forget_before(model.id, cycle);
    }
    return {};
}

}  // namespace

core::Status fetch_model_pass(const PassEnv& env, const fetch::FetchLoopPlan& plan, const fetch::Model& model,
                              const fetch::Client& client, bool publishing_pass) {
    // Stands in when the caller gave no counter, so unwritten messages are noticed either way.
    PassWrites own;
    PassWrites& writes = env.writes ? *env.writes : own;
    // The caller's counter may already hold failures from earlier passes, so only an increase
    // counts: 5 before and 5 after means this pass wrote everything it received, 5 and 7 that it
    // failed.
    const uint64_t before = writes.not_written;
    PassEnv counted{env.context, env.settings, env.catalogue, env.cancel, &writes};
    auto done = model_pass(counted, plan, model, client, publishing_pass);
    // Over any other failure of the pass: an archive that takes nothing more is the player's to mend first.
    if (writes.not_written == before || env.cancel.cancelled()) return done;
    return core::fail(not_written_error(env.context.sources.data_dir(), writes));
}

}  // namespace orvane::api::fetching

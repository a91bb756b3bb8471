/*
 * Keeps the archive current from one thread: full rounds over the planned models alternate with
 * waits, and inside a wait short GFS passes run while GFS publishes or archive writes fail. Runner
 * holds what that thread needs, its clients and the write-failure flag among them, so these need
 * no lock; other threads reach it through the Sources, the fetch status and the cancel token. The
 * plan is read afresh where it matters, since it may change during a download. Stopping means
 * cancel, then wake, then join.
 */
#include "api/fetching/loop.h"

#include <pthread.h>

#include <algorithm>
#include <system_error>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/fetching/retire.h"
#include "api/fetching/status.h"
#include "api/plan_settings.h"
#include "api/sources.h"
#include "core/log.h"

namespace orvane::api::fetching {

namespace {

using core::Instant;
using Steady = std::chrono::steady_clock;

// The loop's clients: 3 attempts per mirror, 2 minutes for one request.
constexpr uint32_t kAttempts = 3;
constexpr std::chrono::milliseconds kRequestTimeout{std::chrono::seconds(120)};

bool planned(const fetch::FetchLoopPlan& plan, const fetch::Model& model) {
    return std::any_of(plan.models.begin(), plan.models.end(), [&](const fetch::Model* m) { return m->id == model.id; });
}

std::string mirror_names(const std::vector<fetch::Mirror>& mirrors) {
    std::vector<std::string_view> names;
    for (const auto& m : mirrors) names.push_back(m.name == "local" ? m.base : m.name);
    return fmt::format("{}", fmt::join(names, ","));
}

int64_t whole_seconds(std::chrono::milliseconds d) { return std::chrono::duration_cast<std::chrono::seconds>(d).count(); }

}  // namespace

// A disabled GFS or a zero interval still stores false, which clears an earlier true. An
// incomplete cycle of 00:00 counts until just before 06:25; a latest cycle of 06:00, newer than
// the entry's, counts from 09:24 on.
bool gfs_is_publishing(FetchStatus& status, const FetchLoopSettings& settings, const Clock& clock) {
    return status.with_entry(fetch::GFS.id, [&](ModelFetchState& e) {
        bool answer = false;
        if (e.enabled && settings.gfs_every_publishing.count() != 0) {
            Instant now = clock.utc_now();
            bool own = e.cycle && !e.complete && now < e.cycle->plus_seconds(kOwnCycleWindow);
            Instant latest = fetch::GFS.latest_cycle(now);
            bool fresh = (!e.cycle || latest > *e.cycle) && now >= latest.plus_seconds(kFreshCycleOpens);
            answer = own || fresh;
        }
        e.publishing = answer;
        return answer;
    });
}

void enable_planned_models(FetchStatus& status, const fetch::FetchLoopPlan& plan) {
    for (const fetch::Model* m : plan.models) status.enable(m->id, expected_leads(*m, plan.gfs_leads));
}

struct FetchLoop::Runner {
    FetchContext context;
    FetchLoopSettings settings;
    core::CancelToken cancel;
    std::map<std::string_view, fetch::Client> clients;

    bool stopped() const { return cancel.cancelled(); }

    // Waits for the plan to change or the time to pass; true when the plan changed (or the loop stops).
    bool wait(Steady::duration d) {
        bool woke = context.sources.plan_changed().wait_for(std::max(d, Steady::duration::zero()));
        return woke || stopped();
    }

    // Builds a client at its first use and keeps it while the thread runs. The returned pointer
    // stays good when other clients are added, because a std::map does not move its nodes; null
    // means the error is already in the status.
    const fetch::Client* client_for(const fetch::Model& model) {
        if (auto it = clients.find(model.id); it != clients.end()) return &it->second;
        std::vector<fetch::Mirror> mirrors = model.id == fetch::GFS.id
                                                 ? settings.gfs_mirrors
                                                 : std::vector<fetch::Mirror>(model.mirrors.begin(), model.mirrors.end());
        auto client = context.options.client(model, std::move(mirrors), kAttempts, kRequestTimeout);
        if (!client) {
            // Nothing kept: the next round builds it again.
            context.status.set_error(model.id, client.error());
            return nullptr;
        }
        return &clients.emplace(model.id, std::move(*client)).first->second;
    }

    // Whether the last pass that wrote to the archive, or tried to, could not write some message.
    bool writes_failing = false;

    // One pass; true when it wrote to the archive again after passes whose writes failed.
    bool pass(fetch::Catalogue& catalogue, const fetch::FetchLoopPlan& plan, const fetch::Model& model,
              const fetch::Client& client, bool publishing) {
        PassWrites writes;
        PassEnv env{context, settings, catalogue, cancel, &writes};
        auto done = fetch_model_pass(env, plan, model, client, publishing);
        bool back = false;
        // One unwritten message marks the writes as failing, even beside 5 written ones. A pass
        // with nothing to write proves nothing and leaves the flag: a failing pass, an idle one,
        // then one with 5 written gives true in the third.
        if (writes.not_written > 0) {
            writes_failing = true;
        } else if (writes.written > 0) {
            back = writes_failing;
            writes_failing = false;
        }
        // After a stop the error may just be the cancelled download, so it is neither logged nor
        // stored.
        if (done || stopped()) return back;
        LOG_WARN(kFetchTarget, "fetch loop", {"model", model.id}, {"error", done.error().to_string()});
        context.status.set_error(model.id, done.error());
        return back;
    }

    void full_round(fetch::Catalogue& catalogue) {
        delete_unfetched_models(context, catalogue);
        // The round walks this copy, so a model added meanwhile waits for a later round, while the
        // check against the live plan below skips one that was taken out.
        fetch::FetchLoopPlan round = context.sources.plan();
        for (const fetch::Model* model : round.models) {
            if (stopped()) return;
            if (!planned(context.sources.plan(), *model)) continue;
            const fetch::Client* client = client_for(*model);
            if (!client) continue;
            pass(catalogue, round, *model, *client, false);
            delete_unfetched_models(context, catalogue);
        }
        if (stopped()) return;
        // The plan is read again, so old cycles are judged by the settings in force now, not those
        // at the round's start.
        retire_runs(context, catalogue, context.sources.plan());
        if (context.others) context.others->forget_idle();
    }

    void run() {
        auto opened = fetch::Catalogue::open(context.sources.catalogue_path());
        if (!opened) {
            LOG_WARN(kFetchTarget, "the fetch loop cannot start", {"error", opened.error().to_string()});
            for (const fetch::Model* m : context.sources.plan().models) context.status.set_error(m->id, opened.error());
            return;
        }
        fetch::Catalogue& catalogue = *opened;
        {
            fetch::FetchLoopPlan plan = context.sources.plan();
            std::vector<std::string_view> ids;
            for (const fetch::Model* m : plan.models) ids.push_back(m->id);
            LOG_INFO(kFetchTarget, "fetch loop: each model's newest cycle, a GFS run loaded as its leads come in",
                     {"models", fmt::format("{}", fmt::join(ids, ","))}, {"gfs_leads", plan.gfs_leads.size()},
                     {"every_s", whole_seconds(settings.every)},
                     {"gfs_every_publishing_s", whole_seconds(settings.gfs_every_publishing)},
                     {"gfs_mirrors", mirror_names(settings.gfs_mirrors)}, {"keep_days", plan.keep_days},
                     {"keep_gfs", plan.keep_gfs});
        }
        while (!stopped()) {
            full_round(catalogue);
            if (stopped()) return;
            const Steady::time_point deadline = Steady::now() + settings.every;
            // With 600 s between rounds and 60 s between short passes, these repeat until 60 s or
            // less is left, and the last wait takes the rest.
            while (!stopped()) {
                bool publishing = gfs_is_publishing(context.status, settings, context.options.clock);
                Steady::duration left = std::max(deadline - Steady::now(), Steady::duration::zero());
                const auto every_publishing = settings.gfs_every_publishing;
                // While writes fail (a full disk), the short passes also look for the space to come back.
                if ((publishing || writes_failing) && every_publishing.count() != 0 && every_publishing < left) {
                    // A changed plan and a stop both leave the inner loop; the outer condition
                    // tells them apart.
                    if (wait(every_publishing)) break;
                    fetch::FetchLoopPlan plan = context.sources.plan();
                    const fetch::Client* client = client_for(fetch::GFS);
                    if (!client) {
                        // Without a client no short pass can run; the rest of the wait goes by
                        // before the next round tries to build one.
                        wait(deadline - Steady::now());
                        break;
                    }
                    // Writes work again: what failed meanwhile comes in a full round at once, not a
                    // short pass at a time.
                    if (pass(catalogue, plan, fetch::GFS, *client, true)) break;
                    // Whether GFS is publishing is asked again after each pass, since that pass
                    // may have completed the cycle.
                    continue;
                }
                wait(left);
                break;
            }
        }
    }
};

// The thread shares ownership of the runner, while Sources, status and options are held by
// reference and must outlive the loop. If the thread cannot start, the handle's destructor finds
// nothing to join.
core::Result<std::unique_ptr<FetchLoop>> FetchLoop::start(FetchContext context, FetchLoopSettings settings) {
    std::unique_ptr<FetchLoop> loop(new FetchLoop(core::CancelToken(), context));
    auto runner = std::make_shared<Runner>(Runner{context, std::move(settings), loop->cancel_, {}});
    try {
        loop->thread_ = std::thread([runner] {
            pthread_setname_np(pthread_self(), "fetch");
            runner->run();
        });
    } catch (const std::system_error& e) {
        return core::fail(core::Error(e.what()).context("starting the fetch loop"));
    }
    return loop;
}

void FetchLoop::stop() {
    if (!thread_.joinable()) return;
    // Cancelled before the wake-up, so that the woken wait sees the stop and no further round
    // begins.
    cancel_.cancel();
    context_.sources.plan_changed().notify();
    thread_.join();
}

}  // namespace orvane::api::fetching

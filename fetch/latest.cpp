/*
 * Decides which cycle of a model to work on: it computes the newest fetched cycle at or before a
 * time, then asks the servers for it and for older ones until one turns out to be published. Each
 * check ends as published, not published yet or failed. A failure does not stop the search, but
 * the first one is kept, to be logged if an older cycle is found or returned if none is.
 */
#include "fetch/latest.h"

#include <string>

#include "core/log.h"
#include "fetch/plan.h"

namespace orvane::fetch {

using core::Instant;

Instant Model::latest_cycle(Instant t) const {
    core::CivilTime c = t.civil();
    Instant day = Instant::from_ymd_hms(c.year, c.month, c.day);
    // The list is ascending, so the first hit from the back is the newest: with 0, 6, 12, 18 a
    // time of 14:30 gives 12:00.
    for (auto it = fetched_cycles.rbegin(); it != fetched_cycles.rend(); ++it)
        if (*it <= c.hour) return day.plus_seconds(static_cast<int64_t>(*it) * 3600);
    // No cycle is that early in the day, so the last one of the previous day is taken; back()
    // needs a non-empty list.
    return day.plus_seconds(-86400 + static_cast<int64_t>(fetched_cycles.back()) * 3600);
}

void log_newer_cycle_unchecked(const Model& model, Instant cycle, const core::Error& error) {
    LOG_WARN("zel_fetch::latest", fmt::format("a newer cycle could not be checked: working on {}", core::format_cycle(cycle)),
             {"model", model.id}, {"error", error.to_string()});
}

namespace {

// The probe key: the first of the default wind and pressure variables.
constexpr std::string_view kProbeKey = "ugrd10";

// Published, not published yet (none), or the check's failure.
core::Result<bool> lead_zero_published(const Client& client, const Model& model, std::string_view product,
                                       Instant cycle, const core::CancelToken& cancel) {
    Unit probe{&model, std::string(product), cycle, 0, {}};
    // Both kinds of probe end in one FetchResult, so "not published" is told from a real failure
    // in a single place below.
    FetchResult<bool> answer = [&]() -> FetchResult<bool> {
        if (auto index = model.index_path(probe)) {
            auto text = client.get_text(*index, cancel);
            if (!text) return std::unexpected(std::move(text).error());
            return true;
        }
        const Variable* var = model.variable(kProbeKey);
        if (!var) return std::unexpected(FetchError::failed(core::Error(fmt::format("{} has no {}", model.id, kProbeKey))));
        auto got = client.get(model.path(probe, var->param), Portion::probe(), cancel);
        if (!got) return std::unexpected(std::move(got).error());
        return true;
    }();
    if (answer) return true;
    // Only this case becomes a plain false; other errors stay errors, so an outage is not taken
    // for a missing cycle.
    if (answer.error().not_published()) return false;
    return core::fail(answer.error().error());
}

}  // namespace

core::Result<std::optional<Instant>> newest_published_cycle(const Client& client, const Model& model,
                                                            std::string_view product, Instant now,
                                                            const core::CancelToken& cancel) {
    Instant candidate = model.latest_cycle(now);
    std::optional<core::Error> first_error;
    for (int i = 0; i < kPublishedCandidates; ++i) {
        auto published = lead_zero_published(client, model, product, candidate, cancel);
        if (published && *published) {
            if (first_error) log_newer_cycle_unchecked(model, candidate, *first_error);
            return candidate;
        }
        if (!published && !first_error) first_error = std::move(published).error();
        // One second earlier makes latest_cycle step back: 06:00:00 becomes 05:59:59 and yields
        // 00:00, and from there 18:00 of the day before.
        candidate = model.latest_cycle(candidate.plus_seconds(-1));
    }
    // A single failed check is enough for an error here, since none would claim that every
    // candidate was seen to be unpublished.
    if (first_error) return core::fail(std::move(*first_error));
    return std::nullopt;
}

}  // namespace orvane::fetch

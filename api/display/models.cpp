/*
 * Writes the table of weather models as JSON into a writer the caller supplies. models_json works
 * in two passes: it first lists the complete cycles of every model under the catalogue lock, then
 * writes one object per model, pairing model and cycles by index. For each model it calls
 * models_schedule_json, which uses lead_steps to shorten the planned leads of each cycle hour to
 * runs of equal spacing.
 */
#include "api/display/models.h"

#include <algorithm>

#include "api/display/fields.h"
#include "wind/loading.h"

namespace orvane::api::display {

// Leads 0, 1, 2, 3, 6, 9 become {to 3, every 1} and {to 9, every 3}. The leads must ascend, as the
// unsigned difference would wrap otherwise. Fewer than two leads give no steps.
std::vector<LeadStep> lead_steps(std::span<const uint32_t> leads) {
    std::vector<LeadStep> out;
    for (size_t i = 1; i < leads.size(); ++i) {
        const uint32_t d = leads[i] - leads[i - 1];
        // An unchanged spacing extends the last step; a change opens a new one.
        if (!out.empty() && out.back().every == d) out.back().to = leads[i];
        else out.push_back({leads[i], d});
    }
    return out;
}

namespace {

void write_pair(core::json::Writer& w, std::pair<uint32_t, uint32_t> p) {
    w.begin_array().value(p.first).value(p.second).end_array();
}

}  // namespace

void models_schedule_json(core::json::Writer& w, const fetch::Model& model, std::span<const uint32_t> gfs_leads) {
    w.begin_array();
    for (uint32_t hour : model.fetched_cycles) {
        // For GFS the plan's leads apply to each cycle hour alike; the other models supply theirs
        // by hour.
        const std::vector<uint32_t> planned =
            model.id == fetch::GFS.id ? std::vector<uint32_t>(gfs_leads.begin(), gfs_leads.end()) : model.leads(hour);
        w.begin_object().member("hour", hour).key("steps").begin_array();
        for (const LeadStep& s : lead_steps(planned)) w.begin_object().member("to", s.to).member("every", s.every).end_object();
        w.end_array().member("leads", planned.size()).key("delayMinutes");
        write_pair(w, model.delays(hour));
        w.end_object();
    }
    w.end_array();
}

ApiResult<void> models_json(core::json::Writer& w, Sources& sources) {
    const FetchLoopPlan plan = sources.plan();
    auto catalogue = sources.catalogue().lock();
    // Every listing is made before anything is written, so that a failure writes nothing.
    std::vector<std::vector<std::pair<core::Instant, std::vector<uint32_t>>>> complete;
    for (const fetch::Model* model : fetch::MODELS) {
        auto listed = wind::list_catalogued_cycles(*catalogue, *model);
        if (!listed) return std::unexpected(ApiError::internal(listed.error()));
        // One entry is pushed per model, even an empty one, so that complete[m] belongs to
        // MODELS[m] below.
        complete.push_back(wind::complete_cycles(*model, *listed));
    }
    w.begin_array();
    for (size_t m = 0; m < fetch::MODELS.size(); ++m) {
        const fetch::Model& model = *fetch::MODELS[m];
        w.begin_object()
            .member("id", model.id)
            .member("label", model.label)
            .member("provider", model.provider)
            .member("ai", model.ai)
            .member("product", model.products[0]);
        w.key("coverage");
        if (model.coverage)
            w.begin_object()
                .member("north", model.coverage->north)
                .member("west", model.coverage->west)
                .member("south", model.coverage->south)
                .member("east", model.coverage->east)
                .end_object();
        else
            w.null();
        w.key("fields").begin_array();
        for (auto f : model_display_fields(model)) w.value(f);
        w.end_array();
        // Fetched means that the current plan includes the model, matched by id; the cycles
        // written next come from the model itself.
        const bool fetched = std::any_of(plan.models.begin(), plan.models.end(),
                                         [&](const fetch::Model* p) { return p->id == model.id; });
        w.member("fetched", fetched).key("cycles").begin_array();
        for (uint32_t h : model.fetched_cycles) w.value(h);
        w.end_array().key("publishedCycles").begin_array();
        for (uint32_t h : model.published_cycles) w.value(h);
        w.end_array().key("runs");
        models_schedule_json(w, model, plan.gfs_leads);
        w.key("delayMinutes");
        write_pair(w, {model.first_lead_delay, model.last_lead_delay});
        w.member("attribution", model.attribution).key("newest");
        if (complete[m].empty()) {
            w.null();
        } else {
            // The last entry is taken as the newest cycle, and its last lead as the longest.
            const auto& [cycle, leads] = complete[m].back();
            w.begin_object()
                .member("cycle", core::format_rfc3339(cycle))
                .member("leads", leads.size())
                .member("maxLead", leads.empty() ? 0u : leads.back())
                .end_object();
        }
        w.end_object();
    }
    w.end_array();
    return {};
}

}  // namespace orvane::api::display

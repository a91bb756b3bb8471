/*
 * Computes weather values at points of a run, interpolated between grid cells and between leads.
 * weather_series groups the points by lead, so that each field is obtained once however many
 * points use it, then collects cached fields, plans the rest from the catalogue, decodes and
 * samples in parallel, and finally blends the two leads of each point. readout_fields serves a
 * single place and hour instead, leaving the interpolation to the run and using one thread per
 * kind.
 */
#include "api/display/series.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include <tbb/parallel_for.h>

#include "core/log.h"
#include "core/number.h"

namespace orvane::api::display {

namespace {

using FieldMap = std::map<std::pair<size_t, FieldKind>, DisplayField>;
using PlanMap = std::map<std::pair<size_t, FieldKind>, FieldMessages>;

// One lead and kind to sample. The values follow the order of that lead's index list from
// point_leads, and stay empty when the field is absent or fails to decode.
struct Job {
    size_t lead = 0;
    FieldKind kind = FieldKind::Clouds;
    std::optional<std::vector<float>> values;
};

}  // namespace

// The second lead is set only when it contributes. Indexes 2 and 3 with fraction 0.25 give both
// leads; with fraction 0 only lead 2 is kept, so a field missing at lead 3 cannot blank the value.
PointLookup point_lookup(const wind::LeadBracket& bracket, const wind::GridCell& cell) {
    PointLookup p;
    p.lead_a = bracket.i0;
    p.fraction = bracket.frac;
    if (bracket.i0 != bracket.i1 && bracket.frac != 0) p.lead_b = bracket.i1;  // a NaN fraction counts as not 0
    p.cell = cell;
    return p;
}

// Maps each lead index to the positions of the points that use it. If point 0 lies between leads 2
// and 3 and point 1 is exactly on 3, the result is 2: [0], 3: [0, 1].
std::map<size_t, std::vector<size_t>> point_leads(std::span<const PointLookup> points) {
    std::map<size_t, std::vector<size_t>> out;
    for (size_t i = 0; i < points.size(); ++i) {
        out[points[i].lead_a].push_back(i);
        if (points[i].lead_b) out[*points[i].lead_b].push_back(i);
    }
    return out;
}

std::vector<float> sample_field_at_points(std::span<const float> field, uint64_t ni, std::span<const PointLookup> points,
                                          std::span<const size_t> indexes) {
    std::vector<float> out;
    out.reserve(indexes.size());
    for (size_t i : indexes) {
        const wind::GridCell& c = points[i].cell;
        // Fields are stored row by row, ni values to a row. The index is unchecked, so the cell's
        // rows and columns must lie within the field.
        auto v = [&](uint64_t r, uint64_t col) { return field[r * ni + col]; };
        const float top = v(c.row0, c.col0) + c.fx * (v(c.row0, c.col1) - v(c.row0, c.col0));
        const float bottom = v(c.row1, c.col0) + c.fx * (v(c.row1, c.col1) - v(c.row1, c.col0));
        // Interpolates along the columns first, then between the rows. Corners 10 and 20 above 30
        // and 40, with fx 0.5 and fy 0.25, give 15 and 35, then 20. A NaN corner makes the result
        // NaN even where its weight is 0.
        out.push_back(top + c.fy * (bottom - top));
    }
    return out;
}

// Returns one readout per point, in input order. An error while planning from the catalogue ends
// the whole call, but a field that fails to decode only leaves its own values empty.
core::Result<std::vector<PointReadout>> weather_series(const FieldContext& ctx, const wind::Run& run,
                                                       std::span<const PointLookup> points) {
    const auto start = std::chrono::steady_clock::now();
    const fetch::Model& model = model_of_run(run);
    const auto by_lead = point_leads(points);

    FieldMap cached;
    {
        // The cache lock covers only this collection and is released before the catalogue is
        // locked; sampling later works from the local map.
        auto cache = ctx.cache.lock();
        for (const auto& [lead, _] : by_lead)
            for (FieldKind kind : kSampledKinds)
                if (auto f = cache->peek({run.model(), run.cycle(), run.leads()[lead], kind}))
                    cached[{lead, kind}] = *f;
    }
    PlanMap planned;
    {
        auto catalogue = ctx.catalogue.lock();
        for (const auto& [lead, _] : by_lead)
            for (FieldKind kind : kSampledKinds) {
                if (cached.contains({lead, kind})) continue;
                ORVANE_TRY(auto messages, field_messages(*catalogue, ctx.data_dir, run, model, lead, kind));
                // A pair without messages gets no plan, so its job below ends with no values.
                if (messages) planned.emplace(std::pair{lead, kind}, std::move(*messages));
            }
    }
    if (ctx.on_demand.request) {
        std::vector<uint32_t> missing;
        for (const auto& [_, m] : planned)
            for (uint32_t l : missing_leads(m)) missing.push_back(l);
        // Several kinds can lack the same lead, so duplicates are removed before asking: 6, 3, 6
        // becomes 3, 6. The plans made above are not changed by the request.
        std::sort(missing.begin(), missing.end());
        missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
        if (!missing.empty()) ctx.on_demand.request(model, run.cycle(), missing);
    }

    // The job list is complete before the parallel loop starts. Each task then writes only its own
    // job and merely reads the shared maps, so no lock is needed.
    std::vector<Job> jobs;
    for (const auto& [lead, _] : by_lead)
        for (FieldKind kind : kSampledKinds) jobs.push_back({lead, kind, std::nullopt});
    tbb::parallel_for(size_t{0}, jobs.size(), [&](size_t j) {
        Job& job = jobs[j];
        const std::vector<size_t>& indexes = by_lead.at(job.lead);
        if (auto hit = cached.find({job.lead, job.kind}); hit != cached.end()) {
            job.values = sample_field_at_points(*hit->second, run.grid().ni, points, indexes);
            return;
        }
        auto plan = planned.find({job.lead, job.kind});
        if (plan == planned.end()) return;
        auto made = make_field(run, model, job.lead, job.kind, plan->second);
        if (!made) {
            LOG_WARN(kFieldsTarget, "weather series", {"kind", field_kind_name(job.kind)},
                     {"lead", run.leads()[job.lead]}, {"error", made.error().to_string()});
            return;
        }
        if (*made) job.values = sample_field_at_points(**made, run.grid().ni, points, indexes);
    });

    // Lower and upper lead values are gathered separately, because one lead can be the lower of
    // one point and the upper of another.
    std::vector<PointReadout> first(points.size()), second(points.size());
    for (const Job& job : jobs) {
        if (!job.values) continue;
        const auto& indexes = by_lead.at(job.lead);
        for (size_t k = 0; k < indexes.size() && k < job.values->size(); ++k) {
            const size_t i = indexes[k];
            if (points[i].lead_a == job.lead) first[i][job.kind] = (*job.values)[k];
            // An empty lead_b never equals a lead number, so points on a single lead are skipped
            // here.
            if (points[i].lead_b == job.lead) second[i][job.kind] = (*job.values)[k];
        }
    }
    std::vector<PointReadout> out(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        for (FieldKind kind : kSampledKinds) {
            if (!points[i].lead_b) {
                out[i][kind] = first[i][kind];
            } else if (first[i][kind] && second[i][kind]) {
                // Both ends must be present, otherwise the value stays empty rather than falling
                // back to one lead. For 10 and 14 at fraction 0.25 the result is 11.
                const float a = *first[i][kind], b = *second[i][kind];
                out[i][kind] = a + (b - a) * points[i].fraction;
            }
        }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    LOG_DEBUG(kFieldsTarget, "weather series", {"model", model.id}, {"points", points.size()}, {"leads", by_lead.size()},
              {"cached", cached.size()}, {"decoded", planned.size()}, {"ms", core::format_fixed(ms, 1)});
    return out;
}

PointReadout readout_fields(const FieldContext& ctx, const wind::Run& run, double lat, double lon, double hour) {
    // Captures the context by reference, which holds because the threads using it are joined
    // before this function returns.
    wind::FieldSource source = [&ctx](const wind::Run& r, size_t lead, FieldKind kind) {
        return field_for_lead(ctx, r, lead, kind);
    };
    core::Result<std::optional<float>> results[4];
    {
        // Each thread writes its own slot of the results. The jthreads join when this block
        // closes, so every slot is final before it is read below.
        std::vector<std::jthread> threads;
        for (size_t k = 0; k < 4; ++k)
            threads.emplace_back([&, k] { results[k] = run.sample_scalar(source, kSampledKinds[k], lat, lon, hour); });
    }
    PointReadout out;
    for (size_t k = 0; k < 4; ++k) {
        if (results[k]) {
            out.values[k] = *results[k];
        } else {
            // A failure in one kind is logged and leaves that value unset; the other kinds are
            // still returned.
            LOG_WARN(kFieldsTarget, "readout", {"kind", field_kind_name(kSampledKinds[k])},
                     {"error", results[k].error().to_string()});
        }
    }
    return out;
}

}  // namespace orvane::api::display

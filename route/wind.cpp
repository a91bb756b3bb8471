/*
 * Turns forecast runs into wind samples for routing. RouteWind sorts its runs by cycle, and choose
 * decides which run serves a time and which older one is blended in. AtTime resolves the two wind
 * steps around a time once, so that many points can then be sampled cheaply, and it interpolates
 * between them. Blending and interpolation work on (u, v) vectors, which become direction and
 * knots only at the end. WindSource puts a single run, a RouteWind or an offset on another source
 * behind one sampling interface. The AtTime objects keep pointers into their source instead of
 * owning it.
 */
#include "route/wind.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "route/geodesy.h"

namespace orvane::route {

namespace {

// Metres per second in one knot; dividing a speed by it gives knots.
constexpr float kKnot = 0.514444f;

double cycle_seconds(const wind::Run& run) { return run.cycle().unix_f64(); }

// The first and the last time a run covers: its cycle plus its first and last leads.
std::pair<double, double> run_span(const wind::Run& run) {
    const double c = cycle_seconds(run);
    // Leads are in hours, hence the factor 3600. The run needs at least one lead, with the
    // earliest in front and the latest at the back.
    return {c + static_cast<double>(run.leads().front()) * 3600, c + static_cast<double>(run.leads().back()) * 3600};
}

WindAt from_vector(float u, float v) {
    float twd = 0;
    if (u != 0 || v != 0) {
        twd = std::atan2(-u, -v) * 57.29578f;
        if (twd < 0) twd += 360;
    }
    float tws = std::sqrt(u * u + v * v) / kKnot;
    return {static_cast<double>(twd), static_cast<double>(tws)};
}

}  // namespace

// ---- RouteWind ----

core::Result<RouteWind> RouteWind::from_runs(std::vector<wind::RunHandle> runs, std::chrono::nanoseconds switch_delay,
                                             uint32_t step_hours) {
    std::erase(runs, nullptr);
    if (runs.empty()) return core::fail("one run at least");
    // Oldest first is the order that choose relies on when it searches for the newest or the
    // previous run. It also makes equal cycles neighbours, so the loop below finds duplicates by
    // comparing adjacent runs only.
    std::stable_sort(runs.begin(), runs.end(), [](const wind::RunHandle& a, const wind::RunHandle& b) { return a->cycle() < b->cycle(); });
    for (size_t i = 1; i < runs.size(); ++i)
        if (runs[i]->cycle() == runs[i - 1]->cycle()) return core::fail("two runs of one cycle");
    RouteWind w;
    // Whole seconds, toward zero.
    w.switch_delay_ = static_cast<double>(std::chrono::duration_cast<std::chrono::seconds>(switch_delay).count());
    w.step_hours_ = std::max<uint32_t>(step_hours, 1);
    w.start_ = std::numeric_limits<double>::infinity();
    w.end_ = -std::numeric_limits<double>::infinity();
    const wind::Grid& grid0 = runs.front()->grid();
    for (const wind::RunHandle& r : runs) {
        RunInfo info;
        info.cycle = cycle_seconds(*r);
        std::tie(info.first, info.last) = run_span(*r);
        info.switch_at = info.cycle + w.switch_delay_;
        // Runs on the first run's grid can reuse a cell located there; run_vector locates the
        // point again for the others.
        info.same_grid = r->grid() == grid0;
        w.start_ = std::min(w.start_, info.first);
        w.end_ = std::max(w.end_, info.last);
        // Kept parallel to the runs: info_[i] describes runs_[i], so neither may be reordered
        // without the other.
        w.info_.push_back(info);
    }
    // Moved only now, since the loop above still reads the vector.
    w.runs_ = std::move(runs);
    return w;
}

core::Result<std::shared_ptr<const RouteWind>> RouteWind::shared(std::vector<wind::RunHandle> runs,
                                                                 std::chrono::nanoseconds switch_delay, uint32_t step_hours) {
    ORVANE_TRY(RouteWind w, from_runs(std::move(runs), switch_delay, step_hours));
    return std::make_shared<const RouteWind>(std::move(w));
}

// Picks by index into runs_. With cycles at 0 and 21600 and a delay of 18000, the switches fall at
// 18000 and 39600. At t = 43200, if both runs cover it, run 1 serves, e is 3600 / 10800 = 1/3, and
// run 0 is blended in with weight 2/3.
std::optional<RouteWind::Choice> RouteWind::choose(double t) const {
    const size_t n = info_.size();
    std::optional<size_t> serving;
    // Counting down finds the newest run that has switched in and still covers t, so an older run
    // takes over again when a newer one ends early.
    for (size_t k = n; k-- > 0;)
        if (info_[k].switch_at <= t && info_[k].covers(t)) {
            serving = k;
            break;
        }
    if (!serving) {
        // Before every covering run's switch: the oldest covering run serves alone.
        for (size_t k = 0; k < n; ++k)
            if (info_[k].covers(t)) return Choice{k, std::nullopt, 0};
        return std::nullopt;
    }
    size_t r = *serving;
    double e = std::clamp((t - info_[r].switch_at) / kBlendSpan, 0.0, 1.0);
    if (e >= 1) return Choice{r, std::nullopt, 0};
    // The newest older run that covers t is the one blended out. Its own switch time is not asked
    // for.
    for (size_t k = r; k-- > 0;)
        if (info_[k].covers(t)) return Choice{r, k, 1 - e};
    return Choice{r, std::nullopt, 1 - e};
}

std::optional<RunChoice> RouteWind::run_at(double t) const {
    auto c = choose(t);
    if (!c) return std::nullopt;
    RunChoice out;
    out.run = runs_[c->run];
    if (c->previous) out.previous = runs_[*c->previous];
    out.weight = c->weight;
    return out;
}

RouteWind::Moment RouteWind::moment(double t) const {
    Moment m;
    auto c = choose(t);
    if (!c) {
        double hour = (t - start_) / 3600;
        if (t < start_) {
            m.uncovered = wind::WindLookupError::before_first_lead(hour, 0);
        } else {
            // Clamped to the range of uint32_t first, because converting a double outside that
            // range is undefined.
            double last = std::clamp(std::trunc((end_ - start_) / 3600), 0.0, 4294967295.0);
            m.uncovered = wind::WindLookupError::after_last_lead(hour, static_cast<uint32_t>(last));
        }
        return m;
    }
    // Each run counts hours from its own cycle, so one instant falls on different leads: t = 43200
    // is hour 12 of a run with cycle 0 and hour 6 of one with cycle 21600.
    auto bracket = [&](size_t i) { return runs_[i]->lead_bracket_on_stride(step_hours_, (t - info_[i].cycle) / 3600); };
    m.run = c->run;
    m.bracket = bracket(c->run);
    // The weight is taken over only together with a previous run, since choose may return a weight
    // above 0 without one.
    if (c->previous) {
        m.previous = c->previous;
        m.previous_bracket = bracket(*c->previous);
        m.weight = static_cast<float>(c->weight);
    }
    return m;
}

wind::Lookup<std::pair<float, float>> RouteWind::run_vector(size_t i, const wind::Lookup<wind::LeadBracket>& bracket,
                                                            const wind::GridCell& first_cell, double lat,
                                                            double lon, wind::CornerCache* cache) const {
    const wind::Run& run = *runs_[i];
    wind::GridCell cell = first_cell;
    // The cell handed in belongs to the first run's grid, so a run on another grid must find its
    // own.
    if (!info_[i].same_grid) {
        auto located = run.locate(lat, lon);
        if (!located) return std::unexpected(located.error());
        cell = *located;
        cache = nullptr;  // its cells are not the first grid's
    }
    if (!bracket) return std::unexpected(bracket.error());
    return cache ? run.sample_uv(cell, *bracket, *cache) : run.sample_uv(cell, *bracket);
}

wind::Lookup<std::pair<float, float>> RouteWind::vector_at(const wind::GridCell& first_cell, double lat, double lon,
                                                           const Moment& m, wind::CornerCache* cache) const {
    if (m.uncovered) return std::unexpected(*m.uncovered);
    auto a = run_vector(m.run, m.bracket, first_cell, lat, lon, cache);
    if (!a || !m.previous) return a;
    // A failure of the previous run fails the whole sample, even though the serving run gave a
    // vector.
    auto p = run_vector(*m.previous, m.previous_bracket, first_cell, lat, lon, cache);
    if (!p) return p;
    const float w = m.weight;
    // Mixing components avoids the jump at north: halfway between 350 and 10 degrees at equal
    // speed comes out as north, where averaging the angles would give 180.
    return std::pair<float, float>{a->first + w * (p->first - a->first), a->second + w * (p->second - a->second)};
}

// The initialisers build on each other and run in the order the members are declared, so that
// order must stay. With 3-hour steps and t = 45000, step_ is 10800, t0_ is 43200 and f_ is 1/6.
RouteWind::AtTime::AtTime(const RouteWind& wind, double t)
    : wind_(&wind),
      t_(t),
      step_(static_cast<double>(wind.step_hours_) * 3600),
      t0_(std::floor(t / step_) * step_),
      f_(static_cast<float>((t - t0_) / step_)),
      first_(wind.moment(t0_)) {
    // Exactly on a step the second instant is neither prepared nor read, so the last covered step
    // can be sampled although the next one is uncovered.
    if (f_ != 0) second_ = wind.moment(t0_ + step_);
}

wind::Lookup<WindAt> RouteWind::AtTime::sample(double lat, double lon) const { return sample_through(lat, lon, nullptr); }

wind::Lookup<WindAt> RouteWind::AtTime::sample(double lat, double lon, wind::CornerCache& cache) const {
    return sample_through(lat, lon, &cache);
}

wind::Lookup<WindAt> RouteWind::AtTime::sample_through(double lat, double lon, wind::CornerCache* cache) const {
    // Located once on the first run's grid and shared by both instants and all runs with that
    // grid.
    auto cell = wind_->runs_.front()->locate(lat, lon);
    if (!cell) return std::unexpected(cell.error());
    auto a = wind_->vector_at(*cell, lat, lon, first_, cache);
    if (!a) return std::unexpected(a.error());
    if (f_ == 0) return from_vector(a->first, a->second);
    auto b = wind_->vector_at(*cell, lat, lon, second_, cache);
    if (!b) return std::unexpected(b.error());
    return from_vector(a->first + f_ * (b->first - a->first), a->second + f_ * (b->second - a->second));
}

// The result points back to this route wind, which must outlive it and stay in place.
RouteWind::AtTime RouteWind::at(double t) const { return AtTime(*this, t); }

wind::Lookup<WindAt> RouteWind::sample(double lat, double lon, double t) const { return at(t).sample(lat, lon); }

std::pair<double, double> RouteWind::time_span() const { return {start_, end_}; }

std::vector<RunSpan> RouteWind::runs_between(double from, double to) const {
    std::vector<RunSpan> out;
    auto span_of = [&](double a, double b, const Choice& c) {
        RunSpan s;
        s.from = a;
        s.to = b;
        s.cycle = runs_[c.run]->cycle();
        if (c.previous) s.previous = runs_[*c.previous]->cycle();
        return s;
    };
    // An interval shorter than a microsecond is judged at its start alone.
    if (to - from < 1e-6) {
        if (auto c = choose(from)) out.push_back(span_of(from, to, *c));
        return out;
    }
    // The choice of runs can change only where a run switches in, finishes its blend, or begins or
    // ends its cover, so these times are the candidate cuts.
    std::vector<double> points{from, to};
    for (const RunInfo& r : info_) {
        points.push_back(r.switch_at);
        points.push_back(r.switch_at + kBlendSpan);
        points.push_back(r.first);
        points.push_back(r.last);
    }
    // The negated test also drops values that are not numbers, which would break the sort. If a
    // bound itself is not a number, no points remain and the result is empty.
    std::erase_if(points, [&](double p) { return !(p >= from && p <= to); });
    std::stable_sort(points.begin(), points.end());
    std::vector<double> kept;
    for (double p : points)
        if (kept.empty() || !(std::abs(p - kept.back()) <= 1e-6)) kept.push_back(p);
    for (size_t i = 0; i + 1 < kept.size(); ++i) {
        double a = kept[i], b = kept[i + 1];
        // The midpoint stands for the whole piece and avoids the cut times, where the inclusive
        // cover and switch tests could pick a run that serves only that instant.
        auto c = choose((a + b) / 2);
        if (!c) continue;
        RunSpan s = span_of(a, b, *c);
        // Many cuts change nothing, such as the end of a run no longer in use, so equal neighbours
        // are joined again. The time check keeps spans apart when an uncovered stretch lies
        // between them.
        if (!out.empty() && out.back().cycle == s.cycle && out.back().previous == s.previous &&
            std::abs(out.back().to - a) <= 1e-6) {
            out.back().to = b;
            continue;
        }
        out.push_back(s);
    }
    return out;
}

// ---- WindSource ----

namespace {

wind::Lookup<WindAt> sample_bracketed(const wind::Run& run, const wind::Lookup<wind::LeadBracket>& bracket, double lat,
                                      double lon) {
    if (!bracket) return std::unexpected(bracket.error());
    auto s = run.wind_at(*bracket, lat, lon);
    if (!s) return std::unexpected(s.error());
    return WindAt{static_cast<double>(s->direction), static_cast<double>(s->speed / kKnot)};
}

wind::Lookup<wind::LeadBracket> bracket_at(const wind::Run& run, double t) {
    return run.lead_bracket((t - cycle_seconds(run)) / 3600);
}

// How much of a user's offset is in force at t: 1 without fading, then from 1 down to 0 after the start.
double fade_at(const WindOffset& f, double t) {
    if (!f.fade) return 1;
    // For a duration of 3600, the factor is 0.75 at 900 s after the start. Times before the start
    // give more than 1 and are clamped, so the offset is then in full force.
    if (f.fade_duration > 0) return std::clamp(1 - (t - f.start) / f.fade_duration, 0.0, 1.0);
    // With no positive duration the offset ends at once after the start, which itself still counts
    // in full.
    return t <= f.start ? 1 : 0;
}

WindAt offset_by(const WindAt& inner, const WindOffset& f, double g) {
    // A time that is not a number fades nothing in or out: the inner sample stands.
    if (!(g > 0)) return inner;
    // Speed stops at 0: 4 knots with an offset of -10 at g = 0.5 would be -1 and becomes 0.
    return WindAt{norm360(inner.twd + g * f.direction_offset), std::max(inner.tws + g * f.speed_offset, 0.0)};
}

}  // namespace

wind::Lookup<WindAt> sample_run(const wind::Run& run, double lat, double lon, double t) {
    return sample_bracketed(run, bracket_at(run, t), lat, lon);
}

WindSource WindSource::from_run(wind::RunHandle run) {
    WindSource w;
    w.kind_ = std::move(run);
    return w;
}

WindSource WindSource::from_game(std::shared_ptr<const RouteWind> game) {
    WindSource w;
    w.kind_ = std::move(game);
    return w;
}

WindSource WindSource::with_offset(WindSource inner, WindOffset offset) {
    WindSource w;
    // Offset holds a WindSource by value, so the variant can hold it only through a pointer.
    // Copies of the source share this one constant Offset.
    w.kind_ = std::make_shared<const Offset>(Offset{std::move(inner), offset});
    return w;
}

wind::Lookup<WindAt> WindSource::sample(double lat, double lon, double t) const {
    // The case numbers follow the order of the variant's alternatives in the header, so both must
    // change together.
    switch (kind_.index()) {
        case 0: return sample_run(*std::get<0>(kind_), lat, lon, t);
        case 1: return std::get<1>(kind_)->sample(lat, lon, t);
        default: break;
    }
    const Offset& o = *std::get<2>(kind_);
    // An inner source may be an offset too; the recursion applies the innermost offset first.
    auto inner = o.inner.sample(lat, lon, t);
    if (!inner) return inner;
    return offset_by(*inner, o.offset, fade_at(o.offset, t));
}

WindSource::AtTime WindSource::at(double t) const { return AtTime(*this, t); }

WindSource::AtTime::AtTime(const WindSource& source, double t) : source_(&source), t_(t) {
    const WindSource* plain = &source;
    if (const auto* o = std::get_if<2>(&source.kind_)) {
        // Only one offset can be prepared here. For an offset on an offset everything else stays
        // unset, and each sample goes through the source.
        if ((*o)->inner.kind_.index() == 2) {
            nested_ = true;
            return;
        }
        offset_ = &(*o)->offset;
        fade_ = fade_at(*offset_, t);
        plain = &(*o)->inner;
    }
    // At this point plain is a run or a game, never an offset, so std::get<1> in the other branch
    // cannot throw.
    if (const auto* run = std::get_if<0>(&plain->kind_)) {
        run_ = run->get();
        bracket_ = bracket_at(*run_, t);
    } else {
        game_.emplace(std::get<1>(plain->kind_)->at(t));
    }
}

wind::Lookup<WindAt> WindSource::AtTime::sample(double lat, double lon) const { return sample_through(lat, lon, nullptr); }

wind::Lookup<WindAt> WindSource::AtTime::sample(double lat, double lon, wind::CornerCache& cache) const {
    return sample_through(lat, lon, &cache);
}

wind::Lookup<WindAt> WindSource::AtTime::sample_through(double lat, double lon, wind::CornerCache* cache) const {
    if (nested_) return source_->sample(lat, lon, t_);
    // Only the game's wind uses the cache; a single run is sampled from the bracket prepared in
    // the constructor.
    auto inner = run_ ? sample_bracketed(*run_, bracket_, lat, lon) : cache ? game_->sample(lat, lon, *cache) : game_->sample(lat, lon);
    if (!offset_ || !inner) return inner;
    return offset_by(*inner, *offset_, fade_);
}

std::optional<std::pair<double, double>> WindSource::time_span() const {
    switch (kind_.index()) {
        case 0: return run_span(*std::get<0>(kind_));
        case 1: return std::get<1>(kind_)->time_span();
        // An offset leaves the covered times alone, so nested offsets recurse down to the run or
        // game beneath.
        default: return std::get<2>(kind_)->inner.time_span();
    }
}

}  // namespace orvane::route

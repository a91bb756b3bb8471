/*
 * Holds one cycle's wind, and pressure when there is any, as 16-bit grids per lead, and
 * interpolates them in space and time. Run::make checks the sizes and moves the values into a
 * shared block; slices_ points into such blocks and owners_ keeps them alive, which lets add_leads
 * join two runs without copying grids. A lookup turns a position into a GridCell (locate) and an
 * hour into a LeadBracket (lead_bracket), then blends four corners within each lead and finally
 * the two leads. Cells and brackets are used as indices without further checks, so they must come
 * from the run they are used with.
 */
#include "wind/run.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/number.h"

namespace orvane::wind {

using core::Instant;

// ---------------------------------------------------------------------------------------------
// Texts

std::string WindLookupError::display() const {
    switch (kind) {
        case Kind::BeforeFirstLead:
            return fmt::format("{} h after the cycle is before the first lead ({} h)", core::format_fixed(value, 3), lead);
        case Kind::AfterLastLead:
            return fmt::format("{} h after the cycle is after the last lead ({} h)", core::format_fixed(value, 3), lead);
        case Kind::BadLatitude: return fmt::format("latitude {} is outside the grid", core::format_number(value));
        case Kind::OutsideGrid: return fmt::format("longitude {} is outside the grid", core::format_number(value));
    }
    return {};
}

std::string WindLookupError::debug() const {
    std::string v = core::format_number_with_point(value);
    switch (kind) {
        case Kind::BeforeFirstLead: return fmt::format("BeforeFirstLead({}, {})", v, lead);
        case Kind::AfterLastLead: return fmt::format("AfterLastLead({}, {})", v, lead);
        case Kind::BadLatitude: return fmt::format("BadLatitude({})", v);
        case Kind::OutsideGrid: return fmt::format("OutsideGrid({})", v);
    }
    return {};
}

std::string format_utc_text(Instant t) { return core::format_utc(t, "%Y-%m-%d %H:%M:%S%.f UTC"); }

std::string Run::display() const {
    // Two grids per lead, or three with pressure, at two bytes a value: 360x181 points, 10 leads
    // and pressure make 1954800 values, shown as 4 MB. The first and last lead are read below, so
    // the run must have one.
    uint64_t values = points_ * leads_.size() * (has_msl_ ? 3 : 2);
    return fmt::format("run {} {} ({} leads {}..{} h, {}x{} at {}°, {} MB)", model_, core::format_cycle(cycle_),
                       leads_.size(), leads_.front(), leads_.back(), grid_.ni, grid_.nj, core::format_number(grid_.di),
                       core::format_fixed(static_cast<double>(values) * 2.0 / 1e6, 0));
}

// Counts grid values only, and counts in full the blocks that this run shares with another through
// add_leads.
uint64_t Run::stored_bytes() const { return points_ * leads_.size() * (has_msl_ ? 3 : 2) * sizeof(int16_t); }

// ---------------------------------------------------------------------------------------------
// Building

namespace {

// Storage of one or more leads.
struct Block {
    // Each vector holds its leads one after another; msl stays empty when the run has no pressure.
    std::vector<int16_t> u, v, msl;
};

std::string lead_list(const std::vector<uint32_t>& leads) {
    return fmt::format("[{}]", fmt::join(leads, ", "));
}

}  // namespace

// The step is the smallest power of two, in hundredths, that spans the finite values in at most
// 127 steps. Values from 0 to 20 give a range of 2000 hundredths; 2000 / 16 = 125 fits where 2000
// / 8 = 250 does not, so the step is 0.16.
Quantiser quantiser_for(std::span<const float> values) {
    float lo = std::numeric_limits<float>::infinity(), hi = -std::numeric_limits<float>::infinity();
    for (float x : values) {
        // A single infinity would otherwise stretch the range and widen the step for every other
        // value.
        if (!std::isfinite(x)) continue;
        lo = std::min(lo, x);
        hi = std::max(hi, x);
    }
    // With no finite value lo is still +infinity and hi -infinity, so a fixed quantiser is
    // returned before they enter the arithmetic.
    if (!(lo <= hi)) return Quantiser{0, 0.01f, 100};
    double range = static_cast<double>(hi - lo) * 100.0;
    // An infinite range (values near the float limits) stops at the widest step a float holds.
    int n = 0;
    while (range / std::ldexp(1.0, n) > 127.0 && n < 120) ++n;
    float step = static_cast<float>(std::ldexp(1.0, n) / 100.0);
    return Quantiser{lo, step, 1.0f / step};
}

// The lookups rest on this order: the binary searches need sorted leads, and two equal leads would
// make lead_bracket divide by zero.
Status Run::check(const std::vector<uint32_t>& leads) {
    if (leads.empty()) return core::fail("a run needs at least one lead");
    for (size_t i = 1; i < leads.size(); ++i)
        if (leads[i] <= leads[i - 1]) return core::failf("leads must be strictly increasing: {}", lead_list(leads));
    return {};
}

namespace {

// leads × ni × nj, or none when it does not fit.
std::optional<uint64_t> value_count(const Grid& g, size_t leads) {
    // Checked products: a count that wrapped round could happen to equal the size of a short
    // vector, and the slices would then point past its end.
    uint64_t points = 0, total = 0;
    if (__builtin_mul_overflow(g.ni, g.nj, &points)) return std::nullopt;
    if (__builtin_mul_overflow(points, static_cast<uint64_t>(leads), &total)) return std::nullopt;
    return total;
}

std::string count_text(std::optional<uint64_t> n) { return n ? std::to_string(*n) : std::string("too many"); }

}  // namespace

// Takes the vectors by value and moves them into the run, so a caller that moves them in pays for
// no copy. The model name and the quantisers are not set here.
Result<Run> Run::make(Instant cycle, Grid grid, std::vector<uint32_t> leads, std::vector<int16_t> u,
                      std::vector<int16_t> v, std::optional<std::vector<int16_t>> msl) {
    ORVANE_TRY_STATUS(check(leads));
    auto expected = value_count(grid, leads.size());
    // All leads lie in one vector, so the size wanted is leads × ni × nj, not that of one grid.
    if (!expected || u.size() != *expected || v.size() != *expected)
        return core::failf("u has {} and v has {} values, expected {}", u.size(), v.size(), count_text(expected));
    if (msl && msl->size() != *expected)
        return core::failf("msl has {} values, expected {}", msl->size(), *expected);
    // A single row is accepted: locate then returns it as both row0 and row1 with fy 0.
    if (grid.ni < 2 || grid.nj == 0) return core::failf("grid too small: {}x{}", grid.ni, grid.nj);

    auto block = std::make_shared<Block>();
    block->u = std::move(u);
    block->v = std::move(v);
    if (msl) block->msl = std::move(*msl);
    Run run;
    // Cannot overflow here, since value_count has already formed the same product with a check.
    run.points_ = grid.ni * grid.nj;
    run.has_msl_ = msl.has_value();
    run.slices_.reserve(leads.size());
    for (size_t k = 0; k < leads.size(); ++k) {
        // Lead k starts k whole grids in: with 65160 points, the third lead starts at value
        // 130320.
        size_t at = k * run.points_;
        // The pointers are taken after the vectors have reached their final place in the block,
        // which must not be resized from here on.
        run.slices_.push_back(
            Slice{block->u.data() + at, block->v.data() + at, run.has_msl_ ? block->msl.data() + at : nullptr});
    }
    // Without this owner the block would be freed on return and leave the slices dangling.
    run.owners_.push_back(std::move(block));
    run.leads_ = std::move(leads);
    run.grid_ = grid;
    run.cycle_ = cycle;
    return run;
}

// Returns a new run and leaves both sources as they were. Only pointers and owners are copied, so
// the grids are shared by all three.
Result<Run> Run::add_leads(const Run& more) const {
    if (more.cycle_ != cycle_ || more.grid_ != grid_) return core::fail("the leads added are of another cycle or grid");
    // Both lists already increase, so comparing the ends is enough to keep the joined list
    // increasing: 0, 3, 6 takes 9, 12 but not 6, 9.
    if (more.leads_.front() <= leads_.back())
        return core::failf("the leads added must come after {} h", leads_.back());
    Run run = *this;
    run.leads_.insert(run.leads_.end(), more.leads_.begin(), more.leads_.end());
    run.slices_.insert(run.slices_.end(), more.slices_.begin(), more.slices_.end());
    // The appended slices point into the blocks of the other run, which must stay alive even after
    // that run is gone.
    run.owners_.insert(run.owners_.end(), more.owners_.begin(), more.owners_.end());
    // Pressure belongs to the whole run or to none of it: if either part lacks it, the pointers of
    // the other part are cleared too.
    run.has_msl_ = has_msl_ && more.has_msl_;
    if (!run.has_msl_)
        for (auto& s : run.slices_) s.msl = nullptr;
    // sample_uv_at_lead indexes the quantisers by lead, so a list that covered only some leads
    // would be read past its end; it is joined whole or dropped.
    if (quantisers_ && more.quantisers_)
        run.quantisers_->insert(run.quantisers_->end(), more.quantisers_->begin(), more.quantisers_->end());
    else
        run.quantisers_.reset();
    ORVANE_TRY_STATUS(check(run.leads_));
    return run;
}

// The span looks into the shared block, so a run that holds that block must outlive it. The lead
// must be a valid index.
std::optional<std::span<const int16_t>> Run::msl_lead(size_t lead) const {
    if (!has_msl_) return std::nullopt;
    return std::span<const int16_t>(slices_[lead].msl, points_);
}

// ---------------------------------------------------------------------------------------------
// Lookups: no allocation, no lock.

Lookup<GridCell> Run::locate(double lat, double lon) const {
    const Grid& g = grid_;
    if (!std::isfinite(lat) || std::fabs(lat) > 90) return std::unexpected(WindLookupError::bad_latitude(lat));
    double d = (g.la1 - lat) / g.dj;
    double last_row = static_cast<double>(g.nj - 1);
    // Written as a negated test so that a d that is not a number fails as well. The slack of 1e-9
    // lets rounding at the first and last row through.
    if (!(d >= -1e-9 && d <= last_row + 1e-9)) return std::unexpected(WindLookupError::bad_latitude(lat));
    GridCell c;
    // The slack can leave d just below zero, which must be raised to 0 before the conversion to
    // unsigned; the minimum keeps a d just past the last row on that row.
    c.row0 = std::min<uint64_t>(g.nj - 1, static_cast<uint64_t>(std::floor(std::max(d, 0.0))));
    c.row1 = std::min<uint64_t>(g.nj - 1, c.row0 + 1);
    c.fy = c.row0 == c.row1 ? 0.0f : static_cast<float>(d - static_cast<double>(c.row0));

    if (!std::isfinite(lon)) return std::unexpected(WindLookupError::outside_grid(lon));
    // The remainder of a value within one turn is the value itself (fmod is exact): the library call
    // is left for longitudes that are whole turns away.
    const double x = lon - g.lo1;
    // Brings the offset from the first column into one turn eastwards: from lo1 = 350, longitude 5
    // is -345, then 15.
    double m = std::fabs(x) < 360.0 ? x : std::fmod(x, 360.0);
    if (m < 0) m += 360.0;
    double t = m / g.di;
    // A zero di ends here, as it makes t infinite or not a number.
    if (!std::isfinite(t) || t < 0) return std::unexpected(WindLookupError::outside_grid(lon));
    if (g.is_global()) {
        double ft = std::floor(t);
        // The literal rounds to 2^64 as a double, and converting a value that large to uint64_t is
        // undefined.
        if (ft >= 18446744073709551615.0) return std::unexpected(WindLookupError::outside_grid(lon));
        // The remainder also brings back an offset that rounded up to a full turn: column 360 of
        // 360 becomes column 0.
        c.col0 = static_cast<uint64_t>(ft) % g.ni;
        // The last column's neighbour is the first: with 360 columns from 0°, longitude 359.5 lies
        // halfway between columns 359 and 0.
        c.col1 = c.col0 + 1 == g.ni ? 0 : c.col0 + 1;
        c.fx = static_cast<float>(t - ft);
    } else {
        // No wrapping on a regional grid: a point 1° west of the first column has become 359° and
        // falls past the last one.
        if (t > static_cast<double>(g.ni - 1) + 1e-9) return std::unexpected(WindLookupError::outside_grid(lon));
        c.col0 = std::min<uint64_t>(g.ni - 1, static_cast<uint64_t>(std::floor(t)));
        c.col1 = std::min<uint64_t>(g.ni - 1, c.col0 + 1);
        c.fx = c.col0 == c.col1 ? 0.0f : static_cast<float>(t - static_cast<double>(c.col0));
    }
    return c;
}

// Gives the two leads around an hour and the fraction between them. With leads 0, 3, 6, hour 4
// gives indices 1 and 2 with fraction 1/3, and hour 3 the same pair with fraction 0.
Lookup<LeadBracket> Run::lead_bracket(double hour) const {
    // Not a number is before every lead: never a position.
    if (!(hour >= static_cast<double>(leads_.front())))
        return std::unexpected(WindLookupError::before_first_lead(hour, leads_.front()));
    if (hour > static_cast<double>(leads_.back()))
        return std::unexpected(WindLookupError::after_last_lead(hour, leads_.back()));
    // Finds the first lead after the hour. The test against the first lead guarantees that it is
    // not index 0, so c - 1 is valid.
    auto it = std::upper_bound(leads_.begin(), leads_.end(), hour,
                               [](double h, uint32_t lead) { return h < static_cast<double>(lead); });
    size_t c = static_cast<size_t>(it - leads_.begin());
    // The hour is exactly the last lead, which has no successor, so it stands on both sides.
    if (c == leads_.size()) return LeadBracket{c - 1, c - 1, 0.0f};
    double a = leads_[c - 1], b = leads_[c];
    return LeadBracket{c - 1, c, static_cast<float>((hour - a) / (b - a))};
}

// Brackets the hour by multiples of the stride instead of neighbouring leads. With hourly leads 0
// to 6 and stride 3, hour 4 blends leads 3 and 6 by 1/3 and ignores 4 and 5. Where the run lacks a
// multiple that is needed, the plain bracket is used.
Lookup<LeadBracket> Run::lead_bracket_on_stride(uint32_t stride, double hour) const {
    // Also keeps a stride of 0 away from the divisions below.
    if (stride <= 1) return lead_bracket(hour);
    if (!(hour >= static_cast<double>(leads_.front())))
        return std::unexpected(WindLookupError::before_first_lead(hour, leads_.front()));
    if (hour > static_cast<double>(leads_.back()))
        return std::unexpected(WindLookupError::after_last_lead(hour, leads_.back()));
    double fl = std::clamp(std::floor(hour / stride), 0.0, 4294967295.0);
    // Multiplied in 64 bits, so a multiple beyond the 32-bit leads is noticed below instead of
    // wrapping.
    uint64_t g = uint64_t(stride) * static_cast<uint64_t>(fl);
    if (g > std::numeric_limits<uint32_t>::max()) return lead_bracket(hour);
    auto [found, ig] = lead_index(static_cast<uint32_t>(g));
    if (!found) return lead_bracket(hour);
    double f = (hour - static_cast<double>(g)) / stride;
    // On a multiple itself the next one is not needed, so the last lead works without a successor.
    if (f <= 0) return LeadBracket{ig, ig, 0.0f};
    uint64_t next = g + stride;
    if (next > std::numeric_limits<uint32_t>::max()) return lead_bracket(hour);
    auto [found_next, in] = lead_index(static_cast<uint32_t>(next));
    if (!found_next) return lead_bracket(hour);
    return LeadBracket{ig, in, static_cast<float>(f)};
}

// When the hour is not a lead, the index is where it would be inserted and may equal the number of
// leads; test the flag first.
std::pair<bool, size_t> Run::lead_index(uint32_t hour) const {
    auto it = std::lower_bound(leads_.begin(), leads_.end(), hour);
    return {it != leads_.end() && *it == hour, static_cast<size_t>(it - leads_.begin())};
}

namespace {

// a and b lie on row0, c and d on row1: fx blends along each row, then fy between the rows.
inline float bilinear(float a, float b, float c, float d, float fx, float fy) {
    float top = a + (b - a) * fx;
    float bottom = c + (d - c) * fx;
    return top + (bottom - top) * fy;
}

struct Corners {
    uint64_t a, b, c, d;  // (row0, col0), (row0, col1), (row1, col0), (row1, col1)
};

inline Corners corners(const GridCell& cell, uint64_t ni) {
    return {cell.row0 * ni + cell.col0, cell.row0 * ni + cell.col1, cell.row1 * ni + cell.col0,
            cell.row1 * ni + cell.col1};
}

struct Interpolated {
    float u, v, corner_speed;
};

// Works on stored units and scales once at the end. corner_speed blends the speeds at the corners,
// not the components: halfway between u = 10 and u = -10 with v = 0, u cancels to 0 while the
// blended speed stays 10, in stored units.
inline Interpolated interpolate_lead(const int16_t* u, const int16_t* v, const Corners& k, const GridCell& cell) {
    float ua = u[k.a], ub = u[k.b], uc = u[k.c], ud = u[k.d];
    float va = v[k.a], vb = v[k.b], vc = v[k.c], vd = v[k.d];
    float sa = std::sqrt(ua * ua + va * va), sb = std::sqrt(ub * ub + vb * vb);
    float sc = std::sqrt(uc * uc + vc * vc), sd = std::sqrt(ud * ud + vd * vd);
    return {bilinear(ua, ub, uc, ud, cell.fx, cell.fy) * kStoredToMs,
            bilinear(va, vb, vc, vd, cell.fx, cell.fy) * kStoredToMs,
            bilinear(sa, sb, sc, sd, cell.fx, cell.fy) * kStoredToMs};
}

}  // namespace

// Reads the stored values directly, without the quantisers that sample_uv applies, so the two can
// differ slightly at the same point.
Lookup<WindSample> Run::wind_at(const LeadBracket& br, double lat, double lon) const {
    auto cell = locate(lat, lon);
    if (!cell) return std::unexpected(cell.error());
    Corners k = corners(*cell, grid_.ni);
    Interpolated x = interpolate_lead(slices_[br.i0].u, slices_[br.i0].v, k, *cell);
    // The second lead is read only when it carries weight.
    if (br.i0 != br.i1 && br.frac != 0) {
        Interpolated y = interpolate_lead(slices_[br.i1].u, slices_[br.i1].v, k, *cell);
        x.u += (y.u - x.u) * br.frac;
        x.v += (y.v - x.v) * br.frac;
        x.corner_speed += (y.corner_speed - x.corner_speed) * br.frac;
    }
    WindSample s;
    s.u = x.u;
    s.v = x.v;
    s.corner_speed = x.corner_speed;
    // The speed of the blended vector, which can be lower than corner_speed where winds turn
    // between corners or leads.
    s.speed = std::sqrt(x.u * x.u + x.v * x.v);
    if (x.u == 0 && x.v == 0) {
        s.direction = 0;
    } else {
        // The negated components give the direction the wind comes from, clockwise from north: u =
        // 5, v = 0 gives -90, then 270. With u = 0, v = -5 the angle is negative zero, which the
        // addition below turns into 0.
        float dir = std::atan2(-x.u, -x.v) * 57.29578f;
        if (dir < 0) dir += 360.0f;
        s.direction = dir + 0.0f;  // no negative zero
    }
    return s;
}

namespace {

// The four corners of one lead in m/s, snapped to the lead's levels when the run has them.
inline void read_corners(const int16_t* u, const int16_t* v, const Corners& k, const QuantiserPair* q, float (&uc)[4],
                         float (&vc)[4]) {
    // The order a, b, c, d is the one that bilinear expects.
    uc[0] = u[k.a] * kStoredToMs, uc[1] = u[k.b] * kStoredToMs, uc[2] = u[k.c] * kStoredToMs, uc[3] = u[k.d] * kStoredToMs;
    vc[0] = v[k.a] * kStoredToMs, vc[1] = v[k.b] * kStoredToMs, vc[2] = v[k.c] * kStoredToMs, vc[3] = v[k.d] * kStoredToMs;
    // Snapping comes after the scaling to m/s and before any blending, so the corners sit on
    // levels but the blended result need not.
    if (q) {
        for (float& x : uc) x = q->u.level(x);
        for (float& x : vc) x = q->v.level(x);
    }
}

}  // namespace

std::pair<float, float> Run::sample_uv_at_lead(size_t lead, const GridCell& cell) const {
    float uc[4], vc[4];
    read_corners(slices_[lead].u, slices_[lead].v, corners(cell, grid_.ni), quantisers_ ? &(*quantisers_)[lead] : nullptr,
                 uc, vc);
    return {bilinear(uc[0], uc[1], uc[2], uc[3], cell.fx, cell.fy), bilinear(vc[0], vc[1], vc[2], vc[3], cell.fx, cell.fy)};
}

// Gives the same values as the overload without a cache, but keeps the converted corners for the
// next point in the same cell. The cache is written without a lock, so threads must not share one.
std::pair<float, float> Run::sample_uv_at_lead(size_t lead, const GridCell& cell, CornerCache& cache) const {
    const Corners k = corners(cell, grid_.ni);
    const int16_t* u = slices_[lead].u;
    // Neighbouring cells of one lead fall on different entries, and the two leads of a bracket apart.
    CornerCache::Entry& e = cache.entries[(5 * cell.row0 + cell.col0 + 16 * lead) % CornerCache::kEntries];
    // The u pointer stands for the lead, and the two opposite corners for the cell. The quantisers
    // are not part of the key, so a cache should serve one run only.
    if (e.u != u || e.a != k.a || e.d != k.d) {
        read_corners(u, slices_[lead].v, k, quantisers_ ? &(*quantisers_)[lead] : nullptr, e.uc, e.vc);
        e.u = u;
        e.a = k.a;
        e.d = k.d;
    }
    return {bilinear(e.uc[0], e.uc[1], e.uc[2], e.uc[3], cell.fx, cell.fy),
            bilinear(e.vc[0], e.vc[1], e.vc[2], e.vc[3], cell.fx, cell.fy)};
}

Lookup<std::pair<float, float>> Run::sample_uv(const GridCell& cell, uint32_t stride, double hour) const {
    auto br = lead_bracket_on_stride(stride, hour);
    if (!br) return std::unexpected(br.error());
    return sample_uv(cell, *br);
}

namespace {

// Blends two leads for both sample_uv overloads, which differ only in how a lead is read; the
// second read is skipped when its weight is zero.
template <class Read>
std::pair<float, float> bracketed_uv(const LeadBracket& br, Read&& read) {
    auto a = read(br.i0);
    if (br.i0 != br.i1 && br.frac != 0) {
        auto b = read(br.i1);
        a.first += (b.first - a.first) * br.frac;
        a.second += (b.second - a.second) * br.frac;
    }
    return a;
}

}  // namespace

std::pair<float, float> Run::sample_uv(const GridCell& cell, const LeadBracket& br) const {
    return bracketed_uv(br, [&](size_t lead) { return sample_uv_at_lead(lead, cell); });
}

std::pair<float, float> Run::sample_uv(const GridCell& cell, const LeadBracket& br, CornerCache& cache) const {
    return bracketed_uv(br, [&](size_t lead) { return sample_uv_at_lead(lead, cell, cache); });
}

// A run without pressure gives an empty value, not an error, and does so before the hour and the
// position are looked at.
Lookup<std::optional<float>> Run::msl_at(double lat, double lon, double hour) const {
    if (!has_msl_) return std::optional<float>();
    auto br = lead_bracket(hour);
    if (!br) return std::unexpected(br.error());
    auto cell = locate(lat, lon);
    if (!cell) return std::unexpected(cell.error());
    Corners k = corners(*cell, grid_.ni);
    auto at = [&](size_t lead) {
        const int16_t* p = slices_[lead].msl;
        // Pressure is stored as its difference from 100000, so that it fits 16 bits: 1325 stands
        // for 101325.
        return bilinear(p[k.a] + 100000.0f, p[k.b] + 100000.0f, p[k.c] + 100000.0f, p[k.d] + 100000.0f, cell->fx,
                        cell->fy);
    };
    float x = at(br->i0);
    if (br->i0 != br->i1 && br->frac != 0) x += (at(br->i1) - x) * br->frac;
    return std::optional<float>(x);
}

// Blends a field that the caller's source supplies, lead by lead. Errors mean a bad hour, a bad
// position, a failing source or a short field; a field that is merely absent gives an empty value.
Result<std::optional<float>> Run::sample_scalar(const FieldSource& fields, FieldKind kind, double lat, double lon,
                                                double hour) const {
    auto br = lead_bracket(hour);
    if (!br) return core::fail(br.error().display());
    auto cell = locate(lat, lon);
    if (!cell) return core::fail(cell.error().display());
    Corners k = corners(*cell, grid_.ni);
    auto value_at = [&](size_t lead) -> Result<std::optional<float>> {
        ORVANE_TRY(auto field, fields(*this, lead, kind));
        // Either level may be empty, and both count as no field for this lead.
        if (!field || !*field) return std::optional<float>();
        const std::vector<float>& f = **field;
        // Tested before indexing, as the corners can reach points_ - 1; a longer field is
        // accepted.
        if (f.size() < points_)
            return core::failf("display field has {} values, the grid {}", f.size(), points_);
        return std::optional<float>(bilinear(f[k.a], f[k.b], f[k.c], f[k.d], cell->fx, cell->fy));
    };
    ORVANE_TRY(auto first, value_at(br->i0));
    if (!first) return first;
    if (br->i0 == br->i1 || br->frac == 0) return first;
    ORVANE_TRY(auto second, value_at(br->i1));
    // A field present at only one of two leads that both count gives no value, rather than passing
    // that lead off as the blend.
    if (!second) return second;
    return std::optional<float>(*first + (*second - *first) * br->frac);
}

// ---------------------------------------------------------------------------------------------
// Whole grids for display, converted in one pass.

namespace {

// Converts the stored values as they are; the quantisers play no part, unlike in sample_uv.
std::vector<float> wind_grid(const int16_t* stored, uint64_t points) {
    std::vector<float> out(points);
    for (uint64_t i = 0; i < points; ++i) out[i] = stored[i] * kStoredToMs;
    return out;
}

}  // namespace

std::vector<float> Run::u_grid(size_t lead) const { return wind_grid(slices_[lead].u, points_); }
std::vector<float> Run::v_grid(size_t lead) const { return wind_grid(slices_[lead].v, points_); }

// Returns a fresh copy in full units, with the same offset of 100000 as msl_at. The lead is not
// checked against the number of leads.
std::optional<std::vector<float>> Run::msl_grid(size_t lead) const {
    if (!has_msl_) return std::nullopt;
    std::vector<float> out(points_);
    const int16_t* p = slices_[lead].msl;
    for (uint64_t i = 0; i < points_; ++i) out[i] = p[i] + 100000.0f;
    return out;
}

}  // namespace orvane::wind

/*
 * Exercises a forecast run from construction to lookup: building it from stored integers or
 * decoded fields, bracketing an hour between leads, locating a cell, and interpolating wind,
 * pressure and scalars from an outside source. hand_run and zero_run go straight through Run::make
 * and so get no quantisers, while record feeds run_from_fields, which sorts, scales and quantises.
 * Expected values are small enough to work out by hand. Many errors are compared by their full
 * text, so a change of wording breaks these tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "wind/build.h"
#include "wind/run.h"

namespace orvane::wind {
namespace {

const core::Instant kCycle = core::Instant::from_ymd_hms(2024, 5, 1, 6);
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Columns, rows, northern latitude, western longitude and steps: the points lie at latitudes 10
// and 9 and longitudes 20, 21 and 22. One lead therefore needs six values, which the size checks
// below count on.
Grid small_grid() { return Grid{3, 2, 10, 20, 1, 1}; }

// A run of leads on a grid whose u and v values are given per lead, stored units.
Run hand_run(Grid g, std::vector<uint32_t> leads, std::vector<int16_t> u, std::vector<int16_t> v,
             std::optional<std::vector<int16_t>> msl = std::nullopt) {
    // The values run lead by lead, and within a lead row by row from the north, so lead k starts
    // at k * ni * nj.
    auto r = Run::make(kCycle, g, std::move(leads), std::move(u), std::move(v), std::move(msl));
    EXPECT_TRUE(r) << r.error().to_string();
    return std::move(*r);
}

Run zero_run(Grid g, std::vector<uint32_t> leads, bool msl = false) {
    // Computed before the list is moved into hand_run, since a moved-from vector no longer has a
    // dependable size.
    size_t n = g.ni * g.nj * leads.size();
    return hand_run(g, std::move(leads), std::vector<int16_t>(n), std::vector<int16_t>(n),
                    msl ? std::optional(std::vector<int16_t>(n)) : std::nullopt);
}

grib::GribField wind_field(std::string name, uint32_t lead_h, Grid g, float value) {
    grib::GribField f;
    f.name = std::move(name);
    f.reference = kCycle;
    // The cast comes before the multiplication, so the seconds are computed in 64 bits. The valid
    // time is derived from this lead and must be set after it.
    f.lead = grib::Duration::from_seconds(int64_t(lead_h) * 3600);
    f.valid = kCycle.plus_seconds(f.lead.seconds);
    f.grid = g;
    f.values.assign(g.ni * g.nj, value);
    return f;
}

LeadFields record(uint32_t lead_h, Grid g = small_grid(), bool msl = false) {
    LeadFields r{wind_field("UGRD", lead_h, g, 1.0f), wind_field("VGRD", lead_h, g, -2.0f), std::nullopt};
    if (msl) r.msl = wind_field("PRMSL", lead_h, g, 101325.0f);
    return r;
}

TEST(RunMake, ErrorsInOrder) {
    Grid g = small_grid();
    auto err = [&](std::vector<uint32_t> leads, size_t nu, size_t nv, std::optional<size_t> nmsl, Grid grid) {
        auto r = Run::make(kCycle, grid, std::move(leads), std::vector<int16_t>(nu), std::vector<int16_t>(nv),
                           nmsl ? std::optional(std::vector<int16_t>(*nmsl)) : std::nullopt);
        return r ? std::string("ok") : r.error().to_string();
    };
    EXPECT_EQ(err({}, 0, 0, 0, g), "a run needs at least one lead");
    // The counts are wrong here too, 1 instead of 3 * 6 = 18, so this answer shows that the leads
    // are checked before the sizes.
    EXPECT_EQ(err({0, 3, 3}, 1, 1, std::nullopt, g), "leads must be strictly increasing: [0, 3, 3]");
    EXPECT_EQ(err({0, 3}, 12, 11, std::nullopt, g), "u has 12 and v has 11 values, expected 12");
    EXPECT_EQ(err({0, 3}, 12, 12, 6, g), "msl has 6 values, expected 12");
    // Three values do match this grid, so it is the single column that is refused. A single row is
    // fine: other tests use grids of two columns and one row.
    EXPECT_EQ(err({0}, 3, 3, std::nullopt, Grid{1, 3, 0, 0, 1, 1}), "grid too small: 1x3");
    EXPECT_EQ(err({0}, 0, 0, std::nullopt, Grid{4, 0, 0, 0, 1, 1}), "grid too small: 4x0");
    EXPECT_EQ(err({0, 3}, 12, 12, 12, g), "ok");
    auto r = Run::make(kCycle, g, {0}, std::vector<int16_t>(6), std::vector<int16_t>(6), std::nullopt);
    ASSERT_TRUE(r);
    // What Run::make leaves in place when nobody sets it: a default model name and no quantisers.
    EXPECT_EQ(r->model(), "gfs");
    EXPECT_FALSE(r->quantisers());
}

TEST(Quantiser, StepsFromTheSpread) {
    std::vector<float> flat(10, 3.0f);
    EXPECT_EQ(quantiser_for(flat), (Quantiser{3.0f, 0.01f, 100.0f}));
    EXPECT_EQ(quantiser_for(std::vector<float>{0.0f, 1.27f}).step, 0.01f);
    // 1.27 is 127 steps of 0.01 and still fits; 1.28 would take 128, so the step doubles.
    EXPECT_EQ(quantiser_for(std::vector<float>{0.0f, 1.28f}).step, 0.02f);
    // The values that are not finite are left out, so the spread is 45. Steps of 0.32 would number
    // 140.6, too many, while steps of 0.64 number 70.3; the last member is 1 / 0.64 = 1.5625.
    EXPECT_EQ(quantiser_for(std::vector<float>{-20.0f, 25.0f, NAN, INFINITY}), (Quantiser{-20.0f, 0.64f, 1.5625f}));
    EXPECT_EQ(quantiser_for(std::vector<float>{NAN}), (Quantiser{0.0f, 0.01f, 100.0f}));
    // Values at the float limits: the loop ends.
    EXPECT_GT(quantiser_for(std::vector<float>{-3e38f, 3e38f}).step, 1e30f);
}

TEST(RunFromFields, StoredValuesKeepTheirLevel) {
    Grid g{4, 1, 0, 0, 1, 1};
    auto r = record(0, g);
    r.u.values = {-20.0f, 25.0f, 10.0f, 3.9999f};
    r.v.values = {-20.0f, 25.0f, 4.0001f, 0.0f};
    auto run = run_from_fields(kCycle, {r});
    ASSERT_TRUE(run) << run.error().to_string();
    ASSERT_TRUE(run->quantisers());
    // Both components span -20 to 25, hence the step 0.64. The value 10 lies 46.875 steps above
    // the base and rounds to level 47, which is -20 + 47 * 0.64 = 10.08.
    EXPECT_EQ((*run->quantisers())[0].u, (Quantiser{-20.0f, 0.64f, 1.5625f}));
    EXPECT_EQ(run->u_lead(0)[2], 1944);  // its level 10.08 is kept
    // 3.9999 is 37.4998 steps up and belongs to level 37. Its nearest stored integer, 778, reads
    // back as about 4.0024, or 37.504 steps, and would round to 38, so the next integer down is
    // stored instead.
    EXPECT_EQ(run->u_lead(0)[3], 777);   // 778 would be level 4.32 instead of 3.68
    // The opposite side of the same boundary: 4.0001 is 37.5002 steps up, so level 38 is right and
    // 778 stays.
    EXPECT_EQ(run->v_lead(0)[2], 778);
}

TEST(RunFromFields, SortsAndKeepsPressureOnlyWhenEveryLeadHasIt) {
    auto run = run_from_fields(kCycle, {record(6, small_grid(), true), record(0, small_grid(), true), record(3, small_grid(), true)});
    ASSERT_TRUE(run) << run.error().to_string();
    EXPECT_EQ(run->leads(), (std::vector<uint32_t>{0, 3, 6}));
    EXPECT_TRUE(run->has_msl());
    // Pressure is stored in pascals relative to 100000, so 101325 becomes 1325.
    EXPECT_EQ(run->msl_lead(1)->front(), 1325);
    EXPECT_EQ(run->u_lead(0)[0], 194);
    EXPECT_EQ(run->v_lead(2)[5], -389);
    EXPECT_EQ(run->quantisers()->size(), 3u);

    // One lead without pressure is enough to drop it from the whole run; the run itself is still
    // built.
    auto partial = run_from_fields(kCycle, {record(0, small_grid(), true), record(3, small_grid(), false)});
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial->has_msl());
    EXPECT_EQ(partial->msl_lead(0), std::nullopt);
}

TEST(RunFromFields, Errors) {
    Grid other{3, 2, 10, 20, 1, 0.5};
    struct Case {
        const char* name;
        // Edits a valid pair of records, leads 0 and 1 h with pressure, so that one rule is
        // broken.
        std::function<void(std::vector<LeadFields>&)> change;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"no record", [](auto& rs) { rs.clear(); }, "no fields for the run of 2024-05-01 06:00:00 UTC"},
        {"names", [](auto& rs) { rs[1].v.name = "GUST"; }, "expected UGRD and VGRD, got UGRD and GUST"},
        {"reference", [](auto& rs) { rs[1].v.reference = kCycle.plus_seconds(-21600); },
         "field reference time 2024-05-01 00:00:00 UTC is not the cycle 2024-05-01 06:00:00 UTC"},
        {"leads differ", [](auto& rs) { rs[1].v.lead = grib::Duration::from_seconds(10800); },
         "u and v leads differ: PT3600S vs PT10800S"},
        {"grid", [&](auto& rs) { rs[1].v.grid = other; }, "all fields of a run must share the grid"},
        {"whole hours",
         [](auto& rs) {
             // Both components move to 1.5 h together; changing one alone would be reported as
             // differing leads.
             rs[1].u.lead = rs[1].v.lead = grib::Duration::from_seconds(5400);
         },
         "lead PT5400S is not a whole number of hours"},
        {"negative lead",
         [](auto& rs) {
             rs[0].u.lead = rs[0].v.lead = grib::Duration::from_seconds(-3600);
         },
         "lead -PT3600S is not a whole number of hours"},
        {"same lead twice", [](auto& rs) { rs[1] = record(0, small_grid(), true); },
         "leads must be strictly increasing: [0, 0]"},
        {"msl lead", [](auto& rs) { rs[1].msl->lead = grib::Duration::from_seconds(7200); }, "msl field does not match u and v"},
        {"msl grid", [&](auto& rs) { rs[0].msl->grid = other; }, "msl field does not match u and v"},
        {"grid too small", [](auto& rs) { rs = {record(0, Grid{1, 5, 0, 0, 1, 1})}; }, "grid too small: 1x5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, because change edits the records in place and would otherwise
        // spoil the cases after it.
        std::vector<LeadFields> rs = {record(0, small_grid(), true), record(1, small_grid(), true)};
        c.change(rs);
        auto run = run_from_fields(kCycle, rs);
        ASSERT_FALSE(run);
        EXPECT_EQ(run.error().to_string(), c.error);
    }
}

TEST(LeadBracket, OnAndBetweenLeads) {
    wind::Run r = zero_run(small_grid(), {0, 1, 2, 6});
    // The last lead has no successor, so both ends are index 3. An earlier lead hit exactly is
    // paired with the one after it, at fraction 0.
    EXPECT_EQ(r.lead_bracket(6), (LeadBracket{3, 3, 0}));
    EXPECT_EQ(r.lead_bracket(0), (LeadBracket{0, 1, 0}));
    EXPECT_EQ(r.lead_bracket(1), (LeadBracket{1, 2, 0}));
    // A bracket holds lead indexes, not hours: 2 and 3 stand for 2 h and 6 h, and (3.5 - 2) / 4 =
    // 0.375.
    EXPECT_EQ(r.lead_bracket(3.5), (LeadBracket{2, 3, 0.375f}));

    wind::Run late = zero_run(small_grid(), {6, 9});
    EXPECT_EQ(late.lead_bracket(4.5).error().display(), "4.500 h after the cycle is before the first lead (6 h)");
    EXPECT_EQ(late.lead_bracket(9.25).error().display(), "9.250 h after the cycle is after the last lead (9 h)");
    EXPECT_EQ(late.lead_bracket(4.5).error().debug(), "BeforeFirstLead(4.5, 6)");
    // Hours that are not numbers never become positions.
    EXPECT_EQ(late.lead_bracket(kNaN).error().kind, WindLookupError::Kind::BeforeFirstLead);
    EXPECT_EQ(late.lead_bracket(-kInf).error().kind, WindLookupError::Kind::BeforeFirstLead);
    EXPECT_EQ(late.lead_bracket(kInf).error().kind, WindLookupError::Kind::AfterLastLead);
    // The stride lookup needs its own check: it works with multiples of the stride, and NaN and
    // infinity have no nearest multiple.
    EXPECT_EQ(late.lead_bracket_on_stride(3, kNaN).error().kind, WindLookupError::Kind::BeforeFirstLead);
    EXPECT_EQ(late.lead_bracket_on_stride(3, kInf).error().display(), "inf h after the cycle is after the last lead (9 h)");
}

TEST(LeadBracket, OnStride) {
    std::vector<uint32_t> leads;
    // Up to 120 h the index equals the hour. After that it does not: 123 h is index 121, 126 h is
    // 122 and 129 h is 123.
    for (uint32_t h = 0; h <= 120; ++h) leads.push_back(h);
    for (uint32_t h = 123; h <= 384; h += 3) leads.push_back(h);
    wind::Run r = zero_run(small_grid(), leads);
    // Stride 3 brackets with the multiples 3 h and 6 h although 4 h and 5 h are held. A stride of
    // 0 behaves like 1, as the third check shows.
    EXPECT_EQ(r.lead_bracket_on_stride(3, 4.5), (LeadBracket{3, 6, 0.5f}));
    EXPECT_EQ(r.lead_bracket_on_stride(1, 4.5), (LeadBracket{4, 5, 0.5f}));
    EXPECT_EQ(r.lead_bracket_on_stride(0, 4.5), (LeadBracket{4, 5, 0.5f}));
    EXPECT_EQ(r.lead_bracket_on_stride(3, 6), (LeadBracket{6, 6, 0}));
    // 125 is no lead: the plain bracket of 123 and 126.
    EXPECT_EQ(r.lead_bracket_on_stride(5, 127), (LeadBracket{122, 123, 1.0f / 3}));
    // 120 h and 126 h are both held, so the lead between them, 123 h at index 121, is passed over
    // and the fraction is (121 - 120) / 6.
    EXPECT_EQ(r.lead_bracket_on_stride(6, 121), (LeadBracket{120, 122, 1.0f / 6}));
    // 120 + 4 = 124 is no lead either.
    EXPECT_EQ(r.lead_bracket_on_stride(4, 122), (LeadBracket{120, 121, 2.0f / 3}));
    EXPECT_EQ(r.lead_bracket_on_stride(3, 400).error().kind, WindLookupError::Kind::AfterLastLead);
    // A lead that is not held yields the index at which it would be inserted.
    EXPECT_EQ(r.lead_index(122), (std::pair<bool, size_t>{false, 121}));
    EXPECT_EQ(r.lead_index(123), (std::pair<bool, size_t>{true, 121}));
}

TEST(Locate, WrapsOnGlobalGridsAndRefusesOutside) {
    wind::Run global = zero_run(Grid{1440, 721, 90, 0, 0.25, 0.25}, {0});
    // 1440 columns of 0.25 degrees close the circle. -0.1 is 359.9, or 1439.6 steps from 0, so
    // column 1439 pairs with column 0 across the seam.
    auto c = global.locate(0, -0.1);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->col0, 1439u);
    EXPECT_EQ(c->col1, 0u);
    EXPECT_NEAR(c->fx, 0.6f, 1e-5);
    EXPECT_EQ(global.locate(0, 360)->col0, 0u);
    auto south = global.locate(-90, 10);
    ASSERT_TRUE(south);
    // The southernmost row has no row below it and is paired with itself, which keeps the corner
    // reads inside the grid.
    EXPECT_EQ(south->row0, 720u);
    EXPECT_EQ(south->row1, 720u);
    EXPECT_EQ(south->fy, 0);
    auto mid = global.locate(45.1, 10);
    // Rows count southward from 90: (90 - 45.1) / 0.25 = 179.6.
    EXPECT_EQ(mid->row0, 179u);
    EXPECT_EQ(mid->row1, 180u);
    EXPECT_NEAR(mid->fy, 0.6f, 1e-4);
    // There is no tolerance at the pole, and the message prints enough digits to show why the
    // latitude was refused.
    EXPECT_EQ(global.locate(90.0000000001, 0).error(), WindLookupError::bad_latitude(90.0000000001));
    EXPECT_EQ(global.locate(90.0000000001, 0).error().display(), "latitude 90.0000000001 is outside the grid");
    EXPECT_EQ(global.locate(kNaN, 0).error().kind, WindLookupError::Kind::BadLatitude);
    EXPECT_EQ(global.locate(0, kNaN).error().kind, WindLookupError::Kind::OutsideGrid);
    EXPECT_EQ(global.locate(0, kInf).error().kind, WindLookupError::Kind::OutsideGrid);

    // Reaches from 70.5 down to 29.5 north and from -23.5 to 62.5 east. That is 86 degrees, not a
    // full circle, so the last column pairs with itself instead of wrapping.
    wind::Run regional = zero_run(Grid{345, 165, 70.5, -23.5, 0.25, 0.25}, {0});
    EXPECT_EQ(regional.locate(50, -30).error().display(), "longitude -30 is outside the grid");
    EXPECT_EQ(regional.locate(50, -30).error().debug(), "OutsideGrid(-30.0)");
    EXPECT_EQ(regional.locate(20, 0).error().kind, WindLookupError::Kind::BadLatitude);
    auto east = regional.locate(50, 62.5);
    ASSERT_TRUE(east);
    EXPECT_EQ(east->col0, 344u);
    EXPECT_EQ(east->col1, 344u);
    EXPECT_EQ(east->fx, 0);
    // 336.5 is -23.5 plus 360, so a longitude counted from 0 to 360 finds the same column.
    EXPECT_EQ(regional.locate(50, 336.5 + 0.125)->col0, 0u);
}

TEST(WindAt, InterpolatesInSpaceAndTime) {
    // Lead 0: u rises eastward 0, 100, 200 (stored units), v = 0; lead 6: all doubled.
    Grid g = small_grid();
    std::vector<int16_t> u = {0, 100, 200, 0, 100, 200, 0, 200, 400, 0, 200, 400};
    std::vector<int16_t> v(12, 0);
    wind::Run r = hand_run(g, {0, 6}, u, v);
    auto s = r.wind_at(*r.lead_bracket(3), 9.5, 20.5);
    ASSERT_TRUE(s);
    // Halfway between the first two columns lead 0 gives 50 and lead 6 gives 100; hour 3 lies
    // midway, hence 75. The rows are equal, so the latitude changes nothing.
    EXPECT_NEAR(s->u, 75 * kStoredToMs, 1e-5);
    EXPECT_NEAR(s->v, 0, 1e-6);
    EXPECT_NEAR(s->speed, 75 * kStoredToMs, 1e-5);
    EXPECT_NEAR(s->corner_speed, 75 * kStoredToMs, 1e-5);
    EXPECT_NEAR(s->direction, 270, 1e-4);  // blowing towards the east comes from the west
    EXPECT_EQ(r.wind_at(*r.lead_bracket(0), 12, 20).error().kind, WindLookupError::Kind::BadLatitude);
    EXPECT_EQ(r.wind_at(*r.lead_bracket(0), 10, 25).error().kind, WindLookupError::Kind::OutsideGrid);
}

TEST(WindAt, DirectionsAndCornerSpeed) {
    Grid g{2, 1, 0, 0, 1, 1};
    auto dir = [&](int16_t u, int16_t v) {
        wind::Run r = hand_run(g, {0}, {u, u}, {v, v});
        return *r.wind_at(*r.lead_bracket(0), 0, 0);
    };
    EXPECT_EQ(dir(0, 0).direction, 0);
    EXPECT_EQ(dir(0, 0).speed, 0);
    EXPECT_EQ(dir(0, -500).direction, 0);
    // EXPECT_EQ treats -0.0 as equal to 0, so the sign needs a check of its own.
    EXPECT_FALSE(std::signbit(dir(0, -500).direction));
    // Directions name where the wind comes from, clockwise from north: u = -500 blows westward and
    // so comes from 90.
    EXPECT_NEAR(dir(-500, 0).direction, 90, 1e-4);
    EXPECT_NEAR(dir(0, 500).direction, 180, 1e-4);

    wind::Run opposite = hand_run(g, {0}, {1000, -1000}, {0, 0});
    auto s = opposite.wind_at(*opposite.lead_bracket(0), 0, 0.5);
    ASSERT_TRUE(s);
    // The opposite corners cancel in the interpolated vector, but corner_speed interpolates the
    // speeds of the corners, and both are 1000 units.
    EXPECT_NEAR(s->speed, 0, 1e-6);
    EXPECT_NEAR(s->corner_speed, 1000 * kStoredToMs, 1e-4);
}

TEST(SampleUv, SnapsToTheLeadsLevels) {
    Grid g{2, 1, 0, 0, 1, 1};
    auto r = record(0, g);
    r.u.values = {-20.0f, 25.0f};
    r.v.values = {0.0f, 1.0f};
    auto r3 = record(3, g);
    r3.u.values = {0.0f, 0.0f};
    r3.v.values = {0.0f, 0.0f};
    auto run = run_from_fields(kCycle, {r, r3});
    ASSERT_TRUE(run);
    auto cell = run->locate(0, 0.5);
    ASSERT_TRUE(cell);
    auto at0 = run->sample_uv_at_lead(0, *cell);
    // Corner levels -20 and 24.8 (step 0.64): 25 lies nearer 24.8 than 25.44.
    float hi = (*run->quantisers())[0].u.level(run->u_lead(0)[1] * kStoredToMs);
    EXPECT_FLOAT_EQ(hi, 24.8f);
    // -20 + 44.8 * 0.5 = 2.4, where the unsnapped values would give 2.5.
    EXPECT_FLOAT_EQ(at0.first, -20.0f + (hi + 20.0f) * 0.5f);
    auto half = run->sample_uv(*cell, 1, 1.5);
    ASSERT_TRUE(half);
    // Lead 3 h is zero throughout and hour 1.5 lies midway, so half of 2.4 remains.
    EXPECT_FLOAT_EQ(half->first, at0.first * 0.5f);
    EXPECT_EQ(run->sample_uv(*cell, 1, 4).error().display(), "4.000 h after the cycle is after the last lead (3 h)");
    // Read through a cache of cells, the same values: each lead its own, twice over.
    wind::CornerCache cells;
    // The second round asks for cells the cache has already met. Using one cell with both leads
    // would expose a cache that confuses leads.
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(run->sample_uv_at_lead(0, *cell, cells), at0);
        EXPECT_EQ(run->sample_uv_at_lead(1, *cell, cells), run->sample_uv_at_lead(1, *cell));
        EXPECT_EQ(run->sample_uv(*cell, *run->lead_bracket(1.5), cells), *half);
    }
    // The readout sampler does not snap.
    auto s = run->wind_at(*run->lead_bracket(0), 0, 1);
    // Snapping would give 24.8. Stored integers lie about 0.00514 m/s apart, so rounding alone
    // costs at most about 0.0026.
    EXPECT_NEAR(s->u, 25.0f, 0.003f);
}

TEST(AddLeads, SharesTheLeadsHeld) {
    auto first = run_from_fields(kCycle, {record(0, small_grid(), true), record(1, small_grid(), true)});
    auto more = run_from_fields(kCycle, {record(2, small_grid(), true), record(3, small_grid(), true)});
    ASSERT_TRUE(first && more);
    first->set_model("ecmwf-ifs");
    auto joined = first->add_leads(*more);
    ASSERT_TRUE(joined) << joined.error().to_string();
    EXPECT_EQ(joined->leads(), (std::vector<uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(joined->model(), "ecmwf-ifs");
    EXPECT_TRUE(joined->has_msl());
    EXPECT_EQ(joined->quantisers()->size(), 4u);
    // Equal addresses prove that the joined run refers to the same storage as its two sources.
    EXPECT_EQ(joined->u_lead(0).data(), first->u_lead(0).data());  // not copied
    EXPECT_EQ(joined->u_lead(3).data(), more->u_lead(1).data());
    EXPECT_EQ(first->leads().size(), 2u);  // unchanged

    // Leads 4 and 5 would be new, but the list starts at 0, so the whole call is refused and
    // nothing is merged.
    auto again = joined->add_leads(*run_from_fields(kCycle, {record(0), record(1), record(2), record(3), record(4), record(5)}));
    EXPECT_EQ(again.error().to_string(), "the leads added must come after 3 h");
    // Lead 9 comes late enough and the grid is the same, which leaves the cycle as the cause.
    auto other_cycle = Run::make(kCycle.plus_seconds(21600), small_grid(), {9}, std::vector<int16_t>(6), std::vector<int16_t>(6), std::nullopt);
    EXPECT_EQ(joined->add_leads(*other_cycle).error().to_string(), "the leads added are of another cycle or grid");

    // Without pressure or quantisers on one side, the result has none.
    wind::Run plain = zero_run(small_grid(), {5});
    auto mixed = joined->add_leads(plain);
    ASSERT_TRUE(mixed);
    EXPECT_FALSE(mixed->has_msl());
    EXPECT_FALSE(mixed->quantisers());
    EXPECT_FALSE(mixed->msl_at(10, 20, 0)->has_value());
}

TEST(MslAt, PressureOrNothing) {
    wind::Run none = zero_run(small_grid(), {0});
    // Position and hour are all out of range, yet this is no error: a run without pressure answers
    // with nothing before it checks them.
    auto absent = none.msl_at(95, 500, 100);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());

    std::vector<int16_t> msl = {1000, 1000, 1000, 2000, 2000, 2000, 0, 0, 0, 0, 0, 0};
    wind::Run r = hand_run(small_grid(), {0, 2}, std::vector<int16_t>(12), std::vector<int16_t>(12), msl);
    auto p = r.msl_at(9.5, 21, 1);
    ASSERT_TRUE(p);
    // Lead 0 gives 1500 between its rows 1000 and 2000, lead 2 gives 0, and hour 1 lies midway:
    // 750 above 100000.
    EXPECT_FLOAT_EQ(**p, 100000 + (1000 + 500) / 2.0f);
    EXPECT_EQ(r.msl_at(9.5, 21, 3).error().kind, WindLookupError::Kind::AfterLastLead);
    EXPECT_EQ(r.msl_grid(0)->at(3), 102000.0f);
    EXPECT_FALSE(none.msl_grid(0));
    EXPECT_FLOAT_EQ(r.u_grid(1).at(0), 0.0f);
}

TEST(SampleScalar, AsksTheSourceForBothLeads) {
    wind::Run r = zero_run(small_grid(), {0, 6});
    auto cloud0 = std::make_shared<const std::vector<float>>(std::vector<float>{0, 10, 20, 0, 10, 20});
    auto cloud6 = std::make_shared<const std::vector<float>>(std::vector<float>{50, 50, 50, 50, 50, 50});
    std::vector<size_t> asked;
    // Plays four outcomes by kind: a full grid, no grid for Rain, an error for Snow, and for Temp
    // a grid of 2 values where the run has 6 cells.
    FieldSource src = [&](const wind::Run&, size_t lead, FieldKind kind) -> Result<std::optional<FieldGrid>> {
        asked.push_back(lead);
        if (kind == FieldKind::Rain) return std::optional<FieldGrid>();
        if (kind == FieldKind::Snow) return core::fail("no snow today");
        if (kind == FieldKind::Temp) return std::optional<FieldGrid>(std::make_shared<const std::vector<float>>(2));
        return std::optional<FieldGrid>(lead == 0 ? cloud0 : cloud6);
    };
    auto v = r.sample_scalar(src, FieldKind::Clouds, 10, 20.5, 3);
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_FLOAT_EQ(**v, 5 + (50 - 5) * 0.5f);
    EXPECT_EQ(asked, (std::vector<size_t>{0, 1}));
    asked.clear();
    EXPECT_FLOAT_EQ(**r.sample_scalar(src, FieldKind::Clouds, 10, 21, 0), 10);
    // On a lead the fraction is 0, so the second lead of the bracket is not requested.
    EXPECT_EQ(asked, (std::vector<size_t>{0}));
    EXPECT_FALSE(r.sample_scalar(src, FieldKind::Rain, 10, 21, 3)->has_value());
    EXPECT_EQ(r.sample_scalar(src, FieldKind::Snow, 10, 21, 3).error().to_string(), "no snow today");
    // A grid of the wrong size is reported as an error rather than indexed.
    EXPECT_FALSE(r.sample_scalar(src, FieldKind::Temp, 10, 21, 3));
    EXPECT_EQ(r.sample_scalar(src, FieldKind::Clouds, 10, 21, 7).error().to_string(),
              "7.000 h after the cycle is after the last lead (6 h)");
    EXPECT_EQ(r.sample_scalar(src, FieldKind::Clouds, -80, 21, 3).error().to_string(), "latitude -80 is outside the grid");
}

TEST(RunText, DisplayText) {
    wind::Run r = zero_run(Grid{1440, 721, 90, 0, 0.25, 0.25}, {0, 1, 2}, true);
    // Three leads of three fields at two bytes a value make 18,688,320 bytes, shown in millions.
    EXPECT_EQ(r.display(), "run gfs 2024-05-01T06Z (3 leads 0..2 h, 1440x721 at 0.25°, 19 MB)");
    EXPECT_EQ(r.stored_bytes(), 1440u * 721 * 3 * 3 * 2);
}

}  // namespace
}  // namespace orvane::wind

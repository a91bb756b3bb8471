// Display fields: what each model offers, the counts of ready leads, conversions, accumulations and
// snow shares, the pressure smoothing, the cache's order, and fields made from generated GRIB2 with an
// on-demand queue stood in for.

#include <atomic>
#include <cmath>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "api/display/fields.h"
#include "api/display/series.h"
#include "core/log.h"
#include "tests/api/display/fixtures.h"
#include "tests/support/decoy/decoy.h"
#include "wind/field_message.h"

namespace orvane::api::display {
namespace {

using core::Instant;
using testing::archive_field;
using testing::FieldMessage;
using testing::synthetic_run;

using K = FieldSource::Kind;

// An empty optional means the model does not offer the quantity. The list of names follows the
// same gaps in a fixed order, with wind and pressure present in each row; aigfs, without clouds
// and snow, is left with four.
TEST(FieldKinds, WhatEachModelOffers) {
    struct Row {
        const fetch::Model* model;
        std::optional<K> clouds, rain, temp, snow;
        std::vector<std::string_view> fields;
    } rows[] = {
        {&fetch::GFS, K::Direct, K::Direct, K::Direct, K::Direct, {"wind", "pressure", "clouds", "rain", "temp", "snow"}},
        {&fetch::ECMWF_IFS, K::Direct, K::RainFromAccumulation, K::Direct, K::SnowShare,
         {"wind", "pressure", "clouds", "rain", "temp", "snow"}},
        {&fetch::ECMWF_AIFS, K::Direct, K::RainFromAccumulation, K::Direct, K::SnowShare,
         {"wind", "pressure", "clouds", "rain", "temp", "snow"}},
        {&fetch::AIGFS, std::nullopt, K::RainFromAccumulation, K::Direct, std::nullopt, {"wind", "pressure", "rain", "temp"}},
        {&fetch::GDPS, K::Direct, K::Direct, K::Direct, std::nullopt, {"wind", "pressure", "clouds", "rain", "temp"}},
        {&fetch::ICON_EU, K::Direct, K::RainFromAccumulation, K::Direct, std::nullopt,
         {"wind", "pressure", "clouds", "rain", "temp"}},
    };
    for (const auto& r : rows) {
        // Reduces the lookup to the way the quantity is made, so that a row can be compared
        // without its parameter names and levels.
        auto kind_of = [&](FieldKind k) -> std::optional<K> {
            auto s = variable_for_field_kind(k, *r.model);
            return s ? std::optional(s->kind) : std::nullopt;
        };
        EXPECT_EQ(kind_of(FieldKind::Clouds), r.clouds) << r.model->id;
        EXPECT_EQ(kind_of(FieldKind::Rain), r.rain) << r.model->id;
        EXPECT_EQ(kind_of(FieldKind::Temp), r.temp) << r.model->id;
        EXPECT_EQ(kind_of(FieldKind::Snow), r.snow) << r.model->id;
        // Pressure has no column in the table: it is read from the run itself and not from a
        // message of its own, whatever the model.
        EXPECT_EQ(kind_of(FieldKind::Pressure), K::RunPressure) << r.model->id;
        EXPECT_EQ(model_display_fields(*r.model), r.fields) << r.model->id;
    }
    // ecmwf-ifs rain is looked up as APCP "surface", not under its own name "tp".
    auto rain = variable_for_field_kind(FieldKind::Rain, fetch::ECMWF_IFS);
    EXPECT_EQ(rain->first.param, "APCP");
    EXPECT_EQ(rain->first.level, "surface");
}

// No trimming and no case folding. "wind" is refused although the models list it as a display
// field, because it is no FieldKind.
TEST(FieldKinds, ParseIsExact) {
    EXPECT_EQ(parse_field_kind("pressure"), FieldKind::Pressure);
    EXPECT_EQ(parse_field_kind("clouds"), FieldKind::Clouds);
    for (std::string_view t : {"Rain", "wind", "", " rain"}) EXPECT_EQ(parse_field_kind(t), std::nullopt) << t;
}

std::string lead_counts(const fetch::Model& m, std::vector<wind::LeadVariables> stored, std::vector<uint32_t> leads) {
    std::string out;
    core::json::Writer w(out);
    field_lead_counts(w, m, stored, leads);
    return out;
}

// The object has all four keys whatever the model; a quantity that is not offered counts 0, as
// gdps snow and aigfs clouds do here. Pressure is left out, since it needs no stored message.
TEST(FieldKinds, LeadCounts) {
    // gdps publishes prate from lead 1: lead 0 counts as ready without it.
    EXPECT_EQ(lead_counts(fetch::GDPS, {{0, {"TCDC", "TMP"}}, {3, {"PRATE"}}}, {0, 3}),
              R"({"clouds":1,"rain":2,"temp":1,"snow":0})");
    // An accumulation stored at 6 and not at 3: 6 counts, only the lead itself is looked at.
    EXPECT_EQ(lead_counts(fetch::ECMWF_IFS, {{6, {"APCP", "ASNOW"}}}, {3, 6}),
              R"({"clouds":0,"rain":1,"temp":0,"snow":1})");
    // Nothing stored: a lead is ready only before every quantity's first lead.
    EXPECT_EQ(lead_counts(fetch::AIGFS, {}, {0, 6}), R"({"clouds":0,"rain":1,"temp":0,"snow":0})");
    EXPECT_EQ(lead_counts(fetch::GFS, {{0, {"TCDC"}}}, {}), R"({"clouds":0,"rain":0,"temp":0,"snow":0})");
}

// Temperature goes from K to °C, rain from kg/m² per second to mm per hour (0.001 × 3600 = 3.6)
// and pressure from Pa to hPa. Clouds and the snow share pass through unchanged.
TEST(FieldValues, Conversions) {
    EXPECT_EQ(convert_for_kind(FieldKind::Temp, 273.15f), 0.0f);
    EXPECT_FLOAT_EQ(convert_for_kind(FieldKind::Rain, 0.001f), 3.6f);
    EXPECT_EQ(convert_for_kind(FieldKind::Pressure, 101325.0f), 1013.25f);
    EXPECT_EQ(convert_for_kind(FieldKind::Clouds, 42.5f), 42.5f);
    EXPECT_EQ(convert_for_kind(FieldKind::Snow, 1.0f), 1.0f);
}

// The share is the rise of snowfall over the rise of precipitation, held to 0..1: (1 − 0) / (12 −
// 10) = 0.5, while 3 / 2 becomes 1 and −1 / 2 becomes 0. A rise of precipitation of 0.01 or less
// gives 0, which keeps a tiny divisor from making noise look like snow.
TEST(FieldValues, SnowShare) {
    struct Case {
        float sn, sb, pn, pb, out;
    } cases[] = {
        {5, 0, 10.005f, 10, 0},  // 0.005 mm of precipitation: no share
        {3, 0, 12, 10, 1},       // more snow than precipitation
        {1, 2, 12, 10, 0},       // snowfall falling
        {1, 0, 12, 10, 0.5f},
        {1, 0, 0.01f, 0, 0},     // an increase of 0.01 or less
    };
    for (const auto& c : cases) {
        float sn[] = {c.sn}, sb[] = {c.sb}, pn[] = {c.pn}, pb[] = {c.pb};
        EXPECT_EQ(snow_share(sn, sb, pn, pb), std::vector<float>{c.out}) << c.sn << " " << c.pn;
    }
}

TEST(Smoothing, HalfWidthsByLatitudeAndGrid) {
    const wind::Grid g{1440, 721, 90, 0, 0.25, 0.25};
    const auto widths = smoothing_half_widths(g);
    // Turns a latitude into its row, so 30° is row 240. The cast truncates, which is exact here
    // because the latitudes asked for are multiples of 0.25.
    auto at = [&](double lat) { return widths[static_cast<size_t>((90 - lat) / 0.25)]; };
    EXPECT_EQ(at(0), 3u);
    // Columns draw together towards the poles, so more of them are needed to cover the same
    // distance. The growth ends at 40: 85° and −89° have the same width.
    EXPECT_EQ(at(30), 4u);
    EXPECT_EQ(at(60), 7u);
    EXPECT_EQ(at(75), 13u);
    EXPECT_EQ(at(80), 20u);
    EXPECT_EQ(at(85), 40u);
    EXPECT_EQ(at(-89), 40u);
    // One number serves the whole grid, since the distance between rows does not change with
    // latitude. It does not fall below 1, even at 1° spacing.
    EXPECT_EQ(smoothing_row_half_width(g), 3u);
    EXPECT_EQ(smoothing_row_half_width({10, 10, 0, 0, 0.15, 0.15}), 6u);
    EXPECT_EQ(smoothing_row_half_width({10, 10, 0, 0, 0.5, 0.5}), 1u);
    EXPECT_EQ(smoothing_row_half_width({10, 10, 0, 0, 1, 1}), 1u);
    // A narrow grid: at most (ni − 1) / 2.
    EXPECT_EQ(smoothing_half_widths({5, 1, 0, 0, 0.01, 0.01})[0], 2u);
}

TEST(Smoothing, ConstantStaysAndEdgesRepeatOrWrap) {
    const wind::Grid global{72, 37, 90, 0, 5, 5};
    std::vector<float> flat(72 * 37, 1013.25f);
    for (float x : smooth_pressure(global, flat)) ASSERT_FLOAT_EQ(x, 1013.25f);
    // One raised column at the east edge: wrapped, column 0 feels it; on a regional grid it does not.
    const wind::Grid regional{72, 37, 90, 0, 5, 4.9};
    // The regional grid's columns span 72 × 4.9 = 352.8° and do not close the circle. The rows are
    // all alike, so smoothing from north to south changes nothing and any difference comes from
    // the handling of the east and west edges.
    std::vector<float> edge(72 * 37, 1000.0f);
    for (size_t r = 0; r < 37; ++r) edge[r * 72 + 71] = 1100.0f;
    const auto wrapped = smooth_pressure(global, edge);
    const auto kept = smooth_pressure(regional, edge);
    // Row 18 is the equator (90 − 18 × 5 = 0), where the window is at its narrowest, so the effect
    // does not depend on the wide windows near the poles.
    EXPECT_GT(wrapped[18 * 72 + 0], 1000.5f);
    EXPECT_FLOAT_EQ(kept[18 * 72 + 0], 1000.0f);
    EXPECT_GT(kept[18 * 72 + 71], wrapped[18 * 72 + 71]);  // the repeated edge value counts several times
}

// Two separate lists with their own limits: 32 fields and 256 lists of centres. `get` renews an
// entry's place and `peek` does not, so after the reads below lead 1 is the oldest and is the one
// that the 33rd insertion pushes out.
TEST(FieldCache, LeastRecentlyUsedOrderAndPeek) {
    FieldCache cache;
    auto key = [](uint32_t lead) { return FieldKey{"gfs", Instant::from_ymd_hms(2026, 1, 1), lead, FieldKind::Rain}; };
    // The keys share one vector, because the limit counts entries and not the memory behind them.
    auto field = std::make_shared<const std::vector<float>>(1, 1.0f);
    for (uint32_t l = 0; l < 32; ++l) cache.insert(key(l), field);
    EXPECT_TRUE(cache.get(key(0)));   // used: now the most recent
    EXPECT_TRUE(cache.peek(key(1)));  // peeked: keeps its place
    cache.insert(key(100), field);    // the 33rd
    EXPECT_FALSE(cache.peek(key(1)));
    EXPECT_TRUE(cache.peek(key(0)));
    EXPECT_EQ(cache.field_keys().size(), 32u);
    cache.insert(key(0), field);  // a key inserted again is held once
    EXPECT_EQ(cache.field_keys().size(), 32u);
    // The keys run from the oldest to the most recent, so inserting lead 0 again has moved it to
    // the end.
    EXPECT_EQ(cache.field_keys().back(), key(0));

    // An empty list is still an entry: "searched, nothing found" differs from "not searched". 257
    // insertions exceed the limit by one and push out lead 0.
    auto list = std::make_shared<const std::vector<wire::PressureCentre>>();
    for (uint32_t l = 0; l < 257; ++l) cache.insert_centres({"gfs", Instant{}, l}, list);
    EXPECT_EQ(cache.centres_size(), 256u);
    EXPECT_FALSE(cache.get_centres({"gfs", Instant{}, 0}));
    EXPECT_TRUE(cache.get_centres({"gfs", Instant{}, 256}));
}

// Display fields of generated GRIB2 messages in a catalogue.
class Fields : public ::testing::Test {
protected:
    // A fatal failure here keeps the test's body from running, so the tests may dereference
    // `catalogue` without a check.
    void SetUp() override {
        auto c = fetch::Catalogue::open(dir.path() / "catalogue.sqlite3");
        ASSERT_TRUE(c);
        catalogue.emplace("catalogue lock", std::move(*c));
    }
    // Take a context after setting `hooks`; a test that changes them later asks for a new one.
    FieldContext context() { return {dir.path(), *catalogue, cache, hooks}; }
    // The value is in the unit the message carries (K, kg/m² per second, metres for the ECMWF
    // accumulations), not the one displayed. Reference time and message lead are left at their
    // defaults; a test sets them only to make them disagree with the archive.
    FieldMessage msg(std::string_view key, uint32_t lead, double value, const fetch::Model* model = &fetch::GFS) {
        FieldMessage m;
        m.model = model;
        m.key = key;
        m.cycle = cycle;
        m.lead = lead;
        m.grid = spec;
        m.value = [value](double, double) { return value; };
        return m;
    }
    // Takes the catalogue's lock itself. Tests that hold a guard of their own therefore close it
    // in a block before a hook can call this.
    void add(const FieldMessage& m) {
        auto guard = catalogue->lock();
        archive_field(dir.path(), *guard, m);
    }
    // Built from the same `spec` as the messages, because a message on any other grid is refused
    // when read.
    wind::RunHandle run(const fetch::Model& model, std::vector<uint32_t> leads, bool msl = true) {
        return synthetic_run(testing::run_grid(spec), cycle, std::move(leads), testing::constant(5), testing::constant(0),
                             msl ? std::optional(testing::constant(101325)) : std::nullopt, std::string(model.id));
    }

    // Members are destroyed in reverse order, so the catalogue is closed before its directory
    // goes. GoogleTest makes a new fixture for each test, which gives each one an empty cache and
    // archive.
    api::testing::TempDir dir;
    std::optional<core::NamedMutex<fetch::Catalogue>> catalogue;
    core::NamedMutex<FieldCache> cache{"fields lock"};
    OnDemandHooks hooks;
    const Instant cycle = Instant::from_ymd_hms(2026, 9, 10, 12);
    support::GridSpec spec{72, 37, 90, 0, 5, 5};
};

TEST_F(Fields, ReadingChecksGridTimesAndFactor) {
    auto r = run(fetch::GFS, {0, 3, 12});
    // 06Z + 18 h and the run's 12Z + 12 h are the same moment, midnight. The message is still
    // refused: the reference time and the lead must both match, not just the time they add up to.
    FieldMessage early = msg("prate", 12, 0.001);
    early.reference = Instant::from_ymd_hms(2026, 9, 10, 6);
    early.message_lead = 18;
    add(early);
    auto rain = wind::read_field_message(dir.path() / testing::field_path(early), *r, "rain", 12, 1.0f);
    ASSERT_FALSE(rain);
    EXPECT_EQ(rain.error().to_string(), "the rain message of lead 12 h is of 2026-09-10T06Z + 18 h");

    // One millionth of a degree is the smallest step in GRIB2's usual angle unit, so the grids
    // have to agree exactly and not within a tolerance.
    FieldMessage off = msg("tcdc", 3, 0);
    off.grid.di = 5.000001;
    add(off);
    auto clouds = wind::read_field_message(dir.path() / testing::field_path(off), *r, "clouds", 3, 1.0f);
    ASSERT_FALSE(clouds);
    EXPECT_EQ(clouds.error().to_string(), "the clouds of lead 3 h is not on the run's grid");

    // A file that cannot be read is an error that names the quantity and the lead, not an empty
    // answer. Only the start is compared, as the rest comes from the failed reading.
    auto missing = wind::read_field_message(dir.path() / "archive/none.grb2", *r, "temp", 0, 1.0f);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().to_string().rfind("the temp of lead 0 h: ", 0), 0u) << missing.error().to_string();

    add(msg("tcdc", 0, 0.37));
    auto path = dir.path() / testing::field_path(msg("tcdc", 0, 0));
    auto plain = wind::read_field_message(path, *r, "clouds", 0, 1.0f);
    auto scaled = wind::read_field_message(path, *r, "clouds", 0, 1000.0f);
    ASSERT_TRUE(plain && scaled);
    // Exact equality holds because the factor multiplies the decoded float; the packing error in
    // 0.37 is the same on both sides.
    EXPECT_EQ((*scaled)[0], (*plain)[0] * 1000.0f);
}

// `field_for_lead` takes the index of a lead and not its hours: index 1 is lead 3.
TEST_F(Fields, MadeInDisplayUnitsAndCached) {
    auto r = run(fetch::GFS, {0, 3});
    add(msg("tmp2", 3, 273.15));
    add(msg("prate", 3, 0.001));
    auto ctx = context();
    auto temp = field_for_lead(ctx, *r, 1, FieldKind::Temp);
    // The answer has three outcomes: an error, none (success with nothing in it) and a field. The
    // first test is for the error and the second for none, and both must hold before the handle is
    // used.
    ASSERT_TRUE(temp && *temp) << (temp ? "none" : temp.error().to_string());
    EXPECT_NEAR((**temp)->at(100), 0.0f, 1e-3);
    auto rain = field_for_lead(ctx, *r, 1, FieldKind::Rain);
    ASSERT_TRUE(rain && *rain);
    EXPECT_NEAR((**rain)->at(0), 3.6f, 1e-4);
    // No pressure message is archived: the field comes from the run's own 101325 Pa, and smoothing
    // leaves a constant field as it is.
    auto pressure = field_for_lead(ctx, *r, 0, FieldKind::Pressure);
    ASSERT_TRUE(pressure && *pressure);
    for (float x : ***pressure) ASSERT_FLOAT_EQ(x, 1013.25f);
    // Cached: the same handle comes back.
    EXPECT_EQ(field_for_lead(ctx, *r, 1, FieldKind::Temp)->value(), *temp);
    // Not offered, absent at this lead, missing, or a run without pressure: none, nothing cached.
    EXPECT_FALSE(field_for_lead(ctx, *r, 0, FieldKind::Temp).value());
    // The cycle is 6 hours later on purpose. With the same model, cycle and lead as `r`, the
    // pressure cached above would answer and the missing layer would go unnoticed.
    auto dry = synthetic_run(testing::run_grid(spec), cycle.plus_seconds(6 * 3600), {0, 3}, testing::constant(5),
                             testing::constant(0), std::nullopt);
    EXPECT_FALSE(field_for_lead(ctx, *dry, 0, FieldKind::Pressure).value());
    auto aigfs = run(fetch::AIGFS, {0, 6});
    EXPECT_FALSE(field_for_lead(ctx, *aigfs, 1, FieldKind::Clouds).value());
    // Temperature, rain and pressure of `r`. The requests that gave none left no entry, so a
    // message that arrives later can still be found.
    EXPECT_EQ(cache.lock()->field_keys().size(), 3u);
}

// An accumulation counts from the start of the run, so a rate needs two messages: the lead itself
// and the one before it in this run's own list. The divisor is the gap between those two leads,
// here 150 − 144 = 6 hours.
TEST_F(Fields, RainFromAccumulationsDividesByTheRunsOwnGap) {
    auto r = run(fetch::ECMWF_IFS, {0, 144, 150});
    // tp in metres (factor 1000 to mm): 30 mm at 144, 48 mm at 150: 18 mm over 6 h.
    add(msg("apcp", 144, 0.030, &fetch::ECMWF_IFS));
    add(msg("apcp", 150, 0.048, &fetch::ECMWF_IFS));
    auto ctx = context();
    auto rain = field_for_lead(ctx, *r, 2, FieldKind::Rain);
    ASSERT_TRUE(rain && *rain) << (rain ? "none" : rain.error().to_string());
    EXPECT_NEAR((**rain)->at(5), 3.0f, 1e-3);
    // Lead index 0: zeros, no message read.
    auto first = field_for_lead(ctx, *r, 0, FieldKind::Rain);
    // The first lead has nothing before it to subtract. Nothing is stored for lead 0 yet, so a
    // field made from a message would have come back as none.
    ASSERT_TRUE(first && *first);
    EXPECT_EQ(***first, std::vector<float>(72 * 37, 0.0f));
    // Falling accumulations give 0, never a negative rate.
    add(msg("apcp", 0, 0.040, &fetch::ECMWF_IFS));
    // In this run lead 144 follows lead 0 directly, so 30 mm is set against 40 mm and the fall of
    // 10 is held at 0. Lead 144 has not been asked for before, so the cache does not answer.
    auto r2 = run(fetch::ECMWF_IFS, {0, 144});
    auto fell = field_for_lead(ctx, *r2, 1, FieldKind::Rain);
    ASSERT_TRUE(fell && *fell);
    for (float x : ***fell) ASSERT_EQ(x, 0.0f);
}

TEST_F(Fields, OnDemandWaitThenTheCatalogueReadAgain) {
    auto r = run(fetch::GFS, {0, 3});
    std::vector<std::vector<uint32_t>> asked;
    // Stands in for the queue: it records which leads were asked for, and stores the message on
    // the first request only, so that a repeated request would show up in `asked`.
    hooks.request_and_wait = [&](const fetch::Model& m, Instant c, LeadHours leads) -> core::Status {
        EXPECT_EQ(m.id, "gfs");
        EXPECT_EQ(c, cycle);
        asked.emplace_back(leads.begin(), leads.end());
        if (asked.size() == 1) add(msg("tcdc", 3, 60.0));
        // Fails although the message has just been stored. The failure is only logged as a warning
        // and the catalogue is read again regardless, so data that arrives late is still used.
        return core::fail("the fields for display of gfs were not fetched within 60 s");
    };
    core::log::Capture logs;
    auto ctx = context();
    auto clouds = field_for_lead(ctx, *r, 1, FieldKind::Clouds);
    ASSERT_TRUE(clouds && *clouds);
    EXPECT_NEAR((**clouds)->at(0), 60.0f, 1e-3);
    EXPECT_EQ(asked, (std::vector<std::vector<uint32_t>>{{3}}));
    auto warns = logs.events_of(kFieldsTarget);
    ASSERT_FALSE(warns.empty());
    EXPECT_EQ(warns[0].message, "the fields for display of gfs were not fetched within 60 s");
    EXPECT_EQ(warns[0].level, core::log::Level::Warn);
    // Without a queue a missing message is none at once.
    hooks = {};
    auto ctx2 = context();
    EXPECT_FALSE(field_for_lead(ctx2, *r, 1, FieldKind::Temp).value());
}

// A row whose stored path names no file of the archive is dropped as damaged: its message is
// missing, asked for, and read from the archive once fetched again; what the row named is never
// opened.
TEST_F(Fields, ARowThatNamesNoFileOfTheArchiveIsMissing) {
    // The decoy is a file outside the archive that records whether it was touched. It would not
    // decode as a message, but the test asks for more: that it is not even opened.
    support::Decoys decoys;
    const auto decoy = decoys.add("TCDC_atm.grb2", "not a message");
    auto r = run(fetch::GFS, {0, 3});
    const FieldMessage clouds_at_3 = msg("tcdc", 3, 60.0);
    add(clouds_at_3);
    {
        auto guard = catalogue->lock();
        auto rows = guard->messages_of_cycle("gfs", "0p25", cycle);
        ASSERT_TRUE(rows && rows->size() == 1);
        // A copy of the real row with only the path changed, so the lookup for clouds at lead 3
        // finds this row and has to judge it by its path alone.
        fetch::CatalogueRow planted = rows->front();
        planted.path = decoy.string();
        ASSERT_TRUE(guard->insert(planted));
    }
    std::vector<std::vector<uint32_t>> asked;
    hooks.request_and_wait = [&](const fetch::Model&, Instant, LeadHours leads) -> core::Status {
        asked.emplace_back(leads.begin(), leads.end());
        // Storing the message again puts a proper row in place of the planted one. This hook
        // reports success, so the only warning left to expect is the one about the dropped row.
        add(clouds_at_3);
        return {};
    };
    core::log::Capture logs;
    auto ctx = context();
    auto clouds = field_for_lead(ctx, *r, 1, FieldKind::Clouds);
    ASSERT_TRUE(clouds && *clouds) << (clouds ? "none" : clouds.error().to_string());
    EXPECT_NEAR((**clouds)->at(0), 60.0f, 1e-3);
    EXPECT_EQ(asked, (std::vector<std::vector<uint32_t>>{{3}}));
    // Checked after the field has been made, so both the first look at the row and the second read
    // of the catalogue are covered.
    EXPECT_EQ(decoys.touched(), std::vector<std::string>{});
    EXPECT_TRUE(decoys.whole());
    std::vector<core::log::Event> warns;
    for (auto& e : logs.events_of(kFieldsTarget))
        if (e.level == core::log::Level::Warn) warns.push_back(e);
    ASSERT_EQ(warns.size(), 1u);
    EXPECT_EQ(warns[0].message, "a catalogue row that names no file of the archive is dropped, to be fetched again");
    EXPECT_EQ(warns[0].field("path"), decoy.string());
    // The decoy's path is refused for being absolute, a matter of its form, so the refusal needs
    // no look at the file.
    EXPECT_EQ(warns[0].field("error"), "the catalogue names no file of the archive: the path is absolute");
}

// A row whose path column holds no text is such a row too: missing, asked for, and read once
// fetched again.
TEST_F(Fields, ARowWhosePathIsNotTextIsMissing) {
    auto r = run(fetch::GFS, {0, 3});
    const FieldMessage clouds_at_3 = msg("tcdc", 3, 60.0);
    add(clouds_at_3);
    {
        auto guard = catalogue->lock();
        // The cast keeps the bytes of a valid path and changes only their storage class, and
        // SQLite does not turn a blob back into text in a text column. The row is thus refused for
        // its type, not for what it says.
        ASSERT_EQ(sqlite3_exec(guard->db().get(), "UPDATE messages SET path = CAST(path AS BLOB)", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
    }
    std::vector<std::vector<uint32_t>> asked;
    hooks.request_and_wait = [&](const fetch::Model&, Instant, LeadHours leads) -> core::Status {
        asked.emplace_back(leads.begin(), leads.end());
        add(clouds_at_3);
        return {};
    };
    core::log::Capture logs;
    auto ctx = context();
    auto clouds = field_for_lead(ctx, *r, 1, FieldKind::Clouds);
    ASSERT_TRUE(clouds && *clouds) << (clouds ? "none" : clouds.error().to_string());
    EXPECT_NEAR((**clouds)->at(0), 60.0f, 1e-3);
    EXPECT_EQ(asked, (std::vector<std::vector<uint32_t>>{{3}}));
    std::vector<std::string> warns;
    // Other levels are logged to the same target, so only warnings are kept, each joined with its
    // error. Comparing the whole list also shows that there is just one.
    for (auto& e : logs.events_of(kFieldsTarget))
        if (e.level == core::log::Level::Warn) warns.push_back(e.message + ": " + e.field("error").value_or(""));
    EXPECT_EQ(warns, std::vector<std::string>{"a catalogue row that names no file of the archive is dropped, to be "
                                              "fetched again: the catalogue names no file of the archive: column 0 "
                                              "(path): expected text, found a blob"});
}

// Reads values at points without making whole fields. Leads that lack a message are handed to
// `request`, which returns nothing to wait for, and the affected values stay empty in this answer.
TEST_F(Fields, SeriesBlendsLeadsQueuesMissingOnceAndLeavesTheCacheAlone) {
    auto r = run(fetch::GFS, {0, 6, 9});
    add(msg("tcdc", 6, 30.0));
    add(msg("tcdc", 9, 60.0));
    std::vector<std::vector<uint32_t>> queued;
    hooks.request = [&](const fetch::Model&, Instant, LeadHours leads) { queued.emplace_back(leads.begin(), leads.end()); };
    auto ctx = context();
    // The fields are constant, so the cell has no effect on the values and the results show the
    // blending in time alone.
    auto cell = r->locate(10, 10);
    ASSERT_TRUE(cell);
    std::vector<PointLookup> points{
        point_lookup(*r->lead_bracket(7), *cell),   // a third of the way from 6 to 9
        point_lookup(*r->lead_bracket(6), *cell),   // on lead 6: lead 9 not needed
        point_lookup(*r->lead_bracket(1), *cell),   // between 0 and 6: clouds of lead 0 missing
    };
    auto readouts = weather_series(ctx, *r, points);
    ASSERT_TRUE(readouts) << readouts.error().to_string();
    ASSERT_EQ(readouts->size(), 3u);
    // Lead 7 lies (7 − 6) / (9 − 6) = 1/3 of the way, so 30 + 30 / 3 = 40.
    EXPECT_NEAR(*(*readouts)[0][FieldKind::Clouds], 40.0f, 1e-3);
    EXPECT_NEAR(*(*readouts)[1][FieldKind::Clouds], 30.0f, 1e-3);
    // Lead 6 has clouds but lead 0 does not. With one side missing the value is empty; the known
    // side is not used in its place.
    EXPECT_FALSE((*readouts)[2][FieldKind::Clouds]);
    EXPECT_FALSE((*readouts)[0][FieldKind::Rain]);
    // Every missing lead once, sorted.
    ASSERT_EQ(queued.size(), 1u);
    // Clouds are missing at lead 0 only. Leads 6 and 9 are here because the other quantities have
    // no message there, so the list joins what all quantities and all points lack.
    EXPECT_EQ(queued[0], (std::vector<uint32_t>{0, 6, 9}));
    // Reading a few points leaves the cache as it was, so a long series cannot push out the fields
    // kept for the maps.
    EXPECT_TRUE(cache.lock()->field_keys().empty());
}

}  // namespace
}  // namespace orvane::api::display

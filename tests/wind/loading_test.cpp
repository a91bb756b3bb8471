/*
 * Checks how a forecast run gets from catalogued GRIB files into memory: which leads of a cycle
 * count as complete, how decoding is split over threads, and how a run is loaded, extended or
 * loaded short of bad leads. The first tests call pure functions on made-up lead lists. The rest
 * use a fixture that writes small GRIB files and their catalogue rows to a temporary directory,
 * damages or deletes some of them, then loads and looks at four results: the run, the catalogue,
 * the disk and the log. Order matters in these: damage comes after archiving, and a log capture is
 * made just before the load whose events are counted.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "core/file.h"
#include "core/log.h"
#include "tests/support/cpu_affinity/cpu_affinity.h"
#include "tests/support/grib_writer/run_archive.h"
#include "wind/loading.h"
#include "wind/store.h"

namespace orvane::wind {
namespace {

using core::Instant;

// Later cycles in the tests are this one plus 21600 s, so 06Z is followed by 12Z.
const Instant kCycle = Instant::from_ymd_hms(2024, 5, 1, 6);

// Gives each lead the same variables. A test that needs one lead to differ edits the returned
// vector by index, which matches the lead when the leads run from 0 without a gap.
std::vector<LeadVariables> entries(std::vector<uint32_t> leads, std::vector<std::string> vars = {"PRMSL", "UGRD", "VGRD"}) {
    std::vector<LeadVariables> out;
    for (uint32_t l : leads) out.push_back(LeadVariables{l, vars});
    return out;
}

// Both ends are included: range(0, 4) has five leads, range(0, 0) has one, and a start past the
// end gives none. The step must not be 0, or the loop would not end.
std::vector<uint32_t> range(uint32_t from, uint32_t to, uint32_t step = 1) {
    std::vector<uint32_t> v;
    for (uint32_t h = from; h <= to; h += step) v.push_back(h);
    return v;
}

// GFS as it is published now: hourly to 120 h, then every 3 h to 384 h.
std::vector<uint32_t> hourly_then_three(uint32_t) {
    // 121 hourly leads and 88 three-hourly ones, (384 - 123) / 3 + 1, make 209. The second part
    // starts at 123 because 120 is already in the first. The argument is ignored, so the schedule
    // is the same whatever is passed.
    auto v = range(0, 120);
    for (uint32_t h = 123; h <= 384; h += 3) v.push_back(h);
    return v;
}

// Works on a copy of the registry's model, so fetch::GFS keeps its own schedule and tests can
// compare the two.
fetch::Model hourly_gfs() {
    fetch::Model m = fetch::GFS;
    m.leads_fn = hourly_then_three;
    return m;
}

// What comes back is a prefix of the given leads: once a step is longer than the schedule allows
// at that point, everything after it is left out, however regular it is.
TEST(CompleteLeads, StopAtTheFirstGapTheScheduleDoesNotAllow) {
    const fetch::Model model = hourly_gfs();
    // Hour 11 is missing. From 10 to 12 is two hours where the schedule steps by one, so 12 to 20
    // are cut off although they are hourly among themselves.
    auto hourly = range(0, 10);
    for (uint32_t h : range(12, 20)) hourly.push_back(h);
    EXPECT_EQ(complete_leads(model, kCycle, entries(hourly)), range(0, 10));

    // Past 120 h the schedule itself steps by three, so 120, 123, 126 has no gap.
    auto gfs = range(0, 120);
    gfs.push_back(123);
    gfs.push_back(126);
    EXPECT_EQ(complete_leads(model, kCycle, entries(gfs)), gfs);
    // From 120 to 124 is four hours, one more than allowed. 127 follows 124 by three, but it is
    // beyond the gap and goes too.
    auto gap = range(0, 120);
    gap.push_back(124);
    gap.push_back(127);
    EXPECT_EQ(complete_leads(model, kCycle, entries(gap)), range(0, 120));
    // On the registry's three-hourly GFS schedule a two-hour gap is allowed, a four-hour one is not.
    EXPECT_EQ(complete_leads(fetch::GFS, kCycle, entries(hourly)), hourly);
    // 3 to 7 is the four-hour gap, so 9 is lost with 7.
    EXPECT_EQ(complete_leads(fetch::GFS, kCycle, entries({0, 3, 7, 9})), (std::vector<uint32_t>{0, 3}));

    // Three ways to have no complete lead at all: the list starts at 1 instead of 0, lead 0 has
    // one wind component without the other, or there are no entries.
    EXPECT_TRUE(complete_leads(fetch::GFS, kCycle, entries(range(1, 10))).empty());
    EXPECT_TRUE(complete_leads(fetch::GFS, kCycle, entries({0, 1}, {"UGRD"})).empty());
    EXPECT_TRUE(complete_leads(fetch::GFS, kCycle, {}).empty());
}

// Lead 0 decides for the whole cycle whether pressure is required. A later lead without it then
// counts as missing.
TEST(CompleteLeads, PressureWantedWhenLeadZeroHasIt) {
    auto e = entries(range(0, 8));
    e[5].variables = {"UGRD", "VGRD"};
    EXPECT_TRUE(lead_zero_has_prmsl(e));
    // Lead 5 has wind but no pressure, so it is passed over. That leaves 4 to 6, two hours on an
    // hourly schedule, and the run ends at 4.
    EXPECT_EQ(complete_leads(hourly_gfs(), kCycle, e), range(0, 4));
    // With no pressure at lead 0 it is asked of no lead: lead 5 is whole again, and the leads that
    // do have pressure are accepted as they are.
    e[0].variables = {"UGRD", "VGRD"};
    EXPECT_FALSE(lead_zero_has_prmsl(e));
    EXPECT_EQ(complete_leads(hourly_gfs(), kCycle, e), range(0, 8));
}

// The pair is threads, then leads per chunk. Threads are the smaller of leads and parallelism, but
// at least 1; the chunk is leads divided by threads, rounded up. 209 leads on 8 threads is 26.1,
// hence 27. No leads still gives {1, 1}, so neither number can be a zero divisor.
TEST(DecodingPlan, ThreadsAndChunks) {
    EXPECT_EQ(decoding_plan(5, 4), (std::pair<size_t, size_t>{4, 2}));
    EXPECT_EQ(decoding_plan(3, 8), (std::pair<size_t, size_t>{3, 1}));
    EXPECT_EQ(decoding_plan(209, 8), (std::pair<size_t, size_t>{8, 27}));
    EXPECT_EQ(decoding_plan(0, 8), (std::pair<size_t, size_t>{1, 1}));
    // Without a second argument the count depends on the machine, so just the lower bound can be
    // asserted here.
    EXPECT_GE(decoding_plan(1000).first, 1u);
}

TEST(DecodingPlan, ByDefaultAThreadForEachCpuThisProcessMayUse) {
    support::NarrowedAffinity one(1);
    // If the affinity could not be narrowed, the expectation below would depend on the machine, so
    // the test stops here. With one CPU the ten leads form a single chunk.
    ASSERT_TRUE(one.ok());
    EXPECT_EQ(decoding_plan(10), (std::pair<size_t, size_t>{1, 10}));
}

// Each test gets a new fixture object, and so its own directory and an empty catalogue. Nothing
// archived by one test is seen by another.
class Archive : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal. The path copies the name before the array goes out of scope.
        char tmpl[] = "/tmp/orvane-wind-XXXXXX";
        dir_ = mkdtemp(tmpl);
        auto c = fetch::Catalogue::open(dir_ / "catalogue.sqlite3");
        ASSERT_TRUE(c) << c.error().to_string();
        catalogue_.emplace(std::move(*c));
        // 150 columns by 101 rows from 60° north, 30° west, reaching 10° north and 44.5° east. The
        // points the tests sample, (40, 10) and (30, 0), fall exactly on it: row 40, column 80 and
        // row 60, column 60. No interpolation in space blurs the compared values.
        options_.grid = support::GridSpec{150, 101, 60, -30, 0.5, 0.5};
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Reads options_ at the time of the call, so a filter has to be set before it. A second call
    // for the same cycle with other leads adds to what is there. A failed ASSERT_TRUE returns from
    // this helper, not from the calling test.
    void archive(Instant cycle, const std::vector<uint32_t>& leads) {
        auto s = support::archive_run(dir_, *catalogue_, fetch::GFS, cycle, leads, options_);
        ASSERT_TRUE(s) << s.error().to_string();
    }
    // ASSERT macros need a function returning void, so a failure is recorded with EXPECT_TRUE and
    // an empty RunFiles is returned; the caller then goes on with no files.
    RunFiles files(Instant cycle) {
        auto f = catalogued_run_files(dir_, *catalogue_, fetch::GFS, cycle);
        EXPECT_TRUE(f) << f.error().to_string();
        return f ? *f : RunFiles{};
    }

    std::filesystem::path dir_;
    // Optional because the catalogue can be opened only once SetUp has made the directory.
    std::optional<fetch::Catalogue> catalogue_;
    // SetUp fills in the grid. Tests change include between calls of archive to leave out chosen
    // messages.
    support::ArchiveOptions options_;
};

// Follows one cycle from the catalogue through file paths to decoded values, then decodes the same
// files again without building a run.
TEST_F(Archive, RunFilesAndDecodedValues) {
    archive(kCycle, range(0, 4));
    RunFiles f = files(kCycle);
    ASSERT_EQ(f.files.size(), 5u);
    EXPECT_EQ(f.files[2].lead, 2u);
    EXPECT_EQ(f.files[2].u_path, dir_ / support::archive_file(fetch::GFS, kCycle, 2, "UGRD"));
    ASSERT_TRUE(f.files[2].msl_path);

    core::log::Capture logs;
    LoadOptions opts;
    opts.parallelism = 4;
    auto run = load_run_from_files(f, opts);
    ASSERT_TRUE(run) << run.error().to_string();
    EXPECT_EQ(run->model(), "gfs");
    EXPECT_EQ(run->leads(), range(0, 4));
    EXPECT_TRUE(run->has_msl());
    // Lead 2 is a held lead and the point is on the grid, so the written value itself should come
    // back. The tolerances leave room for rounding when values are packed and stored.
    auto s = run->wind_at(*run->lead_bracket(2), 40, 10);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->u, support::default_value("UGRD", 2, 40, 10), 0.01);
    EXPECT_NEAR(s->v, support::default_value("VGRD", 2, 40, 10), 0.01);
    EXPECT_NEAR(**run->msl_at(40, 10, 2), support::default_value("PRMSL", 2, 40, 10), 1.0);
    // Five leads on four threads: chunks of 2, 2 and 1, and the log names 4 threads.
    auto events = logs.events_of(kStoreTarget);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].level, core::log::Level::Info);
    // The elapsed time stands between the two checked parts and differs from run to run, so the
    // start and the end of the message are compared separately.
    EXPECT_TRUE(events[0].message.starts_with("loaded run gfs 2024-05-01T06Z (5 leads 0..4 h, 150x101 at 0.5°, 0 MB) in "))
        << events[0].message;
    EXPECT_TRUE(events[0].message.ends_with(" s with 4 threads")) << events[0].message;

    // Fields come back in the order of the files even though several threads decode them: index 3
    // is lead 3, or 10800 s.
    auto decoded = decode_leads(f.files, opts);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->threads, 4u);
    ASSERT_EQ(decoded->fields.size(), 5u);
    EXPECT_EQ(decoded->fields[3].u.lead, grib::Duration::from_seconds(3 * 3600));
    EXPECT_EQ(decoded->fields[3].msl->name, "PRMSL");
}

TEST_F(Archive, ListingGroupsStandardQuantitiesByCycleAndLead) {
    archive(kCycle, range(0, 1));
    // The next cycle is written without pressure, which makes its list of variables shorter than
    // the first one's.
    options_.include = [](uint32_t, std::string_view var) { return var != "PRMSL"; };
    archive(kCycle.plus_seconds(21600), range(0, 0));
    // A row of the same model, product, cycle and lead but of a quantity the run does not use. If
    // the listing let it through, HGT would show up at lead 1 below. No file is written for it, as
    // the listing is given the catalogue alone.
    fetch::CatalogueRow other;
    other.model = "gfs";
    other.product = "0p25";
    other.cycle = kCycle;
    other.lead_h = 1;
    other.variable = "HGT";
    other.level = "500 mb";
    other.path = "archive/x.grb2";
    ASSERT_TRUE(catalogue_->insert(other));
    auto cycles = list_catalogued_cycles(*catalogue_, fetch::GFS);
    ASSERT_TRUE(cycles) << cycles.error().to_string();
    std::vector<std::string> all = {"PRMSL", "UGRD", "VGRD"};
    EXPECT_EQ(*cycles, (std::vector<CatalogueCycle>{
                           {kCycle, {{0, all}, {1, all}}},
                           {kCycle.plus_seconds(21600), {{0, {"UGRD", "VGRD"}}}},
                       }));
    // The cycle without pressure is complete as well, since its lead 0 has none to require.
    auto complete = complete_cycles(fetch::GFS, *cycles);
    ASSERT_EQ(complete.size(), 2u);
    EXPECT_EQ(complete[0].second, range(0, 1));
}

TEST_F(Archive, NoLeadZeroAndDecodingFailures) {
    // Lead 0 gets UGRD alone while leads 1 and 2 get everything. Good later leads do not make up
    // for a lead 0 without both components.
    options_.include = [](uint32_t lead, std::string_view var) { return lead > 0 || var == "UGRD"; };
    archive(kCycle, range(0, 2));
    auto none = catalogued_run_files(dir_, *catalogue_, fetch::GFS, kCycle);
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().to_string(), "gfs 2024-05-01T06Z has no lead 0 h with both wind components in the catalogue");

    Instant next = kCycle.plus_seconds(21600);
    options_.include = nullptr;
    archive(next, range(0, 3));
    RunFiles f = files(next);
    auto bad = f.files[2].v_path;
    // Starts like a GRIB message but ends after 8 bytes, half the 16-byte header. The catalogue
    // row stays, so the fault comes to light only when decoding.
    ASSERT_TRUE(support::write_bytes(bad, std::vector<uint8_t>{'G', 'R', 'I', 'B', 0, 0, 0, 2}));
    // Loading from a list of files fails as a whole on one bad lead. Dropping the lead and going
    // on belongs to the loads that work from the catalogue.
    auto run = load_run_from_files(f);
    ASSERT_FALSE(run);
    // The chain runs from the outside in: lead and variable, then the file, then what the decoders
    // said.
    EXPECT_EQ(run.error().chain()[0], "lead 2 VGRD");
    EXPECT_EQ(run.error().chain()[1], "decoding " + bad.string());
    EXPECT_TRUE(run.error().chain()[2].starts_with("both decoders failed; ")) << run.error().to_string();
}

// The limit counts places from the newest complete cycle down. 12Z has one lead fewer than 00Z and
// 06Z and still counts, because complete means without a gap from lead 0, not as long as the
// others.
TEST_F(Archive, LoadFromCatalogueTakesTheNewestComplete) {
    Instant c0 = Instant::from_ymd_hms(2024, 5, 1, 0), c6 = c0.plus_seconds(21600), c12 = c0.plus_seconds(43200);
    archive(c0, range(0, 3));
    archive(c6, range(0, 3));
    archive(c12, range(0, 2));
    // A cycle without a lead 0 is never a candidate.
    options_.include = [](uint32_t lead, std::string_view) { return lead > 0; };
    archive(c12.plus_seconds(21600), range(0, 2));

    WindStore none;
    // A limit of zero is a success that loads nothing, not an error.
    EXPECT_EQ(none.load_from_catalogue(dir_, *catalogue_, 0), 0u);
    EXPECT_TRUE(none.runs().empty());

    WindStore store;
    auto n = store.load_from_catalogue(dir_, *catalogue_, 2);
    ASSERT_TRUE(n) << n.error().to_string();
    EXPECT_EQ(*n, 2u);
    ASSERT_EQ(store.runs().size(), 2u);
    // The runs are kept oldest first, though they are chosen newest first.
    EXPECT_EQ(store.runs()[0]->cycle(), c6);
    EXPECT_EQ(store.runs()[1]->cycle(), c12);
    EXPECT_EQ(store.runs()[1]->leads(), range(0, 2));

    // The newest is held: one place left, one more run loaded.
    WindStore held;
    // The store starts with 12Z, so of the two places one is taken. The returned number counts
    // newly loaded runs, hence 1 and not 2, and the place goes to 06Z rather than 00Z.
    held.insert(*store.get(c12));
    EXPECT_EQ(held.load_from_catalogue(dir_, *catalogue_, 2), 1u);
    EXPECT_EQ(held.runs().size(), 2u);
    EXPECT_EQ(held.runs()[0]->cycle(), c6);

    // A cycle that does not load costs its place and is logged; the next older is tried. (Its lead 0
    // does not decode: dropped, it leaves the cycle without one.)
    std::filesystem::remove(dir_ / support::archive_file(fetch::GFS, c12, 0, "UGRD"));
    core::log::Capture logs;
    WindStore broken;
    // 12Z uses up one of the two places by failing and 06Z takes the other, so 00Z is not loaded
    // and the count is 1.
    EXPECT_EQ(broken.load_from_catalogue(dir_, *catalogue_, 2), 1u);
    ASSERT_EQ(broken.runs().size(), 1u);
    EXPECT_EQ(broken.runs()[0]->cycle(), c6);
    std::vector<core::log::Event> warnings;
    // The run that does load logs to the same target at another level, so warnings are picked out
    // before they are counted.
    for (auto& e : logs.events_of(kStoreTarget))
        if (e.level == core::log::Level::Warn) warnings.push_back(e);
    // One failure, two warnings in order: lead 0 is dropped first, then the run is refused for
    // want of it. The second still says 3 leads, the number before the drop.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].message, "a lead that does not decode is dropped from the run, to be fetched again");
    EXPECT_TRUE(warnings[0].field("error")->starts_with("lead 0 UGRD: reading ")) << *warnings[0].field("error");
    EXPECT_EQ(warnings[1].message, "could not load run");
    EXPECT_EQ(warnings[1].field("cycle"), "2024-05-01T12Z");
    EXPECT_EQ(warnings[1].field("leads"), "3");
    EXPECT_EQ(warnings[1].field("error"), "gfs 2024-05-01T12Z has no lead 0 h with both wind components in the catalogue");
}

TEST_F(Archive, ALeadThatDoesNotDecodeIsDroppedAndTheRunLoadsWithoutIt) {
    archive(kCycle, range(0, 8));
    auto file = [&](uint32_t lead, std::string_view var) { return dir_ / support::archive_file(fetch::GFS, kCycle, lead, var); };
    // What a power cut before the data reached the disk leaves: an empty file, and ones cut short.
    std::filesystem::resize_file(file(3, "UGRD"), 0);
    std::filesystem::resize_file(file(5, "VGRD"), std::filesystem::file_size(file(5, "VGRD")) / 2);
    std::filesystem::resize_file(file(5, "PRMSL"), 40);

    core::log::Capture logs;
    std::vector<DroppedLead> told;
    LoadOptions options;
    // Collects the drops in the order they are reported. It holds a reference to told, which has
    // to outlive the load.
    options.dropped = [&](const DroppedLead& d) { told.push_back(d); };
    WindStore store;
    auto n = store.load_from_catalogue(dir_, *catalogue_, 1, options);
    ASSERT_TRUE(n) << n.error().to_string();
    EXPECT_EQ(*n, 1u);
    ASSERT_EQ(store.runs().size(), 1u);
    // As a run without those leads: GFS's three-hourly schedule allows the two-hour gaps they leave.
    EXPECT_EQ(store.runs()[0]->leads(), (std::vector<uint32_t>{0, 1, 2, 4, 6, 7, 8}));
    // Lead 5 lost its pressure, but the whole lead is out of the run, so the leads that remain all
    // have it.
    EXPECT_TRUE(store.runs()[0]->has_msl());

    // Out of the catalogue and off the disk, so that the fetch loop asks for them again; the lead's
    // other messages stay.
    auto leads = catalogue_->leads_of_cycle("gfs", "0p25", kCycle);
    ASSERT_TRUE(leads);
    // Indexing by lead works here because leads 3 and 5 each keep at least one row, so all nine
    // leads are still listed.
    EXPECT_EQ((*leads)[3], (std::pair<uint32_t, std::vector<std::string>>{3, {"PRMSL", "VGRD"}}));
    EXPECT_EQ((*leads)[5], (std::pair<uint32_t, std::vector<std::string>>{5, {"UGRD"}}));
    for (auto [lead, var] : std::vector<std::pair<uint32_t, std::string>>{{3, "UGRD"}, {5, "VGRD"}, {5, "PRMSL"}})
        EXPECT_FALSE(std::filesystem::exists(file(lead, var))) << lead << " " << var;
    EXPECT_TRUE(std::filesystem::exists(file(3, "VGRD")));

    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].model, "gfs");
    EXPECT_EQ(told[0].cycle, kCycle);
    EXPECT_EQ(told[0].lead, 3u);
    EXPECT_EQ(told[0].variables, std::vector<std::string>{"UGRD"});
    EXPECT_EQ(told[1].lead, 5u);
    // Both bad messages of the lead are gathered in one report, wind before pressure and not in
    // alphabetical order. The error kept with it is that of the first, VGRD.
    EXPECT_EQ(told[1].variables, (std::vector<std::string>{"VGRD", "PRMSL"}));
    EXPECT_EQ(told[1].error.chain()[0], "lead 5 VGRD");
    EXPECT_EQ(told[1].error.chain()[1], "decoding " + file(5, "VGRD").string());
    EXPECT_EQ(dropped_lead_error(told[0]).chain()[0],
              "gfs 2024-05-01T06Z: a lead that does not decode is dropped, to be fetched again");
    EXPECT_EQ(dropped_lead_error(told[0]).chain()[1], "lead 3 UGRD");

    std::vector<core::log::Event> warnings;
    for (auto& e : logs.events_of(kStoreTarget))
        if (e.level == core::log::Level::Warn) warnings.push_back(e);
    // One warning for each lead and not for each message: three files were bad, in two leads.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1].message, "a lead that does not decode is dropped from the run, to be fetched again");
    EXPECT_EQ(warnings[1].field("cycle"), "2024-05-01T06Z");
    EXPECT_EQ(warnings[1].field("lead"), "5");
    EXPECT_EQ(warnings[1].field("variables"), "VGRD,PRMSL");
}

TEST_F(Archive, AHeldRunGrowsPastALeadThatDoesNotDecode) {
    archive(kCycle, range(0, 4));
    // Held first from leads 0 to 4, all good. The later leads are archived afterwards so that the
    // next load has something to add.
    auto held = load_catalogued_run(dir_, *catalogue_, fetch::GFS, kCycle);
    ASSERT_TRUE(held) << held.error().to_string();
    archive(kCycle, range(5, 8));
    std::filesystem::resize_file(dir_ / support::archive_file(fetch::GFS, kCycle, 6, "UGRD"), 0);
    core::log::Capture logs;
    auto grown = load_catalogued_run(dir_, *catalogue_, fetch::GFS, kCycle, {}, &*held);
    ASSERT_TRUE(grown) << grown.error().to_string();
    // Without lead 6 the step from 5 to 7 is two hours, which the three-hourly schedule allows, so
    // 7 and 8 are still added.
    EXPECT_EQ(grown->leads(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 7, 8}));
    EXPECT_EQ(grown->u_lead(2).data(), held->u_lead(2).data());  // the held leads shared, not decoded again
    bool extended = false;
    // Leads 5, 7 and 8 are the three added. The text is searched for in the middle because a time
    // follows it.
    for (const auto& e : logs.events_of(kStoreTarget)) extended = extended || e.message.find(", 3 leads added, in ") != std::string::npos;
    EXPECT_TRUE(extended);

    // Nothing after the held leads decodes: the held run as it is.
    const Instant next = kCycle.plus_seconds(21600);
    archive(next, range(0, 2));
    auto short_run = load_catalogued_run(dir_, *catalogue_, fetch::GFS, next);
    ASSERT_TRUE(short_run) << short_run.error().to_string();
    // The one new lead is spoiled, which leaves nothing to add. The load still succeeds and hands
    // back the held data, as the equal pointers show.
    archive(next, range(3, 3));
    std::filesystem::resize_file(dir_ / support::archive_file(fetch::GFS, next, 3, "VGRD"), 0);
    auto same = load_catalogued_run(dir_, *catalogue_, fetch::GFS, next, {}, &*short_run);
    ASSERT_TRUE(same) << same.error().to_string();
    EXPECT_EQ(same->leads(), range(0, 2));
    EXPECT_EQ(same->u_lead(0).data(), short_run->u_lead(0).data());
}

// The run's grid is lead 0's: a later lead with a message on another grid is the one that does not
// fit, and only that message goes (its file from its own place) while the lead's others stay.
TEST_F(Archive, ALeadOnAnotherGridThanLeadZerosIsDroppedAndTheRunLoadsWithoutIt) {
    archive(kCycle, range(0, 8));
    auto file = [&](uint32_t lead, std::string_view var) { return dir_ / support::archive_file(fetch::GFS, kCycle, lead, var); };
    // 120 columns by 3° and 91 rows by 2° make a whole globe. These messages decode without
    // trouble, so it is the comparison with the run's grid that rejects them.
    const support::GridSpec other{120, 91, 90, 0, 3, 2};
    // Overwrites the file in place and leaves the catalogue row alone, so the load still expects
    // the message to be there.
    auto rewrite = [&](uint32_t lead, std::string_view var) {
        ASSERT_TRUE(support::write_grib_file(file(lead, var), support::field(var, kCycle, lead, other, [&](double lat, double lon) {
                                                 return support::default_value(var, lead, lat, lon);
                                             })));
    };
    // Lead 4 loses all its messages and lead 6 just one, to tell a lead that vanishes from the
    // catalogue from one that keeps part of its rows.
    for (auto var : {"UGRD", "VGRD", "PRMSL"}) rewrite(4, var);
    rewrite(6, "VGRD");

    core::log::Capture logs;
    std::vector<DroppedLead> told;
    LoadOptions options;
    options.dropped = [&](const DroppedLead& d) { told.push_back(d); };
    auto run = load_catalogued_run(dir_, *catalogue_, fetch::GFS, kCycle, options);
    ASSERT_TRUE(run) << run.error().to_string();
    EXPECT_EQ(run->leads(), (std::vector<uint32_t>{0, 1, 2, 3, 5, 7, 8}));
    EXPECT_TRUE(run->has_msl());
    auto leads = catalogue_->leads_of_cycle("gfs", "0p25", kCycle);
    ASSERT_TRUE(leads);
    // Nine leads were archived and lead 4 has no row left, so it is no longer listed. From there
    // on the index is one less than the lead: index 4 is lead 5.
    ASSERT_EQ(leads->size(), 8u);
    EXPECT_EQ((*leads)[4], (std::pair<uint32_t, std::vector<std::string>>{5, {"PRMSL", "UGRD", "VGRD"}}));
    EXPECT_EQ((*leads)[5], (std::pair<uint32_t, std::vector<std::string>>{6, {"PRMSL", "UGRD"}}));
    for (auto var : {"UGRD", "VGRD", "PRMSL"}) EXPECT_FALSE(std::filesystem::exists(file(4, var))) << var;
    EXPECT_FALSE(std::filesystem::exists(file(6, "VGRD")));
    EXPECT_TRUE(std::filesystem::exists(file(6, "UGRD")));

    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].lead, 4u);
    // The flag separates a lead on the wrong grid from one that does not decode, and goes with the
    // different wording of the error below.
    EXPECT_TRUE(told[0].misfit);
    EXPECT_EQ(told[0].variables, (std::vector<std::string>{"UGRD", "VGRD", "PRMSL"}));
    EXPECT_EQ(dropped_lead_error(told[1]).to_string(),
              "gfs 2024-05-01T06Z: a lead that does not fit its run is dropped, to be fetched again: lead 6 VGRD: the grid "
              "120x91 from 90°, 0° by 3°x2° is not the run's, 150x101 from 60°, -30° by 0.5°x0.5°");
    std::vector<std::string> warned;
    for (auto& e : logs.events_of(kStoreTarget))
        if (e.level == core::log::Level::Warn) warned.push_back(e.message + " " + e.field("lead").value_or(""));
    EXPECT_EQ(warned, (std::vector<std::string>{"a lead that does not fit the run is dropped from it, to be fetched again 4",
                                                "a lead that does not fit the run is dropped from it, to be fetched again 6"}));
}

// Lead 0 sets the run's grid only when its own messages agree on it: wind components that do not
// cost lead 0 (and with it the run, until it is fetched again) and nothing of the other leads;
// pressure that does not costs lead 0's pressure, and the run loads without pressure.
TEST_F(Archive, LeadZeroSetsTheGridOnlyWhenItsOwnMessagesAgree) {
    const support::GridSpec other{120, 91, 90, 0, 3, 2};
    auto file = [&](uint32_t lead, std::string_view var) { return dir_ / support::archive_file(fetch::GFS, kCycle, lead, var); };
    auto rewrite = [&](std::string_view var) {
        ASSERT_TRUE(support::write_grib_file(file(0, var), support::field(var, kCycle, 0, other, [&](double lat, double lon) {
                                                 return support::default_value(var, 0, lat, lon);
                                             })));
    };
    struct Case {
        const char* variable;  // lead 0's message on another grid
        std::vector<std::string> kept;  // lead 0's rows after the load
        bool loads;
    };
    // When the two wind components disagree, neither can be taken as the run's grid, so both go
    // and pressure stays. When pressure disagrees with the wind, the wind decides and pressure
    // alone goes.
    for (const Case& c : {Case{"VGRD", {"PRMSL"}, false}, Case{"PRMSL", {"UGRD", "VGRD"}, true}}) {
        SCOPED_TRACE(c.variable);
        // Both cases share one directory and one catalogue. The rows left by the first are deleted
        // so that the second starts from an empty catalogue; in the first round there are none.
        auto stale = catalogue_->messages_of_cycle("gfs", "0p25", kCycle);
        ASSERT_TRUE(stale);
        for (const auto& row : *stale) ASSERT_TRUE(catalogue_->delete_row(row));
        archive(kCycle, range(0, 4));
        rewrite(c.variable);
        // The bytes of leads 1 to 4 are read before the load and compared after it. A later lead
        // measured against the wrong grid at lead 0 would have been deleted.
        std::map<std::string, std::string> others;
        for (uint32_t lead : range(1, 4))
            for (auto var : {"UGRD", "VGRD", "PRMSL"}) others[file(lead, var).string()] = core::read_file(file(lead, var)).value_or("");
        auto run = load_catalogued_run(dir_, *catalogue_, fetch::GFS, kCycle);
        auto leads = catalogue_->leads_of_cycle("gfs", "0p25", kCycle);
        ASSERT_TRUE(leads);
        // A lead with no rows would not be listed, leaving 4. Both cases here keep something of
        // lead 0, so 5 are expected.
        ASSERT_EQ(leads->size(), c.kept.empty() ? 4u : 5u);
        EXPECT_EQ((*leads)[0], (std::pair<uint32_t, std::vector<std::string>>{0, c.kept}));
        for (const auto& [path, bytes] : others) EXPECT_EQ(core::read_file(path).value_or(""), bytes) << path;
        if (!c.loads) {
            ASSERT_FALSE(run);
            EXPECT_EQ(run.error().to_string(), "gfs 2024-05-01T06Z has no lead 0 h with both wind components in the catalogue");
            EXPECT_FALSE(std::filesystem::exists(file(0, "UGRD")));
            EXPECT_FALSE(std::filesystem::exists(file(0, "VGRD")));
            // There is no run to look at in this case, so the checks below must be skipped.
            continue;
        }
        ASSERT_TRUE(run) << run.error().to_string();
        EXPECT_EQ(run->leads(), range(0, 4));
        EXPECT_FALSE(run->has_msl());
        EXPECT_EQ(run->grid(), (Grid{150, 101, 60, -30, 0.5, 0.5}));
    }
}

// A held run grows by the leads after its own that are on its grid; one on another grid is dropped
// as a lead that does not fit.
TEST_F(Archive, AHeldRunGrowsOnlyByLeadsOnItsGrid) {
    archive(kCycle, range(0, 4));
    auto held = load_catalogued_run(dir_, *catalogue_, fetch::GFS, kCycle);
    ASSERT_TRUE(held) << held.error().to_string();
    archive(kCycle, range(5, 8));
    const support::GridSpec other{120, 91, 90, 0, 3, 2};
    const auto u6 = dir_ / support::archive_file(fetch::GFS, kCycle, 6, "UGRD");
    // Has to come after archive, which writes this same file on the ordinary grid.
    ASSERT_TRUE(support::write_grib_file(u6, support::field("UGRD", kCycle, 6, other, [](double lat, double lon) {
                                             return support::default_value("UGRD", 6, lat, lon);
                                         })));
    std::vector<DroppedLead> told;
    LoadOptions options;
    options.dropped = [&](const DroppedLead& d) { told.push_back(d); };
    auto grown = load_catalogued_run(dir_, *catalogue_, fetch::GFS, kCycle, options, &*held);
    ASSERT_TRUE(grown) << grown.error().to_string();
    EXPECT_EQ(grown->leads(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 7, 8}));
    // The same pointer means lead 2 was shared with the held run.
    EXPECT_EQ(grown->u_lead(2).data(), held->u_lead(2).data());
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].lead, 6u);
    EXPECT_EQ(told[0].variables, std::vector<std::string>{"UGRD"});
    EXPECT_FALSE(std::filesystem::exists(u6));
}

TEST_F(Archive, ExtendRunDecodesOnlyTheNewLeads) {
    archive(kCycle, range(0, 10));
    auto held = load_run_from_files(files(kCycle));
    ASSERT_TRUE(held);
    archive(kCycle, range(11, 14));
    // The old leads' files are gone: only the new ones can be decoded.
    for (uint32_t lead : range(0, 10))
        for (auto var : {"UGRD", "VGRD", "PRMSL"})
            std::filesystem::remove(dir_ / support::archive_file(fetch::GFS, kCycle, lead, var));
    // The list is made from the catalogue, so it still has all 15 leads although the files of
    // eleven are gone.
    RunFiles f = files(kCycle);
    ASSERT_EQ(f.files.size(), 15u);
    core::log::Capture logs;
    auto grown = WindStore::extend_run(*held, f);
    ASSERT_TRUE(grown) << grown.error().to_string();
    EXPECT_EQ(grown->leads(), range(0, 14));
    EXPECT_TRUE(grown->has_msl());
    EXPECT_EQ(grown->u_lead(3).data(), held->u_lead(3).data());  // shared, not copied
    EXPECT_EQ(held->leads().size(), 11u);
    // 13.5 lies midway between leads 13 and 14, both new, so the expected wind is the plain mean
    // of the two.
    auto s = grown->wind_at(*grown->lead_bracket(13.5), 30, 0);
    ASSERT_TRUE(s);
    EXPECT_NEAR(s->u, (support::default_value("UGRD", 13, 30, 0) + support::default_value("UGRD", 14, 30, 0)) / 2, 0.05);
    auto events = logs.events_of(kStoreTarget);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].message.starts_with("loaded run gfs 2024-05-01T06Z (15 leads 0..14 h, 150x101 at 0.5°, 1 MB), 4 leads added, in "))
        << events[0].message;
}

TEST_F(Archive, ExtendRunReloadsWhenTheFilesDoNotContinueIt) {
    archive(kCycle, range(0, 10));
    RunFiles f = files(kCycle);
    auto held = load_run_from_files(f);
    ASSERT_TRUE(held);
    core::log::Capture logs;
    // The files end at lead 10, as the held run does, so there is nothing to continue with.
    // extend_run then loads everything anew, and the data pointer differs.
    auto same = WindStore::extend_run(*held, f);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->leads(), range(0, 10));
    EXPECT_NE(same->u_lead(0).data(), held->u_lead(0).data());  // loaded again
    auto events = logs.events_of(kStoreTarget);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].message.find("leads added") == std::string::npos) << events[0].message;

    // Pressure differs: the held run has none but every file has some.
    auto no_msl = Run::make(kCycle, held->grid(), range(0, 4),
                            std::vector<int16_t>(held->points() * 5), std::vector<int16_t>(held->points() * 5), std::nullopt);
    // The made-up run has leads 0 to 4, with zero wind, and the files go on to 10, so the leads
    // alone would allow an extension. Pressure forces the reload: extending would leave leads 0 to
    // 4 without any.
    auto reloaded = WindStore::extend_run(*no_msl, f);
    ASSERT_TRUE(reloaded);
    EXPECT_TRUE(reloaded->has_msl());
    EXPECT_EQ(reloaded->leads(), range(0, 10));
}

}  // namespace
}  // namespace orvane::wind

// Loading fetched GFS runs into the wind store, and the questions the fetch pass asks before it
// downloads.

#include "api/fetching/runs.h"

#include <gtest/gtest.h>

#include "api/state.h"
#include "core/log.h"
#include "tests/api/fixtures.h"
#include "tests/support/grib_writer/run_archive.h"

namespace orvane::api::fetching {
namespace {

using core::Instant;
using namespace std::chrono_literals;

// These tests cover two sides of loading fetched GFS runs: the pure questions about which cycle or
// lead is still needed, and the loading of stored files into the wind store. The questions are
// asked of small made-up runs and lists. For the loading, a fixture writes an archive to a
// temporary directory and records it in a catalogue, then calls the loader and reads the result
// from a snapshot of the store, the log and the fetch status. Archiving has to come before
// loading, as the loader sees only what is catalogued. Lead ranges include both ends, so 0 to 5
// means six leads.
std::vector<uint32_t> range(uint32_t a, uint32_t b) {
    std::vector<uint32_t> v;
    for (uint32_t i = a; i <= b; ++i) v.push_back(i);
    return v;
}

// Makes a run of zero winds without the optional last field, enough where only the cycle and the
// leads matter.
wind::RunHandle synthetic_run(Instant cycle, std::vector<uint32_t> leads) {
    wind::Grid grid{4, 3, 60, 0, 1, 1};
    // Must be worked out before leads is moved from below. A run of 49 leads on the 4 × 3 grid
    // needs 12 × 49 = 588 values per component.
    size_t n = grid.ni * grid.nj * leads.size();
    auto run = wind::Run::make(cycle, grid, std::move(leads), std::vector<int16_t>(n), std::vector<int16_t>(n), std::nullopt);
    EXPECT_TRUE(run) << run.error().to_string();
    return std::make_shared<const wind::Run>(std::move(*run));
}

TEST(RunBeforeNeed, TheCycleBeforeAndTheHoursToTheHorizon) {
    const Instant c12 = Instant::from_ymd_hms(2026, 12, 14, 12);
    const Instant c06 = Instant::from_ymd_hms(2026, 12, 14, 6);
    struct Case {
        const char* name;
        Instant now;
        uint64_t max_runs;
        std::optional<RunBeforeNeed> need;
    };
    // The 15 hours count from the earlier cycle: 06 UTC plus 15 h is 21 UTC. At 20:59 the earlier
    // run is still needed, at 21:00 it no longer is. With room for one run only, there is no place
    // for it at any time.
    for (const Case& c : {
             Case{"two hours in", Instant::from_ymd_hms(2026, 12, 14, 14), 2, RunBeforeNeed{c06, 15}},
             Case{"one minute before the horizon", Instant::from_ymd_hms(2026, 12, 14, 20, 59), 2, RunBeforeNeed{c06, 15}},
             Case{"at the horizon", Instant::from_ymd_hms(2026, 12, 14, 21), 2, std::nullopt},
             Case{"one run held", Instant::from_ymd_hms(2026, 12, 14, 14), 1, std::nullopt},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_before_need(c12, c.now, 6h, c.max_runs), c.need);
    }
    // Across midnight the run before is the 18 UTC cycle of the day before.
    EXPECT_EQ(run_before_need(Instant::from_ymd_hms(2026, 12, 15, 0), Instant::from_ymd_hms(2026, 12, 15, 1), 6h, 2),
              (RunBeforeNeed{Instant::from_ymd_hms(2026, 12, 14, 18), 15}));
}

TEST(NewestRunShort, HeldRunsDecide) {
    const Instant c06 = Instant::from_ymd_hms(2026, 12, 14, 6);
    const Instant c12 = Instant::from_ymd_hms(2026, 12, 14, 12);
    wind::WindStore store;
    EXPECT_TRUE(newest_run_short(store, c06));
    // Lead 47 is one hour short of the 48 h a run must reach; the next insert, with lead 48, is
    // just enough.
    store.insert(synthetic_run(c06, range(0, 47)));
    EXPECT_TRUE(newest_run_short(store, c06));
    store.insert(synthetic_run(c06, range(0, 48)));
    EXPECT_FALSE(newest_run_short(store, c06));
    // One lead is enough to make 12 UTC the newest held run, so the question about 06 UTC is
    // settled, while 12 UTC itself is still short.
    store.insert(synthetic_run(c12, {0}));
    EXPECT_FALSE(newest_run_short(store, c06));  // a newer run is held
    EXPECT_TRUE(newest_run_short(store, c12));
}

wind::LeadVariables entry(uint32_t lead, std::vector<std::string> vars) { return {lead, std::move(vars)}; }

TEST(CountCompleteLeads, DisplayQuantitiesDueAtTheirLead) {
    // aigfs shows tmp2 and apcp; apcp comes from lead 1 on.
    std::vector<wind::LeadVariables> entries = {entry(0, {"TMP", "UGRD"}), entry(6, {"TMP"}), entry(12, {"APCP", "TMP"})};
    // Lead 0 counts with TMP alone because apcp is not yet due there. Lead 6 lacks APCP and does
    // not count, lead 12 has both, so the answer is 2.
    EXPECT_EQ(count_complete_leads(fetch::AIGFS, entries), 2u);
    // GFS wants TCDC, PRATE, TMP and CSNOW at every lead.
    EXPECT_EQ(count_complete_leads(fetch::GFS, std::vector{entry(0, {"CSNOW", "PRATE", "TCDC", "TMP"}),
                                                           entry(3, {"PRATE", "TCDC", "TMP"})}),
              1u);
    // A model without display quantities counts every entry.
    static constexpr fetch::Variable kWindOnly[] = {{"ugrd10", "UGRD", "10 m above ground"},
                                                    {"vgrd10", "VGRD", "10 m above ground"}};
    fetch::Model wind_only = fetch::GFS;
    wind_only.variables = kWindOnly;
    // Even lead 6 counts now, since nothing is asked of it.
    EXPECT_EQ(count_complete_leads(wind_only, entries), 3u);
}

// The catalogue opened here is on the same directory as the state's configuration. The tests write
// to it through put() and hand it to the loader, so both work from the same entries.
class FetchedRuns : public ::testing::Test {
protected:
    void SetUp() override {
        auto s = ApiState::create(testing::quick_config(dir.path()));
        ASSERT_TRUE(s) << s.error().to_string();
        state = s->state;
        auto c = fetch::Catalogue::open(dir.path() / "catalogue.sqlite3");
        ASSERT_TRUE(c) << c.error().to_string();
        // The catalogue is built in place inside an optional because opening it can fail, which a
        // member initialiser could not report as a test failure.
        catalogue.emplace(std::move(*c));
        archive.grid = support::GridSpec{36, 19, 90, 0, 10, 10};
    }
    // Reads archive at the time of the call, so a test sets archive.include first to choose which
    // variables are written.
    void put(Instant cycle, const std::vector<uint32_t>& leads) {
        auto s = support::archive_run(dir.path(), *catalogue, fetch::GFS, cycle, leads, archive);
        ASSERT_TRUE(s) << s.error().to_string();
    }
    // wanted is a number of leads, not the last hour: leads 0 to 5 are asked for with 6. The role
    // shows in the wording of the log event.
    core::Status load(Instant cycle, size_t wanted, bool pressure, LoadedRunRole role = LoadedRunRole::Partial) {
        return load_fetched_run(state->fetch_context(), *catalogue, cycle, wanted, pressure, role);
    }
    std::vector<Instant> held() const {
        std::vector<Instant> out;
        // The snapshot needs a name of its own so that it lives through the loop over its runs.
        wind::WindStore store = state->sources.runs_snapshot();
        for (const auto& r : store.runs()) out.push_back(r->cycle());
        return out;
    }
    std::vector<core::log::Event> loads() const { return logs.events_of(kFetchTarget); }

    testing::TempDir dir;
    std::shared_ptr<ApiState> state;
    std::optional<fetch::Catalogue> catalogue;
    support::ArchiveOptions archive;
    core::log::Capture logs;
    const Instant c00 = Instant::from_ymd_hms(2026, 12, 14, 0);
    const Instant c06 = Instant::from_ymd_hms(2026, 12, 14, 6);
    const Instant c12 = Instant::from_ymd_hms(2026, 12, 14, 12);
};

TEST_F(FetchedRuns, LastCompleteLeadFollowsTheWindRunsReading) {
    struct Case {
        const char* name;
        std::function<bool(uint32_t, std::string_view)> include;
        uint32_t last;
    };
    // With pressure at leads 0 to 6, the leads after 6 h do not count. With no pressure at all the
    // winds alone decide, and 12 is reached. Pressure that is absent at lead 0 and starts at 3 h
    // does not lower the answer either.
    for (const Case& c : {Case{"pressure to 6 h", [](uint32_t l, std::string_view v) { return v != "PRMSL" || l <= 6; }, 6},
                          Case{"no pressure", [](uint32_t, std::string_view v) { return v != "PRMSL"; }, 12},
                          Case{"pressure from 3 h", [](uint32_t l, std::string_view v) { return v != "PRMSL" || l >= 3; }, 12}}) {
        SCOPED_TRACE(c.name);
        Instant cycle = c06;
        archive.include = c.include;
        // Each case has its own directory and catalogue, so variables written by one case cannot
        // complete the leads of the next.
        fetch::Catalogue fresh = *fetch::Catalogue::open(dir.path() / c.name / "catalogue.sqlite3");
        auto s = support::archive_run(dir.path() / c.name, fresh, fetch::GFS, cycle, range(0, 12), archive);
        ASSERT_TRUE(s) << s.error().to_string();
        EXPECT_EQ(last_complete_lead(fresh, fetch::GFS, cycle), c.last);
    }
    // A cycle with nothing catalogued gives 0, the same answer as a cycle that has only lead 0.
    EXPECT_EQ(last_complete_lead(*catalogue, fetch::GFS, c06), 0u);
}

TEST_F(FetchedRuns, LoadsExtendsAndBoundsTheStore) {
    put(c06, range(0, 5));
    // Nothing wanted and nothing held: nothing happens.
    ASSERT_TRUE(load(c06, 0, true));
    EXPECT_TRUE(held().empty());
    EXPECT_TRUE(loads().empty());

    ASSERT_TRUE(load(c06, 6, true));
    EXPECT_EQ(held(), std::vector<Instant>{c06});
    ASSERT_EQ(loads().size(), 1u);
    EXPECT_EQ(loads()[0].message,
              "the newest GFS run is loaded as far as it has come: the map and the router take it once it reaches 48 h, "
              "or at once with no run before it");
    EXPECT_EQ(loads()[0].field("cycle"), "2026-12-14T06Z");
    EXPECT_EQ(loads()[0].field("leads"), "6");
    EXPECT_EQ(loads()[0].field("to_h"), "5");
    EXPECT_TRUE(state->fetch_status.find("gfs")->last_loaded);
    // Kept for the comparison below. Holding the handle also keeps the old run's memory in use, so
    // an equal address later means sharing and not reuse.
    wind::RunHandle first = state->sources.runs_snapshot().get(c06);

    // As many leads as wanted: nothing to do.
    logs.clear();
    ASSERT_TRUE(load(c06, 6, true));
    EXPECT_TRUE(loads().empty());

    // More leads: the held run is extended, its leads shared rather than copied.
    put(c06, range(6, 8));
    ASSERT_TRUE(load(c06, 9, true, LoadedRunRole::Complete));
    wind::RunHandle grown = state->sources.runs_snapshot().get(c06);
    EXPECT_EQ(grown->leads(), range(0, 8));
    // Equal data addresses show that lead 2 was neither read again nor copied when the run grew
    // from six leads to nine.
    EXPECT_EQ(grown->u_lead(2).data(), first->u_lead(2).data());
    EXPECT_EQ(loads().back().message, "the newest GFS run is loaded, complete: the map and the router are on it");

    // Two held runs fill the store: an older cycle is not loaded, a newer one drops the oldest.
    put(c12, range(0, 3));
    ASSERT_TRUE(load(c12, 4, true));
    EXPECT_EQ(held(), (std::vector<Instant>{c06, c12}));
    put(c00, range(0, 3));
    logs.clear();
    // The store is full with two newer cycles, so this is a success that does nothing: no error,
    // no event and no run pushed out.
    ASSERT_TRUE(load(c00, 4, true, LoadedRunRole::RunBefore));
    EXPECT_EQ(held(), (std::vector<Instant>{c06, c12}));
    EXPECT_TRUE(loads().empty());
    Instant c18 = Instant::from_ymd_hms(2026, 12, 14, 18);
    put(c18, range(0, 3));
    ASSERT_TRUE(load(c18, 4, true));
    // The oldest cycle, 06 UTC, made room for 18 UTC.
    EXPECT_EQ(held(), (std::vector<Instant>{c12, c18}));
}

TEST_F(FetchedRuns, PressureNowOnDiskReloadsTheRunInFull) {
    archive.include = [](uint32_t, std::string_view v) { return v != "PRMSL"; };
    put(c06, range(0, 3));
    ASSERT_TRUE(load(c06, 4, false));
    EXPECT_FALSE(state->sources.runs_snapshot().get(c06)->has_msl());
    // The second archive adds only the pressure; the winds of the same leads stay from the first.
    archive.include = [](uint32_t, std::string_view v) { return v == "PRMSL"; };
    put(c06, range(0, 3));
    logs.clear();
    // Four leads are held and four are wanted, so the count alone would give no reason to load.
    // Asking for pressure that the held run lacks is what triggers the reload.
    ASSERT_TRUE(load(c06, 4, true));
    EXPECT_TRUE(state->sources.runs_snapshot().get(c06)->has_msl());
    EXPECT_EQ(loads().size(), 1u);
}

TEST_F(FetchedRuns, ALeadThatDoesNotDecodeCostsThatLeadAndShowsInTheFetchStatus) {
    put(c06, range(0, 2));
    const auto cut = dir.path() / support::archive_file(fetch::GFS, c06, 1, "VGRD");
    // Leaves 40 bytes, so the file exists and is catalogued but its message cannot be decoded.
    std::filesystem::resize_file(cut, 40);
    ASSERT_TRUE(load(c06, 3, true));
    EXPECT_EQ(held(), std::vector<Instant>{c06});
    EXPECT_EQ(state->sources.runs_snapshot().get(c06)->leads(), (std::vector<uint32_t>{0, 2}));
    // The gap at lead 1 does not lower the answer: it is the last complete lead, not the end of an
    // unbroken series.
    EXPECT_EQ(last_complete_lead(*catalogue, fetch::GFS, c06), 2u);
    // The damaged file is deleted, which clears the way for fetching that lead again.
    EXPECT_FALSE(std::filesystem::exists(cut));
    auto gfs = state->fetch_status.find("gfs");
    ASSERT_TRUE(gfs && gfs->last_error);
    // Only the start is compared, because the text after it comes from the decoder.
    EXPECT_TRUE(gfs->last_error->starts_with("gfs 2026-12-14T06Z: a lead that does not decode is dropped, to be fetched "
                                             "again: lead 1 VGRD: decoding " + cut.string() + ": "))
        << *gfs->last_error;

    // Without its lead 0 a cycle does not load: the error is returned and the store left as it was.
    put(c12, range(0, 2));
    // Lead 0 is the exception to dropping a bad lead: a run cannot do without it, so the same kind
    // of damage here fails the whole load.
    std::filesystem::resize_file(dir.path() / support::archive_file(fetch::GFS, c12, 0, "UGRD"), 0);
    auto r = load(c12, 3, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "gfs 2026-12-14T12Z has no lead 0 h with both wind components in the catalogue");
    EXPECT_EQ(held(), std::vector<Instant>{c06});
}

}  // namespace
}  // namespace orvane::api::fetching

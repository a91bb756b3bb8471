/*
 * Checks how the parts of a route request become the values the router works with: waypoints and
 * race gates become marks, settings become clamped options, night windows are filtered, and
 * switches get their defaults. Each test calls one function directly, without a server or wind.
 * The small helpers build request bodies and turn marks into names, so a whole course can be
 * compared as a list of words. The functions return either a value or an error, so tests look at
 * the result before they read its fields.
 */
#include "api/routing/checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace orvane::api::routing {
namespace {

// A race with gates 1 (one line), 2 (two lines, the second named) and 5, a finish with radius 2.
boat::Race test_race() {
    // Gate 2 has an unnamed line and a named one, which shows where a gate's name comes from: the
    // tests expect Finisterre for it, while gate 1, with no name at all, is called by its number.
    boat::Race r;
    r.id = "667_1";
    r.finish = {46.0, -1.5};
    r.finish_radius_nm = 2;
    auto gate = [](uint32_t group, std::optional<std::string> name, double lat) {
        boat::RaceGate g;
        g.group = group;
        g.name = std::move(name);
        g.from = {lat, -5};
        g.to = {lat, -4};
        return g;
    };
    r.gates = {gate(1, std::nullopt, 45), gate(2, std::nullopt, 44), gate(2, "Finisterre", 43.5),
               gate(5, "Finish line", 46)};
    return r;
}

// Settings with the fields `f` sets.
template <class F>
wire::SettingsBody settings(F f) {
    wire::SettingsBody s;
    f(s);
    return s;
}

// Tests give gate waypoints the position 0, 0, because the gate's number selects the mark and its
// line comes from the race.
wire::Via via(double lat, double lon, std::optional<uint32_t> gate = std::nullopt, bool passed = false) {
    return wire::Via{lat, lon, gate, passed};
}

std::string mark_name(const route::Mark& m) {
    if (const auto* g = std::get_if<route::Gate>(&m)) return g->name;
    const auto& c = std::get<route::CircleMark>(m);
    // std::to_string writes six decimals, so a radius of 0.1 reads circle 0.100000 in the expected
    // lists.
    return "circle " + std::to_string(c.radius);
}

std::vector<std::string> names(const std::vector<route::Mark>& marks) {
    std::vector<std::string> out;
    for (const auto& m : marks) out.push_back(mark_name(m));
    return out;
}

TEST(BuildMarks, WithoutARace) {
    const std::vector<wire::Via> v{via(45, -5), via(44, -6), via(43, -7)};
    // destAfter 3 puts all three waypoints before the destination: three circles with the mark
    // radius 0.5, then the destination at 40, -10 with its own radius 0.1.
    auto all = build_marks(nullptr, v, 3, 0.5, 0.1, 40, -10);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->marks.size(), 4u);
    EXPECT_EQ(std::get<route::CircleMark>(all->marks[0]), (route::CircleMark{45, -5, 0.5}));
    EXPECT_EQ(std::get<route::CircleMark>(all->marks[3]), (route::CircleMark{40, -10, 0.1}));

    // destAfter 0: the destination alone, every waypoint reported as beyond.
    auto none = build_marks(nullptr, v, 0, 0.5, 0.1, 40, -10);
    ASSERT_TRUE(none);
    ASSERT_EQ(none->marks.size(), 1u);
    ASSERT_EQ(none->waypoints.size(), 3u);
    for (const auto& w : none->waypoints) EXPECT_TRUE(w.beyond);
    EXPECT_EQ(none->dest_radius, 0.1);
}

TEST(BuildMarks, RaceGates) {
    const boat::Race race = test_race();
    // Passed gates 5 then 2: the highest number is the last passed. Gate 1 to pass, then beyond the
    // destination gate 2 twice: the first becomes the gate after.
    const std::vector<wire::Via> v{via(0, 0, 5, true), via(0, 0, 2, true), via(0, 0, 1), via(1, 1)};
    // destAfter counts passed gates too. With 3, the first three waypoints come before the
    // destination and the fourth is beyond it. The two passed gates give no mark, so only gate 1
    // and the destination are left to sail.
    auto c = build_marks(&race, v, 3, 0.5, 0.1, 30, -20);
    ASSERT_TRUE(c) << c.error().message;
    EXPECT_EQ(names(c->marks), (std::vector<std::string>{"gate 1", "circle 0.100000"}));
    ASSERT_TRUE(c->last_passed);
    EXPECT_EQ(mark_name(*c->last_passed), "Finish line");
    // The waypoint beyond the destination is a plain one, and only a gate can become the gate
    // after.
    EXPECT_TRUE(c->gates_after.empty());
    EXPECT_EQ(c->waypoints[0], (MarkFacts{MarkFacts::GateName{5, "Finish line"}, true, false}));
    EXPECT_EQ(c->waypoints[1], (MarkFacts{MarkFacts::GateName{2, "Finisterre"}, true, false}));
    EXPECT_EQ(c->waypoints[3], (MarkFacts{std::nullopt, false, true}));

    const std::vector<wire::Via> after{via(0, 0, 1), via(0, 0, 2), via(0, 0, 5)};
    // Gates 2 and 5 both lie beyond the destination, but only the next one is kept. Gate 2 has two
    // lines and still counts as one entry.
    auto a = build_marks(&race, after, 1, 0.5, 0.1, 30, -20);
    ASSERT_TRUE(a);
    EXPECT_EQ(names(a->gates_after), (std::vector<std::string>{"Finisterre"}));
    // The same gate named twice, both to pass, is a mark twice.
    const std::vector<wire::Via> twice{via(0, 0, 1), via(0, 0, 1)};
    EXPECT_EQ(names(build_marks(&race, twice, 2, 0.5, 0.1, 30, -20)->marks),
              (std::vector<std::string>{"gate 1", "gate 1", "circle 0.100000"}));
}

TEST(BuildMarks, TheRaceFinish) {
    const boat::Race race = test_race();
    // Near the finish: its radius replaces the request's.
    auto near = build_marks(&race, std::vector<wire::Via>{}, 0, 0.5, 0.1, 46.0005, -1.5005);
    ASSERT_TRUE(near);
    EXPECT_EQ(std::get<route::CircleMark>(near->marks.back()).radius, 2);
    // A finish radius of 0 and one that is not set are treated alike: the destination at the
    // finish gets 1.0, not the request's 0.1.
    boat::Race unset = race;
    unset.finish_radius_nm = 0;
    EXPECT_EQ(build_marks(&unset, std::vector<wire::Via>{}, 0, 0.5, 0.1, 46, -1.5)->dest_radius, 1.0);
    unset.finish_radius_nm.reset();
    EXPECT_EQ(build_marks(&unset, std::vector<wire::Via>{}, 0, 0.5, 0.1, 46, -1.5)->dest_radius, 1.0);
    // 0.0011° away is not near.
    EXPECT_EQ(build_marks(&race, std::vector<wire::Via>{}, 0, 0.5, 0.1, 46.0011, -1.5)->dest_radius, 0.1);
    // 358.5 and -1.5 are the same meridian, so closeness to the finish has to be judged with
    // longitudes wrapped.
    EXPECT_EQ(build_marks(&race, std::vector<wire::Via>{}, 0, 0.5, 0.1, 46, 358.5)->dest_radius, 2);

    // The course ends on the race's last gate (a race whose finish is a line, without a radius): it is
    // the finish, no circle after it.
    const std::vector<wire::Via> v{via(0, 0, 1), via(0, 0, 5)};
    // unset has had its radius reset above, and this is what allows gate 5 to be the finish. The
    // test ends with the same course on race, whose radius of 2 rules it out.
    auto gate = build_marks(&unset, v, 2, 0.5, 0.1, 46, -1.5);
    ASSERT_TRUE(gate);
    EXPECT_EQ(names(gate->marks), (std::vector<std::string>{"gate 1", "Finish line"}));
    ASSERT_TRUE(gate->finish_gate);
    EXPECT_EQ(gate->finish_gate->name, "Finish line");
    // A plain waypoint after it: the last mark is no gate, the circle comes back.
    const std::vector<wire::Via> w{via(0, 0, 5), via(45.9, -1.6)};
    EXPECT_FALSE(build_marks(&unset, w, 2, 0.5, 0.1, 46, -1.5)->finish_gate);
    // With a finish circle the race has no finishing gate.
    EXPECT_FALSE(build_marks(&race, v, 2, 0.5, 0.1, 46, -1.5)->finish_gate);
}

TEST(ApplySettings, ClampsAndRows) {
    const route::RouteOptions d = route::RouteOptions::defaults();
    // Present but empty: the rows that always run leave the defaults as they are.
    EXPECT_EQ(apply_settings(d, {}).value(), d);

    struct Case {
        const char* what;
        wire::SettingsBody s;
        uint64_t max_sectors, sectors, labels;
        double fan;
    };
    // Values out of range are moved to the nearest limit and not refused: the maximum to 36 to
    // 12000, labels to 1 to 16, the fan to 10 to 180. The base number of sectors may not exceed
    // the maximum, so 9000 becomes 6000. It also follows the maximum: 20000 is cut to 12000, twice
    // the default of 6000, and the base doubles from 1440 to 2880.
    const std::vector<Case> cases{
        {"few sectors", settings([](auto& s) { s.max_sectors = 10; }), 36, 36, 1, 110},
        {"many sectors", settings([](auto& s) { s.max_sectors = 20000; }), 12000, 2880, 1, 110},
        {"a base above the maximum", settings([](auto& s) { s.sectors = 9000; }), 6000, 6000, 1, 110},
        {"a base too small", settings([](auto& s) { s.sectors = 3; }), 6000, 36, 1, 110},
        {"no labels", settings([](auto& s) { s.labels = 0; }), 6000, 1440, 1, 110},
        {"many labels", settings([](auto& s) { s.labels = 99; }), 6000, 1440, 16, 110},
        {"a narrow fan", settings([](auto& s) { s.fan = 5; }), 6000, 1440, 1, 10},
        {"a wide fan", settings([](auto& s) { s.fan = 200; }), 6000, 1440, 1, 180},
    };
    for (const Case& c : cases) {
        auto o = apply_settings(d, c.s);
        ASSERT_TRUE(o) << c.what;
        EXPECT_EQ(o->max_sectors, c.max_sectors) << c.what;
        EXPECT_EQ(o->sectors, c.sectors) << c.what;
        EXPECT_EQ(o->labels, c.labels) << c.what;
        EXPECT_EQ(o->fan, c.fan) << c.what;
    }

    // Steps arrive in minutes and are kept in seconds: 30 becomes 1800. Zero is a value of its own
    // for substep and mark_step and does not fall back to the default. A latitude limit can be set
    // on one side alone.
    auto o = apply_settings(d, settings([](auto& s) {
                                s.steps = std::vector<wire::StepTier>{{std::nullopt, 30}};
                                s.lat_max = 60;
                                s.substep = 0;
                                s.order_cost = 5;
                                s.mark_step = 0;
                            }));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->tiers.size(), 1u);
    EXPECT_EQ(o->tiers[0].step, 1800);
    EXPECT_EQ(o->substep, 0);
    EXPECT_EQ(o->order_cost, 5);
    EXPECT_EQ(o->mark_step, 0);
    EXPECT_EQ(o->lat_max, 60);
    EXPECT_FALSE(o->lat_min);
    EXPECT_EQ(apply_settings(d, settings([](auto& s) { s.substep = 720; }))->substep, 720 * 60);
    EXPECT_EQ(apply_settings(d, settings([](auto& s) { s.refine = 2; }))->tiers[0].step, 300);
}

TEST(CheckNight, WindowsKeptAndChecked) {
    const double start = static_cast<double>(core::Instant::from_ymd_hms(2026, 11, 8, 12).unix_seconds());
    // Hours are counted from the start and may be negative, for a window that opened before the
    // departure.
    auto w = [&](double from_h, double to_h) {
        return wire::WindowBody{core::Instant::from_unix(static_cast<int64_t>(start + from_h * 3600)),
                                core::Instant::from_unix(static_cast<int64_t>(start + to_h * 3600))};
    };
    // Wholly before the start: checked but not kept. Two windows touching, one of exactly 48 h.
    wire::NightBody night{.windows = {w(-30, -20), w(-20, 28), w(28, 76), w(200, 210)}, .orders = 15, .compare = {}};
    auto r = check_night(night, start, start + 5 * 86400);
    ASSERT_TRUE(r) << r.error().message;
    ASSERT_EQ(r->windows.size(), 2u);
    // A window that is already open at the start keeps its own beginning, 20 hours earlier; it is
    // not cut to the start.
    EXPECT_EQ(r->windows[0].from, start - 20 * 3600);
    EXPECT_EQ(r->windows[1].to, start + 76 * 3600);
    EXPECT_EQ(r->orders, 15);

    wire::NightBody many;
    for (int i = 0; i < 64; ++i) many.windows.push_back(w(i * 2, i * 2 + 1));
    EXPECT_TRUE(check_night(many, start, start + 86400));
    // The limit applies to the windows as sent: this one opens long after the 24 hours of the
    // route, as do many of the 64 before it, and it still counts.
    many.windows.push_back(w(200, 201));
    EXPECT_EQ(check_night(many, start, start + 86400).error().message, "night: 65 windows, 64 at most");
}

TEST(Switches, FromTheBody) {
    // With nothing given, the second and fourth values become true and the third false. In the
    // next case the fourth is asked for as true and still comes out false, so it does not simply
    // copy the request.
    EXPECT_EQ(switches_of(0, std::nullopt, std::nullopt, std::nullopt), (Switches{0, true, false, true}));
    EXPECT_EQ(switches_of(1, false, std::nullopt, true), (Switches{1, false, false, false}));
    EXPECT_EQ(switches_of(0, std::nullopt, true, false), (Switches{0, true, true, false}));
    EXPECT_EQ(switches_of(0, true, false, false).rules(), route::rules_word(0, true, false, true));
}

}  // namespace
}  // namespace orvane::api::routing

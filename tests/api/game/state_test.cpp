// The game state's rules: who may post, which boats are taken in, how long a boat stays on, and the
// sail check's run of wrong sails.

#include <gtest/gtest.h>

#include "api/game/state.h"
#include "boat/boats.h"
#include "http/server.h"
#include "tests/api/fixtures.h"
#include "tests/api/requests.h"

namespace orvane::api::game {
namespace {

using core::Instant;

// Tests count both the boats' calcTimes and the times of receipt from this noon, so an expected
// time is kT0 plus the offset used in the test.
const Instant kT0 = Instant::from_ymd_hms(2025, 6, 1, 12);

// Fields not set here keep their defaults. Two boats made here have the same calcTime, so a test
// of earlier and later must change it itself.
GameBoat boat_at(double lat, double lon) {
    GameBoat b;
    b.lat = lat;
    b.lon = lon;
    b.calc_time = kT0;
    return b;
}

// Takes a copy because validate_game_boat may change the boat: it folds the longitude in place. No
// error means the boat is accepted, shown here as "ok".
std::string validation(GameBoat b) {
    auto e = validate_game_boat(b);
    return e ? e->message : "ok";
}

TEST(LocalPeer, LoopbackAddressesOnly) {
    struct Case {
        const char* address;
        bool local;
    } cases[] = {
        {"127.0.0.1", true},     {"127.255.3.4", true},       {"::1", true},          {"::ffff:127.0.0.1", true},
        {"::ffff:127.9.9.9", true}, {"192.168.1.5", false},   {"::ffff:10.0.0.1", false}, {"10.0.0.1", false},
        {"::2", false},          {"fe80::1", false},          {"128.0.0.1", false},   {"localhost", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(http::is_loopback_address(c.address), c.local) << c.address;

    // The check reads the connection's flag, never a header; every game post and delete answers so.
    http::Request far = testing::request(http::Method::Post, "/api/game/boat", "{}", false);
    far.headers.set("x-forwarded-for", "127.0.0.1");
    // The result is the refusal itself; an empty one lets the request go on.
    auto refused = require_local_peer(far);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->message, "the boat from the game comes from this computer's browser only");
    EXPECT_FALSE(require_local_peer(testing::request(http::Method::Post, "/api/game/boat", "{}", true)));
}

// The first check that fails gives the message. The position comes first, then the sail, then the
// other numbers.
TEST(ValidateGameBoat, ChecksInOrder) {
    // The pole itself is a valid latitude; the limit is inclusive.
    EXPECT_EQ(validation(boat_at(90, 0)), "ok");
    EXPECT_EQ(validation(boat_at(90.5, 10)), "no boat at latitude 90.5 longitude 10");
    // The message shows the longitude as it was posted: 361, not folded to 1.
    EXPECT_EQ(validation(boat_at(91, 361)), "no boat at latitude 91 longitude 361");
    EXPECT_EQ(validation(boat_at(NAN, INFINITY)), "no boat at latitude NaN longitude inf");

    // Longitudes past half a turn are brought back by a full one: 190 - 360 = -170 and -190 + 360
    // = 170. Both 180 and -180 stay as they are, so the same meridian can be stored under either
    // sign.
    struct Fold {
        double in, out;
    } folds[] = {{190, -170}, {-360, 0}, {180, 180}, {-180, -180}, {360, 0}, {-190, 170}};
    for (const auto& f : folds) {
        GameBoat b = boat_at(0, f.in);
        ASSERT_FALSE(validate_game_boat(b));
        EXPECT_EQ(b.lon, f.out) << f.in;
    }

    // Starts from a boat that passes, so the one change made is the only possible cause of an
    // error.
    auto with = [](auto change) {
        GameBoat b = boat_at(45, -3);
        change(b);
        return validation(b);
    };
    // 0 and 8 lie just outside the range of 1 to 7. Autosail has a field of its own and is not a
    // sail number.
    EXPECT_EQ(with([](GameBoat& b) { b.sail = 0; }), "no sail 0: 1 to 7, autosail apart");
    EXPECT_EQ(with([](GameBoat& b) { b.sail = 8; }), "no sail 8: 1 to 7, autosail apart");
    EXPECT_EQ(with([](GameBoat& b) { b.sail = 7; }), "ok");
    const char* not_number = "a heading, speed, TWS, TWA or stamina that is not a number";
    // Infinity is refused like NaN, and one message serves all these fields without saying which
    // of them was wrong.
    EXPECT_EQ(with([](GameBoat& b) { b.heading = NAN; }), not_number);
    EXPECT_EQ(with([](GameBoat& b) { b.stamina = INFINITY; }), not_number);
    // The sail is checked before the numbers.
    EXPECT_EQ(with([](GameBoat& b) { b.twa = NAN, b.sail = 9; }), "no sail 9: 1 to 7, autosail apart");

    // The limits are 32 options of 64 characters each, and no empty one. The names are not
    // compared with a list: 64 times "x" passes, while 33 times the real name "light" fails on the
    // count alone.
    EXPECT_EQ(with([](GameBoat& b) { b.options = std::vector<std::string>(32, std::string(64, 'x')); }), "ok");
    EXPECT_EQ(with([](GameBoat& b) { b.options = std::vector<std::string>(33, "light"); }),
              "options that are not the game's");
    EXPECT_EQ(with([](GameBoat& b) { b.options = std::vector<std::string>{"light", ""}; }),
              "options that are not the game's");
    EXPECT_EQ(with([](GameBoat& b) { b.options = std::vector<std::string>{std::string(65, 'x')}; }),
              "options that are not the game's");
    // Up to 64 counters are taken in; 65 are one too many.
    EXPECT_EQ(with([](GameBoat& b) { b.gate_group_counters = std::vector<int32_t>(64, 1); }), "ok");
    EXPECT_EQ(with([](GameBoat& b) { b.gate_group_counters = std::vector<int32_t>(65, 1); }),
              "more gate groups than a race has");

    // A race is two groups of one to nine digits joined by a single underscore. Nine digits pass
    // on both sides, and ten in the first group are refused below.
    for (const char* race : {"779_1", "1_12", "123456789_123456789"})
        EXPECT_EQ(with([&](GameBoat& b) { b.race = race; }), "ok") << race;
    for (const char* race : {"779-1", "779_1_2", "_1", "779_", "1234567890_1", "77a_1", "", "779"})
        EXPECT_EQ(with([&](GameBoat& b) { b.race = race; }),
                  fmt::format("no race {}: the game's race and leg, like 779_1", race))
            << race;
}

// merge_game_boat returns true when it stores the boat and false when it keeps the old one. One
// state runs through the whole test, so each step builds on the step before and their order
// matters.
TEST(MergeGameBoat, PlayersAndCalcTimes) {
    GameState s;
    GameBoat first = boat_at(45, -3);
    first.user_id = "u1";
    EXPECT_TRUE(merge_game_boat(s, first, kT0));

    // The same calcTime again refreshes the received time and clears a leave, storing nothing.
    s.left = Leave{LeaveReason::Closed, kT0};
    GameBoat again = first;
    // The changed latitude is a marker: had the repeat been stored, 46 would show up below instead
    // of 45.
    again.lat = 46;
    EXPECT_FALSE(merge_game_boat(s, again, kT0.plus_seconds(60)));
    EXPECT_EQ(s.boat->boat.lat, 45);
    EXPECT_EQ(s.boat->received_at, kT0.plus_seconds(60));
    EXPECT_FALSE(s.left);

    // Earlier: nothing changes, not even the received time.
    GameBoat earlier = first;
    // One nanosecond is enough to make a boat earlier, as the times are compared in full.
    earlier.calc_time = kT0.plus_nanos(-1);
    EXPECT_FALSE(merge_game_boat(s, earlier, kT0.plus_seconds(90)));
    // Still 60 and not 90: a late, outdated post must not keep an old boat fresh.
    EXPECT_EQ(s.boat->received_at, kT0.plus_seconds(60));

    GameBoat later = first;
    later.calc_time = kT0.plus_nanos(1);
    EXPECT_TRUE(merge_game_boat(s, later, kT0.plus_seconds(100)));
    EXPECT_EQ(s.boat->boat.calc_time, kT0.plus_nanos(1));

    // Another player, or a boat without a player id, replaces the stored one even when earlier.
    GameBoat other = earlier;
    // This boat's calcTime is kT0 minus 1 ns and the stored one's kT0 plus 1 ns. By time alone it
    // would lose, so only the change of player can let it in.
    other.user_id = "u2";
    EXPECT_TRUE(merge_game_boat(s, other, kT0.plus_seconds(110)));
    EXPECT_EQ(s.boat->boat.user_id, "u2");
    GameBoat anonymous = earlier;
    anonymous.user_id.reset();
    EXPECT_TRUE(merge_game_boat(s, anonymous, kT0.plus_seconds(120)));
    EXPECT_FALSE(s.boat->boat.user_id);
    // Two boats without an id are one player: the calcTime decides.
    EXPECT_FALSE(merge_game_boat(s, anonymous, kT0.plus_seconds(130)));
    // The race does not enter.
    GameBoat other_race = anonymous;
    // The calcTime equals the stored one, so a new race alone does not make it a new boat.
    other_race.race = "1_1";
    EXPECT_FALSE(merge_game_boat(s, other_race, kT0.plus_seconds(140)));
}

// The age is counted from the time of receipt, not from the boat's calcTime. At 150 seconds
// exactly the boat is still on, and one nanosecond later it is off.
TEST(FreshGameBoat, OnForExactly150Seconds) {
    GameState s;
    EXPECT_FALSE(fresh_game_boat(s, kT0));
    merge_game_boat(s, boat_at(1, 1), kT0);
    EXPECT_TRUE(fresh_game_boat(s, kT0.plus_seconds(150)));
    EXPECT_FALSE(fresh_game_boat(s, kT0.plus_seconds(150).plus_nanos(1)));
    // The age is negative here, which is under the limit, so a clock set back does not switch the
    // boat off.
    EXPECT_TRUE(fresh_game_boat(s, kT0.plus_seconds(-3600)));  // received "ahead" of the clock
    EXPECT_TRUE(is_fresh(kT0, kT0.plus_seconds(150)));
    EXPECT_FALSE(is_fresh(kT0, kT0.plus_seconds(151)));

    // Everything is filled in by hand, so that the clear below shows for each member whether it is
    // dropped or kept.
    s.track = GameTrack{};
    s.fleet = GameFleet{};
    s.extension = StoredStatus{};
    s.wind = StoredWind{};
    s.heard_at = kT0;
    s.sail_check = SailCheck{};
    clear_game_boat(s, LeaveReason::Left, kT0.plus_seconds(5));
    // The joined condition is false only if all four are empty. What belongs to the boat goes; the
    // extension's status, the wind and the time it was last heard are not tied to one boat and
    // stay.
    EXPECT_FALSE(s.boat || s.track || s.fleet || s.sail_check);
    EXPECT_TRUE(s.extension && s.wind && s.heard_at);
    EXPECT_EQ(s.left->why, LeaveReason::Left);
    EXPECT_EQ(s.left->at, kT0.plus_seconds(5));
}

// The start of a run is the calcTime of its first wrong check. set_sail_check finds it by
// comparing the new check with the stored one, so the checks must be set in the order they came.
TEST(SailCheck, SinceRunsWhileTheSameBoatCarriesTheSameWrongSail) {
    // The helper leaves since unset, so any value found in it later was put there by
    // set_sail_check.
    auto check = [](bool wrong, uint8_t sail, const char* boat, int minute) {
        SailCheck c;
        c.wrong = wrong;
        c.sail = sail;
        c.boat = boat;
        c.calc_time = kT0.plus_seconds(60 * minute);
        return c;
    };
    GameState s;
    set_sail_check(s, check(true, 1, "imoca", 0));
    set_sail_check(s, check(true, 1, "imoca", 1));
    set_sail_check(s, check(true, 1, "imoca", 2));
    // Three wrong checks at minutes 0, 1 and 2 are one run: since stays at minute 0 while
    // calc_time moves on to 120 seconds.
    EXPECT_EQ(s.sail_check->since, kT0);
    EXPECT_EQ(s.sail_check->calc_time, kT0.plus_seconds(120));
    set_sail_check(s, check(false, 2, "imoca", 3));
    // A right sail ends the run, so the same wrong sail at minute 4 starts again at 240 seconds
    // and not at 0.
    EXPECT_FALSE(s.sail_check->since);
    set_sail_check(s, check(true, 1, "imoca", 4));
    EXPECT_EQ(s.sail_check->since, kT0.plus_seconds(240));
    // Another sail, another boat or no check at all ends the run.
    set_sail_check(s, check(true, 2, "imoca", 5));
    EXPECT_EQ(s.sail_check->since, kT0.plus_seconds(300));
    set_sail_check(s, check(true, 2, "class40", 6));
    EXPECT_EQ(s.sail_check->since, kT0.plus_seconds(360));
    set_sail_check(s, std::nullopt);
    EXPECT_FALSE(s.sail_check);
    // Same boat and same wrong sail as at minute 6, but the stored check is gone and nothing else
    // remembers the run, so it starts at 7 * 60 = 420 seconds.
    set_sail_check(s, check(true, 2, "class40", 7));
    EXPECT_EQ(s.sail_check->since, kT0.plus_seconds(420));
}

class ComputeSailCheck : public ::testing::Test {
protected:
    // The tests use the real data of a shipped boat, so a change to its sails or speeds can change
    // which sail is best below.
    static const boat::Boat& imoca() { return *testing::shipped_boats().get("imoca"); }
    // The options are always set, even when the list is empty. An empty list means a boat without
    // options and still allows a check; a missing one does not.
    static GameBoat posted(uint8_t sail, double twa, double tws, std::vector<std::string> options) {
        GameBoat b = boat_at(45, -3);
        b.sail = sail;
        b.twa = twa;
        b.tws = tws;
        b.options = std::move(options);
        return b;
    }
};

TEST_F(ComputeSailCheck, NeedsItsDataAndAnAllowedSail) {
    GameBoat full = posted(1, 140, 15, {});
    EXPECT_TRUE(compute_sail_check(full, "imoca", imoca()));
    // The plus turns each lambda into a plain function pointer. Without it the four would have
    // different types and could not stand in one list.
    for (auto drop : {+[](GameBoat& b) { b.sail.reset(); }, +[](GameBoat& b) { b.twa.reset(); },
                      +[](GameBoat& b) { b.tws.reset(); }, +[](GameBoat& b) { b.options.reset(); }}) {
        GameBoat b = full;
        drop(b);
        EXPECT_FALSE(compute_sail_check(b, "imoca", imoca()));
    }
    // The staysail needs the heavy option: without options there is no check.
    EXPECT_FALSE(compute_sail_check(posted(3, 140, 15, {}), "imoca", imoca()));
    EXPECT_TRUE(compute_sail_check(posted(3, 140, 15, {"heavy"}), "imoca", imoca()));
    // The game's names of options that change no speed are skipped, as is "autosail".
    EXPECT_TRUE(compute_sail_check(posted(3, 140, 15, {"magicFurler", "heavy", "autosail", "vrtexJacket"}), "imoca",
                                   imoca()));
}

TEST_F(ComputeSailCheck, WrongUnlessTheBoatsAutosailIsOn) {
    // The jib far downwind: the autosail would take the spinnaker.
    GameBoat b = posted(1, -150, 16, {"light", "heavy", "reach"});
    b.calc_time = kT0;
    auto c = compute_sail_check(b, "imoca", imoca());
    ASSERT_TRUE(c);
    // The expected advice comes from the boat itself, with the same sail, options and wind, so the
    // test need not hold the sail's number. If the advice were no change, the rest would prove
    // nothing, hence the assert.
    boat::SailAdvice advice = imoca().best_sail(1, boat::kLight | boat::kHeavy | boat::kReach, true, 150, 16);
    ASSERT_TRUE(advice.changed);
    EXPECT_TRUE(c->wrong);
    EXPECT_EQ(c->boat, "imoca");
    EXPECT_EQ(c->sail, 1);
    EXPECT_EQ(c->best, advice.best);
    EXPECT_EQ(c->twa, 150);  // the magnitude, not folded
    EXPECT_EQ(c->tws, 16);
    EXPECT_EQ(c->calc_time, kT0);
    EXPECT_FALSE(c->since);
    EXPECT_GT(c->loss_pct, 0);
    // The loss is given in tenths of a percent: ten times the value must be a whole number.
    EXPECT_EQ(c->loss_pct * 10, std::round(c->loss_pct * 10));
    // change_above is a ratio of speeds and the tolerance a percentage with one decimal. A ratio
    // of 1.014 would give 1000 * 0.014 = 14, and so 1.4.
    EXPECT_EQ(c->tolerance_pct, std::round(1000 * (static_cast<double>(imoca().change_above) - 1)) / 10);
    b.autosail = true;
    // With autosail on, the check is still made and only the verdict changes.
    EXPECT_FALSE(compute_sail_check(b, "imoca", imoca())->wrong);
    b.autosail = false;
    EXPECT_TRUE(compute_sail_check(b, "imoca", imoca())->wrong);

    // The best sail itself is never wrong and loses nothing.
    auto right = compute_sail_check(posted(advice.best, 150, 16, {"light", "heavy", "reach"}), "imoca", imoca());
    ASSERT_TRUE(right);
    EXPECT_FALSE(right->wrong);
    EXPECT_EQ(right->loss_pct, 0);
}

TEST(GameJson, BoatSailCheckAndExtension) {
    GameBoat b = boat_at(45.1, -3.2);
    b.user_id = "u1";
    b.sail = 2;
    b.autosail = false;
    b.options = std::vector<std::string>{"light", "foil"};
    b.gate_group_counters = std::vector<int32_t>{1, 0};
    b.calc_time = Instant::from_ymd_hms(2026, 9, 10, 18, 30).plus_nanos(250'000'000);
    // Members that are not set are left out, such as the race and the heading here. Options are
    // written as they came, whether known to the program or not.
    EXPECT_EQ(game_boat_text(b),
              R"({"userId":"u1","lat":45.1,"lon":-3.2,"sail":2,"autosail":false,"options":["light","foil"],)"
              R"("gateGroupCounters":[1,0],"calcTime":"2026-09-10T18:30:00.250Z"})");
    // The same instant with its offset written out instead of Z. The fraction appears only when
    // there is one.
    EXPECT_EQ(offset_time_text(b.calc_time), "2026-09-10T18:30:00.250+00:00");
    EXPECT_EQ(offset_time_text(kT0), "2025-06-01T12:00:00+00:00");

    std::string out;
    core::json::Writer w(out);
    SailCheck c;
    c.boat = "imoca";
    c.loss_pct = 3.5;
    c.calc_time = kT0;
    write_json(w, c);
    // Unlike the boat's text, a check keeps an unset since as null. Whole values of decimal fields
    // are written as 0.0.
    EXPECT_EQ(out, R"({"wrong":false,"boat":"imoca","sail":1,"best":1,"lossPct":3.5,"tolerancePct":0.0,)"
                   R"("gameFlag":false,"twa":0.0,"tws":0.0,"calcTime":"2025-06-01T12:00:00Z","since":null})");

    GameState s;
    s.started_at = kT0;
    auto status = [&](Instant now) {
        std::string text;
        core::json::Writer sw(text);
        write_extension_status(sw, s, now);
        return text;
    };
    // upSeconds counts whole seconds since started_at and drops the rest: one nanosecond short of
    // a second is still 0.
    EXPECT_EQ(status(kT0.plus_nanos(999'999'999)), R"({"seen":false,"heardAt":null,"state":null,"upSeconds":0})");
    s.heard_at = kT0.plus_seconds(10);
    // The values follow the order of the fields. The one left as nullopt gets no member in the
    // text below.
    s.extension = StoredStatus{{"1.4.2", true, LeaveReason::Closed, true, std::nullopt, false}, kT0.plus_seconds(10)};
    // Heard at second 10 and asked at second 160, the status is exactly 150 seconds old and still
    // counts, as for a boat. upSeconds is 160 because it runs from kT0.
    EXPECT_EQ(status(kT0.plus_seconds(160)),
              R"({"seen":true,"heardAt":"2025-06-01T12:00:10Z","state":{"version":"1.4.2","gameOpen":true,)"
              R"("why":"closed","account":true,"boat":false},"upSeconds":160})");
    // Old news: the time stays, the state goes.
    EXPECT_EQ(status(kT0.plus_seconds(161)),
              R"({"seen":false,"heardAt":"2025-06-01T12:00:10Z","state":null,"upSeconds":161})");
    // A clock set back counts toward zero.
    EXPECT_EQ(status(kT0.plus_nanos(-1'500'000'000)).substr(status(kT0.plus_nanos(-1'500'000'000)).rfind(':')), ":-1}");
}

}  // namespace
}  // namespace orvane::api::game

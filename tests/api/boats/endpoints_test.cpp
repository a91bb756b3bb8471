// The boat endpoints on the shipped rules tree, and on a copy of it where one boat has a top speed,
// one has only the legacy flat timers and one has foils that give nothing.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "api/boats/handlers.h"
#include "api/boats/params.h"
#include "boat/boats.h"
#include "core/json/value.h"
#include "tests/api/fixtures.h"
#include "tests/api/requests.h"

namespace orvane::api::boats {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using api::testing::TempDir;

// Names come out in the order the object is iterated, so comparing the result with a vector checks
// the order of the keys as well as their presence. An added key fails the comparison just as a
// missing one does.
std::vector<std::string> keys(const json::Value& v) {
    std::vector<std::string> out;
    for (const auto& [k, _] : v.as_object()) out.push_back(k);
    return out;
}

// A null pointer becomes "<absent>" while a JSON null prints as "null", so a key that vanished is
// told apart from one that is present but empty. Two absent keys compare equal here, so where both
// sides of a comparison go through this, check the key lists as well.
std::string text(const json::Value* v) { return v ? json::to_json(*v) : "<absent>"; }

// Holds two loaded rule sets for the whole suite: shipped_ for values the real files give,
// changed_ for cases the edits create. The tests call the handlers directly with one of the two
// and read the JSON that comes back. Because the sets are shared, a test must leave them as it
// found them.
class BoatEndpoints : public ::testing::Test {
protected:
    // The order matters: the tree is copied, then edited, and changed_ is loaded last so that it
    // sees the edits. shipped_ is loaded from the original folder and is not touched by them.
    static void SetUpTestSuite() {
        dir_ = new TempDir();
        fs::copy(api::testing::shipped_rules(), dir_->path() / "rules", fs::copy_options::recursive);
        // Rewrites one boat file in the copy: parse, change in memory, print back. The output
        // stream is a temporary, so it is flushed and closed at the end of its statement, before
        // load_boats reads the folder. The parse result is dereferenced unchecked, so the id must
        // name a boat file that exists and parses.
        auto edit = [](const std::string& id, auto change) {
            fs::path p = dir_->path() / "rules" / "boats" / (id + ".json");
            json::Value doc = *json::parse_document(testing::read_file(p));
            change(doc);
            std::ofstream(p, std::ios::binary) << json::to_json(doc, true);
        };
        // The cap has to lie below what this boat reaches uncapped. The polar test at tws 25 and
        // the table test both expect more than 8.0 once clamp is off, and exactly 8.0 with it on.
        edit("figaro3", [](json::Value& d) { d.set("maxSpeed", 8.0); });
        edit("class40", [](json::Value& d) {
            // find hands back a pointer to const, but the document it points into is a mutable
            // local of edit, so writing through the cast is well defined.
            json::Value& pen = const_cast<json::Value&>(*d.find("penalties"));
            pen.set("windRange", nullptr);
            for (const char* m : {"tack", "gybe", "sailChange"}) {
                // The flat value is put into a new object before set replaces the maneuver it came
                // from. Everything else under that maneuver is dropped, which together with the
                // null windRange makes the boat report legacy as true.
                json::Value flat_only = json::Value::object();
                flat_only.set("flat", *pen.find(m)->find("flat"));
                pen.set(m, flat_only);
            }
        });
        // With a gain of 1.0 the polar answer gives foil as null even when the foil option is on,
        // which PolarAtOneWindSpeed checks.
        edit("mini650", [](json::Value& d) { const_cast<json::Value&>(*d.find("foils")).set("gain", 1.0); });
        auto shipped = boat::load_boats(api::testing::shipped_rules());
        // ASSERT returns from this function on failure, so the result is not dereferenced or moved
        // from when loading failed. The pointers not yet set then stay null.
        ASSERT_TRUE(shipped) << shipped.error().to_string();
        shipped_ = new boat::Boats(std::move(*shipped));
        auto changed = boat::load_boats(dir_->path() / "rules");
        ASSERT_TRUE(changed) << changed.error().to_string();
        changed_ = new boat::Boats(std::move(*changed));
    }
    // Deleting a null pointer does nothing, so this also works after a set-up that stopped
    // halfway.
    static void TearDownTestSuite() {
        delete shipped_;
        delete changed_;
        delete dir_;
    }

    // Uses EXPECT because ASSERT needs a function returning void. A body that does not parse gives
    // a default Value, so the test carries on with that after the failure is recorded; the body is
    // printed to show what came back.
    static json::Value answer(const Answer& a, int status = 200) {
        auto r = api::testing::reply(a);
        EXPECT_EQ(r.status, status) << r.body;
        auto doc = json::parse_document(r.body);
        EXPECT_TRUE(doc) << r.body;
        return doc ? *doc : json::Value();
    }
    // Joins status and body into one string, so a single comparison pins both the code and the
    // exact message.
    static std::string error(const Answer& a) {
        auto r = api::testing::reply(a);
        return fmt::format("{} {}", r.status, r.body);
    }
    // The handler is called without routing, so the id the path would supply is added to params by
    // hand. The query is pasted in as it stands, with no percent-encoding, so callers must pass
    // text that is already valid in a URL.
    static http::Request get(std::string id, std::string what, std::string query) {
        auto r = api::testing::request(http::Method::Get, fmt::format("/api/boats/{}/{}?{}", id, what, query));
        r.params.emplace_back("id", id);
        return r;
    }
    // This and the two helpers below differ in the handler and in the path segment, which must
    // match it. Each one also checks the status, 200 unless told otherwise; tests of error texts
    // go through error instead.
    static json::Value polar(const boat::Boats& b, std::string id, std::string query, int status = 200) {
        return answer(get_boat_polar(b, get(std::move(id), "polar", std::move(query))), status);
    }
    static json::Value speed(const boat::Boats& b, std::string id, std::string query, int status = 200) {
        return answer(get_boat_speed(b, get(std::move(id), "speed", std::move(query))), status);
    }
    static json::Value table(const boat::Boats& b, std::string id, std::string query, int status = 200) {
        return answer(get_boat_table(b, get(std::move(id), "table", std::move(query))), status);
    }

    // Static because SetUpTestSuite runs once for the suite, while each test gets its own fixture
    // object. They are raw pointers owned by the suite and released in TearDownTestSuite.
    static TempDir* dir_;
    static boat::Boats* shipped_;
    static boat::Boats* changed_;
};
TempDir* BoatEndpoints::dir_ = nullptr;
boat::Boats* BoatEndpoints::shipped_ = nullptr;
boat::Boats* BoatEndpoints::changed_ = nullptr;

// Shared by the list and the detail tests: each boat in the list has exactly these keys in this
// order, and the detail answer starts with them before adding polar and derived. A new summary
// field must be added here at its place in the output.
const std::vector<std::string> kSummaryKeys = {
    "id", "name", "class", "hull", "polarId", "format", "legacy", "status", "staminaCoefficient",
    "staminaCoefficientKnown", "staminaCoefficientSource", "captured", "file", "note", "maxSpeed", "rawMax", "axes",
    "autoSailChangeTolerance", "badSailTolerance", "foil", "penaltyRatio", "legacyTimers"};

TEST_F(BoatEndpoints, ListInIndexOrder) {
    json::Value list = answer(get_boats(*shipped_));
    EXPECT_EQ(keys(list), (std::vector<std::string>{"gameRules", "options", "sails", "boats"}));
    EXPECT_EQ(list.find("gameRules")->as_string(), "vr-v2");
    // Compared as text, which pins the order of the options and of the keys inside each one along
    // with the values.
    EXPECT_EQ(text(list.find("options")),
              R"([{"name":"light","code":"l"},{"name":"heavy","code":"h"},{"name":"reach","code":"r"},)"
              R"({"name":"foil","code":"f"},{"name":"hull","code":"p"},{"name":"winch","code":"w"},)"
              R"({"name":"furler","code":"m"},{"name":"jacket","code":"j"},{"name":"lounge","code":"c"},)"
              R"({"name":"autosail","code":"a"}])");
    const auto& sails = list.find("sails")->as_array();
    // ASSERT, because the lines below index into the array and would read past its end if it were
    // shorter. Ids start at 1, so index 0 holds sail 1 and index 4 holds sail 5.
    ASSERT_EQ(sails.size(), 7u);
    EXPECT_EQ(text(&sails[0]), R"({"id":1,"name":"Jib","key":"jib","short":"Jib","label":"Jib","requires":null})");
    EXPECT_EQ(text(&sails[4]),
              R"({"id":5,"name":"Code0","key":"code0","short":"C0","label":"Code 0","requires":"reach"})");
    const auto& boats = list.find("boats")->as_array();
    // The loop reads both lists with one index, so their sizes must agree before it starts.
    ASSERT_EQ(boats.size(), shipped_->index.boats.size());
    for (size_t i = 0; i < boats.size(); ++i) {
        EXPECT_EQ(boats[i].find("id")->as_string(), shipped_->index.boats[i].id);
        EXPECT_EQ(keys(boats[i]), kSummaryKeys);
    }
    // Relies on imoca being third in the index. The id is checked first, so a boat inserted ahead
    // of it shows up as a wrong id and not just as puzzling values further down.
    const json::Value& imoca = boats[2];
    EXPECT_EQ(imoca.find("id")->as_string(), "imoca");
    EXPECT_EQ(text(imoca.find("axes")), R"({"twa":22,"tws":22})");
    EXPECT_EQ(text(imoca.find("autoSailChangeTolerance")), "1.014");  // the double of its shortest text
    // Boats without a top speed or flat timers still carry the keys, with null; leaving them out
    // would give "<absent>" here.
    EXPECT_EQ(text(imoca.find("maxSpeed")), "null");
    EXPECT_EQ(text(imoca.find("legacyTimers")), "null");
    EXPECT_EQ(text(imoca.find("foil")),
              R"({"ratio":1.084,"twaMin":70.0,"twaMax":140.0,"twaMerge":10.0,"twsMin":16.0,"twsMax":35.0,"twsMerge":5.0})");
    EXPECT_EQ(imoca.find("staminaCoefficientSource")->as_string(), "polarId");
    EXPECT_TRUE(imoca.find("staminaCoefficientKnown")->as_bool());
}

TEST_F(BoatEndpoints, DetailIsTheSummaryThePolarAndWhatFollows) {
    // Ids are matched case-sensitively: imoca exists, IMOCA gives 404.
    EXPECT_EQ(error(get_boat(*shipped_, "IMOCA")), R"x(404 {"error":"no boat IMOCA in the rules (GET /api/boats lists them)"})x");
    // Uses the edited set so that the three boats cover timers with curves, flat timers and a top
    // speed in one pass.
    json::Value list = answer(get_boats(*changed_));
    for (const char* id : {"imoca", "class40", "figaro3"}) {
        json::Value detail = answer(get_boat(*changed_, id));
        std::vector<std::string> want = kSummaryKeys;
        want.push_back("polar");
        want.push_back("derived");
        EXPECT_EQ(keys(detail), want);
        for (const auto& summary : list.find("boats")->as_array())
            if (summary.find("id")->as_string() == id) {
                // The same boat must print the same in both answers. Its key list was checked just
                // above, so a field lost from the detail cannot slip through as absent on both
                // sides.
                for (const auto& k : kSummaryKeys) EXPECT_EQ(text(detail.find(k)), text(summary.find(k))) << id << k;
            }
        // The polar file as read, its keys in the file's order.
        auto file = json::parse_document(testing::read_file(dir_->path() / "rules" / "boats" / (std::string(id) + ".json")));
        // Both sides are printed by to_json, so whitespace does not count. That matters because
        // the edited files were written back in the indented form.
        EXPECT_EQ(text(detail.find("polar")), json::to_json(*file)) << id;
        const json::Value& derived = *detail.find("derived");
        EXPECT_EQ(keys(derived), (std::vector<std::string>{"format", "legacy", "axes", "sails", "sailsByOption",
                                                           "constants", "winch"}));
        // Lists sail ids under the option that unlocks them, base being the sails that need none.
        // Code0, id 5, requires reach in the list answer and so sits under reach here.
        EXPECT_EQ(text(derived.find("sailsByOption")), R"({"base":[1,2],"light":[4,7],"heavy":[3,6],"reach":[5]})");
        EXPECT_EQ(keys(*derived.find("constants")),
                  (std::vector<std::string>{"globalSpeedRatio", "iceSpeedRatio", "autoSailChangeTolerance",
                                            "badSailTolerance", "maxSpeed", "rawMax", "foil", "hullRatio", "lws", "hws",
                                            "staminaCoefficient", "staminaCoefficientKnown"}));
        EXPECT_EQ(text(derived.find("constants")->find("iceSpeedRatio")), "0.3");
    }
    json::Value figaro = answer(get_boat(*changed_, "figaro3"));
    EXPECT_EQ(text(figaro.find("maxSpeed")), "8.0");
    EXPECT_EQ(text(figaro.find("derived")->find("constants")->find("maxSpeed")), "8.0");

    // Curves: the curve's timers, not legacy.
    json::Value imoca = answer(get_boat(*changed_, "imoca"));
    EXPECT_FALSE(imoca.find("legacy")->as_bool());
    EXPECT_EQ(text(imoca.find("derived")->find("winch")->find("tack")),
              R"({"std":{"lw":300.0,"hw":660.0,"ratio":0.5},"pro":{"lw":240.0,"hw":528.0,"ratio":0.7},"legacy":false})")
        << "the shipped imoca's tack timers";
    // Flat timers only: legacy, both timers the flat seconds.
    json::Value legacy = answer(get_boat(*changed_, "class40"));
    EXPECT_TRUE(legacy.find("legacy")->as_bool());
    EXPECT_EQ(text(legacy.find("legacyTimers")), R"({"std":300.0,"pro":75.0})");
    // With lw and hw both 300 the wind no longer changes the timer, which is how one flat number
    // fits the shape used for curves. The pro side does the same with 75.
    EXPECT_EQ(text(legacy.find("derived")->find("winch")->find("gybe")),
              R"({"std":{"lw":300.0,"hw":300.0,"ratio":0.5},"pro":{"lw":75.0,"hw":75.0,"ratio":0.5},"legacy":true})");
    EXPECT_EQ(text(legacy.find("penaltyRatio")), R"({"std":0.5,"pro":0.5})");
}

// Fixes the order of the checks: duplicate query fields, then the boat, tws, options, clamp and
// last the sail. Most queries carry a second mistake that belongs to a later check, so the message
// shows which check ran first. With ghost and tws=abc, for example, the 404 wins over the bad
// number.
TEST_F(BoatEndpoints, PolarChecksInOrder) {
    auto fail = [&](std::string id, std::string query) {
        return error(get_boat_polar(*shipped_, get(std::move(id), "polar", std::move(query))));
    };
    EXPECT_EQ(fail("imoca", "tws=10&tws=12"),
              R"(400 {"error":"Failed to deserialize query string: duplicate field `tws`"})");
    EXPECT_EQ(fail("ghost", "tws=abc"), R"x(404 {"error":"no boat ghost in the rules (GET /api/boats lists them)"})x");
    EXPECT_EQ(fail("imoca", "clamp=maybe"), R"x(400 {"error":"tws is required (true wind speed, knots)"})x");
    // The first 38 characters run up to the closing quote around turbo: 4 for the status and
    // space, 10 for the opening of the JSON, 15 for the words and 9 for the escaped name. What
    // follows is left open here.
    EXPECT_EQ(fail("imoca", "tws=10&options=turbo&clamp=maybe").substr(0, 38), R"(400 {"error":"unknown option \"turbo\")");
    EXPECT_EQ(fail("imoca", "tws=10&clamp=maybe&sail=99"), R"(400 {"error":"bad clamp maybe: use 0 or 1"})");
    // The sail name is matched without regard to its first letter's case, and it must be allowed
    // by the options of the same query; none are given, so sail 7 is refused.
    EXPECT_EQ(fail("imoca", "tws=10&sail=lightGnk"), R"(400 {"error":"the Light gennaker needs the light option"})");
    // A key the endpoint does not know is ignored.
    EXPECT_EQ(polar(*shipped_, "imoca", "tws=10&colour=red").find("tws")->as_f64(), 10);
}

TEST_F(BoatEndpoints, PolarAtOneWindSpeed) {
    json::Value p = polar(*shipped_, "imoca", "tws=15.5&sail=spi");
    EXPECT_EQ(keys(p), (std::vector<std::string>{"id", "name", "legacy", "tws", "options", "optionsCode", "clamp",
                                                 "maxSpeed", "sails", "envelope", "top", "bestVmg", "foil",
                                                 "currentSail", "hysteresis", "autoSailChangeTolerance",
                                                 "badSailTolerance"}));
    const auto& sails = p.find("sails")->as_array();
    ASSERT_EQ(sails.size(), 2u);  // no options: Jib and Spi only
    EXPECT_EQ(keys(sails[1]), (std::vector<std::string>{"id", "name", "key", "short", "label", "requires", "speeds",
                                                         "keep", "bad"}));
    // One entry for each whole degree from 0 to 180, both ends included, so an index into these
    // arrays is the angle itself.
    EXPECT_EQ(sails[1].find("speeds")->as_array().size(), 181u);
    EXPECT_EQ(p.find("envelope")->find("sails")->as_array().size(), 181u);
    // The forced sail is echoed by its id, and hysteresis repeats that sail's own keep runs, here
    // those of the Spi at index 1.
    EXPECT_EQ(p.find("currentSail")->as_number().u, 2u);
    EXPECT_EQ(text(p.find("hysteresis")), text(sails[1].find("keep")));
    // Null because the foil option is off, although this boat has foils.
    EXPECT_TRUE(p.find("foil")->is_null());
    // The envelope is the faster of the two at each angle; the spinnaker keeps downwind.
    for (size_t a = 0; a <= 180; a += 30) {
        double jib = sails[0].find("speeds")->as_array()[a].as_f64(), spi = sails[1].find("speeds")->as_array()[a].as_f64();
        // Exact equality works because this boat has no top speed, so nothing is capped between
        // the sails' speeds and the envelope.
        EXPECT_EQ(p.find("envelope")->find("speeds")->as_array()[a].as_f64(), std::max(jib, spi)) << a;
    }
    const auto& keep = sails[1].find("keep")->as_array();
    ASSERT_FALSE(keep.empty());
    // The end of a run is inclusive: the last one closes at 180 and not at 181.
    EXPECT_EQ(keep.back().as_array()[1].as_number().u, 180u);
    // Every run of flags is a pair of ascending angles.
    for (const auto& run : keep) EXPECT_LE(run.as_array()[0].as_number().u, run.as_array()[1].as_number().u);

    json::Value all = polar(*shipped_, "imoca", "tws=15.5&options=light,heavy,reach,foil");
    // Two base sails, two each for light and heavy and one for reach make seven. The foil option
    // adds no sail.
    EXPECT_EQ(all.find("sails")->as_array().size(), 7u);
    EXPECT_EQ(all.find("options")->as_string(), "light,heavy,reach,foil");
    EXPECT_EQ(all.find("optionsCode")->as_string(), "lhrf");
    const json::Value& foil = *all.find("foil");
    EXPECT_EQ(foil.find("factor")->as_array().size(), 181u);
    // The foil range starts at twsMin 16 with a twsMerge of 5, so 15.5 knots lies just below the
    // range but inside the merge band, and still counts as active.
    EXPECT_TRUE(foil.find("active")->as_bool());
    EXPECT_EQ(foil.find("ratio")->as_f64(), 1.084);
    EXPECT_TRUE(polar(*changed_, "mini650", "tws=15.5&options=foil").find("foil")->is_null());

    // No wind: Jib everywhere, nothing kept, the zero points of the curve.
    json::Value calm = polar(*shipped_, "imoca", "tws=0&sail=1");
    for (const auto& s : calm.find("envelope")->find("sails")->as_array()) EXPECT_EQ(s.as_number().u, 1u);
    for (const auto& s : calm.find("sails")->as_array()) {
        EXPECT_EQ(text(s.find("keep")), "[]");
        EXPECT_EQ(text(s.find("bad")), "[]");
    }
    EXPECT_EQ(text(calm.find("hysteresis")), "[]");
    // With no wind every angle and sail ties at 0, so the result depends on how ties are settled:
    // the Jib is named, the top and the upwind point sit at 0 degrees and the downwind point at
    // 180.
    EXPECT_EQ(text(calm.find("top")), R"({"twa":0.0,"speed":0.0,"sail":1,"clamped":false})");
    EXPECT_EQ(text(calm.find("bestVmg")), R"({"upwind":{"twa":0.0,"vmg":0.0,"speed":0.0,"sail":1},)"
                                          R"("downwind":{"twa":180.0,"vmg":0.0,"speed":0.0,"sail":1}})");

    // A top speed: capped where the best sail is faster, only with clamp on.
    json::Value capped = polar(*changed_, "figaro3", "tws=25");
    // The comparison in the loop runs just for flagged angles. Without this, an answer with no
    // flags at all would pass.
    bool any = false;
    const auto& flags = capped.find("envelope")->find("clamped")->as_array();
    for (size_t a = 0; a < flags.size(); ++a) {
        any = any || flags[a].as_bool();
        if (flags[a].as_bool()) {
            EXPECT_EQ(capped.find("envelope")->find("speeds")->as_array()[a].as_f64(), 8.0);
        }
    }
    EXPECT_TRUE(any);
    EXPECT_TRUE(capped.find("top")->find("clamped")->as_bool());
    json::Value free = polar(*changed_, "figaro3", "tws=25&clamp=0");
    for (const auto& f : free.find("envelope")->find("clamped")->as_array()) EXPECT_FALSE(f.as_bool());
    EXPECT_FALSE(free.find("clamp")->as_bool());
    // Confirms that the boat is really faster than 8.0 at this wind, so the capped answer above
    // was lowered by the clamp and not by the polar.
    EXPECT_GT(free.find("top")->find("speed")->as_f64(), 8.0);
}

TEST_F(BoatEndpoints, SpeedAtAPoint) {
    json::Value s = speed(*shipped_, "imoca", "tws=16");
    EXPECT_EQ(keys(s), (std::vector<std::string>{"id", "name", "legacy", "tws", "options", "optionsCode", "clamp",
                                                 "stamina", "combined", "maxSpeed", "top", "bestVmg", "point",
                                                 "penalties", "staminaFactor", "recoveryMinutesPerPoint",
                                                 "iceSpeedRatio", "staminaCoefficient", "staminaCoefficientKnown"}));
    EXPECT_TRUE(s.find("point")->is_null());
    EXPECT_EQ(text(s.find("stamina")), "100.0");
    // The two endpoints must agree on the fastest point for the same boat and wind.
    EXPECT_EQ(text(s.find("top")), text(polar(*shipped_, "imoca", "tws=16").find("top")));
    EXPECT_EQ(keys(*s.find("penalties")->find("tack")),
              (std::vector<std::string>{"seconds", "ratio", "staminaCost", "timerLw", "timerHw", "curve", "legacy"}));

    // Either side, any turn: the folded angle.
    json::Value left = speed(*shipped_, "imoca", "tws=16&twa=-45");
    json::Value right = speed(*shipped_, "imoca", "tws=16&twa=45");
    EXPECT_EQ(text(left.find("point")), text(right.find("point")));
    EXPECT_EQ(text(left.find("point")->find("twa")), "45.0");
    // 190 degrees is folded to 360 - 190 = 170. The whole point is compared, so the reported angle
    // has to be the folded one too.
    EXPECT_EQ(text(speed(*shipped_, "imoca", "tws=16&twa=190").find("point")),
              text(speed(*shipped_, "imoca", "tws=16&twa=170").find("point")));
    // 540 loses a full turn and leaves 180, the far end of the range.
    EXPECT_EQ(text(speed(*shipped_, "imoca", "tws=16&twa=540").find("point")->find("twa")), "180.0");

    // Without a forced sail the autosail sits on the best one.
    const json::Value auto_answer = speed(*shipped_, "imoca", "tws=16&twa=150");
    const json::Value& auto_point = *auto_answer.find("point");
    EXPECT_FALSE(auto_point.find("forced")->as_bool());
    const json::Value& a = *auto_point.find("autosail");
    EXPECT_EQ(text(a.find("sail")), text(a.find("best")));
    EXPECT_FALSE(a.find("changed")->as_bool() || a.find("bad")->as_bool());
    EXPECT_EQ(text(a.find("bestSpeed")), text(a.find("currentSpeed")));
    // The sails here are keyed by their key text, unlike the id arrays elsewhere, and without
    // options the two base sails are the ones listed.
    EXPECT_EQ(keys(*auto_point.find("sails")), (std::vector<std::string>{"jib", "spi"}));
    // A forced jib far downwind: its own speed, and the autosail would take the spinnaker.
    const json::Value forced_answer = speed(*shipped_, "imoca", "tws=16&twa=150&sail=jib");
    const json::Value& forced = *forced_answer.find("point");
    EXPECT_TRUE(forced.find("forced")->as_bool());
    EXPECT_EQ(forced.find("sail")->find("id")->as_number().u, 1u);
    // Forcing a sail changes which speed is reported, not the speed itself: it equals the jib's
    // entry in the unforced answer at the same angle and wind.
    EXPECT_EQ(text(forced.find("speed")), text(auto_point.find("sails")->find("jib")));
    EXPECT_EQ(forced.find("autosail")->find("best")->as_number().u, 2u);
    EXPECT_TRUE(forced.find("autosail")->find("changed")->as_bool());
    // The autosail's sail is the one after its decision. It starts from the forced jib, finds 2
    // best, reports a change and so gives 2.
    EXPECT_EQ(forced.find("autosail")->find("sail")->as_number().u, 2u);

    // Stamina: 0 and 100 pass; outside, clamp first.
    EXPECT_EQ(text(speed(*shipped_, "imoca", "tws=16&stamina=0").find("stamina")), "0.0");
    EXPECT_EQ(error(get_boat_speed(*shipped_, get("imoca", "speed", "tws=16&stamina=100.5"))),
              R"(400 {"error":"bad stamina 100.5: percent, 0 to 100"})");
    EXPECT_EQ(error(get_boat_speed(*shipped_, get("imoca", "speed", "tws=16&stamina=-1"))),
              R"(400 {"error":"bad stamina -1: percent, 0 to 100"})");
    // Both values are wrong and the clamp is the one reported, so clamp is read before the stamina
    // range is checked.
    EXPECT_EQ(error(get_boat_speed(*shipped_, get("imoca", "speed", "tws=16&stamina=-1&clamp=x"))),
              R"(400 {"error":"bad clamp x: use 0 or 1"})");
    EXPECT_EQ(error(get_boat_speed(*shipped_, get("imoca", "speed", "tws=16&twa=west"))),
              R"(400 {"error":"bad twa west: a number"})");
    // Lower stamina, longer maneuvers.
    double full = speed(*shipped_, "imoca", "tws=16").find("penalties")->find("tack")->find("seconds")->as_f64();
    double tired = speed(*shipped_, "imoca", "tws=16&stamina=0").find("penalties")->find("tack")->find("seconds")->as_f64();
    EXPECT_GT(tired, full);
}

TEST_F(BoatEndpoints, PenaltiesWithTheirOptions) {
    auto penalties = [&](const boat::Boats& b, std::string id, std::string query) {
        return speed(b, std::move(id), std::move(query));
    };
    json::Value plain = penalties(*shipped_, "imoca", "tws=16");
    json::Value furler = penalties(*shipped_, "imoca", "tws=16&options=furler");
    const boat::Boat& imoca = *shipped_->get("imoca");
    const boat::Rules& rules = *imoca.rules;
    auto at = [](const json::Value& v, const char* kind, const char* key) {
        return v.find("penalties")->find(kind)->find(key)->as_f64();
    };
    // The furler acts on sail changes alone, so the tack must match to the last digit, in seconds
    // and in stamina cost.
    EXPECT_EQ(at(furler, "tack", "seconds"), at(plain, "tack", "seconds"));
    EXPECT_EQ(at(furler, "tack", "staminaCost"), at(plain, "tack", "staminaCost"));
    // The expected value goes through the same float narrowing and one-decimal rounding as the
    // answer, so the two can be compared exactly. The arguments 16 and 100 repeat the query's wind
    // and the default stamina, and must change with them.
    EXPECT_EQ(at(furler, "sailChange", "seconds"), round1(static_cast<float>(
                                                       boat::Rules::penalty(imoca, boat::ManeuverKind::SailChange,
                                                                            boat::kFurler, 16, 100).seconds)));
    EXPECT_LT(at(furler, "sailChange", "seconds"), at(plain, "sailChange", "seconds"));
    // The cost is a plain product with furler_cost as its last factor. It is computed in double
    // and narrowed once at the end, since narrowing earlier could move the third decimal.
    EXPECT_EQ(at(furler, "sailChange", "staminaCost"),
              round3(static_cast<float>(rules.sail_change_cost * boat::Rules::wind_factor(rules, 0, 16) *
                                        static_cast<double>(imoca.stamina_coefficient) * rules.furler_cost)));
    auto combined = [](const json::Value& v, const char* key) {
        return v.find("combined")->find("tackAndSailChange")->find(key)->as_f64();
    };
    // The combined maneuver contains the sail change, so the furler's saving has to show there
    // even though the tack part is unchanged.
    EXPECT_LT(combined(furler, "seconds"), combined(plain, "seconds"));
    EXPECT_LT(combined(furler, "staminaCost"), combined(plain, "staminaCost"));
    // When two maneuvers overlap, the boat is held to the lower of their speed ratios.
    EXPECT_EQ(combined(plain, "ratio"), std::min(at(plain, "tack", "ratio"), at(plain, "sailChange", "ratio")));

    // The winch option: the pro timers.
    json::Value winch = penalties(*shipped_, "imoca", "tws=16&options=winch");
    // These are the pro numbers from the imoca's winch table, 240 and 528, where the plain boat
    // has the std 300.
    EXPECT_EQ(at(winch, "tack", "timerLw"), 240.0);
    EXPECT_EQ(at(winch, "tack", "timerHw"), 528.0);
    EXPECT_EQ(at(plain, "tack", "timerLw"), 300.0);

    // Flat timers: the same seconds whatever the stamina, and no curve.
    for (const char* stamina : {"0", "50", "100"}) {
        json::Value legacy = penalties(*changed_, "class40", std::string("tws=16&stamina=") + stamina);
        for (const char* kind : {"tack", "gybe", "sailChange"}) {
            EXPECT_TRUE(legacy.find("penalties")->find(kind)->find("legacy")->as_bool());
            EXPECT_EQ(at(legacy, kind, "seconds"), 300.0) << kind << stamina;
            EXPECT_EQ(at(legacy, kind, "timerLw"), 300.0);
            EXPECT_EQ(at(legacy, kind, "timerHw"), 300.0);
            EXPECT_EQ(text(legacy.find("penalties")->find(kind)->find("curve")), "0.0");
        }
    }
}

TEST_F(BoatEndpoints, TableSteps) {
    auto fail = [&](std::string id, std::string query) {
        return error(get_boat_table(*shipped_, get(std::move(id), "table", std::move(query))));
    };
    json::Value t = table(*shipped_, "imoca", "");
    EXPECT_EQ(keys(t), (std::vector<std::string>{"id", "name", "legacy", "options", "optionsCode", "clamp",
                                                 "maxSpeed", "twa", "tws", "speed", "sail", "max"}));
    // 37 angles from 0 to 180 make a default step of 5 degrees: 180 / 5 + 1.
    EXPECT_EQ(t.find("twa")->as_array().size(), 37u);
    EXPECT_EQ(t.find("tws")->as_array().size(), 41u);
    EXPECT_EQ(t.find("speed")->as_array().size(), 37u);
    // The grid is stored by angle first: one row per twa, and in it one value per tws.
    EXPECT_EQ(t.find("speed")->as_array()[0].as_array().size(), 41u);
    double top = 0;
    for (const auto& row : t.find("speed")->as_array())
        for (const auto& v : row.as_array()) top = std::max(top, v.as_f64());
    // The tolerance is half a unit of the third decimal, enough to absorb rounding of the cells or
    // of max but no real difference.
    EXPECT_NEAR(t.find("max")->as_f64(), top, 0.0005);
    // 180 / 0.5 + 1 = 361 angles by 10 / 0.25 + 1 = 41 winds make 14801 cells, under the limit of
    // 20000.
    EXPECT_EQ(table(*shipped_, "imoca", "twaStep=0.5&twsStep=0.25&twsMax=10").find("twa")->as_array().size(), 361u);
    // Each parameter is within its own range here, so it is the product that is refused: 70 / 0.25
    // + 1 = 281 winds, and 361 times 281 is 101441.
    EXPECT_EQ(fail("imoca", "twaStep=0.5&twsStep=0.25&twsMax=70"),
              "400 {\"error\":\"361 × 281 cells is more than 20000: use larger steps\"}");
    EXPECT_EQ(text(table(*shipped_, "imoca", "twaStep=45").find("twa")), "[0.0,45.0,90.0,135.0,180.0]");
    // The axis stops at the last whole step that fits: 0.9, since 1.2 would pass the maximum of 1.
    // The printed values also show no error building up from repeated steps of 0.3.
    EXPECT_EQ(text(table(*shipped_, "imoca", "twsStep=0.3&twsMax=1").find("tws")), "[0.0,0.3,0.6,0.9]");
    const std::string range = "400 {\"error\":\"twaStep must be 0.5 to 45°, twsStep 0.25 to 10 kt, twsMax 1 to 70 kt\"}";
    // Each query breaks one bound and leaves the others at their defaults, so both ends of all
    // three ranges are tried. They share one message.
    for (const char* q : {"twaStep=50", "twaStep=0.4", "twsMax=70.5", "twsMax=0.5", "twsStep=0.2", "twsStep=10.5"})
        EXPECT_EQ(fail("imoca", q), range) << q;
    EXPECT_EQ(fail("imoca", "twaStep=abc"), R"(400 {"error":"bad twaStep abc: a number"})");
    // The boat is looked up before anything else is read, and the options are read before the
    // steps, as the next check shows.
    EXPECT_EQ(fail("ghost", "twaStep=abc&options=turbo").substr(0, 3), "404");
    EXPECT_EQ(fail("imoca", "twaStep=abc&options=turbo").substr(0, 38), R"(400 {"error":"unknown option \"turbo\")");
    // A table of no wind at all: every speed 0, the jib everywhere, max 0.
    json::Value calm = table(*shipped_, "imoca", "twsStep=10&twsMax=1");
    EXPECT_EQ(text(calm.find("tws")), "[0.0]");
    EXPECT_EQ(text(calm.find("max")), "0.0");
    for (const auto& row : calm.find("sail")->as_array()) EXPECT_EQ(text(&row), "[1]");
    // Clamped to the top speed.
    EXPECT_EQ(table(*changed_, "figaro3", "").find("max")->as_f64(), 8.0);
    EXPECT_GT(table(*changed_, "figaro3", "clamp=off").find("max")->as_f64(), 8.0);
}

}  // namespace
}  // namespace orvane::api::boats

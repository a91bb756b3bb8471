/*
 * Checks how the rules tree is read into boats, polar files, game rules and the boat index, and
 * how damaged input is reported. Some tests read the shipped tree in place; those that need a
 * changed file copy the tree into a Scratch directory, edit a file there and run the reader on the
 * copy. polar_fault and rules_fault pack that round into one call for the table-driven tests,
 * while the index test works on JSON literals. Text edits go through replace, so the searched
 * strings must match the shipped JSON to the character, spacing included.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "boat/boats.h"
#include "boat/polar_file.h"
#include "boat/rules.h"
#include "core/json/value.h"
#include "tests/support/source_tree/source_tree.h"

namespace orvane::boat {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;

// A file that can't be opened gives an empty string, not an error, because the stream iterator is
// at its end from the start.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A scratch rules tree, a copy of the shipped one that a test may change.
class Scratch {
public:
    // The process id keeps parallel test runs apart and the counter keeps several trees within one
    // run apart. The directory is removed first, since a run that was killed may have left one
    // behind under the same id.
    Scratch() : dir_(fs::temp_directory_path() / fmt::format("orvane-boat-{}-{}", ::getpid(), counter_++)) {
        fs::remove_all(dir_);
        fs::copy(support::rules_tree(), dir_, fs::copy_options::recursive);
    }
    ~Scratch() { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }
    // Replaces the whole file. The temporary stream is closed at the end of the statement, so a
    // read or a loader call on the next line sees the complete text. Binary mode keeps line ends
    // as they are, which matters to tests that compare line and column numbers.
    void write(const std::string& rel, const std::string& text) const {
        std::ofstream(dir_ / rel, std::ios::binary | std::ios::trunc) << text;
    }
    std::string read(const std::string& rel) const { return read_file(dir_ / rel); }

private:
    static inline int counter_ = 0;
    fs::path dir_;
};

// Changes the first match only, so a search string has to be long enough to hit the intended place
// first. A string that isn't found fails the test but returns the text unchanged. EXPECT is used
// because ASSERT can't return from a function that has a value.
std::string replace(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

TEST(LoadBoats, ShippedTree) {
    auto boats = load_boats(support::rules_tree());
    // Stops the test here on a failed load, as the lines below dereference the result.
    ASSERT_TRUE(boats) << boats.error().to_string();
    EXPECT_EQ(boats->rules_file, "game/vr-v2.json");
    EXPECT_EQ(boats->rules->version, "vr-v2");
    EXPECT_EQ(boats->index.version, 1u);
    EXPECT_EQ(boats->index.game_rules, "game/vr-v2.json");
    ASSERT_EQ(boats->index.boats.size(), 16u);
    EXPECT_EQ(boats->boats.size(), 16u);
    for (const auto& e : boats->index.boats) {
        // An entry with its own coefficient would report "override" as its source, so this has to
        // hold for the "polarId" check below.
        EXPECT_FALSE(e.stamina_coefficient) << e.id;
        EXPECT_EQ(e.status, "current");
        auto b = boats->get(e.id);
        ASSERT_TRUE(b) << e.id;
        EXPECT_FALSE(b->legacy);
        EXPECT_EQ(b->coefficient_source, "polarId") << e.id;
        // The class coefficients of the version-1 rules agree with the polar-id ones.
        double by_class = Rules::stamina_coefficient(*read_rules(support::rules_tree() / "game/vr-v1.json"), e).value;
        // The boat keeps its coefficient as a float, so the double from the rules is narrowed
        // before the two are compared.
        EXPECT_FLOAT_EQ(b->stamina_coefficient, static_cast<float>(by_class)) << e.id;
        EXPECT_EQ(b->rules, boats->rules);
        EXPECT_TRUE(b->document->is_object());
        // No angle to the wind, or no wind at all, must give exactly zero speed. Neither case may
        // pick up a small value from interpolation.
        EXPECT_EQ(b->speed_at(0, 0, false, 0, 20).speed, 0);
        EXPECT_EQ(b->speed_at(0, 0, false, 90, 0).speed, 0);
    }
    EXPECT_TRUE(boats->get("imoca"));
    // Boat ids are matched with regard to case.
    EXPECT_FALSE(boats->get("IMOCA"));
    auto imoca = boats->get("imoca");
    EXPECT_EQ(imoca->foil_gain, 1.084f);
    // Top speeds are held between bounds rather than to exact values. The bounds of the three
    // boats don't overlap, so a mix-up of their polars would show.
    float top = imoca->polar_curve(kAllOptions, false, 25).top_speed;
    EXPECT_GT(top, 25);
    EXPECT_LT(top, 30);
    float ultim = boats->get("ultim")->polar_curve(kAllOptions, false, 28).top_speed;
    EXPECT_GT(ultim, 35);
    EXPECT_LT(ultim, 45);
    float mini = boats->get("mini650")->polar_curve(kAllOptions, false, 25).top_speed;
    EXPECT_GT(mini, 10);
    EXPECT_LT(mini, 15);
    // Sail crossovers in 15 kn with every sail: jib upwind, code 0 close reaching, spi deep.
    EXPECT_EQ(imoca->speed_at(kAllOptions, 0, false, 45, 14).sail, 1);
    EXPECT_EQ(imoca->speed_at(kAllOptions, 0, false, 80, 14).sail, 5);
    EXPECT_EQ(imoca->speed_at(kAllOptions, 0, false, 170, 14).sail, 2);
    // Looks boats up by polar id: 4 is the id of imoca in the index, and an id that no boat has
    // gives an empty list rather than an error.
    EXPECT_EQ(race_boats(*boats, 4), std::vector<std::string>{"imoca"});
    EXPECT_TRUE(race_boats(*boats, 99).empty());
}

// A rules name may be a bare version or a path within the tree. Spaces around it are dropped, so "
// vr-v1 " becomes game/vr-v1.json. A name that is absent, empty or all spaces selects
// game/vr-v2.json, the same file that the shipped index names.
TEST(LoadBoats, RulesNames) {
    struct Case {
        std::optional<std::string_view> name;
        const char* file;
        const char* version;
    };
    const Case cases[] = {{"vr-v1", "game/vr-v1.json", "vr-v1"},
                          {"  vr-v1 ", "game/vr-v1.json", "vr-v1"},
                          {"   ", "game/vr-v2.json", "vr-v2"},
                          {"", "game/vr-v2.json", "vr-v2"},
                          {std::nullopt, "game/vr-v2.json", "vr-v2"},
                          {"game/vr-v1.json", "game/vr-v1.json", "vr-v1"}};
    for (const auto& c : cases) {
        auto b = load_boats(support::rules_tree(), c.name);
        ASSERT_TRUE(b) << b.error().to_string();
        EXPECT_EQ(b->rules_file, c.file);
        EXPECT_EQ(b->rules->version, c.version);
    }
    // The version-1 rules have no table by polar id, so the same boat now gets its coefficient
    // through its class.
    auto v1 = load_boats(support::rules_tree(), "vr-v1");
    EXPECT_EQ(v1->get("caravelle")->coefficient_source, "class");
    EXPECT_EQ(v1->get("caravelle")->stamina_coefficient, 2);
}

// Each block makes its own Scratch, so damage done in one can't reach the next.
TEST(LoadBoats, Faults) {
    {
        Scratch s;
        // The id is changed in the index alone. The boat file still says 4, and the loader must
        // notice that the two disagree instead of trusting either.
        s.write("boats.json", replace(s.read("boats.json"), "\"polarId\": 4,", "\"polarId\": 7,"));
        auto b = load_boats(s.dir());
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error().to_string(), "boat imoca: the index says polar id 7 but its file says 4");
    }
    {
        Scratch s;
        // Turns the class40 entry into a second figaro3. The file and the polar id are changed
        // along with the id so that the entry agrees with the file it names; otherwise the polar
        // id comparison could be what fails. Each write reads back the result of the one before.
        s.write("boats.json", replace(s.read("boats.json"), "\"id\": \"class40\"", "\"id\": \"figaro3\""));
        s.write("boats.json", replace(s.read("boats.json"), "\"file\": \"boats/class40.json\"", "\"file\": \"boats/figaro3.json\""));
        s.write("boats.json", replace(s.read("boats.json"), "\"polarId\": 3,", "\"polarId\": 2,"));
        auto b = load_boats(s.dir());
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error().to_string(), "boat id figaro3 appears twice in the index");
    }
    {
        Scratch s;
        fs::remove(s.dir() / "boats/imoca.json");
        auto b = load_boats(s.dir());
        ASSERT_FALSE(b);
        std::string path = (s.dir() / "boats/imoca.json").string();
        // The error chain runs from the outside in: first the boat being loaded, then the step
        // that failed. Links after these two are not compared.
        EXPECT_EQ(b.error().chain()[0], fmt::format("boat imoca ({})", path));
        EXPECT_EQ(b.error().chain()[1], fmt::format("reading {}", path));
    }
    {
        Scratch s;
        fs::remove(s.dir() / "boats.json");
        auto b = load_boats(s.dir());
        ASSERT_FALSE(b);
        // No boat is being loaded yet, so the outermost message is the read step itself, without a
        // boat in front.
        EXPECT_EQ(b.error().message(), fmt::format("reading {}", (s.dir() / "boats.json").string()));
    }
    {
        // The index fails before the rules file is read.
        Scratch s;
        // Both files are now faulty. An error about boats.json shows that the missing rules file
        // had not been reached.
        fs::remove(s.dir() / "game/vr-v2.json");
        s.write("boats.json", s.read("boats.json") + "x");
        auto b = load_boats(s.dir());
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error().message(), fmt::format("parsing {}", (s.dir() / "boats.json").string()));
        // Only the start is compared, because the position that follows depends on the length of
        // the shipped index.
        EXPECT_EQ(b.error().root_cause().rfind("trailing characters at line", 0), 0u) << b.error().root_cause();
    }
    {
        Scratch s;
        // The search string runs on to the seconds so that it picks out one particular `pro`
        // record. The misspelt key must be refused, not skipped, or the curve would silently go
        // missing.
        s.write("boats/imoca.json", replace(s.read("boats/imoca.json"), "\"pro\": {\"lowWind\": {\"seconds\": 240", "\"prx\": {\"lowWind\": {\"seconds\": 240"));
        auto b = load_boats(s.dir());
        ASSERT_FALSE(b);
        EXPECT_EQ(b.error().root_cause(),
                  "unknown field `prx`, expected one of `standard`, `pro`, `flat`");
    }
}

// The polar files: a shipped file changed in one place.
std::string polar_fault(const std::string& from, const std::string& to) {
    Scratch s;
    s.write("boats/imoca.json", replace(s.read("boats/imoca.json"), from, to));
    auto r = read_polar_file(s.dir() / "boats/imoca.json", "imoca");
    if (r) return "ok";
    std::string text = r.error().to_string();
    std::string dir = s.dir().string();
    // The scratch path differs from run to run, so each occurrence becomes "DIR" to give a fixed
    // text to compare. The loop ends because the inserted text can't contain the longer path.
    for (size_t at; (at = text.find(dir)) != std::string::npos;) text.replace(at, dir.size(), "DIR");
    return text;
}

TEST(PolarFile, Faults) {
    // Any mismatch of the format field gets this one message, whether the version, the letter case
    // or the type is wrong or the field is absent.
    const std::string tag = " is not a zel-polar/1 file (`zel-boat import` converts the game's polar into one)";
    struct Case {
        std::string from, to, want;
    };
    const Case cases[] = {
        {"\"zel-polar/1\"", "\"zel-polar/2\"", "DIR/boats/imoca.json" + tag},
        {"\"zel-polar/1\"", "\"ZEL-POLAR/1\"", "DIR/boats/imoca.json" + tag},
        {"\"zel-polar/1\"", "1", "DIR/boats/imoca.json" + tag},
        {"\"format\": \"zel-polar/1\",", "", "DIR/boats/imoca.json" + tag},
        {"\"twaRamp\": 10,", "\"twaRamp\": 10, \"note\": 1,",
         "reading DIR/boats/imoca.json: unknown field `note`, expected one of `gain`, `twa`, `twaRamp`, `tws`, `twsRamp`"},
        {"\"polarId\": 4,", "\"polarId\": 4.0,",
         "reading DIR/boats/imoca.json: invalid type: floating point `4.0`, expected u32"},
        {"\"polarId\": 4,", "\"polarId\": 4294967296,",
         "reading DIR/boats/imoca.json: invalid value: integer `4294967296`, expected u32"},
        {"\"polarId\": 4,", "\"polarId\": 4, \"updated\": null,", "ok"},
        {"\"polarId\": 4,", "\"polarId\": 4, \"updated\": \"2025-06-01\",", "ok"},
        {"\"polarId\": 4,", "\"polarId\": 3, \"polarId\": 4,", "ok"},
        {"\"iceSpeedRatio\": 0.3,", "\"iceSpeedRatio\": 0.3, \"maxSpeed\": 0,", "maxSpeed must be positive"},
        {"\"iceSpeedRatio\": 0.3,", "\"iceSpeedRatio\": 0.3, \"maxSpeed\": null,", "ok"},
        {"\"twa\": [70, 140]", "\"twa\": [70, 140, 150]",
         "reading DIR/boats/imoca.json: invalid length 3, expected fewer elements in array"},
        {"\"twa\": [70, 140]", "\"twa\": [70]",
         "reading DIR/boats/imoca.json: invalid length 1, expected an array of length 2"},
        {"{\"changeAbove\": 1.014, \"badAbove\": 1.02}", "[1.014, 1.02]", "ok"},
        {"{\"changeAbove\": 1.014, \"badAbove\": 1.02}", "[1.014]",
         "reading DIR/boats/imoca.json: invalid length 1, expected struct Autosail with 2 elements"},
        {"\"hullPolish\": {\"gain\": 1.003}", "\"hullPolish\": \"1.003\"",
         "reading DIR/boats/imoca.json: invalid type: string \"1.003\", expected struct Gain"},
        {"[0, 1.32, 2.31,", "[0, 2.31,", "sail Jib, twa 25: 21 columns for 22 tws values"},
        {"\n}\n", "\n} x\n", "parsing DIR/boats/imoca.json: trailing characters at line 199 column 3"},
    };
    // Prints the inserted text on a mismatch, which tells the rows of the table apart.
    for (const auto& c : cases) EXPECT_EQ(polar_fault(c.from, c.to), c.want) << c.to;
}

// Follows one file through three forms of its penalties: as shipped with all timers, with flat
// timers only, and with standard curves only.
TEST(PolarFile, PenaltyForms) {
    Scratch s;
    // Kept unchanged for the whole test, so that both edited forms below start from the shipped
    // text and not from each other.
    std::string text = s.read("boats/imoca.json");
    auto r = read_polar_file(s.dir() / "boats/imoca.json", "imoca");
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->payload.boat_id, "imoca");
    EXPECT_EQ(r->payload.winch.tack.standard->high_wind.seconds, 660);
    EXPECT_EQ(r->payload.winch.tack.pro->low_wind.ratio, 0.7);
    EXPECT_EQ(r->payload.winch.gybe.pro_timer_sec, 75);
    // The sails keep the order of the file. Position 4 holds Code0, in step with sail number 5 in
    // the crossover checks of the shipped tree.
    EXPECT_EQ(r->payload.sails[4].name, "Code0");
    // The document keeps its keys in file order, so the first key here is the first one in the
    // text.
    EXPECT_EQ(r->document->as_object().front().first, "format");

    // Only flat timers and no wind range: the legacy form.
    auto doc = *json::parse_document(text);
    // find gives a const pointer, and the cast allows an edit in place. This is well defined
    // because doc itself is not const.
    json::Value& pen = const_cast<json::Value&>(*doc.find("penalties"));
    pen.set("windRange", nullptr);
    for (const char* m : {"tack", "gybe", "sailChange"}) {
        json::Value flat_only = json::Value::object();
        // Has to read the flat timers before pen.set replaces the record that holds them.
        flat_only.set("flat", *pen.find(m)->find("flat"));
        pen.set(m, flat_only);
    }
    s.write("boats/imoca.json", json::to_json(doc));
    auto legacy = read_polar_file(s.dir() / "boats/imoca.json", "imoca");
    ASSERT_TRUE(legacy) << legacy.error().to_string();
    EXPECT_FALSE(legacy->payload.is_current_form());

    // Standard curves only: reads, but no boat is built from it.
    auto doc2 = *json::parse_document(text);
    // The wind range is left in place this time, so what sets this form apart from the legacy one
    // is more than the missing timers.
    json::Value& pen2 = const_cast<json::Value&>(*doc2.find("penalties"));
    for (const char* m : {"tack", "gybe", "sailChange"}) {
        json::Value std_only = json::Value::object();
        std_only.set("standard", *pen2.find(m)->find("standard"));
        pen2.set(m, std_only);
    }
    s.write("boats/imoca.json", json::to_json(doc2));
    auto half = read_polar_file(s.dir() / "boats/imoca.json", "imoca");
    // Reading checks the form of the file alone. Whether the timers suffice for a boat is decided
    // later in load_boats, which is where this file fails.
    ASSERT_TRUE(half);
    auto loaded = load_boats(s.dir());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().to_string(), "boat imoca: current format without std and pro timers");

    // Empty and null arrays for records whose values are all optional.
    auto flat = json::from_value<PolarFlat>(*json::parse_document("[]"));
    ASSERT_TRUE(flat);
    EXPECT_FALSE(flat->standard || flat->pro);
    auto tack = json::from_value<ManeuverPenaltyFile>(*json::parse_document("[null, null]"));
    ASSERT_TRUE(tack);
    EXPECT_FALSE(tack->standard || tack->pro || tack->flat);
}

// Rules files: the shipped file changed in one place.
std::string rules_fault(const std::string& file, const std::string& from, const std::string& to) {
    Scratch s;
    s.write(file, replace(s.read(file), from, to));
    auto r = read_rules(s.dir() / file);
    if (r) return "ok";
    auto chain = r.error().chain();
    std::string out;
    // Link 0 names the file in its scratch directory and would differ on each run, so the loop
    // starts at 1. A chain of path, A and B gives "A: B".
    for (size_t i = 1; i < chain.size(); ++i) out += (i > 1 ? ": " : "") + chain[i];
    return out;
}

TEST(RulesFile, ShippedFilesReadAsTheirModels) {
    auto v2 = read_rules(support::rules_tree() / "game/vr-v2.json");
    ASSERT_TRUE(v2) << v2.error().to_string();
    EXPECT_EQ(v2->coefficient_by_polar_id.size(), 16u);
    EXPECT_EQ(v2->weight_table->points().size(), 4u);
    // The jacket has a wind table of its own, and this value is read from that one.
    EXPECT_EQ(v2->jacket_wind_table->at(25), 1.5);
    EXPECT_EQ(v2->tiredness, (std::pair{20.0, 50.0}));
    EXPECT_TRUE(v2->document.is_object());
    auto v1 = read_rules(support::rules_tree() / "game/vr-v1.json");
    ASSERT_TRUE(v1) << v1.error().to_string();
    EXPECT_EQ(v1->penalty_shape.coefficients.size(), 7u);
    EXPECT_EQ(v1->coefficient_by_class.size(), 10u);
    // The version-1 impact falls in a straight line, here from 2 at no stamina to 0.5 at 100.
    EXPECT_EQ(v1->impact_table.points(), (std::vector<std::pair<double, double>>{{0, 2}, {100, 0.5}}));
}

// Faults with one of the two prefixes arise while the JSON is read into its record. Those without
// a prefix come from the checks made afterwards, when the rules are built.
TEST(RulesFile, Faults) {
    const std::string v1 = "game/vr-v1.json", v2 = "game/vr-v2.json";
    const std::string r1 = "reading the vr-v1 format (a `penaltyCurve` object): ";
    const std::string r2 = "reading the vr-v2 format (a `stamina` object): ";
    struct Case {
        std::string file, from, to, want;
    };
    // A `stamina` key selects vr-v2 even when `penaltyCurve` is there too, as the version-1 row
    // with "stamina": 1 shows. Unknown keys are ignored, unlike in polar files. Several rows use
    // this to rename an object to "unused", which keeps its braces matched while the real key
    // becomes null, a number or absent. A table key that is not a number passes the reading step
    // and fails when the table is built, but a null table value fails at once.
    const Case cases[] = {
        {v1, "{\"tack\": 10, \"gybe\": 10, \"sailChange\": 20}", "[10, 10, 20]", "ok"},
        {v1, "{\"tack\": 10, \"gybe\": 10, \"sailChange\": 20}", "[10, 10]",
         r1 + "invalid length 2, expected struct V1Costs with 3 elements"},
        {v1, "{\"tack\": 10, \"gybe\": 10, \"sailChange\": 20}", "[10, 10, 20, 5]",
         r1 + "invalid length 4, expected fewer elements in array"},
        {v1, "[30, 2.0]", "[30, 2.0, 1]", r1 + "invalid length 3, expected fewer elements in array"},
        {v1, "\"lws\": 10,\n", "\"lws\": \"10\",\n", r1 + "invalid type: string \"10\", expected f64"},
        {v1, "\"lws\": 10,\n", "\"lws\": 10.0,\n", "ok"},
        {v1, "\"coefficients\": [8.21565e-15, 0.00025679, -0.025678992, 0.956690978, -16.3150717, 130.3637174, -397.862533]",
         "\"coefficients\": []", "the penalty curve has no coefficients"},
        {v1, "\"version\": \"vr-v1\",", "\"version\": \"vr-v1\", \"stamina\": 1,", r2 + "invalid type: integer `1`, expected struct V2Stamina"},
        {v2, "\"options\": {", "\"options\": null, \"unused\": {", r2 + "invalid type: null, expected struct V2Options"},
        {v2, "\"boatCoefficientByPolarId\": {", "\"boatCoefficientByPolarId\": null, \"unused\": {", "ok"},
        {v2, "\"tiredness\": [20, 50]", "\"tiredness\": null", "ok"},
        {v2, "\"tiredness\": [20, 50]", "\"tiredness\": [20]", r2 + "invalid length 1, expected an array of length 2"},
        {v2, "\"tiredness\": [20, 50]", "\"tiredness\": [20, 50, 80]", r2 + "invalid length 3, expected fewer elements in array"},
        {v2, "\"tiredness\": [20, 50]", "\"tiredness\": [20, 50], \"captured\": {\"x\": [1]}", "ok"},
        {v2, "\"curves\": {", "\"unused\": {", r2 + "missing field `curves`"},
        {v2, "\"version\": \"vr-v2\",", "", r2 + "missing field `version`"},
        {v2, "\"points\": {\"tack\": 10, \"gybe\": 10, \"sail\": 20},", "\"points\": {\"tack\": 10, \"gybe\": 10, \"sail\": 20}, \"boats\": {\"x\": 1},",
         "ok"},  // the later of two keys wins
        {v2, "\"boats\": {\"0\": 1,", "\"boats\": {\"x\": 1, \"0\": 1,",
         "stamina.consumption.boats: table key \"x\" is not a number: invalid float literal"},
        {v2, "\"0\": 2, \"100\": 0.5", "\"0\": 2, \"100\": 0.5, \"x\": null", r2 + "invalid type: null, expected f64"},
        {v2, "\"stamina\": {", "\"stamina\": 5, \"unused\": {", r2 + "invalid type: integer `5`, expected struct V2Stamina"},
    };
    for (const auto& c : cases) EXPECT_EQ(rules_fault(c.file, c.from, c.to), c.want) << c.to;
    // Neither key, or no object at all.
    for (const char* text : {"[]", "7", "{\"version\": \"vr-v1\"}"}) {
        auto r = Rules::from_json(*json::parse_document(text));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().to_string(), "neither a `stamina` object (vr-v2) nor a `penaltyCurve` (vr-v1)");
    }
    // The path of the file wraps every fault.
    Scratch s;
    // Broken JSON is reported as "parsing" and well-formed JSON that isn't a rules file as "game
    // rules". Both name the path.
    s.write(v2, "{");
    auto r = read_rules(s.dir() / v2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), fmt::format("parsing {}", (s.dir() / v2).string()));
    s.write(v2, "{}");
    r = read_rules(s.dir() / v2);
    EXPECT_EQ(r.error().message(), fmt::format("game rules {}", (s.dir() / v2).string()));
}

TEST(BoatIndexFile, Faults) {
    // Kept on one line because the expected column numbers are counted along it. The closing brace
    // is at column 134.
    const std::string entry =
        R"({"id": "a", "name": "A", "class": "C", "hull": "mono", "polarId": 1, "format": "current", "status": "current", "file": "boats/a.json"})";
    // Unlike the polar and rules helpers, this needs no scratch tree, since the entry is parsed
    // straight from text.
    auto fault = [](std::string text) {
        auto r = boat_entry_from_json(text);
        return r ? std::string("ok") : r.error().to_string();
    };
    EXPECT_EQ(fault(entry), "ok");
    // A missing field is reported at the closing brace. Taking out the 16 characters of `hull`
    // moves that from column 134 to 118.
    EXPECT_EQ(fault(replace(entry, R"("hull": "mono", )", "")), "missing field `hull` at line 1 column 118");
    // With two fields missing, `hull` is named and `file` is not. Another 24 characters are gone,
    // so the brace is at 94.
    EXPECT_EQ(fault(replace(replace(entry, R"("hull": "mono", )", ""), R"(, "file": "boats/a.json")", "")),
              "missing field `hull` at line 1 column 94");
    EXPECT_EQ(fault(replace(entry, R"("id": "a",)", R"("id": "a", "extra": [1, {}],)")), "ok");
    // The index refuses a repeated field, which the polar and rules files accept. The text is cut
    // after 22 characters to leave out the position.
    EXPECT_EQ(fault(replace(entry, R"("name": "A",)", R"("name": "A", "name": "B",)")).substr(0, 22), "duplicate field `name`");
    EXPECT_EQ(fault(replace(entry, R"("polarId": 1)", R"("polarId": -1)")).substr(0, 45),
              "invalid value: integer `-1`, expected u32 at ");
    EXPECT_EQ(fault(replace(entry, R"("polarId": 1)", R"("polarId": 4.5)")).substr(0, 50),
              "invalid type: floating point `4.5`, expected u32 a");
    // Null stands for an absent value in each of these optional fields.
    auto nulls = boat_entry_from_json(replace(entry, R"("id": "a",)",
                                              R"("id": "a", "staminaCoefficient": null, "weight": null, "captured": null, "note": null,)"));
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->weight || nulls->stamina_coefficient || nulls->captured || nulls->note);
    // Records given as arrays are matched by position, with null holding the place of an optional
    // value. The 2.5 is the ninth element of the boat and lands in its weight.
    auto as_array = boat_index_from_json("[1, null, \"game/vr-v2.json\", [[\"a\", \"A\", \"C\", \"mono\", 1, \"current\", \"current\", null, 2.5, null, \"boats/a.json\"]]]");
    ASSERT_TRUE(as_array) << as_array.error().to_string();
    EXPECT_EQ(as_array->boats[0].weight, 2.5);
    auto wrong = boat_index_from_json("7");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().to_string(), "invalid type: integer `7`, expected struct BoatIndex at line 1 column 1");
    // Takes the root of the tree, not the path of the index file.
    auto shipped = read_boat_index(support::rules_tree());
    ASSERT_TRUE(shipped);
    EXPECT_EQ(shipped->boats.size(), 16u);
}

}  // namespace
}  // namespace orvane::boat

// The status records' JSON and the shared list steps.

#include "api/wire/status.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace orvane::api::wire {
namespace {

namespace fs = std::filesystem;
using core::Instant;

// Renders one record to text through a Writer that fills a local string, so each expectation
// compares the exact characters, key order included. The string is declared before the writer that
// holds it, so it also outlives it.
template <class T>
std::string json_of(const T& v) {
    std::string out;
    core::json::Writer w(out);
    write_json(w, v);
    return out;
}

// The other times here are offsets from this noon, which keeps the expected text easy to work out:
// 600 seconds later prints as 12:10:00Z.
const Instant kCycle = Instant::from_ymd_hms(2026, 9, 10, 12);

TEST(FetchStatusJson, EveryKeyAlwaysWritten) {
    // A default record still has to name its keys: empty optionals come out as null, and are not
    // left out as they are for lab plugins.
    EXPECT_EQ(json_of(ModelFetchState{}),
              R"({"enabled":false,"cycle":null,"leads":0,"expected":0,"complete":false,"displayLeads":0,)"
              R"("lastCheck":null,"lastLoaded":null,"lastError":null,"publishing":false,"pass":null})");

    // The two `since` values fix how fractions print: 500'000'000 ns is half a second and needs
    // three digits (.500), while 1'500'000 ns is 1.5 ms and needs six (.001500). A whole second,
    // as in `cycle`, has no fraction.
    Download wind{"gfs", kCycle, "wind", 12, 40, 123456789, kCycle.plus_nanos(500'000'000), 48u, 120u};
    Download land{"land", std::nullopt, "land", 3, 0, 3'000'000, kCycle.plus_nanos(1'500'000), std::nullopt, std::nullopt};
    EXPECT_EQ(json_of(wind),
              R"({"model":"gfs","cycle":"2026-09-10T12:00:00Z","what":"wind","done":12,"total":40,"bytes":123456789,)"
              R"("since":"2026-09-10T12:00:00.500Z","hours":48,"toHours":120})");
    EXPECT_EQ(json_of(land),
              R"({"model":"land","cycle":null,"what":"land","done":3,"total":0,"bytes":3000000,)"
              R"("since":"2026-09-10T12:00:00.001500Z","hours":null,"toHours":null})");

    // The pass is the same wind download as above. Its expected text comes from json_of(wind), so
    // a nested record must read exactly as it does on its own.
    ModelFetchState busy{true, kCycle, 30, 81, false, 20, kCycle.plus_seconds(600), std::nullopt, "fetching x: timed out",
                         true, wind};
    EXPECT_EQ(json_of(busy),
              R"({"enabled":true,"cycle":"2026-09-10T12:00:00Z","leads":30,"expected":81,"complete":false,)"
              R"("displayLeads":20,"lastCheck":"2026-09-10T12:10:00Z","lastLoaded":null,)"
              R"("lastError":"fetching x: timed out","publishing":true,"pass":)" +
                  json_of(wind) + "}");
}

TEST(FetchStatusJson, ErrorsOnlyForFailedModels) {
    ModelFetchState ok;
    ModelFetchState failed;
    failed.last_error = "reading catalogue: locked";
    std::string out;
    core::json::Writer w(out);
    w.begin_array();
    // The result tells whether an element was written. On false the writer must be left untouched,
    // or the array below would hold an extra element or a stray comma.
    EXPECT_FALSE(model_error_json(w, "ecmwf-ifs", ok));
    EXPECT_TRUE(model_error_json(w, "land", failed));
    w.end_array();
    EXPECT_EQ(out, R"([{"model":"land","error":"reading catalogue: locked"}])");
}

// The list steps accept this type although it is local to the test, so they rely on its members
// and not on one particular record type.
struct Entry {
    uint32_t lead;
    std::vector<std::string> variables;
};

TEST(RunsReceived, CountsAndNothingWithoutCompleteLeads) {
    // Leads 0 and 3 count: order does not matter and the extra TMP does no harm. Lead 6 lacks
    // PRMSL, and lead 9 spells "ugrd" in lower case, which does not match, so the count is 2.
    const std::vector<Entry> entries = {
        {0, {"UGRD", "VGRD", "PRMSL"}}, {3, {"PRMSL", "VGRD", "UGRD", "TMP"}}, {6, {"UGRD", "VGRD"}}, {9, {"ugrd", "VGRD", "PRMSL"}}};
    EXPECT_EQ(count_received(entries), 2u);
    const std::vector<Entry> no_pressure = {{0, {"UGRD", "VGRD"}}, {3, {"UGRD", "VGRD"}}};
    EXPECT_EQ(count_received(no_pressure), 0u);

    // Three complete leads give `leads` 3 and `maxLead` 6, while the counts 2 and 1 are passed
    // through as given.
    const uint32_t complete[] = {0, 3, 6};
    std::string out;
    core::json::Writer w(out);
    w.begin_array();
    EXPECT_TRUE(run_received_json(w, RunReceived{kCycle, complete, 2, 1}));
    // 21600 seconds is six hours, so this is the 18:00 run. With no complete lead it returns false
    // and adds nothing to the array.
    EXPECT_FALSE(run_received_json(w, RunReceived{kCycle.plus_seconds(21600), {}, 0, 0}));
    w.end_array();
    EXPECT_EQ(out, R"([{"cycle":"2026-09-10T12:00:00Z","leads":3,"maxLead":6,"received":2,"displayReceived":1}])");
}

TEST(LeadLists, Membership) {
    const std::vector<uint32_t> wanted = {0, 6, 12};
    EXPECT_TRUE(lead_in_list(6, wanted));
    EXPECT_FALSE(lead_in_list(3, wanted));
    // An empty list holds nothing, not even lead 0.
    EXPECT_FALSE(lead_in_list(0, {}));
    EXPECT_TRUE(entry_lead_in_list(Entry{12, {}}, wanted));
    EXPECT_FALSE(entry_lead_in_list(Entry{13, {}}, wanted));
}

TEST(LabPlugins, WrittenWithoutAbsentKeys) {
    // Absent optionals lose their key altogether, so "bare" shrinks to its name. The leading
    // `"host":1` comes from kLabHostVersion, so changing that constant changes this text.
    LabPlugins list{kLabHostVersion,
                    {{"bare", {}, {}, {}, {}, {}, {}},
                     {"full", "Full", "1.0", "main.js", 1u, "icon.svg", std::nullopt},
                     {"broken", {}, {}, {}, {}, {}, "plugin.json: missing field `entry`"}}};
    EXPECT_EQ(json_of(list), R"({"host":1,"plugins":[{"name":"bare"},)"
                             R"({"name":"full","title":"Full","version":"1.0","entry":"main.js","host":1,"icon":"icon.svg"},)"
                             R"({"name":"broken","error":"plugin.json: missing field `entry`"}]})");
}

TEST(LabPlugins, ListsOnlyUsableFolders) {
    // The process id keeps test programs running side by side apart, and the removal clears what
    // an earlier process with the same id may have left.
    fs::path lab = fs::temp_directory_path() / fmt::format("orvane-lab-{}", ::getpid());
    fs::remove_all(lab);
    fs::create_directories(lab / "tides");
    fs::create_directories(lab / ".hidden");
    fs::create_directories(lab / "outside");
    // The byte 0xFF cannot occur in UTF-8, so this folder's name is not valid text and the folder
    // must be passed over.
    fs::create_directories(lab / std::string("bad\xff"));
    std::ofstream(lab / "notes.txt") << "x";
    // A link to a directory counts as a folder, while the dangling one below leads nowhere and is
    // skipped.
    fs::create_directory_symlink(lab / "outside", lab / "linked");
    fs::create_directory_symlink(lab / "nowhere", lab / "dangling");

    std::vector<std::string> asked;
    // Records each name it is asked for, which shows that hidden, badly named and plain-file
    // entries are turned away before the reader runs. It gets the lab folder itself, with the
    // plugin's name beside it.
    auto reader = [&](const fs::path& dir, std::string_view name) {
        EXPECT_EQ(dir, lab);
        asked.emplace_back(name);
        LabPlugin p;
        p.name = std::string(name);
        // A plugin with an error stays in the list: the result still has three entries, and this
        // one carries its message.
        if (name == "outside") p.error = "no plugin.json";
        return p;
    };
    auto plugins = lab_plugin_list(lab, reader);
    // Directory iteration promises no order, so the names are sorted before they are compared.
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::string>{"linked", "outside", "tides"}));
    ASSERT_EQ(plugins.size(), 3u);
    for (const auto& p : plugins) EXPECT_EQ(p.error.has_value(), p.name == "outside");

    // A lab folder that does not exist gives an empty list.
    EXPECT_TRUE(lab_plugin_list(lab / "missing", reader).empty());
    fs::remove_all(lab);
}

}  // namespace
}  // namespace orvane::api::wire

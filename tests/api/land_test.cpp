/*
 * Drives the background load of a land index against a local file host scripted with good and bad
 * answers, then checks the data folder, the state, the reported statuses and the log. In the
 * fixture tests the host's answers are set first, `start` makes a state over a temporary folder,
 * and `ensure` begins the passes on it with a recording status and short times, so that repeated
 * passes fit in a test. A test then waits for the task or stops it before judging the outcome. The
 * tests of the `LandIndex` suite need no host: they call the loading functions directly on files
 * they write themselves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "api/state.h"
#include "core/log.h"
#include "core/sha256.h"
#include "tests/api/fixtures.h"
#include "tests/support/file_host/file_host.h"
#include "tests/support/land_writer/land_writer.h"
#include "tests/support/sync_log/sync_log.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace orvane;
using api::testing::RecordingStatus;
using api::testing::TempDir;
using support::FileHost;
using Reply = FileHost::Reply;

// Used both as the path below the host's base address and as the path below the data folder, so
// the two layouts must stay the same. It is appended to `base_url()` as it stands, which relies on
// that address ending in a slash.
const std::string kFile = "land/land-f.bin";
const std::string kSum = "land/land-f.bin.sha256";

// Built once and then shared, so every comparison in a run is with the same bytes. The source text
// "hosted land" is what `land_name()` gives back after a load, which tells a test that this very
// file was loaded.
const std::string& land_bytes() {
    static const std::string bytes = [] {
        support::LandWriter w;
        w.source = "hosted land";
        w.add_land({{10, 10}, {12, 10}, {12, 12}, {10, 12}});
        return w.bytes();
    }();
    return bytes;
}

std::string upper(std::string s) {
    // The cast to unsigned char comes first because `std::toupper` is undefined for negative
    // values, which a plain char may hold.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

void write_file(const fs::path& p, const std::string& bytes) {
    // An ofstream does not create folders: without this the open would fail, and the write would
    // be dropped without an exception.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

// A file that is missing or cannot be opened gives an empty string and no error, so a comparison
// with the expected bytes fails instead of the read.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `state_` is null until `start` has run, so `start` comes before `ensure` and before any look at
// the sources.
class LandFetch : public ::testing::Test {
protected:
    // A state with land "f", the host as its file host, and no index loaded.
    void start(std::optional<std::string> files_url, std::string resolution = "f") {
        auto config = api::testing::quick_config(dir_.path());
        config.land_resolution = std::move(resolution);
        config.files_url = std::move(files_url);
        auto s = api::ApiState::create(config);
        ASSERT_TRUE(s) << s.error().to_string();
        state_ = s->state;
    }
    // The status pointer shares ownership with `state_` but points at `status_`: it keeps the
    // state alive and never deletes the fixture's member. `status_` itself is not kept alive by
    // it, so the returned task must end before the fixture does, as a local of the test body does.
    api::LandDownload ensure() {
        return api::ensure_land_loaded(api::ApiState::sources_of(state_),
                                       std::shared_ptr<RecordingStatus>(state_, &status_), {10ms, 10s});
    }
    // Waits for the index to be in place.
    bool loaded(std::chrono::milliseconds timeout = 20s) {
        auto until = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < until) {
            if (state_->sources.land()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    // The text after the prefix, whose length is the 8 in `substr`: "failed: x" gives "x". They
    // keep the order in which they were reported, one for each failed pass.
    std::vector<std::string> failures() const {
        std::vector<std::string> out;
        for (const auto& r : status_.reports())
            if (r.starts_with("failed: ")) out.push_back(r.substr(8));
        return out;
    }
    fs::path dest() const { return dir_.path() / kFile; }

    // Members are destroyed from the last to the first, so the fixture lets go of its state while
    // the status, the host and the folder still exist.
    TempDir dir_;
    FileHost host_;
    RecordingStatus status_;
    std::shared_ptr<api::ApiState> state_;
};

TEST_F(LandFetch, Scenarios) {
    const std::string digest = core::sha256_hex(land_bytes());
    // Placeholders for the addresses of each case's own host.
    const std::string file_url = "{file}";
    const std::string sum_url = "{sum}";
    // Half the file, served as a complete answer: the transfer shows no loss, so without a
    // checksum it is found only when the file is loaded.
    std::string broken = land_bytes();
    broken.resize(broken.size() / 2);
    // A header that announces more than any land index may hold (its source text longer by 1 GiB).
    std::string huge_header = land_bytes().substr(0, route::kLandHeaderBytes);
    // The number at offset 8 is the length of the source text, which counts towards the file
    // length the header announces. Raising it by 1 GiB raises that total by 1,073,741,824 bytes,
    // which is how `huge_length` is reached below.
    support::put_u64(huge_header, 8, support::get_u64(huge_header, 8) + (uint64_t(1) << 30));
    const uint64_t huge_length = land_bytes().size() + (uint64_t(1) << 30);
    struct Case {
        std::string name;
        std::vector<Reply> sum;   // the checksum file's answers, then it serves `sum_text`
        std::optional<std::string> sum_text;  // none: 404
        std::vector<Reply> file;  // the land file's answers, then it serves the good file
        std::vector<std::string> failures;  // of the passes before the one that loads; "*" any
        // What the log must say of the download that loaded: true where a digest was published to
        // compare with, false where the checksum file answered 404.
        bool checked = true;
        bool set_aside = false;  // a downloaded file that did not load is at land-f.bin.bad
    };
    // A checksum file that answers 404 means none is published, and the download goes on
    // unchecked; one that answers 500 or holds no digest fails the pass. Each bad answer scripted
    // here is used up by one request and costs one pass, so it has one entry in `failures`; the
    // slow answer is scripted too but costs none. Sizes are refused at three points: the length
    // the answer announces, the length in the file's header, and the bytes that arrive beyond that
    // header's length.
    const std::vector<Case> cases = {
        {"checksum file missing", {}, std::nullopt, {}, {}, false},
        {"upper-case digest and a file name", {}, upper(digest) + "  land-f.bin\n", {}, {}, true},
        {"body cut short, then whole",
         {},
         digest,
         {Reply::cut_short(100'000)},
         {fmt::format("{}: 100000 bytes of {}", file_url, land_bytes().size())},
         true},
        {"other bytes than published, then the right ones",
         {},
         digest,
         {Reply::bytes("not the land")},
         {fmt::format("{}: its SHA-256 is {}, the storage says {}", file_url, core::sha256_hex("not the land"), digest)},
         true},
        {"checksum file fails, then answers",
         {Reply::with_status(500)},
         digest,
         {},
         {fmt::format("{} answered 500 Internal Server Error", sum_url)},
         true},
        {"checksum file holds no digest, then one",
         {Reply::bytes("sha256: " + digest)},
         digest,
         {},
         {fmt::format("{} holds no SHA-256", sum_url)},
         true},
        {"land file missing, then there", {}, std::nullopt, {Reply::with_status(404)},
         {fmt::format("{} answered 404 Not Found", file_url)}, false},
        {"unchecked file does not load: set aside and fetched again",
         {},
         std::nullopt,
         {Reply::bytes(broken)},
         {"*"},
         false,
         true},
        {"slow chunks", {}, digest, {Reply::slow(1 << 20, 5ms)}, {}, true},
        {"longer than its header says: stopped there, then the right file",
         {},
         std::nullopt,
         {Reply::bytes(land_bytes() + std::string(1 << 20, 'x'))},
         {fmt::format("{}: more than the {} bytes its header announces", file_url, land_bytes().size())},
         false},
        {"a length beyond any land index announced: refused before a byte is written, then the right file",
         {},
         std::nullopt,
         {Reply::announcing(uint64_t(4) << 30)},
         {fmt::format("{}: {} bytes announced, more than a land index may hold ({} at most)", file_url,
                      uint64_t(4) << 30, route::kLandMaxBytes)},
         false},
        {"a header announcing a length beyond any land index: stopped at its first bytes, then the right file",
         {},
         std::nullopt,
         {Reply::bytes(huge_header + std::string(1 << 20, 'x'))},
         {fmt::format("{}: its header announces {} bytes, more than a land index may hold ({} at most)", file_url,
                      huge_length, route::kLandMaxBytes)},
         false},
        {"no land index: stopped at its first bytes, then the right file",
         {},
         std::nullopt,
         {Reply::bytes("<html>" + std::string(1 << 20, ' ') + "</html>")},
         {fmt::format("{} is not a land index of this version (zel-route land build)", file_url)},
         false},
    };
    for (const auto& c : cases) {
        // An ASSERT below ends the whole test, the later cases included, so the trace has to tell
        // which case stopped it.
        SCOPED_TRACE(c.name);
        // Each case has its own folder, host, state and status in place of the fixture's, so no
        // scripted answer, report or leftover file passes from one case to the next.
        TempDir dir;
        FileHost host;
        auto config = api::testing::quick_config(dir.path());
        config.land_resolution = "f";
        config.files_url = host.base_url();
        auto s = api::ApiState::create(config);
        ASSERT_TRUE(s) << s.error().to_string();
        auto state = s->state;
        RecordingStatus status;

        // The answers must be in place before the load starts: a request that came earlier would
        // get a 404 and add a failure the case does not expect.
        host.put(kFile, land_bytes());
        if (c.sum_text) host.put(kSum, *c.sum_text);
        if (!c.sum.empty()) host.script(kSum, c.sum);
        if (!c.file.empty()) host.script(kFile, c.file);
        const std::string file_url_here = host.base_url() + kFile;
        const std::string sum_url_here = host.base_url() + kSum;

        core::log::Capture capture;
        auto task = api::ensure_land_loaded(api::ApiState::sources_of(state),
                                            std::shared_ptr<RecordingStatus>(state, &status), {10ms, 10s});
        ASSERT_TRUE(task.started());
        task.wait();
        ASSERT_TRUE(state->sources.land());
        EXPECT_EQ(state->sources.land_name(), "hosted land");
        EXPECT_EQ(read_file(dir.path() / kFile), land_bytes());
        EXPECT_FALSE(fs::exists(dir.path() / "land" / "land-f.bin.part"));
        // Only a file that was downloaded to its end and then did not load is kept aside.
        // Downloads refused on the way leave neither this file nor the ".part" one.
        EXPECT_EQ(fs::exists(dir.path() / "land" / "land-f.bin.bad"), c.set_aside);

        std::vector<std::string> failed;
        for (const auto& r : status.reports())
            if (r.starts_with("failed: ")) failed.push_back(r.substr(8));
        // An ASSERT, because the loop below uses the same index for both lists.
        ASSERT_EQ(failed.size(), c.failures.size());
        for (size_t i = 0; i < failed.size(); ++i) {
            std::string want = c.failures[i];
            // Puts this case's addresses into a copy of the expected text: "{sum} holds no
            // SHA-256" becomes the host's address, the checksum path and the same ending.
            // Replacing the first match is enough, as no text names an address twice.
            for (auto [from, to] : {std::pair{file_url, file_url_here}, std::pair{sum_url, sum_url_here}})
                if (auto at = want.find(from); at != std::string::npos) want.replace(at, from.size(), to);
            if (want != "*") {
                EXPECT_EQ(failed[i], want);
            }
        }
        auto reports = status.reports();
        // The failed passes report in between, so only the two ends of the list are fixed here.
        EXPECT_EQ(reports.front(), "download started");
        EXPECT_EQ(reports.back(), "finished");
        EXPECT_EQ(reports[reports.size() - 2], "loading");
        // Both the bytes done and the total must be those of the good file, even when an earlier
        // pass was announced as 4 GiB.
        EXPECT_EQ(status.last_progress(), (std::pair<uint64_t, std::optional<uint64_t>>{land_bytes().size(),
                                                                                       land_bytes().size()}));

        // The last download is the one that loaded.
        std::optional<core::log::Event> downloaded;
        for (const auto& e : capture.events_of("zel_api::files"))
            if (e.message == "the land index downloaded to " + (dir.path() / kFile).string()) downloaded = e;
        ASSERT_TRUE(downloaded);
        EXPECT_EQ(downloaded->field("checked"), c.checked ? "true" : "false");
        // Whole megabytes, rounded down: 2,345,678 bytes would give "2".
        EXPECT_EQ(downloaded->field("mb"), std::to_string(land_bytes().size() / 1'000'000));
        // Each failed pass leaves one warning, so the two counts must agree. The wording speaks of
        // a minute even though this load was given much shorter times.
        size_t warnings = 0;
        for (const auto& e : capture.events_of("zel_api::files"))
            if (e.level == core::log::Level::Warn && e.message.starts_with("the land index from " + host.base_url() + ": ") &&
                e.message.ends_with("; again in a minute"))
                ++warnings;
        EXPECT_EQ(warnings, c.failures.size());
    }
}

TEST_F(LandFetch, SetAsideFileIsTheBrokenDownload) {
    std::string broken = land_bytes().substr(0, 1000);
    // No checksum is put on the host, so the first 1000 bytes pass as an unchecked download and
    // fail only when loaded.
    host_.put(kFile, land_bytes());
    host_.script(kFile, {Reply::bytes(broken)});
    start(host_.base_url());
    auto task = ensure();
    task.wait();
    ASSERT_TRUE(state_->sources.land());
    EXPECT_EQ(read_file(dir_.path() / "land" / "land-f.bin.bad"), broken);
    // One request for the broken answer and one for the good: a pass asks for the file once.
    EXPECT_EQ(host_.count(kFile), 2u);
}

// A power cut after the rename must not leave a land index that is there by its name and empty.
TEST_F(LandFetch, TheDownloadIsOnTheDiskBeforeItsName) {
    host_.put(kFile, land_bytes());
    start(host_.base_url());
    // Made before the load starts, so that the calls of the whole download are in it.
    support::SyncLog disk;
    auto task = ensure();
    task.wait();
    ASSERT_TRUE(state_->sources.land());
    // `canonical` needs the file to exist, so it can be called only after the load.
    const fs::path file = fs::canonical(dest());
    std::string seen;
    for (const auto& c : disk.calls()) seen += support::to_string(c) + "\n";
    // Each search starts from the place where the one before it matched, which proves the order:
    // the data flushed under the ".part" name, then the rename, then the folder flushed so that
    // the new name lasts too. Were the rename first, a power cut could keep the name and lose the
    // data.
    const long flushed = disk.find({"fdatasync", file.string() + ".part", {}});
    const long renamed = disk.find({"rename", file.string() + ".part", file.string()}, flushed);
    EXPECT_TRUE(flushed >= 0 && renamed > flushed) << seen;
    EXPECT_GE(disk.find({"fsync", file.parent_path().string(), {}}, renamed), 0) << seen;
}

TEST_F(LandFetch, FileAlreadyThereIsLoadedWithoutAsking) {
    // Started over an empty folder on purpose: had the file been there, the state would have
    // loaded it at start and `ensure` would have had nothing to begin.
    start(host_.base_url());
    // Put in place after start, as another process (or the user) might.
    write_file(dest(), land_bytes());
    core::log::Capture capture;
    auto task = ensure();
    task.wait();
    EXPECT_EQ(state_->sources.land_name(), "hosted land");
    // Not even the checksum is asked for when the file is already in the folder.
    EXPECT_TRUE(host_.requests().empty());
    EXPECT_EQ(status_.reports(), (std::vector<std::string>{"load started", "finished"}));
    bool found = false;
    for (const auto& e : capture.events_of("zel_api::files"))
        found = found || e.message == "the land index found in " + dest().string();
    EXPECT_TRUE(found);
}

TEST_F(LandFetch, AFailingPassIsRetriedUntilStopped) {
    // Unlike a scripted answer this one does not run out, so no pass can succeed. The checksum
    // file is simply absent, which lets each pass go on to the land file.
    host_.always(kFile, Reply::with_status(503));
    start(host_.base_url());
    auto task = ensure();
    ASSERT_TRUE(host_.wait_for_count(kFile, 3, 20s));
    task.stop();
    EXPECT_FALSE(state_->sources.land());
    EXPECT_FALSE(fs::exists(dest()));
    auto failed = failures();
    // Two and not three: the third request has reached the host when the wait ends, but `stop` may
    // come before its failure is reported.
    ASSERT_GE(failed.size(), 2u);
    EXPECT_EQ(failed[0], fmt::format("{}{} answered 503 Service Unavailable", host_.base_url(), kFile));
}

// The file host's address may carry a user and password: neither the fetch status (which any
// site may read) nor the log names them.
TEST_F(LandFetch, TheHostsPasswordIsNeitherReportedNorLogged) {
    host_.always(kFile, Reply::with_status(503));
    std::string hidden = host_.base_url();
    // User and password belong right after the two slashes of the address.
    hidden.insert(hidden.find("//") + 2, "orvane:s3cret@");
    core::log::Capture capture;
    start(hidden);
    auto task = ensure();
    ASSERT_TRUE(host_.wait_for_count(kFile, 2, 20s));
    task.stop();
    auto failed = failures();
    ASSERT_FALSE(failed.empty());
    std::string shown = host_.base_url();
    shown.insert(shown.find("//") + 2, "***@");
    EXPECT_EQ(failed[0], fmt::format("{}{} answered 503 Service Unavailable", shown, kFile));
    for (const auto& f : failed) EXPECT_EQ(f.find("s3cret"), std::string::npos) << f;
    // Counting the warnings with the masked address proves that there was something to search; an
    // empty log would pass the check for the password too.
    size_t warnings = 0;
    for (const auto& e : capture.events_of("zel_api::files")) {
        EXPECT_EQ(e.message.find("s3cret"), std::string::npos) << e.message;
        warnings += e.message.starts_with("the land index from " + shown + ": ");
    }
    EXPECT_GE(warnings, 1u);
}

TEST_F(LandFetch, HostGoneIsAnAskingError) {
    // A port that nothing listens on.
    std::string url;
    {
        // The host ends with this block and its port closes, while the address it had stays in
        // `url`.
        FileHost gone;
        url = gone.base_url();
    }
    start(url);
    auto task = ensure();
    // With no host left to count requests, the reports are polled instead, for at most 20 seconds.
    auto until = std::chrono::steady_clock::now() + 20s;
    while (failures().empty() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    task.stop();
    auto failed = failures();
    ASSERT_FALSE(failed.empty());
    // The checksum is asked for before the land file, so its address is the one in the error. What
    // follows depends on the system and is left open.
    EXPECT_TRUE(failed[0].starts_with("asking " + url + kSum + ": ")) << failed[0];
}

TEST_F(LandFetch, NotStarted) {
    struct Case {
        std::string name;
        std::optional<std::string> files_url;
        std::string resolution;
        bool file_at_start = false;
    };
    for (const auto& c : std::vector<Case>{{"no file host", std::nullopt, "f"},
                                           {"another resolution", "URL", "none"},
                                           {"a path of its own", "URL", "PATH", true},
                                           {"an index loaded at start", "URL", "f", true}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path file = dir.path() / "land" / "land-f.bin";
        if (c.file_at_start) write_file(file, land_bytes());
        auto config = api::testing::quick_config(dir.path());
        config.land_resolution = c.resolution == "PATH" ? file.string() : c.resolution;
        if (c.files_url) config.files_url = host_.base_url();
        auto s = api::ApiState::create(config);
        ASSERT_TRUE(s) << s.error().to_string();
        auto task = api::ensure_land_loaded(s->state);
        EXPECT_FALSE(task.started());
    }
    // Checked after all the cases, so it also covers the creation of their states: none of it may
    // ask the host.
    EXPECT_TRUE(host_.requests().empty());
}

TEST_F(LandFetch, StartedOncePerProcess) {
    host_.put(kFile, land_bytes());
    start(host_.base_url());
    auto first = ensure();
    EXPECT_TRUE(first.started());
    // The first call holds the claim, so the second gets a task that was not started and does no
    // work of its own. A fresh state can begin its own load, as each case of Scenarios does.
    auto second = ensure();
    EXPECT_FALSE(second.started());
    first.wait();
    EXPECT_TRUE(state_->sources.land());
}

// A file of the program's own resolution longer than any land index (sparse here), whose header
// agrees with its length: refused unread at start and set aside, to be fetched again.
TEST(LandIndex, OneLongerThanAnyIndexIsSetAsideAtStart) {
    TempDir dir;
    const fs::path file = dir.path() / "land" / "land-f.bin";
    // One byte over the limit, the smallest size that must be refused.
    const uint64_t huge = route::kLandMaxBytes + 1;
    std::string header = land_bytes().substr(0, route::kLandHeaderBytes);
    // Makes the header announce exactly `huge` bytes, so that nothing but the limit can refuse the
    // file. With a file of 1000 bytes and a limit of 5000, `huge` is 5001, and the source length
    // of 11 grows by 4001 to 4012.
    support::put_u64(header, 8, support::get_u64(header, 8) + (huge - land_bytes().size()));
    write_file(file, header);
    // Lengthens the file with zeros that need not be written, so the test stays quick despite the
    // size.
    fs::resize_file(file, huge);
    auto start = api::load_start_land(dir.path(), "f", true);
    ASSERT_TRUE(start) << start.error().to_string();
    // The start succeeds without land and carries a warning: an index that cannot be used does not
    // keep the program from starting.
    EXPECT_FALSE(start->land);
    EXPECT_FALSE(fs::exists(file));
    const fs::path aside = dir.path() / "land" / "land-f.bin.bad";
    // The whole length shows that the file was moved as it was, not cut.
    EXPECT_EQ(fs::file_size(aside), huge);
    ASSERT_TRUE(start->warning);
    EXPECT_EQ(start->warning->to_string(),
              fmt::format("the land index in {} does not load: moved to {}, to be fetched again: {} is larger than a "
                          "land index may be ({} bytes, {} at most)",
                          file.string(), aside.string(), file.string(), huge, route::kLandMaxBytes));
}

TEST(LandIndex, LoadedByResolution) {
    TempDir dir;
    write_file(dir.path() / "land" / "land-f.bin", land_bytes());
    write_file(dir.path() / "land" / "land-x.bin", "ZELLAND1 broken");
    struct Case {
        std::string resolution;
        std::string result;  // "none", the source text, or the error's start
    };
    // A plain name is looked up as "land/land-<name>.bin" in the data folder, a path is taken as
    // it is, and "none" succeeds without an index.
    const std::vector<Case> cases = {
        {"none", "none"},
        {"f", "hosted land"},
        {(dir.path() / "land" / "land-f.bin").string(), "hosted land"},
        {"x", "error"},
        {"h", "error"},  // missing, and not the one the host offers
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.resolution);
        auto land = api::load_land_index(dir.path(), c.resolution);
        if (c.result == "error") {
            EXPECT_FALSE(land);
            continue;
        }
        ASSERT_TRUE(land) << land.error().to_string();
        // Two levels: the call succeeded, and the pointer inside it may still be null, which means
        // no index.
        EXPECT_EQ(*land ? (*land)->source() : "none", c.result);
    }

    // A missing "f" is no error, unlike the missing "h" above, because the host can still supply
    // it: the result is a null index and a single warning.
    TempDir empty;
    core::log::Capture capture;
    auto missing = api::load_land_index(empty.path(), "f");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(*missing);
    auto warnings = capture.events_of("zel_api");
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].message, "no land index at " + (empty.path() / "land" / "land-f.bin").string() +
                                       " (zel-route land build, or the storage's): routes ignore the land until it is in");
}

}  // namespace

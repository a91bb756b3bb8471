// GET /tiles/{name} relayed from the loopback file host: ranges, names, headers, the host's own
// errors, a host that is down, and bodies too large to hold that are streamed through.

#include <gtest/gtest.h>

#include <random>

#include "core/log.h"
#include "core/text.h"
#include "tests/api/status/fixtures.h"
#include "tests/support/file_host/file_host.h"

namespace orvane::api::status::testing {
namespace {

using support::FileHost;
using namespace std::chrono_literals;

constexpr const char* kArchive = "map/coast.pmtiles";

std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen() & 0xff);
    return s;
}

std::vector<std::string> warnings(const core::log::Capture& logs) {
    std::vector<std::string> out;
    for (const auto& e : logs.events_of("zel_api::files"))
        if (e.level == core::log::Level::Warn) out.push_back(e.message);
    return out;
}

class TilesRelay : public ::testing::Test {
protected:
    void SetUp() override {
        host_.put(kArchive, archive_, "application/vnd.pmtiles");
        host_.put("map/coast-gshhg.pmtiles", "gshhg archive");
        host_.always(kArchive, FileHost::Reply::serve()
                                   .header("ETag", "\"v1\"")
                                   .header("Last-Modified", "Sat, 01 Mar 2025 06:00:00 GMT")
                                   .header("X-Other", "not relayed"));
    }

    void start(std::string files_url) {
        api_ = std::make_unique<StatusApi>([files_url](ApiConfig& c) { c.files_url = files_url; });
        api_->start();
    }

    std::string archive_ = random_bytes(100'000, 7);
    FileHost host_;
    std::unique_ptr<StatusApi> api_;
};

TEST_F(TilesRelay, ARangeAnswersTheHostsPartialContent) {
    start(host_.base_url());
    core::log::Capture logs;
    auto a = api_->get("/tiles/coast.pmtiles", {{"Range", "bytes=0-16383"}});
    EXPECT_EQ(a.status, 206);
    EXPECT_EQ(a.body.size(), 16'384u);
    EXPECT_TRUE(a.body == archive_.substr(0, 16'384));
    EXPECT_EQ(a.header("content-range"), "bytes 0-16383/100000");
    EXPECT_EQ(a.header("accept-ranges"), "bytes");
    EXPECT_EQ(a.header("content-type"), "application/octet-stream");
    EXPECT_EQ(a.header("etag"), "\"v1\"");
    EXPECT_EQ(a.header("last-modified"), "Sat, 01 Mar 2025 06:00:00 GMT");
    EXPECT_FALSE(a.header("x-other"));
    EXPECT_FALSE(a.header("content-encoding")) << "tiles are never compressed";
    EXPECT_EQ(a.header("access-control-allow-origin"), "*");
    // Accept-Ranges comes first, then the host's headers in their fixed order.
    ASSERT_GE(a.headers.size(), 5u);
    std::vector<std::string> names;
    for (const auto& [n, v] : a.headers) names.push_back(core::ascii_lower(n));
    auto at = [&](std::string_view n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
    EXPECT_LT(at("accept-ranges"), at("content-type"));
    EXPECT_LT(at("content-type"), at("content-range"));
    EXPECT_LT(at("content-range"), at("etag"));
    EXPECT_LT(at("etag"), at("last-modified"));
    auto requests = host_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("range"), "bytes=0-16383");
    EXPECT_EQ(requests[0].header("user-agent"), "orvane/0.1.0");
    EXPECT_TRUE(warnings(logs).empty());
}

TEST_F(TilesRelay, OnlyTheTwoNamesAreRelayed) {
    start(host_.base_url());
    for (std::string target : {"/tiles/Coast.pmtiles", "/tiles/COAST.PMTILES", "/tiles/other.pmtiles",
                               "/tiles/coast.pmtiles%2F..%2Fsecret", "/tiles/..%2Fcoast.pmtiles", "/tiles/coast.pmtiles%00"}) {
        auto a = api_->get(target);
        EXPECT_EQ(a.status, 404) << target;
        EXPECT_TRUE(a.body.empty()) << target;
        EXPECT_FALSE(a.header("content-type")) << target;
    }
    EXPECT_TRUE(host_.requests().empty());
    auto g = api_->get("/tiles/coast-gshhg.pmtiles");
    EXPECT_EQ(g.status, 200);
    EXPECT_EQ(g.body, "gshhg archive");
}

TEST_F(TilesRelay, NoFileHostAnswers404ForBothNames) {
    for (std::string blank : {"", "   ", "\t"}) {
        start(blank);
        for (std::string target : {"/tiles/coast.pmtiles", "/tiles/coast-gshhg.pmtiles"}) {
            auto a = api_->get(target);
            EXPECT_EQ(a.status, 404) << "'" << blank << "' " << target;
            EXPECT_TRUE(a.body.empty());
        }
    }
    EXPECT_TRUE(host_.requests().empty());
}

TEST_F(TilesRelay, ABaseWithOrWithoutItsSlashReachesTheSameAddress) {
    std::string base = host_.base_url();
    for (std::string url : {base, base.substr(0, base.size() - 1), base + "//"}) {
        host_.clear_requests();
        start(url);
        auto a = api_->get("/tiles/coast.pmtiles", {{"Range", "bytes=10-19"}});
        EXPECT_EQ(a.status, 206) << url;
        EXPECT_EQ(a.body, archive_.substr(10, 10)) << url;
        auto requests = host_.requests();
        ASSERT_EQ(requests.size(), 1u) << url;
        EXPECT_EQ(requests[0].path, "map/coast.pmtiles") << url;
    }
}

TEST_F(TilesRelay, ARangeThatIsNotVisibleAsciiIsDropped) {
    start(host_.base_url());
    auto a = api_->get("/tiles/coast.pmtiles", {{"Range", "bytes=0-\xe9"}});
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.body == archive_);
    ASSERT_EQ(host_.requests().size(), 1u);
    EXPECT_FALSE(host_.requests()[0].header("range"));
    // A tab is visible enough: it goes along, and the host, which cannot read such a range, refuses it
    // (it would have answered the whole file had the header been dropped).
    auto t = api_->get("/tiles/coast.pmtiles", {{"Range", "bytes=0-\t9"}});
    EXPECT_EQ(t.status, 416) << t.body.size();
}

TEST_F(TilesRelay, HostHeadersThatAreNotVisibleAsciiAreLeftOut) {
    host_.always(kArchive, FileHost::Reply::serve().header("ETag", "\"caf\xc3\xa9\"").header("Last-Modified", "today"));
    start(host_.base_url());
    auto a = api_->get("/tiles/coast.pmtiles", {{"Range", "bytes=0-9"}});
    EXPECT_EQ(a.status, 206);
    EXPECT_FALSE(a.header("etag"));
    EXPECT_EQ(a.header("last-modified"), "today");
}

TEST_F(TilesRelay, TheHostsErrorsPassThroughWithoutAWarning) {
    host_.script(kArchive, {FileHost::Reply::with_status(404, "no such archive"),
                            FileHost::Reply::with_status(416, "bad range"), FileHost::Reply::with_status(503, "busy")});
    start(host_.base_url());
    core::log::Capture logs;
    for (auto [status, body] : std::vector<std::pair<int, std::string>>{{404, "no such archive"}, {416, "bad range"},
                                                                        {503, "busy"}}) {
        auto a = api_->get("/tiles/coast.pmtiles");
        EXPECT_EQ(a.status, status);
        EXPECT_EQ(a.body, body);
        EXPECT_EQ(a.header("content-type"), "application/octet-stream");
        EXPECT_EQ(a.header("accept-ranges"), "bytes");
    }
    EXPECT_TRUE(warnings(logs).empty());
}

// A hostile or intercepted host cannot put a page or a script on the API's origin, which the page
// trusts: whatever type it names, at whatever status, the relay answers bytes that are neither
// sniffed nor, opened as a document, run with the origin's rights.
TEST_F(TilesRelay, TheHostsTypeNeverReachesThePage) {
    const std::string page = "<!doctype html><script>fetch('/api/settings')</script>";
    struct Case {
        std::string type;
        FileHost::Reply reply;
        std::vector<std::pair<std::string, std::string>> headers;
        int status;
    };
    std::vector<Case> cases = {
        {"text/html", FileHost::Reply::serve(), {}, 200},
        {"text/html; charset=utf-8", FileHost::Reply::serve(), {{"Range", "bytes=0-9"}}, 206},
        {"image/svg+xml", FileHost::Reply::serve(), {}, 200},
        {"application/javascript", FileHost::Reply::serve(), {}, 200},
        {"", FileHost::Reply::serve(), {}, 200},
        {"text/html", FileHost::Reply::with_status(404, page).header("Content-Type", "text/html"), {}, 404},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.type + " " + std::to_string(c.status));
        host_.put(kArchive, page, c.type);
        host_.script(kArchive, {c.reply});
        start(host_.base_url());
        auto a = api_->get("/tiles/coast.pmtiles", c.headers);
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.header("content-type"), "application/octet-stream");
        EXPECT_EQ(a.header("x-content-type-options"), "nosniff");
        EXPECT_EQ(a.header("content-security-policy"), "sandbox");
        EXPECT_EQ(a.body, c.status == 206 ? page.substr(0, 10) : page);
    }
}

TEST_F(TilesRelay, AHostThatIsDownAnswers502AndWarnsOnce) {
    uint16_t closed;
    {
        auto probe = http::listen_tcp("127.0.0.1", 0);
        ASSERT_TRUE(probe);
        closed = probe->port();
    }
    std::string files_url = fmt::format("http://127.0.0.1:{}/", closed);
    start(files_url);
    core::log::Capture logs;
    auto a = api_->get("/tiles/coast.pmtiles", {{"Range", "bytes=0-99"}});
    EXPECT_EQ(a.status, 502);
    EXPECT_EQ(a.header("content-type"), "text/plain; charset=utf-8");
    std::string asking = fmt::format("asking http://127.0.0.1:{}/map/coast.pmtiles: ", closed);
    EXPECT_TRUE(a.body.starts_with(asking)) << a.body;
    auto w = warnings(logs);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], fmt::format("the coast tiles from {}: {}", files_url, a.body));

    // A host address with a user and a password: neither reaches the answer or the log.
    start(fmt::format("http://orvane:s3cret@127.0.0.1:{}/", closed));
    auto named = api_->get("/tiles/coast.pmtiles");
    EXPECT_EQ(named.status, 502);
    EXPECT_TRUE(named.body.starts_with(fmt::format("asking http://***@127.0.0.1:{}/map/coast.pmtiles: ", closed)))
        << named.body;
    w = warnings(logs);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[1], fmt::format("the coast tiles from http://***@127.0.0.1:{}/: {}", closed, named.body));
    for (const auto& e : logs.events()) EXPECT_EQ(e.message.find("s3cret"), std::string::npos) << e.message;
}

TEST_F(TilesRelay, ABodyThatFailsBeforeItStartsAnswers502Reading) {
    host_.script(kArchive, {FileHost::Reply::cut_short(0)});
    start(host_.base_url());
    core::log::Capture logs;
    auto a = api_->get("/tiles/coast.pmtiles");
    EXPECT_EQ(a.status, 502);
    EXPECT_TRUE(a.body.starts_with(fmt::format("reading {}map/coast.pmtiles: ", host_.base_url()))) << a.body;
    EXPECT_EQ(warnings(logs).size(), 1u);
}

TEST_F(TilesRelay, AWholeArchiveIsStreamedThroughNotHeld) {
    std::string big = random_bytes(6'000'000, 11);
    host_.put(kArchive, big, "application/vnd.pmtiles");
    host_.script(kArchive, {FileHost::Reply::slow(256 * 1024, 5ms), FileHost::Reply::serve()});
    start(host_.base_url());
    for (int i = 0; i < 2; ++i) {
        auto a = api_->get("/tiles/coast.pmtiles");
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.header("content-length"), std::to_string(big.size()));
        EXPECT_EQ(a.body.size(), big.size());
        EXPECT_TRUE(a.body == big) << "pass " << i;
    }
}

TEST_F(TilesRelay, ABodyCutShortByTheHostCutsTheAnswer) {
    std::string big = random_bytes(3'000'000, 5);
    host_.put(kArchive, big);
    host_.script(kArchive, {FileHost::Reply::cut_short(1'000'000)});
    start(host_.base_url());
    core::log::Capture logs;
    http::testing::Connection c(api_->port());
    ASSERT_TRUE(c.send(http::testing::request_text(api_->port(), "GET", "/tiles/coast.pmtiles")));
    // The status and the whole length went out; the body stops where the host's did.
    EXPECT_FALSE(c.read());
    EXPECT_TRUE(c.closed_by_peer());
    for (int i = 0; i < 200 && warnings(logs).empty(); ++i) std::this_thread::sleep_for(10ms);
    auto w = warnings(logs);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_TRUE(w[0].starts_with(fmt::format("the coast tiles from {}: reading ", host_.base_url()))) << w[0];
    // The relay goes on.
    auto a = api_->get("/tiles/coast.pmtiles", {{"Range", "bytes=0-9"}});
    EXPECT_EQ(a.status, 206);
}

TEST_F(TilesRelay, HeadAsksTheHostButSendsNoBody) {
    start(host_.base_url());
    http::testing::Connection c(api_->port());
    ASSERT_TRUE(c.send(http::testing::request_text(api_->port(), "HEAD", "/tiles/coast.pmtiles")));
    auto a = c.read(true);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->status, 200);
    EXPECT_EQ(a->header("content-length"), std::to_string(archive_.size()));
    EXPECT_TRUE(a->body.empty());
}

}  // namespace
}  // namespace orvane::api::status::testing

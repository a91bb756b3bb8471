#include "fetch/client.h"

#include <thread>

#include <gtest/gtest.h>

#include "core/log.h"
#include "tests/support/weather_server/weather_server.h"

namespace orvane::fetch {
namespace {

using support::WeatherServer;
using Reply = WeatherServer::Reply;
using namespace std::chrono_literals;

// Records the waits between attempts instead of waiting.
struct Sleeps {
    std::shared_ptr<std::vector<std::chrono::nanoseconds>> waits = std::make_shared<std::vector<std::chrono::nanoseconds>>();
    RetrySleep fn() const {
        auto w = waits;
        return [w](const core::CancelToken&, std::chrono::nanoseconds d) {
            w->push_back(d);
            return false;
        };
    }
};

Mirror mirror_of(const WeatherServer& s, std::string_view name) {
    auto m = GFS.mirror_by_name(s.base_url());
    EXPECT_TRUE(m);
    return Mirror{name, m->base};
}

class ClientTest : public ::testing::Test {
protected:
    Client make(std::vector<Mirror> mirrors, uint32_t attempts = 3) {
        auto c = Client::create(std::move(mirrors), attempts, 10s, sleeps.fn());
        EXPECT_TRUE(c) << c.error().to_string();
        return std::move(*c);
    }
    std::vector<core::log::Event> events(std::string_view message) const {
        std::vector<core::log::Event> out;
        for (auto& e : capture.events_of("zel_fetch::client"))
            if (e.message == message) out.push_back(e);
        return out;
    }
    WeatherServer a, b;
    Sleeps sleeps;
    core::log::Capture capture;
    const std::string body = support::fake_grib(100);
};

TEST_F(ClientTest, AbsentOnFirstMirrorFetchedFromSecond) {
    b.put("f/x", body);
    auto c = make({mirror_of(a, "a"), mirror_of(b, "b")});
    auto r = c.get("f/x", Portion::of(ByteRange{10, 29}));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->mirror.name, "b");
    EXPECT_EQ(r->body, body.substr(10, 20));
    EXPECT_TRUE(sleeps.waits->empty());
    auto absent = events("absent on this mirror");
    ASSERT_EQ(absent.size(), 1u);
    EXPECT_EQ(absent[0].level, core::log::Level::Debug);
    EXPECT_EQ(absent[0].field("mirror"), "a");
    EXPECT_EQ(absent[0].field("key"), "f/x");
    EXPECT_EQ(absent[0].field("status"), "404 Not Found");
    ASSERT_EQ(b.requests().size(), 1u);
    EXPECT_EQ(b.requests()[0].range, "bytes=10-29");
    EXPECT_EQ(b.requests()[0].user_agent, "zel-fetch/0.1.0 (marlinde-router)");
}

TEST_F(ClientTest, EveryMirrorAbsentIsNotPublished) {
    a.always("f/x", Reply::with_status(403));
    auto c = make({mirror_of(a, "a"), mirror_of(b, "b")});
    auto r = c.get("f/x", Portion::whole());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().not_published());
    EXPECT_EQ(r.error().key(), "f/x");
    EXPECT_TRUE(sleeps.waits->empty());
    EXPECT_TRUE(events("fetch failed").empty());
    EXPECT_EQ(events("absent on this mirror").size(), 2u);

    auto none = make({});
    EXPECT_TRUE(none.get("f/x", Portion::whole()).error().not_published());
}

TEST_F(ClientTest, RetriesWithGrowingDelayThenFails) {
    a.always("f/x", Reply::with_status(503));
    auto c = make({mirror_of(a, "a")}, 3);
    auto r = c.get("f/x", Portion::whole());
    ASSERT_FALSE(r);
    ASSERT_FALSE(r.error().not_published());
    EXPECT_EQ(r.error().error().to_string(), "a answered 503 Service Unavailable for f/x");
    EXPECT_EQ(*sleeps.waits, (std::vector<std::chrono::nanoseconds>{500ms, 1000ms}));
    EXPECT_EQ(a.count("f/x"), 3u);
    auto failed = events("fetch failed");
    ASSERT_EQ(failed.size(), 3u);
    EXPECT_EQ(failed[0].field("attempt"), "1");
    EXPECT_EQ(failed[2].field("attempt"), "3");
    EXPECT_EQ(failed[2].field("error"), "a answered 503 Service Unavailable for f/x");

    EXPECT_EQ(retry_delay_ms(3), 2000u);
    EXPECT_EQ(retry_delay_ms(200), UINT64_MAX);
}

TEST_F(ClientTest, TransientFailuresThenSuccessAnd429) {
    a.put("f/x", body);
    a.script("f/x", {Reply::with_status(503), Reply::with_status(429)});
    auto c = make({mirror_of(a, "a")}, 3);
    auto r = c.get("f/x", Portion::of(ByteRange{0, 15}));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->body, body.substr(0, 16));
    EXPECT_EQ(*sleeps.waits, (std::vector<std::chrono::nanoseconds>{500ms, 1000ms}));
    EXPECT_EQ(a.requests().back().range, "bytes=0-15");
}

TEST_F(ClientTest, FailingMirrorThenAbsentMirrorIsNotPublished) {
    a.always("f/x", Reply::with_status(500));
    auto c = make({mirror_of(a, "a"), mirror_of(b, "b")}, 2);
    auto r = c.get("f/x", Portion::whole());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().not_published());
    EXPECT_EQ(*sleeps.waits, (std::vector<std::chrono::nanoseconds>{500ms}));
    auto both = events("absent on a mirror, failing on another: not published yet");
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].field("error"), "a answered 500 Internal Server Error for f/x");
    EXPECT_EQ(both[0].field("key"), "f/x");
}

TEST_F(ClientTest, FinalAnswersStopAtOnce) {
    b.put("f/x", body);
    a.put("f/x", body);
    struct Case {
        Reply reply;
        Portion portion;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{
             {Reply::with_status(401), Portion::whole(), "a answered 401 Unauthorized for f/x"},
             {Reply::with_status(416), Portion::of(ByteRange{5, 9}), "a answered 416 Range Not Satisfiable for f/x"},
             {Reply::with_status(299), Portion::whole(), ""},
             {Reply::with_status(799), Portion::whole(), "a answered 799 <unknown status code> for f/x"},
             {Reply::whole(), Portion::of(ByteRange{5, 9}), "a ignored the byte range for f/x"},
         }) {
        a.script("f/x", {c.reply});
        b.clear_requests();
        auto client = make({mirror_of(a, "a"), mirror_of(b, "b")}, 1);
        auto r = client.get("f/x", c.portion);
        if (c.error.empty()) {
            EXPECT_TRUE(r);  // any 2xx with a body is fetched
            continue;
        }
        ASSERT_FALSE(r) << c.error;
        EXPECT_TRUE(r.error().error().to_string().starts_with(c.error)) << r.error().error().to_string();
        EXPECT_EQ(b.requests().size(), 0u) << c.error;
    }
}

TEST_F(ClientTest, RedirectsAreFollowedOverHttp) {
    a.put("real", body);
    a.script("moved", {Reply::redirect(a.base_url() + "real")});
    auto c = make({mirror_of(a, "a")}, 1);
    auto r = c.get("moved", Portion::whole());
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->body, body);
    // An endless chain is cut off.
    a.always("loop", Reply::redirect(a.base_url() + "loop"));
    auto loop = c.get("loop", Portion::whole());
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().error().message(), fmt::format("requesting {}loop", a.base_url()));
    EXPECT_LE(a.count("loop"), 6u);
    // Only http and https are followed.
    a.always("ftp", Reply::redirect("ftp://127.0.0.1/real"));
    auto ftp = c.get("ftp", Portion::whole());
    ASSERT_FALSE(ftp);
    EXPECT_EQ(ftp.error().error().message(), fmt::format("requesting {}ftp", a.base_url()));
    a.always("file", Reply::redirect("file:///etc/passwd"));
    EXPECT_FALSE(c.get("file", Portion::whole()));
}

TEST_F(ClientTest, RangeHeadersAndProbe) {
    a.put("f/x", body);
    auto c = make({mirror_of(a, "a")});
    ASSERT_TRUE(c.get("f/x", Portion::of(ByteRange{80, std::nullopt})));
    EXPECT_EQ(a.requests().back().range, "bytes=80-");
    EXPECT_EQ(c.get("f/x", Portion::of(ByteRange{80, std::nullopt}))->body, body.substr(80));

    auto probe = c.get("f/x", Portion::probe());
    ASSERT_TRUE(probe);
    EXPECT_TRUE(probe->body.empty());
    EXPECT_EQ(a.requests().back().range, "bytes=0-15");
    a.script("f/x", {Reply::whole()});
    auto whole = c.get("f/x", Portion::probe());
    ASSERT_TRUE(whole);
    EXPECT_TRUE(whole->body.empty());
    EXPECT_TRUE(c.get("absent", Portion::probe()).error().not_published());
}

TEST_F(ClientTest, NotPublishedUntilPublished) {
    a.put("f/late", body, false);
    auto c = make({mirror_of(a, "a")});
    EXPECT_TRUE(c.get("f/late", Portion::probe()).error().not_published());
    EXPECT_TRUE(c.get("f/late", Portion::of(ByteRange{0, 19})).error().not_published());
    a.publish("f/late");
    EXPECT_TRUE(c.get("f/late", Portion::probe()));
    EXPECT_EQ(c.get("f/late", Portion::of(ByteRange{0, 19}))->body, body.substr(0, 20));
    auto seen = a.requests_of("f/late");
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].status, 404);
    EXPECT_EQ(seen[3].status, 206);
}

TEST_F(ClientTest, ZeroAttemptsMakeOnePerMirror) {
    a.always("f/x", Reply::with_status(502));
    b.always("f/x", Reply::with_status(502));
    auto c = make({mirror_of(a, "a"), mirror_of(b, "b")}, 0);
    EXPECT_EQ(c.attempts(), 1u);
    auto r = c.get("f/x", Portion::whole());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error().to_string(), "b answered 502 Bad Gateway for f/x");
    EXPECT_EQ(a.count("f/x"), 1u);
    EXPECT_EQ(b.count("f/x"), 1u);
    EXPECT_TRUE(sleeps.waits->empty());
}

TEST_F(ClientTest, ConnectionFailuresAreRetried) {
    int closed_port;
    {
        WeatherServer gone;
        closed_port = gone.port();
    }
    Mirror dead{"dead", GFS.mirror_by_name(fmt::format("http://127.0.0.1:{}/", closed_port))->base};
    auto c = make({dead}, 2);
    auto r = c.get("f/x", Portion::whole());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error().message(), fmt::format("requesting http://127.0.0.1:{}/f/x", closed_port));
    EXPECT_GE(r.error().error().chain().size(), 2u);
    EXPECT_EQ(sleeps.waits->size(), 1u);
}

TEST_F(ClientTest, TextMustBeUtf8) {
    a.put("inv.idx", "1:0:d=x:A:l:anl:\n");
    b.put("bad.idx", std::string("ok\xff"));
    a.put("bad.idx", "fine");
    auto c = make({mirror_of(b, "b"), mirror_of(a, "a")});
    auto text = c.get_text("inv.idx");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->mirror.name, "a");
    EXPECT_EQ(text->text, "1:0:d=x:A:l:anl:\n");
    auto bad = c.get_text("bad.idx");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().error().to_string(), "bad.idx from b is not UTF-8: invalid utf-8 sequence from index 2");
    EXPECT_EQ(a.count("bad.idx"), 0u);
}

TEST_F(ClientTest, CancelStopsASlowAnswer) {
    a.put("slow", body);
    a.always("slow", Reply::serve().after(20s));
    auto c = make({mirror_of(a, "a")});
    core::CancelToken cancel;
    std::thread stopper([&] {
        std::this_thread::sleep_for(200ms);
        cancel.cancel();
    });
    auto r = c.get("slow", Portion::whole(), cancel);
    stopper.join();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().error().to_string(), "cancelled");
    // A token cancelled before the call makes no request at all.
    auto again = c.get("slow", Portion::whole(), cancel);
    EXPECT_EQ(again.error().error().to_string(), "cancelled");
}

TEST(Helpers, JoinUrlAnsweredAndFraming) {
    EXPECT_EQ(join_url("x/data//", "//a/b"), "x/data/a/b");
    EXPECT_EQ(join_url("", "a"), "/a");
    for (auto [url, logged] : std::initializer_list<std::pair<const char*, const char*>>{
             {"https://me:secret@h.example:8443/p?q=a@b", "https://***@h.example:8443/p?q=a@b"},
             {"https://me@h.example/", "https://***@h.example/"},
             {"https://h.example/p@q?r=@", "https://h.example/p@q?r=@"},
             {"me:pa@ss@h.example", "***@h.example"},
             {"h.example", "h.example"},
         })
        EXPECT_EQ(without_credentials(url), logged) << url;
    EXPECT_EQ(answered_error("https://h/races.json", 404).to_string(), "https://h/races.json answered 404 Not Found");
    auto plain = http_client(1s);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->options().user_agent, "orvane/0.1.0");

    std::string good = support::fake_grib(40);
    EXPECT_TRUE(check_grib_framing(good));
    struct Case {
        std::string bytes;
        std::string error;
    };
    std::string edition = good;
    edition[7] = 1;
    std::string tail = good;
    tail[39] = 'x';
    std::string start = good;
    start[0] = 'g';
    for (const auto& c : std::vector<Case>{
             {good.substr(0, 15), "message too short (15 bytes)"},
             {start, "message does not start with GRIB"},
             {edition, "GRIB edition 1, expected 2"},
             {support::fake_grib(1000).substr(0, 999), "indicator declares 1000 bytes, got 999"},
             {good + "7777", "indicator declares 40 bytes, got 44"},
             {tail, "message does not end with 7777"},
         }) {
        auto r = check_grib_framing(c.bytes);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().to_string(), c.error);
    }
}

}  // namespace
}  // namespace orvane::fetch

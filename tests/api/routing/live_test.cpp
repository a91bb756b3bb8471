/*
 * Checks how a search in progress is reported to a client and how its session is registered and
 * ended. A LiveRoute filled under its lock is written as JSON, where the search number and the
 * count of isochrones a client already has decide which isochrones are sent again, while the path
 * goes out whole. The guard test shares one locked session map and separate cancel flags: opening
 * puts a session under its name, ending sets the flag and takes out that session alone.
 */
#include "api/routing/live.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::api::routing {
namespace {

const double T = static_cast<double>(core::Instant::from_ymd_hms(2026, 11, 8, 6).unix_seconds());

std::string live_json(route::LiveRoute& live, std::optional<uint32_t> search, std::optional<uint64_t> from) {
    std::string out;
    core::json::Writer w(out);
    EXPECT_TRUE(write_live_json(w, live, search, from));
    return out;
}

TEST(LiveAnswer, BeforeTheFirstFront) {
    route::LiveRoute live;
    EXPECT_EQ(live_json(live, std::nullopt, std::nullopt),
              R"({"search":0,"phase":"route","t":"1970-01-01T00:00:00Z","hours":0.0,"toGo":null,"from":0,)"
              R"("isochrones":[],"path":[]})");
}

TEST(LiveAnswer, NewIsochronesOnly) {
    route::LiveRoute live;
    {
        auto g = live.lock();
        g->pass = 2;
        g->label = "night";
        g->t = T + 7200.25;
        g->to_go = 123.45;
        g->path = {{T, 45.123456, -10.000004}, {T + 3600, 45.2, -10.5}};
        // The middle point, 0.01° from the first, is thinned out and the ends stay. 45.000049
        // comes out as 45.0, so isochrones are rounded more coarsely than the path, whose
        // 45.123456 keeps five decimals.
        g->isochrones = {{T + 3600, {{{-10.5, 45.0}, {-10.51, 45.0}, {-10.6, 45.000049}}}},
                         {T + 7200, {{{-11, 45}, {-11.1, 45.1}}, {{-12, 46}, {-12.1, 46.1}}}}};
    }
    // The client's search matches pass 2, so `from` 1 skips the first isochrone. The hours count
    // from T, the path's first time: 7200.25 s gives 2.0.
    EXPECT_EQ(live_json(live, 2, 1),
              R"({"search":2,"phase":"night","t":"2026-11-08T08:00:00.250Z","hours":2.0,"toGo":123.5,"from":1,)"
              R"("isochrones":[{"t":"2026-11-08T08:00:00Z","hours":2.0,"lines":[[[-11.0,45.0],[-11.1,45.1]],)"
              R"([[-12.0,46.0],[-12.1,46.1]]]}],"path":[[-10.0,45.12346],[-10.5,45.2]]})");
    // Another search, or no `from`: everything again, thinned and rounded.
    const std::string all = R"("from":0,"isochrones":[{"t":"2026-11-08T07:00:00Z","hours":1.0,"lines":[[[-10.5,45.0],)"
                            R"([-10.6,45.0]]]},)";
    EXPECT_NE(live_json(live, 1, 1).find(all), std::string::npos);
    EXPECT_NE(live_json(live, 2, std::nullopt).find(all), std::string::npos);
    // Past the end: the count, and nothing.
    EXPECT_NE(live_json(live, 2, 9).find(R"("from":2,"isochrones":[],)"), std::string::npos);
}

TEST(LiveNames, LettersDigitsDashAndUnderscore) {
    EXPECT_TRUE(is_live_name("a"));
    EXPECT_TRUE(is_live_name(std::string(64, 'x')));
    EXPECT_TRUE(is_live_name("Route-1_b"));
    // A name has 1 to 64 characters; a letter outside ASCII is refused like a space or a slash.
    for (std::string_view bad : {"", "a b", "a.b", "é", "a/b"}) EXPECT_FALSE(is_live_name(bad)) << bad;
    EXPECT_FALSE(is_live_name(std::string(65, 'x')));
}

TEST(RoutingGuard, RemovesOnlyItsOwnSessionOnce) {
    core::NamedMutex<SessionMap> sessions{"routing lock"};
    auto c1 = std::make_shared<route::CancelFlag>(false);
    auto c2 = std::make_shared<route::CancelFlag>(false);
    {
        RoutingGuard first = RoutingGuard::open(sessions, "n", c1, std::make_shared<route::LiveRoute>());
        {
            RoutingGuard second = RoutingGuard::open(sessions, "n", c2, std::make_shared<route::LiveRoute>());
            EXPECT_FALSE(c1->load());  // replaced, not stopped
            first.drop();
            EXPECT_TRUE(c1->load());
            ASSERT_EQ(sessions.lock()->count("n"), 1u);
            EXPECT_EQ(sessions.lock()->at("n")->cancel, c2);
        }
        EXPECT_TRUE(c2->load());
        EXPECT_TRUE(sessions.lock()->empty());
        // A later request under the name: the first guard's end (its destructor, after its drop) leaves it.
        RoutingGuard third = RoutingGuard::open(sessions, "n", std::make_shared<route::CancelFlag>(false), nullptr);
        // The entry under the name is now the third guard's, so a second drop must not erase by
        // name alone.
        first.drop();
        EXPECT_EQ(sessions.lock()->count("n"), 1u);
    }
    EXPECT_TRUE(sessions.lock()->empty());
    // Without a name nothing is registered; the flag is still set at the end.
    auto c3 = std::make_shared<route::CancelFlag>(false);
    { RoutingGuard unnamed = RoutingGuard::open(sessions, std::nullopt, c3, nullptr); }
    EXPECT_TRUE(c3->load());
}

}  // namespace
}  // namespace orvane::api::routing

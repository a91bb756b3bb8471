#include "api/routing/held.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::api::routing {
namespace {

std::shared_ptr<const HeldRoute> held(std::string id) {
    auto h = std::make_shared<HeldRoute>();
    h->id = std::move(id);
    return h;
}

TEST(HeldRoutes, SixKeptMostRecentlyUsedFirst) {
    HeldRoutes store;
    for (const char* id : {"a", "b", "c", "d", "e", "f"}) store.push(held(id));
    ASSERT_TRUE(store.get("a"));  // a is used: it moves to the front
    store.push(held("g"));
    EXPECT_EQ(store.ids(), (std::vector<std::string>{"g", "a", "f", "e", "d", "c"}));
    auto gone = store.get("b");
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error(), ApiError::not_found("this route is no longer held (zel-api restarted, or routed many times "
                                                "since): route again"));
    EXPECT_FALSE(store.get("A"));  // ids compare byte for byte
    store.push(held("h"));
    EXPECT_EQ(store.ids(), (std::vector<std::string>{"h", "g", "a", "f", "e", "d"}));
}

// Other web sites route here too: the page's six stay whatever they route, each side finds only its
// own, and the other sites keep six between them.
TEST(HeldRoutes, EachSideKeepsItsOwn) {
    HeldRoutes store;
    for (const char* id : {"a", "b", "c", "d", "e", "f"}) store.push(held(id));
    for (int i = 0; i < 10; ++i) store.push(held("x" + std::to_string(i)), i % 2 ? "https://one.example" : "null");
    EXPECT_EQ(store.ids(), (std::vector<std::string>{"f", "e", "d", "c", "b", "a"}));
    EXPECT_EQ(store.ids("https://one.example"), (std::vector<std::string>{"x9", "x7", "x5"}));
    EXPECT_EQ(store.ids("null"), (std::vector<std::string>{"x8", "x6", "x4"}));
    EXPECT_TRUE(store.get("a"));
    EXPECT_FALSE(store.get("a", "null"));
    EXPECT_FALSE(store.get("x9"));
    EXPECT_FALSE(store.get("x9", "null"));
    ASSERT_TRUE(store.get("x5", "https://one.example"));  // used: the oldest of the others is now x4
    store.push(held("x10"), "null");
    EXPECT_EQ(store.ids("https://one.example"), (std::vector<std::string>{"x5", "x9", "x7"}));
    EXPECT_EQ(store.ids("null"), (std::vector<std::string>{"x10", "x8", "x6"}));
    // And the page's own still drop only each other.
    store.push(held("g"));
    EXPECT_EQ(store.ids(), (std::vector<std::string>{"g", "a", "f", "e", "d", "c"}));
    EXPECT_EQ(store.ids("null"), (std::vector<std::string>{"x10", "x8", "x6"}));
}

}  // namespace
}  // namespace orvane::api::routing

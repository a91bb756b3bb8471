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

}  // namespace
}  // namespace orvane::api::routing

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "app/descriptor.h"
#include "core/json/value.h"
#include "tests/support/minisign/minisign.h"

namespace {

using namespace orvane::app;

using orvane::support::base64_decode;

TEST(AppDescriptor, FixedFacts) {
    AppDescriptor d = app_descriptor();
    EXPECT_EQ(d.product_name, "orvane");
    EXPECT_EQ(d.version, "1.3.2");
    EXPECT_EQ(app_version(), "1.3.2");
    EXPECT_EQ(d.identifier, kIdentifier);
    EXPECT_EQ(d.package_name, "zel-app");
    EXPECT_EQ(d.authors, "");
    EXPECT_EQ(d.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                 "icons/icon.icns", "icons/icon.ico"}));
    EXPECT_EQ(d.window_icon.width, 32u);
    EXPECT_EQ(d.window_icon.height, 32u);
    EXPECT_EQ(d.window_icon.rgba.size(), 4096u);
}

TEST(AppDescriptor, UpdaterSettingsInTheirOrder) {
    AppDescriptor d = app_descriptor();
    ASSERT_EQ(d.updater.endpoints.size(), 1u);
    EXPECT_EQ(d.updater.endpoints[0], "https://files.orvane.app/app/stable/latest.json");
    EXPECT_EQ(orvane::core::json::to_json(d.updater.to_json()),
              R"({"endpoints":["https://files.orvane.app/app/stable/latest.json"],"pubkey":")" + d.updater.pubkey +
                  R"(","requireSignedVersion":true,"windows":{"installMode":"passive"}})");
}

TEST(AppDescriptor, PublicKeyIsAMinisignKeyFile) {
    const std::string& pubkey = app_descriptor().updater.pubkey;
    EXPECT_EQ(pubkey.size(), 152u);
    std::string file = base64_decode(pubkey);
    ASSERT_EQ(file.size(), 114u);
    auto nl = file.find('\n');
    ASSERT_EQ(nl, 56u);
    ASSERT_EQ(file.back(), '\n');
    std::string comment = file.substr(0, nl), line = file.substr(nl + 1, 56);
    ASSERT_EQ(line.size(), 56u);
    ASSERT_TRUE(comment.starts_with("untrusted comment: "));
    std::string key = base64_decode(line.substr(0, 56));
    ASSERT_EQ(key.size(), 42u);
    EXPECT_EQ(key.substr(0, 2), "Ed");
    uint64_t id = 0;
    for (int i = 9; i >= 2; --i) id = (id << 8) | static_cast<unsigned char>(key[i]);
    EXPECT_EQ(comment.substr(comment.size() - 16), fmt::format("{:016X}", id));
}

}  // namespace

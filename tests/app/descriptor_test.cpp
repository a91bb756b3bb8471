/*
 * Checks the application's built-in description: its fixed facts, the updater settings as JSON,
 * the key that updates are verified with, and the thread helper with its stack size. The expected
 * values are written out, so a new version number or icon has to be changed here as well.
 * app_descriptor and build_app_descriptor must agree, which the last test checks on the icon's
 * pixels.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include <fmt/format.h>

#include <string>
#include <thread>
#include <vector>

#include "app/descriptor.h"
#include "app/updates/signature.h"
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
    // 32 × 32 pixels at four bytes each make 4096.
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

TEST(AppDescriptor, PublicKeyIsTheOneUpdatesAreVerifiedWith) {
    const std::string& pubkey = app_descriptor().updater.pubkey;
    // The setting is base64 over a whole key file, a comment line and then the key line, so
    // decoding it once gives readable text.
    auto key = orvane::updates::PublicKey::from_base64(pubkey);
    ASSERT_TRUE(key) << key.error().to_string();
    // The file's comment names the key that its key line holds.
    std::string file = base64_decode(pubkey);
    auto nl = file.find('\n');
    ASSERT_NE(nl, std::string::npos);
    EXPECT_TRUE(file.starts_with("untrusted comment: ")) << file;
    // The id is padded to sixteen upper-case hex digits: 0x1A2B would have to appear as
    // 0000000000001A2B.
    EXPECT_TRUE(file.substr(0, nl).ends_with(fmt::format("{:016X}", key->key_id))) << file;
}

TEST(AppDescriptor, BuiltOnAThreadOfItsOwnWithAnEightMiBStack) {
    size_t stack = 0;
    std::thread::id ran_on;
    auto ran = run_with_stack(kDescriptorStack, [&] {
        pthread_attr_t attr;
        // A failed ASSERT leaves only this lambda, not the test. `stack` then stays 0 and the size
        // check below fails.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        ran_on = std::this_thread::get_id();
    });
    ASSERT_TRUE(ran) << ran.error().to_string();
    // At least 8388608 bytes; the system may give more than was asked for.
    EXPECT_GE(stack, size_t{8} << 20);
    EXPECT_NE(ran_on, std::this_thread::get_id());
    EXPECT_EQ(build_app_descriptor().window_icon.rgba, app_descriptor().window_icon.rgba);

    // A stack no thread can have: nothing runs, and the caller hears why.
    bool touched = false;
    auto refused = run_with_stack(~size_t{0} >> 1, [&] { touched = true; });
    EXPECT_FALSE(refused);
    EXPECT_FALSE(touched);
}

}  // namespace

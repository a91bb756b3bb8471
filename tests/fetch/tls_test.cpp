// The weather downloads over https trust what SSL_CERT_FILE names, as the update checks do (a proxy's
// own CA, a test CA), and a certificate nothing trusted vouches for reads as one to the player.

#include <gtest/gtest.h>

#include <filesystem>

#include "fetch/client.h"
#include "fetch/http.h"
#include "tests/support/file_host/file_host.h"
#include "tests/support/test_ca/test_ca.h"

namespace orvane::fetch::testing {
extern std::filesystem::path tls_dir;
extern support::TestCa tls_ca;

namespace {

using support::FileHost;

TEST(DownloadTls, TheEnvironmentsCertificatesAreTrusted) {
    FileHost trusted({}, FileHost::Tls{tls_ca.server_cert, tls_ca.server_key});
    trusted.put("gfs/file.idx", "1:0:d=2026121400:UGRD:10 m above ground:anl:\n");
    auto untrusted_pair = support::make_untrusted_server(tls_dir / "stranger");
    FileHost stranger({}, FileHost::Tls{untrusted_pair.server_cert, untrusted_pair.server_key});
    stranger.put("gfs/file.idx", "x");

    const std::string trusted_base = trusted.base_url(), stranger_base = stranger.base_url();
    ASSERT_TRUE(trusted_base.starts_with("https://127.0.0.1:")) << trusted_base;
    auto client = Client::create({Mirror{"trusted", trusted_base}}, 1, std::chrono::seconds(20));
    ASSERT_TRUE(client) << client.error().to_string();
    auto got = client->get_text("gfs/file.idx");
    ASSERT_TRUE(got) << got.error().to_string();
    EXPECT_EQ(got->text, "1:0:d=2026121400:UGRD:10 m above ground:anl:\n");

    auto refused = Client::create({Mirror{"stranger", stranger_base}}, 1, std::chrono::seconds(20));
    ASSERT_TRUE(refused);
    auto failed = refused->get_text("gfs/file.idx");
    ASSERT_FALSE(failed);
    const std::string text = failed.error().to_string();
    EXPECT_EQ(text.rfind("requesting " + stranger_base + "gfs/file.idx: the certificate of 127.0.0.1 is not trusted: ", 0),
              0u)
        << text;

    // The plain file client (land, tiles, race list) alike.
    auto files = http_client(std::chrono::seconds(20));
    ASSERT_TRUE(files);
    auto whole = files->get(trusted_base + "gfs/file.idx", core::CancelToken());
    ASSERT_TRUE(whole) << whole.error().error.to_string();
    EXPECT_EQ(whole->status, 200);
    auto bad = files->get(stranger_base + "gfs/file.idx", core::CancelToken());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().error.to_string().rfind("the certificate of 127.0.0.1 is not trusted: ", 0), 0u)
        << bad.error().error.to_string();
}

}  // namespace
}  // namespace orvane::fetch::testing

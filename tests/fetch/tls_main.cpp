// The download clients' TLS tests trust their CA as the program trusts the system's: through
// SSL_CERT_FILE, set here before any thread starts (the environment must not change while other
// threads read it).

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/test_ca/test_ca.h"

namespace orvane::fetch::testing {
std::filesystem::path tls_dir;
support::TestCa tls_ca;
}  // namespace orvane::fetch::testing

int main(int argc, char** argv) {
    using namespace orvane::fetch::testing;
    ::testing::InitGoogleTest(&argc, argv);
    if (!::testing::GTEST_FLAG(list_tests)) {
        char tmpl[] = "/tmp/orvane-tls-XXXXXX";
        tls_dir = mkdtemp(tmpl);
        tls_ca = orvane::support::make_test_ca(tls_dir / "ca");
        setenv("SSL_CERT_FILE", tls_ca.ca_cert.c_str(), 1);
        unsetenv("SSL_CERT_DIR");
    }
    int status = RUN_ALL_TESTS();
    if (!tls_dir.empty()) std::filesystem::remove_all(tls_dir);
    return status;
}

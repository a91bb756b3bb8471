// The update tests trust their CA as the application trusts the system's: through SSL_CERT_FILE, set
// here before any thread starts (the environment must not change while other threads read it).

#include <cstdlib>

#include <gtest/gtest.h>

#include "tests/app/updates/fixtures.h"

namespace orvane::updates::testing {

namespace {
support::TestCa* ca = nullptr;
}  // namespace

const support::TestCa& test_ca() { return *ca; }

}  // namespace orvane::updates::testing

int main(int argc, char** argv) {
    using namespace orvane::updates::testing;
    testing::InitGoogleTest(&argc, argv);
    bool listing = testing::GTEST_FLAG(list_tests);
    static TempDir dir;
    static orvane::support::TestCa made;
    if (!listing) {
        made = orvane::support::make_test_ca(dir.path());
        setenv("SSL_CERT_FILE", made.ca_cert.c_str(), 1);
        unsetenv("SSL_CERT_DIR");
    }
    ca = &made;
    return RUN_ALL_TESTS();
}

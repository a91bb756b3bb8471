// A start of the API state over a data folder that ends itself by SIGKILL at the kill point given,
// for the tests of a start cut short: `killed_start_child <data folder> <kill point>`. It ends with
// 0 when the start came through without meeting the point, 1 when the start failed, 2 when called
// wrongly.
#include <cstdio>

#include "api/state.h"
#include "tests/api/fixtures.h"
#include "tests/support/kill_point/kill_point.h"

int main(int argc, char** argv) {
    using namespace orvane;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <data folder> <kill point>\n", argv[0]);
        return 2;
    }
    auto point = support::parse_kill_point(argv[2]);
    if (!point) {
        std::fprintf(stderr, "not a kill point: %s\n", argv[2]);
        return 2;
    }
    support::arm_kill_point(*point);
    auto start = api::ApiState::create(api::testing::quick_config(argv[1]));
    if (!start) {
        std::fprintf(stderr, "%s\n", start.error().to_string().c_str());
        return 1;
    }
    return 0;
}

// A land index file as downloaded: loaded and checked, then asked the questions the router asks.

#include <string>

#include "fuzz/harness.h"
#include "route/land.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orvane;
    auto land = route::LandIndex::from_bytes(fuzz::text_of(data, size), "fuzz");
    if (!land) return 0;
    for (double lat = -89.5; lat < 90; lat += 7.3)
        for (double lon = -179.5; lon < 180; lon += 11.1) {
            (void)land->is_land(lat, lon);
            (void)land->segment_crosses_land(lat, lon, lat + 0.7, lon + 1.3);
            (void)land->box_is_clear(lat, lat + 0.5, lon, lon + 0.5);
        }
    (void)land->segment_crosses_land(10, 179.5, 10.5, -179.5);
    return 0;
}

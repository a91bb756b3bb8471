#pragma once
// A model's mirror on the loopback weather server: each lead's file at the model's own path with
// its inventory beside it (NOAA .idx or ECMWF .index), holding one message per variable. The
// messages are real GRIB2 (written by the GRIB writer, on the cycle's reference time and the lead)
// or, where nothing decodes them, small framed fakes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "fetch/model.h"
#include "tests/support/grib_writer/grib_writer.h"
#include "tests/support/weather_server/weather_server.h"

namespace orvane::support {

struct MirrorOptions {
    // The standard keys of the messages in every lead file, in file order.
    std::vector<std::string> keys = {"ugrd10", "vgrd10", "prmsl", "tcdc", "prate", "tmp2", "csnow"};
    bool real = true;  // real GRIB2 messages; else fakes of `fake_bytes` bytes
    size_t fake_bytes = 2000;
    GridSpec grid = GridSpec::global(2.5);  // 144 × 73: enough points for every packing
    Packing packing = Packing::ComplexSpatial;
    // The value of a standard quantity (by its GRIB name) at a lead and point; smooth fields by default.
    std::function<double(std::string_view param, uint32_t lead, double lat, double lon)> value;
};

// The default values: the wind runs' fixture waves for UGRD, VGRD and PRMSL, plausible ones for the rest.
double mirror_value(std::string_view param, uint32_t lead, double lat, double lon);

struct LeadFile {
    std::string path;        // the file's path on the mirror
    std::string index_path;  // its inventory's
    std::string bytes;
    std::string index;
};

// One lead's file and inventory (only models with an inventory).
core::Result<LeadFile> lead_file(const fetch::Model& model, core::Instant cycle, uint32_t lead,
                                 const MirrorOptions& options);

// Puts the lead's file and inventory on the server, published or not yet.
core::Result<LeadFile> put_lead(WeatherServer& server, const fetch::Model& model, core::Instant cycle, uint32_t lead,
                                const MirrorOptions& options, bool published = true);
// Publishes a lead put unpublished: its file first, then its inventory.
void publish_lead(WeatherServer& server, const fetch::Model& model, core::Instant cycle, uint32_t lead);

// The paths of a lead's file and inventory on the mirror.
std::string lead_path(const fetch::Model& model, core::Instant cycle, uint32_t lead);
std::string lead_index_path(const fetch::Model& model, core::Instant cycle, uint32_t lead);

}  // namespace orvane::support

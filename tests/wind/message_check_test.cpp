// The check of a message against what was asked for it, from its sections alone: the quantity, the
// cycle, the lead, and a grid of the model's.

#include "wind/message_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/grib_writer/grib_writer.h"

namespace orvane::wind {
namespace {

using core::Instant;

const Instant kCycle = Instant::from_ymd_hms(2024, 5, 1, 6);

// Dereferences the lookup at once, so it is for keys known to exist.
fetch::Quantity q(std::string_view key) { return *fetch::Quantity::from_key(key); }

// Each case starts from a message for lead 6 of kCycle on a global 2.5° grid and alters one thing,
// so the error expected can be put down to that change.
TEST(MessageCheck, ADownloadedMessageIsTheOneAskedFor) {
    const support::GridSpec global = support::GridSpec::global(2.5);
    struct Case {
        std::string name;
        const fetch::Model* model;
        std::string key;     // asked for, at lead 6 of kCycle
        std::string param;   // written
        // Runs on the finished specification just before it is written. A change to the grid's
        // size must also make the values anew, since there is one for each grid point.
        std::function<void(support::GribSpec&)> change;
        std::string error;   // none: the message passes
    };
    auto keep = [](support::GribSpec&) {};
    const std::vector<Case> cases = {
        {"the message asked for", &fetch::GFS, "ugrd10", "UGRD", keep, ""},
        {"its pressure", &fetch::GFS, "prmsl", "PRMSL", keep, ""},
        {"VGRD for UGRD", &fetch::GFS, "ugrd10", "VGRD", keep, "the message holds VGRD, not UGRD"},
        {"pressure for VGRD", &fetch::GFS, "vgrd10", "PRMSL", keep, "the message holds PRMSL, not VGRD"},
        {"the wind at 100 m", &fetch::GFS, "ugrd10", "UGRD", [](support::GribSpec& s) { s.param.level = 100; },
         "the message is at surface 103 value 100, not 10 m above ground"},
        {"pressure on the ground", &fetch::GFS, "prmsl", "PRMSL", [](support::GribSpec& s) { s.param.surface = 1; },
         "the message is at surface 1, not mean sea level"},
        {"another cycle", &fetch::GFS, "ugrd10", "UGRD",
         [](support::GribSpec& s) { s.reference = kCycle.plus_seconds(-21600); },
         "the message is of the cycle 2024-05-01 00:00:00 UTC, not 2024-05-01 06:00:00 UTC"},
        {"another lead", &fetch::GFS, "ugrd10", "UGRD", [](support::GribSpec& s) { s.forecast_time = 9; },
         "the message is of lead 9 h, not 6 h"},
        {"a lead in minutes off the hour", &fetch::GFS, "ugrd10", "UGRD",
         [](support::GribSpec& s) {
             // Unit 0 is minutes in GRIB2. 390 minutes are 6.5 hours, or 23400 s; not being whole
             // hours, the lead is printed as a duration in seconds.
             s.time_unit = 0;
             s.forecast_time = 390;
         },
         "the message is of lead PT23400S, not 6 h"},
        {"the same lead in minutes", &fetch::GFS, "ugrd10", "UGRD",
         [](support::GribSpec& s) {
             // 360 minutes are 6 hours. The lead is compared as a length of time, so the unit it
             // is coded in makes no difference.
             s.time_unit = 0;
             s.forecast_time = 360;
         },
         ""},
        // Clouds are coded on other surfaces by other models: their times alone are checked.
        {"clouds on the ground", &fetch::ECMWF_IFS, "tcdc", "TCDC", [](support::GribSpec& s) { s.param.surface = 1; }, ""},
        {"clouds of another lead", &fetch::GFS, "tcdc", "TCDC", [](support::GribSpec& s) { s.forecast_time = 3; },
         "the message is of lead 3 h, not 6 h"},
        {"rain accumulated to the lead", &fetch::GFS, "apcp", "APCP", keep, ""},
        {"rain accumulated to another lead", &fetch::GFS, "apcp", "APCP",
         [](support::GribSpec& s) { s.period = std::pair<uint32_t, uint32_t>{0, 3}; },
         "the message is of lead 3 h, not 6 h"},
        {"a global grid from 180° west", &fetch::ECMWF_IFS, "ugrd10", "UGRD",
         [&](support::GribSpec& s) {
             // The same 360° of longitude counted from another meridian. Where the grid starts
             // does not matter as long as it goes all the way round.
             s.grid.lo1 = -180;
             s.values = support::grid_values(s.grid, [](double, double) { return 3.0; });
         },
         ""},
        {"a global grid written from the south", &fetch::GDPS, "ugrd10", "UGRD",
         [](support::GribSpec& s) { s.south_to_north = true; }, ""},
        {"a regional grid of a global model", &fetch::GFS, "ugrd10", "UGRD",
         [](support::GribSpec& s) {
             // 150 columns by 0.5° span 75°. The grid misses the poles too, but the error names
             // the longitudes.
             s.grid = support::GridSpec{150, 101, 60, -30, 0.5, 0.5};
             s.values = support::grid_values(s.grid, [](double, double) { return 3.0; });
         },
         "the grid 150x101 from 60°, -30° by 0.5°x0.5° does not go round the globe"},
        {"a band of latitudes round the globe", &fetch::GFS, "ugrd10", "UGRD",
         [](support::GribSpec& s) {
             // 144 columns by 2.5° make 360°, so the first condition holds. 49 rows from 60° end
             // at -60°, short of both poles.
             s.grid = support::GridSpec{144, 49, 60, 0, 2.5, 2.5};
             s.values = support::grid_values(s.grid, [](double, double) { return 3.0; });
         },
         "the grid 144x49 from 60°, 0° by 2.5°x2.5° does not reach both poles"},
        {"a regional model's box", &fetch::ICON_EU, "ugrd10", "UGRD",
         [](support::GribSpec& s) {
             // 172 steps of 0.5° lead from -23.5° to 62.5° and 82 steps from 70.5° down to 29.5°:
             // exactly the box, at a step of the test's own choosing.
             s.grid = support::GridSpec{173, 83, 70.5, -23.5, 0.5, 0.5};
             s.values = support::grid_values(s.grid, [](double, double) { return 3.0; });
         },
         ""},
        {"less than a regional model's box", &fetch::ICON_EU, "ugrd10", "UGRD",
         [](support::GribSpec& s) {
             // 61 rows end at 40.5°, 11° north of the box's southern edge and far more than the
             // one row that is tolerated.
             s.grid = support::GridSpec{173, 61, 70.5, -23.5, 0.5, 0.5};
             s.values = support::grid_values(s.grid, [](double, double) { return 3.0; });
         },
         "the grid 173x61 from 70.5°, -23.5° by 0.5°x0.5° does not cover the model's box (29.5° to 70.5° north, "
         "-23.5° to 62.5° east)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        support::GribSpec spec = support::field(c.param, kCycle, 6, global, [](double lat, double) { return lat / 10; });
        c.change(spec);
        auto bytes = support::write_grib(spec);
        ASSERT_TRUE(bytes) << bytes.error().to_string();
        const fetch::Unit unit{c.model, std::string(c.model->products.front()), kCycle, 6, {}};
        // The view does not copy, so bytes has to live through the call. The cast is needed
        // because the writer gives unsigned bytes and the check takes characters.
        auto checked = check_downloaded_message(
            unit, q(c.key), std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
        // error() may be called only on a failure. A message that passes when it should not is
        // turned into an empty string, which differs from the expected text and fails with a
        // readable message.
        if (c.error.empty()) EXPECT_TRUE(checked) << checked.error().to_string();
        else EXPECT_EQ(checked ? std::string() : checked.error().to_string(), c.error);
    }
    // Bytes that are framed as a message but hold none are refused by the scanner's own words.
    std::string fake("GRIB\0\0\0\2\0\0\0\0\0\0\0\x18", 16);
    // The header's length field says 0x18, or 24 bytes: 16 of header, 4 of filler and the 4 of the
    // end mark. Length and end mark agree, so the framing holds and the refusal comes from what
    // lies between.
    fake += "xxxx7777";
    EXPECT_FALSE(check_downloaded_message(fetch::Unit{&fetch::GFS, "0p25", kCycle, 6, {}}, q("ugrd10"), fake));
}

// A global model's grid reaches both poles to within a row; a regional one covers its box to
// within a row and a column: on the edge, one row or column short, and two short.
TEST(MessageCheck, AGridOfTheModelsReachToWithinARow) {
    struct Case {
        const char* name;
        const fetch::Model* model;
        // In order: columns, rows, first latitude, first longitude, and the two steps. The last
        // row is at the first latitude minus (rows - 1) steps, so 721 rows of 0.25° from 90° end
        // at -90°.
        grib::Grid grid;
        bool passes;
    };
    // At 0.25°, 719 rows from 90° end at -89.5°, two rows short, and fail. The slack is for rows
    // alone on a globe: 1439 columns cover 359.75° and are refused. A step of 0.15° has no exact
    // binary form, so a strict comparison of sums could go wrong there. For the box, 1376 steps of
    // 0.0625° are 86°, from -23.5° to 62.5°; starting at -23.375° is two columns late. A grid
    // larger than the box passes.
    const Case cases[] = {
        {"pole to pole", &fetch::GFS, {1440, 721, 90, 0, 0.25, 0.25}, true},
        {"a row short of the north pole", &fetch::GFS, {1440, 720, 89.75, 0, 0.25, 0.25}, true},
        {"two rows short of the north pole", &fetch::GFS, {1440, 719, 89.5, 0, 0.25, 0.25}, false},
        {"a row short of the south pole", &fetch::GFS, {1440, 720, 90, 0, 0.25, 0.25}, true},
        {"two rows short of the south pole", &fetch::GFS, {1440, 719, 90, 0, 0.25, 0.25}, false},
        {"a column short of the globe", &fetch::GFS, {1439, 721, 90, 0, 0.25, 0.25}, false},
        {"0.15° round the globe", &fetch::GDPS, {2400, 1201, 90, -180, 0.15, 0.15}, true},
        {"the box", &fetch::ICON_EU, {1377, 657, 70.5, -23.5, 0.0625, 0.0625}, true},
        {"a column short of the box's east", &fetch::ICON_EU, {1376, 657, 70.5, -23.5, 0.0625, 0.0625}, true},
        {"two columns short of the box's east", &fetch::ICON_EU, {1375, 657, 70.5, -23.5, 0.0625, 0.0625}, false},
        {"two columns short of the box's west", &fetch::ICON_EU, {1375, 657, 70.5, -23.375, 0.0625, 0.0625}, false},
        {"a row short of the box's north", &fetch::ICON_EU, {1377, 656, 70.4375, -23.5, 0.0625, 0.0625}, true},
        {"two rows short of the box's south", &fetch::ICON_EU, {1377, 655, 70.5, -23.5, 0.0625, 0.0625}, false},
        {"a globe for a box", &fetch::ICON_EU, {1440, 721, 90, -180, 0.25, 0.25}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares just whether the grid passes; the wording of the errors is covered by the test
        // above.
        EXPECT_EQ(check_model_grid(c.grid, *c.model).has_value(), c.passes);
    }
}

}  // namespace
}  // namespace orvane::wind

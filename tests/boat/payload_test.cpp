/*
 * Checks which polar payloads are accepted and which message a refused one gets. Each case starts
 * from the valid small_payload, applies one change and compares the text from fault, so both the
 * rule and its wording are fixed. Some cases break two rules at once to show which check comes
 * first. The last test covers how the current penalty form is told from the legacy one.
 */
#include <gtest/gtest.h>

#include <functional>

#include "boat/payload.h"
#include "fixtures.h"

namespace orvane::boat {
namespace {

using testing::small_payload;

// Gives "ok" for a valid payload, so accepted and refused cases share one table and one
// comparison.
std::string fault(const PolarPayload& p) {
    auto r = PolarPayload::validate(p);
    return r ? std::string("ok") : r.error().to_string();
}

TEST(PayloadValidate, EveryCheckInOrder) {
    struct Case {
        const char* name;
        std::function<void(PolarPayload&)> change;
        std::string want;
    };
    // Several pairs sit on both sides of a limit: twa 180 passes and 180.5 does not, a tolerance
    // of 1 passes and 0.99 does not. A first axis value of -0.0 passes because it compares equal
    // to 0.
    const Case cases[] = {
        {"valid", [](PolarPayload&) {}, "ok"},
        {"one twa value",
         [](PolarPayload& p) {
             p.twa = {0};
             // 26 equal values are not increasing either, so the expected message shows that the
             // lengths are checked before the order.
             p.tws.assign(26, 0);
         },
         "axes need at least two values (twa 1, tws 26)"},
        {"twa repeats", [](PolarPayload& p) { p.twa = {0, 30, 30, 90, 120, 150, 180}; },
         "the twa axis is not strictly increasing: [0.0, 30.0, 30.0, 90.0, 120.0, 150.0, 180.0]"},
        {"tws starts at 2", [](PolarPayload& p) { p.tws[0] = 2; }, "the tws axis must start at 0, not 2"},
        {"twa starts at -0", [](PolarPayload& p) { p.twa[0] = -0.0; }, "ok"},
        {"tiny and huge axis values", [](PolarPayload& p) { p.tws = {0, 1e-5, 1e16, 32.5, 0.25}; },
         "the tws axis is not strictly increasing: [0.0, 1e-5, 1e16, 32.5, 0.25]"},
        {"infinite tws", [](PolarPayload& p) { p.tws.back() = HUGE_VAL; }, "the tws axis has a non-finite value"},
        {"twa to 180", [](PolarPayload& p) { p.twa.back() = 180; }, "ok"},
        {"twa to 180.5", [](PolarPayload& p) { p.twa.back() = 180.5; }, "the twa axis goes beyond 180°"},
        {"six sails", [](PolarPayload& p) { p.sails.pop_back(); }, "expected 7 sails, found 6"},
        {"two sails 3", [](PolarPayload& p) { p.sails[3].id = 3; }, "sail ids must be 1 to 7, found [1, 2, 3, 3, 5, 6, 7]"},
        {"display name", [](PolarPayload& p) { p.sails[3].name = "Light jib"; },
         "sail 4 is named Light jib, expected LightJib (run the importer to normalise)"},
        {"missing row", [](PolarPayload& p) { p.sails[0].speed_table.pop_back(); }, "sail Jib: 6 rows for 7 twa values"},
        {"spi row short, jib bad later",
         [](PolarPayload& p) {
             // The Spi comes after the Jib, and its short row would be found first if the shapes
             // of all sails were checked in one pass. The Jib's message shows that one sail is
             // checked completely, shape and values, before the next.
             p.sails[1].speed_table[1].pop_back();
             // Row 6 is twa 180, the angle named in the message.
             p.sails[0].speed_table[6][2] = NAN;
         },
         "sail Jib, twa 180: a speed is not finite"},
        {"spi second row short", [](PolarPayload& p) { p.sails[1].speed_table[1].pop_back(); },
         "sail Spi, twa 30: 4 columns for 5 tws values"},
        {"negative speed", [](PolarPayload& p) { p.sails[1].speed_table[1][4] = -0.3; }, "ok"},
        {"zero ratio", [](PolarPayload& p) { p.global_speed_ratio = 0; }, "globalSpeedRatio must be positive"},
        {"foil below 1", [](PolarPayload& p) { p.foil.ratio = 0.99; }, "foil and hull ratios must be at least 1"},
        {"hull NaN", [](PolarPayload& p) { p.hull.ratio = NAN; }, "foil and hull ratios must be at least 1"},
        {"ramp to 0",
         [](PolarPayload& p) {
             p.foil.twa_min = 80;
             // The ramp starts at twa_min - twa_merge: 80 - 80 = 0 is still allowed, while the
             // next case has 80 - 80.5 = -0.5.
             p.foil.twa_merge = 80;
         },
         "ok"},
        {"ramp below 0",
         [](PolarPayload& p) {
             p.foil.twa_min = 80;
             p.foil.twa_merge = 80.5;
         },
         "the foil ramps start below 0"},
        {"tolerance 1", [](PolarPayload& p) { p.auto_sail_change_tolerance = 1; }, "ok"},
        {"tolerance 0.99", [](PolarPayload& p) { p.auto_sail_change_tolerance = 0.99; }, "sail tolerances must be at least 1"},
        {"no max speed", [](PolarPayload& p) { p.max_speed.reset(); }, "ok"},
        {"max speed 0", [](PolarPayload& p) { p.max_speed = 0; }, "maxSpeed must be positive"},
        {"wind range empty", [](PolarPayload& p) { p.winch.hws = 10; }, "winch.lws must be below winch.hws"},
        {"legacy with flat timers", [](PolarPayload& p) { p.winch.hws.reset(); }, "ok"},
        {"legacy without gybe timer",
         [](PolarPayload& p) {
             // Dropping hws moves the payload to the legacy form, where the flat timer and ratio
             // of each maneuver are required. The missing gybe ratio matters only because of this.
             p.winch.hws.reset();
             p.winch.gybe.std_ratio.reset();
         },
         "legacy format: winch.gybe lacks stdTimerSec or stdRatio"},
    };
    for (const auto& c : cases) {
        // A fresh payload for each case keeps one change from leaking into the next.
        PolarPayload p = small_payload();
        c.change(p);
        EXPECT_EQ(fault(p), c.want) << c.name;
    }
}

TEST(PayloadForm, CurrentNeedsBothEndsAndEveryStandardCurve) {
    PolarPayload p = small_payload();
    EXPECT_TRUE(p.is_current_form());
    // One maneuver without its standard curve is enough to lose the current form, even with both
    // wind limits present.
    p.winch.sail_change.standard.reset();
    EXPECT_FALSE(p.is_current_form());
}

}  // namespace
}  // namespace orvane::boat

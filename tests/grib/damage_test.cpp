// Damaged and hostile messages as a bad mirror serves them: each must give an error from both
// decoders, never a crash, a hang or an allocation far beyond what the configured models send.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>

#include <fmt/format.h>

#include "tests/grib/fixtures.h"

// ecCodes' own entry for a failed assertion, which calls the installed handler.
extern "C" void codes_assertion_failed(const char* message, const char* file, int line);

namespace orvane::grib {
namespace {

using namespace fixtures;

// Sets the length of section `number` to `length`: its end is cut, or zeros are added there.
void resize_section(std::vector<uint8_t>& m, uint8_t number, size_t length) {
    size_t at = *support::section_offset(m, number);
    size_t old = (size_t(m[at]) << 24) | (size_t(m[at + 1]) << 16) | (size_t(m[at + 2]) << 8) | m[at + 3];
    auto end = m.begin() + static_cast<ptrdiff_t>(at + old);
    if (length < old) m.erase(end - static_cast<ptrdiff_t>(old - length), end);
    else m.insert(end, length - old, 0);
    set_octets(m, number, 1, 4, length);
    fix_total_length(m);
}

// The message's bytes between section 7 and the end section.
void insert_before_end(std::vector<uint8_t>& m, std::vector<uint8_t> bytes) {
    m.insert(m.end() - 4, bytes.begin(), bytes.end());
    fix_total_length(m);
}

struct Damage {
    const char* name;
    Packing packing;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string g2c;      // the error of each decoder, or of both when the scanner refuses the message
    std::string eccodes = {};  // empty: the same as g2c's
};

void expect_refused(const std::vector<Damage>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = message(wind_spec(c.packing));
        c.damage(m);
        auto h = scan_header(m);
        if (!h) {
            EXPECT_EQ(h.error().to_string(), c.g2c);
            auto f = decode_message(m);
            ASSERT_FALSE(f);
            EXPECT_EQ(f.error().message(), "both decoders failed; g2c said: " + c.g2c);
            continue;
        }
        for (const Decoder* d : {&g2c_decoder(), &eccodes_decoder()}) {
            const std::string& want = d == &eccodes_decoder() && !c.eccodes.empty() ? c.eccodes : c.g2c;
            auto values = d->decode(m, *h);
            ASSERT_FALSE(values) << d->label();
            EXPECT_EQ(values.error().to_string(), fmt::format("{}: {}", d->label(), want));
        }
    }
}

// g2c frees the field itself on a failure other than "no bitmap"; freeing it again ended the process.
TEST(DamagedMessage, FieldsThatG2cRefusesAreFreedOnce) {
    // g2c returned a field from an image libpng could not read; the chunks' check values tell first.
    expect_refused({{"broken PNG rows", Packing::Png,
                     [](auto& m) {
                         size_t image = *support::section_offset(m, 7) + 5;
                         for (size_t i = image + 60; i < image + 400; ++i) m[i] ^= 0x5a;
                     },
                     "PNG data with a damaged chunk"}});
}

TEST(DamagedMessage, EveryLengthUpToTheEndSectionIsChecked) {
    expect_refused({
        {"no end section", Packing::Simple, [](auto& m) { m[m.size() - 1] = '8'; },
         fmt::format("no \"7777\" at the declared end (byte {})", message(wind_spec()).size() - 4)},
        // g2c walked this one for ever.
        {"empty section after the data", Packing::Simple, [](auto& m) { insert_before_end(m, {0, 0, 0, 0, 8}); },
         fmt::format("section 8 at byte {} has an impossible length 0", message(wind_spec()).size() - 4)},
        {"bytes after the end section", Packing::Simple,
         [](auto& m) {
             m.insert(m.end(), {'7', '7', '7', '7'});
             fix_total_length(m);
         },
         fmt::format("no \"7777\" at the declared end (byte {})", message(wind_spec()).size())},
        {"section over the end section", Packing::Simple,
         [](auto& m) {
             size_t s7 = *support::section_offset(m, 7);
             size_t len = m.size() - s7 - 2;
             for (int k = 0; k < 4; ++k) m[s7 + k] = static_cast<uint8_t>(len >> (24 - 8 * k));
         },
         fmt::format("no \"7777\" at the declared end (byte {})", message(wind_spec()).size() - 4)},
    });
    // A second field after the first is walked over, not refused.
    auto m = message(wind_spec());
    size_t s4 = *support::section_offset(m, 4);
    std::vector<uint8_t> second(m.begin() + static_cast<ptrdiff_t>(s4), m.end() - 4);
    insert_before_end(m, second);
    auto f = decode_message(m);
    ASSERT_TRUE(f) << f.error().to_string();
}

// A grid with a list of points per row is not a regular grid, and g2c leaked the list (found by fuzzing).
TEST(DamagedMessage, GridWithRowListIsRefused) {
    expect_refused({{"row list", Packing::Simple, [](auto& m) { octet(m, 3, 11) = 1; },
                     "grid definition with a list of numbers of 1 octets is not supported"}});
}

// Each decoder reads a product template by its own definition, whatever the section's length: one
// whose extent the scanner cannot tell (4.32 read past the message in g2c, found by fuzzing) never
// reaches them, whatever the number.
TEST(DamagedMessage, ProductTemplatesOfUnknownExtentAreRefusedFirst) {
    const auto m = message(wind_spec());
    ASSERT_EQ(*support::section_offset(m, 5) - *support::section_offset(m, 4), 34u);
    for (unsigned number = 0; number < 256; ++number) {
        SCOPED_TRACE(number);
        auto bad = m;
        set_octets(bad, 4, 8, 2, number);
        auto h = scan_header(bad);
        switch (number) {
            case 0: EXPECT_TRUE(h) << h.error().to_string(); continue;
            case 1:
                EXPECT_EQ(h.error().to_string(),
                          "product definition section of 34 bytes for template 4.1 with 0 coordinate values");
                break;
            case 8: case 11:
                EXPECT_EQ(h.error().to_string(), fmt::format("template 4.{} section too short (34 bytes)", number));
                break;
            default:
                EXPECT_EQ(h.error().to_string(),
                          fmt::format("product definition template 4.{} is not supported (only 4.0, 4.1, 4.8 and 4.11)",
                                      number));
        }
        auto f = decode_message(bad);
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().message(), "both decoders failed; g2c said: " + h.error().to_string());
    }
}

// The extent of each known template, as ecCodes writes it: its fixed octets, 12 for each time range
// (at least one) and 4 for each coordinate value. At the extent the message goes on to the decoders;
// one octet short of it, it is refused.
TEST(DamagedMessage, ProductTemplatesMustFitSectionFour) {
    auto spec = [](const char* name, std::optional<uint8_t> member) {
        auto s = support::field(name, kCycle, 6, test_grid(), wave);
        s.ensemble_member = member;
        return s;
    };
    struct Case {
        const char* name;
        GribSpec spec;
        size_t length;        // as written, with one time range where there are any
        size_t ranges_octet;  // 0: none
    };
    const Case cases[] = {
        {"4.0", spec("UGRD", std::nullopt), 34, 0},
        {"4.1", spec("UGRD", 7), 37, 0},
        {"4.8", spec("APCP", std::nullopt), 58, 42},
        {"4.11", spec("APCP", 7), 61, 45},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = message(c.spec);
        ASSERT_EQ(*support::section_offset(m, 5) - *support::section_offset(m, 4), c.length);
        // {time ranges, coordinate values}; the extent they need.
        std::vector<std::tuple<unsigned, unsigned, size_t>> layouts = {{1, 0, c.length}, {1, 3, c.length + 12}};
        if (c.ranges_octet) {
            layouts.emplace_back(0, 0, c.length);  // the first range is read all the same
            layouts.emplace_back(2, 0, c.length + 12);
            layouts.emplace_back(3, 2, c.length + 32);
        }
        for (auto [ranges, coordinates, extent] : layouts) {
            SCOPED_TRACE(fmt::format("{} ranges, {} coordinates", ranges, coordinates));
            for (size_t length : {extent - 1, extent}) {
                auto sized = m;
                resize_section(sized, 4, length);
                set_octets(sized, 4, 6, 2, coordinates);
                if (c.ranges_octet) octet(sized, 4, c.ranges_octet) = static_cast<uint8_t>(ranges);
                auto h = scan_header(sized);
                if (length == extent) {
                    EXPECT_TRUE(h) << h.error().to_string();
                    continue;
                }
                ASSERT_FALSE(h);
                std::string what = c.ranges_octet ? fmt::format(" with {} time ranges and", ranges) : " with";
                EXPECT_EQ(h.error().to_string(),
                          length < 34 ? "product definition section too short (33 bytes)"
                                      : fmt::format("product definition section of {} bytes for template {}{} {} "
                                                    "coordinate values",
                                                    length, c.name, what, coordinates));
            }
        }
    }
    // A template over a period whose section ends before its count of time ranges.
    auto apcp = message(spec("APCP", std::nullopt));
    resize_section(apcp, 4, 41);
    EXPECT_EQ(scan_header(apcp).error().to_string(), "template 4.8 section too short (41 bytes)");
    auto member = message(spec("APCP", 7));
    resize_section(member, 4, 44);
    EXPECT_EQ(scan_header(member).error().to_string(), "template 4.11 section too short (44 bytes)");
}

TEST(DamagedMessage, CoordinateValuesMustFitSectionFour) {
    auto apcp = support::field("APCP", kCycle, 6, test_grid(), [](double, double) { return 1.0; });
    auto m = message(apcp);
    size_t length = *support::section_offset(m, 5) - *support::section_offset(m, 4);
    ASSERT_EQ(length, 58u);  // template 4.8 with one time range
    const std::vector<std::pair<std::function<void(std::vector<uint8_t>&)>, std::string>> cases = {
        {[](auto& m) { set_octets(m, 4, 6, 2, 1000); },
         "product definition section of 58 bytes for template 4.8 with 1 time ranges and 1000 coordinate values"},
        {[](auto& m) { octet(m, 4, 42) = 200; },
         "product definition section of 58 bytes for template 4.8 with 200 time ranges and 0 coordinate values"},
    };
    for (const auto& [damage, want] : cases) {
        auto bad = m;
        damage(bad);
        EXPECT_EQ(scan_header(bad).error().to_string(), want);
    }
    auto simple = message(wind_spec());
    set_octets(simple, 4, 6, 2, 1);
    EXPECT_EQ(scan_header(simple).error().to_string(),
              "product definition section of 34 bytes for template 4.0 with 1 coordinate values");
    // Coordinate values that fit are read past.
    resize_section(simple, 4, 38);
    EXPECT_TRUE(decode_message(simple)) << decode_message(simple).error().to_string();
}

// The image at the PNG header's chunk offsets: its header chunk's length (8), its type (12).
TEST(DamagedMessage, PngChunksAreWalkedToTheEnd) {
    auto image = [](std::vector<uint8_t>& m) { return *support::section_offset(m, 7) + 5; };
    expect_refused({
        {"header chunk past the data", Packing::Png, [&](auto& m) { m[image(m) + 9] = 0x7f; },
         "PNG data with a chunk past its end"},
        {"no end chunk", Packing::Png,
         [&](auto& m) {
             // "IEND", an empty chunk of 12 bytes, ends the data section.
             size_t s7 = *support::section_offset(m, 7);
             ASSERT_EQ(std::string(m.end() - 12, m.end() - 8), "IEND");
             resize_section(m, 7, m.size() - 4 - s7 - 12);
         },
         "PNG data without its end chunk"},
        {"image cut short", Packing::Png, [](auto& m) { resize_section(m, 7, 400); },
         "PNG data with a chunk past its end"},
    });
}

// libaec writes out of bounds with a block size of 0: ecCodes must not see such parameters.
TEST(DamagedMessage, CcsdsParametersAreCheckedBeforeEcCodes) {
    expect_refused({
        {"block size 0", Packing::Ccsds, [](auto& m) { octet(m, 5, 23) = 0; },
         "data representation template 5.42 is not supported", "CCSDS block size 0 is not supported"},
        {"block size 12", Packing::Ccsds, [](auto& m) { octet(m, 5, 23) = 12; },
         "data representation template 5.42 is not supported", "CCSDS block size 12 is not supported"},
        {"reference sample interval 0", Packing::Ccsds, [](auto& m) { set_octets(m, 5, 24, 2, 0); },
         "data representation template 5.42 is not supported", "CCSDS reference sample interval 0 is not supported"},
        {"reference sample interval 5000", Packing::Ccsds, [](auto& m) { set_octets(m, 5, 24, 2, 5000); },
         "data representation template 5.42 is not supported",
         "CCSDS reference sample interval 5000 is not supported"},
        {"40 bits a value", Packing::Ccsds, [](auto& m) { octet(m, 5, 20) = 40; },
         "data representation template 5.42 is not supported", "40 bits a value is not supported"},
        {"empty data section", Packing::Ccsds, [](auto& m) { resize_section(m, 7, 5); },
         "data representation template 5.42 is not supported", "CCSDS data section is empty"},
        {"short section 5", Packing::Ccsds, [](auto& m) { resize_section(m, 5, 22); },
         "data representation template 5.42 is not supported",
         "data representation template 5.42 section too short"},
    });
}

TEST(DamagedMessage, IeeeValuesMustFitTheDataSection) {
    const std::string g2c = "data representation template 5.4 is not supported";
    expect_refused({
        {"values cut short", Packing::Ieee, [](auto& m) { resize_section(m, 7, 5 + 4 * 15149); }, g2c,
         "data section holds 60596 bytes, 15150 values of 32 bits need 60600"},
        {"double precision", Packing::Ieee, [](auto& m) { octet(m, 5, 12) = 2; }, g2c,
         "data section holds 60600 bytes, 15150 values of 64 bits need 121200"},
        {"precision 3", Packing::Ieee, [](auto& m) { octet(m, 5, 12) = 3; }, g2c, "IEEE precision 3 is not supported"},
    });
}

// A constant field of a few hundred bytes can declare any number of points: each decoder would fill
// them. The bound is a 0.05 degree global grid, ten times the finest grid of the configured models.
TEST(DamagedMessage, PointCountIsBounded) {
    auto m = message(wind_spec());
    octet(m, 5, 20) = 0;  // no bits a value: every point is the reference value
    const uint64_t points = 7200ull * 3601 + 1;
    set_octets(m, 3, 7, 4, points);
    set_octets(m, 5, 6, 4, points);
    expect_refused({{"more points than a 0.05 degree global grid", Packing::Simple, [&](auto& d) { d = m; },
                     fmt::format("{} grid points is more than a message may hold", points)}});
}

// ecCodes leaks what it built of a handle that fails: it is given only templates whose layout is checked.
TEST(DamagedMessage, TemplatesEcCodesCannotReadAreRefusedFirst) {
    const std::pair<std::function<void(std::vector<uint8_t>&)>, std::string> cases[] = {
        {[](auto& m) { set_octets(m, 5, 10, 2, 1); }, "data representation template 5.1 is not supported"},
    };
    for (const auto& [damage, want] : cases) {
        auto m = message(wind_spec());
        damage(m);
        auto h = scan_header(m);
        ASSERT_TRUE(h);
        auto values = eccodes_decoder().decode(m, *h);
        ASSERT_FALSE(values);
        EXPECT_EQ(values.error().to_string(), "ecCodes: " + want);
    }
    auto jpeg = message(wind_spec(Packing::Jpeg2000));
    auto h = scan_header(jpeg);
    ASSERT_TRUE(h);
    std::vector<uint8_t> cut = jpeg;
    size_t s5 = *support::section_offset(cut, 5);
    set_octets(cut, 5, 1, 4, 21);  // without octets 22-23, which ecCodes reads all the same
    cut.erase(cut.begin() + static_cast<ptrdiff_t>(s5 + 21), cut.begin() + static_cast<ptrdiff_t>(s5 + 23));
    fix_total_length(cut);
    auto short_h = scan_header(cut);
    ASSERT_TRUE(short_h) << short_h.error().to_string();
    auto values = eccodes_decoder().decode(cut, *short_h);
    ASSERT_FALSE(values);
    EXPECT_EQ(values.error().to_string(), "ecCodes: data representation template 5.40 section too short");
}

// The handler records a failed assertion and returns to ecCodes, which goes on to its error code; an
// exception thrown through its C frames (and libpng's) would leak and skip their cleanup.
TEST(EcCodes, AFailedAssertionReturnsToEcCodes) {
    auto m = message(wind_spec());
    auto h = scan_header(m);
    ASSERT_TRUE(h);
    ASSERT_TRUE(eccodes_decoder().decode(m, *h));  // the handler is installed
    EXPECT_NO_THROW(codes_assertion_failed("a test", __FILE__, __LINE__));
    // A failure recorded outside a decoding is not taken for the next one's.
    auto again = eccodes_decoder().decode(m, *h);
    EXPECT_TRUE(again) << again.error().to_string();
}

}  // namespace
}  // namespace orvane::grib

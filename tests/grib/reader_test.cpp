/*
 * Takes GRIB2 messages from the support writer through the reader and compares the field, or the
 * exact error text, with what went in. Some tests go step by step, scan_header, then a decoder's
 * decode, then build_field; others call decode_message or read_grib_file, which give the field in
 * one call. Decoders{d, d} puts one decoder in both places, so that the fallback to the second
 * cannot hide a failure of the one under test. Faults are made by changing octets of a good
 * message in place. Where that changes its size, fix_total_length must follow, or the length check
 * answers before the fault being tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <fmt/format.h>

#include "grib/reader.h"
#include "tests/grib/fixtures.h"

namespace orvane::grib {
namespace {

using namespace fixtures;

// Owns a fresh directory for one test and removes it with all its files when the test's scope
// ends, also when a failed ASSERT returns early.
class TempDir {
public:
    TempDir() {
        // A writable array and not a pointer to a literal: mkdtemp writes the chosen name over the
        // X's.
        char tmpl[] = "/tmp/orvane-grib-XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs the whole path from a file on the disk with the default decoders. Each packing gets a file
// of its own in the same directory, and the field must come out the same whichever packing carried
// it.
TEST(ReadGribFile, EveryPackingGivesTheSameField) {
    TempDir dir;
    auto want = support::grid_values(test_grid(), wave);
    for (Packing p : support::kAllPackings) {
        SCOPED_TRACE(std::string(support::packing_name(p)));
        auto path = dir.path() / (std::string(support::packing_name(p)) + ".grib2");
        ASSERT_TRUE(support::write_grib_file(path, wind_spec(p)));
        auto f = read_grib_file(path);
        ASSERT_TRUE(f) << f.error().to_string();
        EXPECT_EQ(f->name, "UGRD");
        EXPECT_EQ(f->level, 10.0);
        EXPECT_EQ(f->surface, 103);
        EXPECT_EQ(f->centre, 7);
        EXPECT_EQ(f->data_template, support::packing_template(p));
        EXPECT_EQ(f->reference, kCycle);
        EXPECT_EQ(f->lead, Duration::from_seconds(12 * 3600));
        // The cycle is 06:00 and the lead 12 h, so the field is valid at 18:00 on the same day.
        EXPECT_EQ(f->valid, kCycle.plus_seconds(12 * 3600));
        EXPECT_EQ(f->grid, (Grid{150, 101, 60, -30, 0.5, 0.5}));
        // g2c has no CCSDS nor IEEE values: ecCodes, the second decoder, unpacks them.
        EXPECT_EQ(f->decoder, p == Packing::Ccsds || p == Packing::Ieee ? 1 : 0);
        // Packing rounds the values to scaled integers, so they are compared within a tolerance
        // and not for equality.
        expect_values_near(*f, want, 1e-3);
    }
}

// Calls each decoder directly, without decode_message, so that a packing one of them cannot read
// shows as its own error and is not served by the other.
TEST(Decoders, EachDecodesEveryPackingItSupports) {
    auto want = support::grid_values(test_grid(), wave);
    for (const Decoder* d : {&eccodes_decoder(), &g2c_decoder()}) {
        for (Packing p : support::kAllPackings) {
            SCOPED_TRACE(std::string(d->label()) + " " + std::string(support::packing_name(p)));
            auto bytes = message(wind_spec(p));
            auto h = scan_header(bytes);
            ASSERT_TRUE(h) << h.error().to_string();
            auto values = d->decode(bytes, *h);
            // The two packings g2c does not read must give an error that carries its label; that
            // refusal is the right result here, and there is no field to build.
            if (d == &g2c_decoder() && (p == Packing::Ccsds || p == Packing::Ieee)) {
                ASSERT_FALSE(values);
                EXPECT_TRUE(values.error().to_string().starts_with("g2c: ")) << values.error().to_string();
                continue;
            }
            ASSERT_TRUE(values) << values.error().to_string();
            auto f = build_field(*h, std::move(*values), 0);
            ASSERT_TRUE(f) << f.error().to_string();
            expect_values_near(*f, want, 1e-3);
        }
    }
}

// Every seventh point is missing, 2165 of the 15150. A row of 150 points is not a multiple of 7,
// so the gaps move from row to row: columns 0, 7, 14 in the first, 4, 11, 18 in the second. A
// bitmap applied with a shift or a wrong row length would put NaN in the wrong places.
TEST(Decoders, MaskedPointsAreNaN) {
    auto fixture = wind_spec();
    for (size_t i = 0; i < fixture.values.size(); i += 7) fixture.values[i] = std::nan("");
    for (Packing p : {Packing::Simple, Packing::ComplexSpatial}) {
        fixture.packing = p;
        auto bytes = message(fixture);
        auto h = scan_header(bytes);
        ASSERT_TRUE(h);
        // 0 says that section 6 holds a bitmap of its own, 255 that there is none. The check makes
        // sure that the writer marked the gaps by the way this test is about.
        EXPECT_EQ(h->bitmap, 0);
        for (const Decoder* d : {&eccodes_decoder(), &g2c_decoder()}) {
            SCOPED_TRACE(std::string(d->label()) + " " + std::string(support::packing_name(p)));
            auto f = decode_message(bytes, Decoders{d, d});
            ASSERT_TRUE(f) << f.error().to_string();
            expect_values_near(*f, fixture.values, 1e-3);
        }
    }
}

// Complex packing can mark points missing inside its groups instead of by a bitmap, with a primary
// and a secondary substitute value; the decoders give those points as numbers of their own choosing.
TEST(Decoders, MissingValuesOfComplexPackingAreNaN) {
    // The same gaps as in MaskedPointsAreNaN, so that both ways of marking them are held to the
    // same result.
    auto fixture = wind_spec();
    for (size_t i = 0; i < fixture.values.size(); i += 7) fixture.values[i] = std::nan("");
    for (Packing p : {Packing::Complex, Packing::ComplexSpatial}) {
        for (uint8_t management : {1, 2}) {
            fixture.packing = p;
            fixture.missing_management = management;
            auto bytes = message(fixture);
            auto h = scan_header(bytes);
            ASSERT_TRUE(h);
            // Without these two checks the test could pass on a message that used a bitmap after
            // all: 255 means no bitmap, and octet 23 of section 5 says which substitutes are in
            // use, 1 for the primary alone, 2 for both.
            ASSERT_EQ(h->bitmap, 255);
            ASSERT_EQ(octet(bytes, 5, 23), management);
            for (const Decoder* d : {&eccodes_decoder(), &g2c_decoder()}) {
                SCOPED_TRACE(fmt::format("{} {} management {}", d->label(), support::packing_name(p), management));
                auto f = decode_message(bytes, Decoders{d, d});
                ASSERT_TRUE(f) << f.error().to_string();
                expect_values_near(*f, fixture.values, 1e-3);
            }
        }
    }
}

TEST(BuildField, RowsScannedFromTheSouthAreTurned) {
    // The function gives every point its own mark, 10 for a degree of latitude and 1 for a degree
    // of longitude, so a row or column out of place changes the value by more than the tolerance
    // of 0.5 in the corners checked below.
    GribSpec s = support::field("PRMSL", kCycle, 0, GridSpec::global(0.25),
                                [](double lat, double lon) { return 100000 + lat * 10 + lon; });
    s.south_to_north = true;
    auto bytes = message(s);
    auto h = scan_header(bytes);
    ASSERT_TRUE(h);
    // The header keeps the order of the message, first row at -90 and last at 90. Turning the rows
    // comes later, so the finished grid below starts at 90.
    EXPECT_EQ(h->scan_mode & 0x40, 0x40);
    EXPECT_DOUBLE_EQ(h->la1, -90);
    EXPECT_DOUBLE_EQ(h->la2, 90);
    auto f = decode_message(bytes);
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ(f->name, "PRMSL");
    EXPECT_EQ(f->level, std::nullopt);
    EXPECT_EQ(f->grid, (Grid{1440, 721, 90, 0, 0.25, 0.25}));
    // An index is row * 1440 + column. Row 0 is latitude 90: 100000 + 900. Row 720 is latitude
    // -90, and column 4 is longitude 1: 99101. Row 360 is the equator, and column 1439 is
    // longitude 359.75.
    EXPECT_NEAR(f->values[0], 100900, 0.5);                     // the northern row, lon 0
    EXPECT_NEAR(f->values[720 * 1440 + 4], 100000 - 900 + 1, 0.5);  // the southern row, lon 1
    EXPECT_NEAR(f->values[360 * 1440 + 1439], 100000 + 359.75, 0.5);
}

// The stored increment of a grid whose step is not a whole number of micro-degrees is rounded, and
// the rounding adds up over the rows; the last latitude is compared in whole micro-degrees.
TEST(BuildField, LastLatitudeAllowsTheRoundingOfTheIncrement) {
    // One grid and the error put into its stored last latitude. With `la2_shift` 0 the only
    // disagreement is the one the rounded increment brings by itself.
    struct Case {
        const char* name;
        uint32_t nj;
        double la1, dj;
        int64_t la2_shift;  // micro-degrees added to the stored last latitude
        bool south_to_north;
        bool accepted;
    };
    // 1/12 degree is stored as 83333 micro-degrees, a third too little; over the 699 steps of 700
    // rows that makes 233 micro-degrees, which must pass, while 500000 must not. The short grids
    // pin the limit: one step allows a shift of 1 but not of 2, two steps allow 2.
    const Case cases[] = {
        {"1/12 degree, 700 rows", 700, 70, 1.0 / 12, 0, false, true},
        {"1/12 degree, 700 rows from the south", 700, 70, 1.0 / 12, 0, true, true},
        {"1/12 degree, 700 rows, half a degree off", 700, 70, 1.0 / 12, 500'000, false, false},
        {"two rows, one micro-degree off", 2, 10, 1, 1, false, true},
        {"two rows, one micro-degree off the other way", 2, 10, 1, -1, false, true},
        {"two rows, two micro-degrees off", 2, 10, 1, 2, false, false},
        {"three rows, two micro-degrees off", 3, 10, 1, 2, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GridSpec g = test_grid();
        g.ni = 100;
        g.nj = c.nj;
        g.la1 = c.la1;
        g.dj = c.dj;
        auto s = support::field("UGRD", kCycle, 0, g, wave);
        s.south_to_north = c.south_to_north;
        auto m = message(s);
        size_t la2 = *support::section_offset(m, 3) + 55;  // octets 56-59, sign and magnitude
        uint32_t raw = bytes::u32(m, la2);
        // The top bit is the sign and the other 31 the size, so the number is taken apart before
        // the shift is added and put together again after it. A plain cast to a signed integer
        // would misread latitudes south of the equator. For two rows from 10 by 1 degree, the
        // stored 9000000 becomes 9000001.
        int64_t value = (raw & 0x80000000u) ? -int64_t(raw & 0x7fffffffu) : int64_t(raw);
        value += c.la2_shift;
        uint32_t out = value < 0 ? 0x80000000u | uint32_t(-value) : uint32_t(value);
        for (int k = 0; k < 4; ++k) m[la2 + k] = static_cast<uint8_t>(out >> (24 - 8 * k));
        auto f = decode_message(m);
        // A good result has no error to print, so the text is asked for only when decoding failed.
        EXPECT_EQ(f.has_value(), c.accepted) << (f ? "" : f.error().to_string());
        if (!c.accepted && !f) {
            EXPECT_TRUE(f.error().to_string().find("la1, la2, dj and nj disagree") != std::string::npos);
        }
    }
}

// Longitudes of a finished grid lie from -180 up to but not including 180. 336.5 becomes 336.5 -
// 360 = -23.5.
TEST(BuildField, LongitudeBroughtIntoHalfOpenRange) {
    GridSpec g = test_grid();
    g.lo1 = 336.5;
    auto f = decode_message(message(support::field("VGRD", kCycle, 3, g, wave)));
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ(f->name, "VGRD");
    EXPECT_DOUBLE_EQ(f->grid.lo1, -23.5);
    // The edge of the range: 180 itself is outside it and becomes -180, so one meridian never has
    // two names.
    g.lo1 = 180;
    f = decode_message(message(support::field("VGRD", kCycle, 3, g, wave)));
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_DOUBLE_EQ(f->grid.lo1, -180);
}


TEST(ScanHeader, AnglesInMillionthsWhenBasicAngleAndSubdivisionsAreZero) {
    auto m = message(wind_spec());
    // Octets 39 to 42 are the basic angle and 43 to 46 its subdivisions; with both zero the angles
    // must still be read in millionths of a degree, and not be divided by zero.
    for (size_t n = 39; n <= 46; ++n) octet(m, 3, n) = 0;
    auto h = scan_header(m);
    ASSERT_TRUE(h) << h.error().to_string();
    EXPECT_DOUBLE_EQ(h->la1, 60);
    // 101 rows make 100 steps of 0.5 degree: 60 - 50 = 10. The longitude is still as stored, 330;
    // only the finished grid has it as -30.
    EXPECT_DOUBLE_EQ(h->la2, 10);
    EXPECT_DOUBLE_EQ(h->di, 0.5);
    EXPECT_DOUBLE_EQ(h->lo1, 330);
}

// Covers both sources of the lead time: the end of the period where the header has one, and
// otherwise the forecast time multiplied by its unit.
TEST(HeaderLead, PeriodEndAndTimeUnits) {
    auto apcp = support::field("APCP", kCycle, 6, test_grid(), [](double, double) { return 1.5; });
    auto f = decode_message(message(apcp));
    ASSERT_TRUE(f) << f.error().to_string();
    EXPECT_EQ(f->product_template, 8);
    // The reader names this parameter by its numbers, although the writer was asked for it as
    // APCP.
    EXPECT_EQ(f->name, "0.1.8");
    EXPECT_EQ(f->lead, Duration::from_seconds(6 * 3600));

    // Its forecast time says 0 h; the period end decides.
    auto m = message(apcp);
    auto h = scan_header(m);
    ASSERT_TRUE(h);
    // This field covers the six hours from the cycle on, so its forecast time, the start of the
    // period, is 0, while the lead checked above is 6 h.
    EXPECT_EQ(h->forecast_time, 0u);
    ASSERT_TRUE(h->period_end);

    GribHeader unit = *h;
    // With the period end still set, header_lead would go on giving 6 h and none of the units
    // below would be tried.
    unit.period_end.reset();
    unit.forecast_time = 2;
    // Each pair is a unit code and the seconds that 2 of that unit make. Code 11, for one, stands
    // for 6 hours: 2 * 21600 = 43200.
    for (auto [code, secs] : std::vector<std::pair<uint8_t, int64_t>>{
             {0, 120}, {1, 7200}, {2, 172800}, {10, 21600}, {11, 43200}, {12, 86400}, {13, 2}}) {
        unit.time_unit = code;
        EXPECT_EQ(header_lead(unit), Duration::from_seconds(secs)) << int(code);
    }
    // Code 3 is the month, which has no fixed number of seconds, so it is refused and not
    // estimated.
    unit.time_unit = 3;
    EXPECT_EQ(header_lead(unit).error().to_string(), "unsupported time unit 3 (code table 4.4)");
}

// The ensemble forms of the templates the models send: a member at a point in time is at its
// forecast time (template 4.1), one over a period at the end of the period (4.11), whatever its
// forecast time says.
TEST(HeaderLead, EnsembleMembers) {
    // Both fields have a lead of 12 h, but the one over a period starts at 6 h. A reader that took
    // the forecast time for the lead in template 4.11 would give 6 h here.
    for (auto [name, product_template] : {std::pair{"UGRD", 1}, std::pair{"APCP", 11}}) {
        SCOPED_TRACE(name);
        auto s = support::field(name, kCycle, 12, test_grid(), wave);
        s.ensemble_member = 7;
        auto m = message(s);
        auto h = scan_header(m);
        ASSERT_TRUE(h) << h.error().to_string();
        EXPECT_EQ(h->forecast_time, product_template == 11 ? 6u : 12u);
        auto f = decode_message(m);
        ASSERT_TRUE(f) << f.error().to_string();
        EXPECT_EQ(f->product_template, product_template);
        EXPECT_EQ(f->lead, Duration::from_seconds(12 * 3600));
        expect_values_near(*f, s.values, 0.01);
    }
}

// Two fields in one message: the sections of `a`, then b's sections 4 to 7.
std::vector<uint8_t> two_fields(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    // Leaves out a's end section, the four bytes "7777"; a second one in the middle would end the
    // message early. The copy from b runs to its end and so brings the one that closes the whole.
    std::vector<uint8_t> m(a.begin(), a.end() - 4);
    size_t from = *support::section_offset(b, 4);
    m.insert(m.end(), b.begin() + static_cast<ptrdiff_t>(from), b.end());
    // Section 0 still declares the length of `a` alone until this is done.
    fix_total_length(m);
    return m;
}

// The two fields differ in name, packing and values, so a header taken from one with data taken
// from the other shows: the second would give VGRD, template 0 and -3 everywhere.
TEST(DecodeMessage, TwoFieldsAreReadAsTheFirst) {
    auto u = wind_spec(Packing::ComplexSpatial);
    auto v = support::field("VGRD", kCycle, 12, test_grid(), [](double, double) { return -3.0; }, Packing::Simple);
    auto m = two_fields(message(u), message(v));
    for (const Decoder* d : {&eccodes_decoder(), &g2c_decoder()}) {
        SCOPED_TRACE(std::string(d->label()));
        auto f = decode_message(m, Decoders{d, d});
        ASSERT_TRUE(f) << f.error().to_string();
        EXPECT_EQ(f->name, "UGRD");
        EXPECT_EQ(f->data_template, 3);
        expect_values_near(*f, u.values, 1e-3);
    }
}

// One fault and the text it must end in. `damage` changes a good message in place; an empty
// `error` leaves the last text unchecked and asks only that decoding fails in the usual form.
struct ErrorCase {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string error;  // the innermost error
};

TEST(DecodeMessage, ErrorTexts) {
    // Each entry spoils one thing and leaves the rest valid, so the text shows which check
    // answered. In "rows south to north disagree" 0x40 by itself is a mode the reader takes, but
    // la1 60 and la2 10 still describe rows from the north, and the comparison of the latitudes
    // finds it.
    const std::vector<ErrorCase> cases = {
        {"not GRIB", [](auto& m) { m[0] = 'X'; }, "not a GRIB message"},
        {"GRIB1",
         [](auto& m) {
             // The eighth byte holds the edition. The length declared, 30, is more than the bytes
             // given here, so the edition has to be looked at before the length for this text to
             // come out.
             m.assign({'G', 'R', 'I', 'B', 0, 0, 30, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '7', '7', '7', '7'});
         },
         "GRIB edition 1 is not supported"},
        {"truncated", [](auto& m) { m.resize(1000); },
         fmt::format("truncated message: declares {} bytes, have 1000", message(wind_spec()).size())},
        {"Gaussian grid", [](auto& m) { octet(m, 3, 14) = 40; },
         "grid definition template 3.40 is not supported (only 3.0, regular latitude-longitude)"},
        {"columns east to west", [](auto& m) { octet(m, 3, 72) = 0x80; },
         "scan mode 0x80 is not supported (only row-major, west to east)"},
        {"columns consecutive", [](auto& m) { octet(m, 3, 72) = 0x20; },
         "scan mode 0x20 is not supported (only row-major, west to east)"},
        {"alternating rows", [](auto& m) { octet(m, 3, 72) = 0x50; },
         "scan mode 0x50 is not supported (only row-major, west to east)"},
        {"rows south to north disagree", [](auto& m) { octet(m, 3, 72) = 0x40; },
         "la1, la2, dj and nj disagree: la1 60 la2 10 dj 0.5 nj 101"},
        {"bad reference hour", [](auto& m) { octet(m, 1, 17) = 24; },
         "the reference time: bad time 2024-05-01 24:00:00"},
        {"time unit", [](auto& m) { octet(m, 4, 18) = 4; }, "unsupported time unit 4 (code table 4.4)"},
        {"impossible section length",
         [](auto& m) {
             // The highest byte of the length makes it over two thousand million bytes. The text
             // contains the section's place in the message, so it is left empty here and compared
             // in full after the loop.
             auto at = *support::section_offset(m, 4);
             m[at] = 0x7f;
         },
         ""},
        {"zero increments",
         [](auto& m) {
             // These four octets are the step along a row only; one zero increment is enough to
             // refuse the grid.
             for (size_t n = 64; n <= 67; ++n) octet(m, 3, n) = 0;
         },
         "zero grid increments"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto m = message(wind_spec());
        c.damage(m);
        auto f = decode_message(m);
        ASSERT_FALSE(f);
        const auto& chain = f.error().chain();
        // The front of the chain is the outermost text. It has this form even for faults that
        // scan_header finds, and it quotes g2c, the first of the default decoders.
        EXPECT_TRUE(chain.front().starts_with("both decoders failed; g2c said: ")) << chain.front();
        if (!c.error.empty()) {
            EXPECT_TRUE(f.error().to_string().ends_with(c.error)) << f.error().to_string();
        }
    }
    // The section's own place and length are named.
    auto m = message(wind_spec());
    auto at = *support::section_offset(m, 4);
    m[at] = 0x7f;
    // The other three bytes of the length are unchanged, so the expected number is put together
    // from them: with a section of 34 bytes it is 0x7f000022, or 2130706466.
    EXPECT_EQ(scan_header(m).error().to_string(),
              fmt::format("section 4 at byte {} has an impossible length {}", at,
                          (uint32_t(0x7f) << 24) | (uint32_t(m[at + 1]) << 16) | (uint32_t(m[at + 2]) << 8) | m[at + 3]));
}

TEST(DecodeMessage, PeriodEndIsCheckedLikeTheReferenceTime) {
    auto m = message(support::field("APCP", kCycle, 6, test_grid(), [](double, double) { return 0.0; }));
    // Octet 37 is the month of the period's end. The rest of the date stays as written, six hours
    // after the cycle, hence 12:00:00 in the text.
    octet(m, 4, 37) = 13;
    EXPECT_EQ(scan_header(m).error().to_string(), "the end of the period: bad time 2024-13-01 12:00:00");
}

TEST(ScanHeader, ShortAndMissingSections) {
    auto full = message(wind_spec());
    // A message of sections 0 and 1 only.
    std::vector<uint8_t> m(full.begin(), full.begin() + static_cast<ptrdiff_t>(*support::section_offset(full, 3)));
    // The end section and the right total length make the message whole again, so that the missing
    // grid section is the only thing left to refuse.
    m.insert(m.end(), {'7', '7', '7', '7'});
    fix_total_length(m);
    EXPECT_EQ(scan_header(m).error().to_string(), "no grid definition section");
    // 20 bytes still hold all of section 0, 16 bytes with the declared length in it, so the text
    // can name both lengths.
    EXPECT_EQ(scan_header(std::vector<uint8_t>(full.begin(), full.begin() + 20)).error().to_string(),
              "truncated message: declares " + std::to_string(full.size()) + " bytes, have 20");
}

TEST(ScanHeader, ScanModeWithLowBitsIsAccepted) {
    auto s = wind_spec();
    s.south_to_north = true;
    auto m = message(s);
    // 0x40 is the order of the rows, which the reader follows; the low four bits are set as well
    // and must change nothing.
    octet(m, 3, 72) = 0x4f;
    auto f = decode_message(m);
    ASSERT_TRUE(f) << f.error().to_string();
    // The spec's values run from the north whichever way the message stores its rows, so they can
    // be compared with the finished field as they are.
    expect_values_near(*f, s.values, 1e-3);
}

// A decoder that refuses every message, with a fixed text, so that the fallback can be tested on a
// message that is itself good.
class Broken final : public Decoder {
public:
    std::string_view label() const override { return "broken"; }
    Result<std::vector<float>> decode(std::span<const uint8_t>, const GribHeader&) const override {
        return core::fail("broken: nothing today");
    }
};

TEST(DecodeMessage, SecondDecoderServesWhenTheFirstFails) {
    Broken broken;
    auto s = wind_spec(Packing::Complex);
    auto m = message(s);
    auto f = decode_message(m, Decoders{&broken, &g2c_decoder()});
    ASSERT_TRUE(f) << f.error().to_string();
    // `decoder` is the place in the pair of the one that gave the values, counted from 0.
    EXPECT_EQ(f->decoder, 1);
    expect_values_near(*f, s.values, 1e-3);

    auto both = decode_message(m, Decoders{&broken, &broken});
    ASSERT_FALSE(both);
    // The front quotes the first decoder's error, and the second decoder's own error follows as
    // the cause. With the same decoder in both places the text therefore appears twice.
    EXPECT_EQ(both.error().chain(),
              (std::vector<std::string>{"both decoders failed; broken said: broken: nothing today",
                                        "broken: nothing today"}));
}

// Each named case pushes one field of the packing's description past what the 15150 points can
// use. The offsets count from 0, so s5 + 31 is octet 32, the highest byte of the number of groups:
// 0x7f there declares over two thousand million of them.
TEST(DecodeMessage, DamagedComplexPackingIsAnErrorNotAnAbort) {
    auto good = message(wind_spec(Packing::ComplexSpatial));
    size_t s5 = *support::section_offset(good, 5);
    size_t s7 = *support::section_offset(good, 7);
    const std::vector<std::pair<const char*, std::function<void(std::vector<uint8_t>&)>>> damages = {
        {"many groups", [&](auto& m) { m[s5 + 31] = 0x7f; }},
        {"wide groups", [&](auto& m) { m[s5 + 35] = 200; }},
        {"long groups", [&](auto& m) { m[s5 + 37] = 0x40; }},
        {"order 3", [&](auto& m) { m[s5 + 47] = 3; }},
        {"wide references", [&](auto& m) { m[s5 + 19] = 40; }},
        {"descriptors of 9 octets", [&](auto& m) { m[s5 + 48] = 9; }},
        {"group widths all ones",
         [&](auto& m) {
             // Starts 200 bytes into the packed data, after the 5 bytes of the section's header,
             // and stops short of the last four bytes of the message, so that the end section
             // stays whole and the damage reaches the unpacking.
             for (size_t i = s7 + 5 + 200; i < s7 + 5 + 2000 && i + 4 < m.size(); ++i) m[i] = 0xff;
         }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        auto m = good;
        damage(m);
        auto f = decode_message(m);
        ASSERT_FALSE(f);
        EXPECT_TRUE(f.error().message().starts_with("both decoders failed; ")) << f.error().to_string();
    }
    // Random damage anywhere in sections 5 to 7 never ends the process.
    std::mt19937 rng(7);
    // The generator has a fixed seed, and the standard fixes the numbers mt19937 gives, so a
    // failing round comes back on the next run.
    for (int i = 0; i < 300; ++i) {
        auto m = good;
        for (int k = 0; k < 3; ++k) {
            // The place lies between the start of section 5 and the last byte before "7777". It
            // can also fall on a section's length or number, not only on packed values.
            size_t at = s5 + rng() % (m.size() - 4 - s5);
            m[at] = static_cast<uint8_t>(rng());
        }
        auto f = decode_message(m);
        // Success is allowed: a changed byte of the data can still unpack, only to other values.
        // What the loop asks is that decode_message returns, and that an error has the usual form.
        if (!f) {
            EXPECT_TRUE(f.error().message().starts_with("both decoders failed; ")) << f.error().to_string();
        }
    }
}

// The decoders write a JPEG 2000 or PNG image out whole, whatever the message declares: the image's
// own size is checked first, under the template numbers of either edition of the table (40 and 40000,
// 41 and 40010).
TEST(Decoders, ImageSizesAreCheckedUnderEitherTemplateNumber) {
    struct Case {
        Packing packing;
        uint16_t number;
        size_t width_at;  // the image width within the data section's image
    };
    // The width is a big-endian number of four bytes. In a PNG it follows the 8 bytes of the
    // signature and the 8 of the header chunk's length and type, hence 16; in a JPEG 2000 stream
    // four fields of two bytes come before it, hence 8.
    const Case cases[] = {{Packing::Jpeg2000, 40, 8},     {Packing::Jpeg2000, 40000, 8},
                          {Packing::Png, 41, 16},         {Packing::Png, 40010, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} as 5.{}", support::packing_name(c.packing), c.number));
        auto spec = wind_spec(c.packing);
        auto m = message(spec);
        size_t s5 = *support::section_offset(m, 5);
        // Octets 10 and 11 hold the template number, high byte first: 40000 becomes 156 and 64.
        // The image itself is untouched, so the values must come out as before.
        m[s5 + 9] = static_cast<uint8_t>(c.number >> 8);
        m[s5 + 10] = static_cast<uint8_t>(c.number);
        auto f = decode_message(m, Decoders{&g2c_decoder(), &g2c_decoder()});
        ASSERT_TRUE(f) << f.error().to_string();
        EXPECT_EQ(f->data_template, c.number);
        expect_values_near(*f, spec.values, 1e-3);

        // A wider image than the grid.
        size_t width = *support::section_offset(m, 7) + 5 + c.width_at;
        // Adds 256 to the width, so an image of 150 columns declares 406. In a PNG this also
        // spoils the header chunk's check value, yet the error must speak of the image's size, so
        // the size has to be compared first.
        m[width + 2] += 1;
        auto h = scan_header(m);
        ASSERT_TRUE(h);
        for (const Decoder* d : {&eccodes_decoder(), &g2c_decoder()}) {
            auto values = d->decode(m, *h);
            ASSERT_FALSE(values) << d->label();
            EXPECT_TRUE(values.error().to_string().starts_with(fmt::format("{}: image of ", d->label())))
                << values.error().to_string();
        }
    }
}

// The decoders write each pixel into whole bytes of the value width of section 5 and read it back at
// that width: a width that the image does not fit, or one wider than 32 bits, is refused first.
TEST(Decoders, ImageValueWidthIsChecked) {
    auto m = message(wind_spec(Packing::Png));  // 16-bit grey pixels
    size_t s5 = *support::section_offset(m, 5);
    const std::pair<uint8_t, std::string> cases[] = {
        {8, "PNG data of 16 bits a pixel for values of 8 bits"},
        {40, "40 bits a value is not supported"},
    };
    for (const auto& [bits, want] : cases) {
        auto damaged = m;
        // Octet 20 of section 5, the bits of a value. The image keeps its 16 bits a pixel, so 8
        // disagrees with it, while 40 is refused as a width whatever the image holds.
        damaged[s5 + 19] = bits;
        auto h = scan_header(damaged);
        ASSERT_TRUE(h);
        for (const Decoder* d : {&eccodes_decoder(), &g2c_decoder()}) {
            auto values = d->decode(damaged, *h);
            ASSERT_FALSE(values) << d->label();
            EXPECT_EQ(values.error().to_string(), fmt::format("{}: {}", d->label(), want));
        }
    }
}

// Random damage anywhere in sections 5 to 7 of image data never ends the process.
TEST(DecodeMessage, DamagedImagesAreAnErrorNotAnAbort) {
    // The same kind of rounds as for complex packing, here for the two packings whose data goes
    // through an image library.
    for (Packing p : {Packing::Jpeg2000, Packing::Png}) {
        SCOPED_TRACE(std::string(support::packing_name(p)));
        auto good = message(wind_spec(p));
        size_t s5 = *support::section_offset(good, 5);
        std::mt19937 rng(7);
        for (int i = 0; i < 500; ++i) {
            auto m = good;
            // The right side of an assignment is evaluated first, so the new byte is drawn before
            // its place, the other way round than in the loop for complex packing. The places
            // again end before "7777".
            for (int k = 0; k < 3; ++k) m[s5 + rng() % (m.size() - 4 - s5)] = static_cast<uint8_t>(rng());
            auto f = decode_message(m);
            if (!f) {
                EXPECT_TRUE(f.error().message().starts_with("both decoders failed; ")) << f.error().to_string();
            }
        }
    }
}

TEST(RunLength, UnpackedByOurOwnCode) {
    support::RunLengthSpec s;
    s.grid = test_grid();
    s.levels = {5, 20, 125};  // 0.5, 2, 12.5
    s.bits = 4;               // 12 codes for run lengths: runs longer than 12 need several digits
    s.indexes.resize(size_t(s.grid.ni) * s.grid.nj);
    std::vector<double> want(s.indexes.size());
    // Index 0 marks a missing point; the others pick a level from 1 on, given in tenths in
    // `levels`.
    const double level_values[] = {std::nan(""), 0.5, 2, 12.5};
    for (size_t i = 0; i < s.indexes.size(); ++i) {
        // The index changes every 13 points and once more at each multiple of 997, so no run is
        // longer than 13. That is one more than the 12 codes for run lengths can give in a single
        // digit, so a full run needs a second one, and the extra changes leave shorter runs as
        // well.
        uint16_t idx = static_cast<uint16_t>((i / 997 + i / 13) % 4);
        s.indexes[i] = idx;
        want[i] = level_values[idx];
    }
    auto m = support::write_run_length(s);
    for (const Decoder* d : {&eccodes_decoder(), &g2c_decoder()}) {
        SCOPED_TRACE(std::string(d->label()));
        auto f = decode_message(m, Decoders{d, d});
        ASSERT_TRUE(f) << f.error().to_string();
        EXPECT_EQ(f->data_template, 200);
        EXPECT_EQ(f->centre, 34);
        EXPECT_EQ(f->grid, (Grid{150, 101, 60, -30, 0.5, 0.5}));
        // Much tighter than for the other packings: 0.5, 2 and 12.5 are exact in binary, and
        // nothing is rounded on the way.
        expect_values_near(*f, want, 1e-6);
    }
    // Runs that do not fill the field.
    s.indexes.resize(s.indexes.size() - 100);
    auto short_msg = support::write_run_length(s);
    auto bad = decode_message(short_msg);
    ASSERT_FALSE(bad);
    // The grid still declares 150 x 101 points while the runs give 100 fewer. A short field must
    // be an error and not be filled up.
    EXPECT_TRUE(bad.error().to_string().ends_with("values, expected 15150")) << bad.error().to_string();
}

TEST(ReadGribFile, ReadAndDecodeFailuresNameThePath) {
    TempDir dir;
    auto missing = dir.path() / "none.grib2";
    auto r = read_grib_file(missing);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain().front(), "reading " + missing.string());
    // The path and the cause below it: a file that cannot be read gets no further, so no decoder
    // adds its text.
    EXPECT_EQ(r.error().chain().size(), 2u);

    auto junk = dir.path() / "junk.grib2";
    ASSERT_TRUE(support::write_bytes(junk, std::vector<uint8_t>{'n', 'o', 'p', 'e'}));
    r = read_grib_file(junk);
    ASSERT_FALSE(r);
    // Four bytes that are no message fail in the same way for both decoders, so the text comes
    // once as the quote of the first and once as the cause.
    EXPECT_EQ(r.error().to_string(), "decoding " + junk.string() +
                                         ": both decoders failed; g2c said: not a GRIB message: not a GRIB message");
}

// A message file is read to a bound: one larger is refused by its size before any byte is read (a
// 3 GiB file that a catalogue row named was read whole), even when it begins with a whole message.
TEST(ReadGribFile, FilesPastTheBoundAreRefused) {
    TempDir dir;
    const auto m = message(wind_spec());
    const auto path = dir.path() / "u.grib2";
    ASSERT_TRUE(support::write_bytes(path, m));
    // The bound is inclusive: a file of exactly that size is read, and with a bound one byte lower
    // the same file is refused.
    auto at = read_grib_file(path, default_decoders(), m.size());
    EXPECT_TRUE(at) << at.error().to_string();
    auto past = read_grib_file(path, default_decoders(), m.size() - 1);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().to_string(),
              fmt::format("reading {}: the file is larger than {} bytes", path.string(), m.size() - 1));

    // The default bound, on a file that holds no more than its message on the disk.
    std::filesystem::resize_file(path, kMaxMessageFile + 1);
    past = read_grib_file(path);
    ASSERT_FALSE(past);
    EXPECT_EQ(past.error().to_string(),
              fmt::format("reading {}: the file is larger than {} bytes", path.string(), kMaxMessageFile));
}

}  // namespace
}  // namespace orvane::grib

/*
 * Checks the path from inventory text to an HTTP byte range. Two parsers turn either
 * colon-separated idx lines or JSON index lines into entries, and reject malformed input with an
 * error that names the line. The entries go into an Inventory, where find_message uses the model
 * and forecast hour of a Unit to pick one entry and work out its range. Error texts are compared
 * literally, so rewording a message breaks these tests.
 */
#include "fetch/idx.h"

#include <gtest/gtest.h>

namespace orvane::fetch {
namespace {

using core::Instant;

TEST(ParseIdx, FieldCountsBlankLinesAndLineEndings) {
    auto seven = parse_idx("1:0:d=2024010106:UGRD:10 m above ground:anl:\n2:100:d=2024010106:VGRD:10 m above ground:anl:\n");
    ASSERT_TRUE(seven);
    ASSERT_EQ(seven->size(), 2u);
    // The "d=" prefix is stripped from the date, and the trailing colon yields an empty seventh
    // field that is not kept.
    EXPECT_EQ((*seven)[1], (IdxEntry{2, 100, "2024010106", "VGRD", "10 m above ground", "anl"}));

    // Six fields are the minimum: neither the trailing colon nor the "d=" prefix is required.
    auto six = parse_idx("1:0:2024010106:UGRD:10 m above ground:6 hour fcst");
    ASSERT_TRUE(six);
    EXPECT_EQ((*six)[0].date, "2024010106");
    EXPECT_EQ((*six)[0].forecast, "6 hour fcst");
    // A seventh field holds the rest of the line.
    EXPECT_EQ(parse_idx("1:0:d=x:P:L:F:extra:more")->at(0).forecast, "F");

    // The two texts differ only in line endings. Lines that are empty or hold just spaces are
    // skipped, so two entries remain in each.
    std::string lf = "1:0:d=x:UGRD:10 m above ground:anl:\n\n   \n2:50:d=x:TMP:2 m above ground:anl:   \n";
    std::string crlf = "1:0:d=x:UGRD:10 m above ground:anl:\r\n\r\n   \r\n2:50:d=x:TMP:2 m above ground:anl:   \r\n";
    auto a = parse_idx(lf), b = parse_idx(crlf);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(a->size(), 2u);

    // Blank lines still count in the numbering.
    auto five = parse_idx("1:0:d=x:UGRD:10 m above ground:anl:\n\n3:9:d=x:VGRD:10 m\n");
    ASSERT_FALSE(five);
    EXPECT_EQ(five.error().to_string(), "idx line 3 is malformed: \"3:9:d=x:VGRD:10 m\"");
}

TEST(ParseIdx, NumbersAndOffsets) {
    // Offsets may repeat but not decrease: 0, 0, 500 passes, while 500 followed by 499 is refused
    // below.
    auto equal = parse_idx("1:0:d=x:A:l:anl:\n2:0:d=x:B:l:anl:\n3:500:d=x:C:l:anl:\n");
    ASSERT_TRUE(equal);
    EXPECT_EQ(equal->size(), 3u);
    EXPECT_EQ(parse_idx("+7:+5:d=x:A:l:anl:")->at(0).msg_num, 7u);

    struct Case {
        const char* text;
        const char* error;
    };
    // Numbers are not trimmed, so " 1" fails on its space. 4294967296 is 2^32, one more than an
    // unsigned 32-bit message number can hold. Text with nothing but blank lines gives the same
    // error as empty text.
    for (auto c : {
             Case{"1:500:d=x:A:l:anl:\n2:499:d=x:B:l:anl:\n", "idx line 2: offset 499 goes backwards"},
             Case{"x:0:d=x:A:l:anl:", "idx line 1: bad message number \"x\": invalid digit found in string"},
             Case{" 1:0:d=x:A:l:anl:", "idx line 1: bad message number \" 1\": invalid digit found in string"},
             Case{"4294967296:0:d=x:A:l:anl:",
                  "idx line 1: bad message number \"4294967296\": number too large to fit in target type"},
             Case{"1::d=x:A:l:anl:", "idx line 1: bad offset \"\": cannot parse integer from empty string"},
             Case{"\n \r\n", "idx is empty"},
             Case{"", "idx is empty"},
         }) {
        auto r = parse_idx(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().to_string(), c.error);
    }
}

TEST(ParseIndex, LinesAndFaults) {
    auto ok = parse_index(
        "{\"param\": \"10u\", \"levtype\": \"sfc\", \"step\": \"6\", \"_offset\": 0, \"_length\": 600, \"x\": [1]}\r\n"
        "\r\n"
        "  {\"levtype\": 7, \"_offset\": 600, \"_length\": 10}  \n");
    ASSERT_TRUE(ok) << ok.error().to_string();
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ((*ok)[0], (IndexEntry{"10u", "sfc", "6", 0, 600}));
    // Only the offset and length are mandatory. A missing text field, or one of another type such
    // as the number 7, becomes an empty string.
    EXPECT_EQ((*ok)[1], (IndexEntry{"", "", "", 600, 10}));

    struct Case {
        const char* text;
        const char* error;
    };
    // An offset that is a string, negative or fractional is reported just like an absent one, and
    // so is a line that is an array instead of an object. A zero length is refused, since it would
    // leave no bytes to request.
    for (auto c : {
             Case{"\n{\"_offset\": 1, \"_length\": 0}", "index line 2: an empty field"},
             Case{"{\"_offset\": \"1\", \"_length\": 5}", "index line 1 has no _offset"},
             Case{"{\"_offset\": -1, \"_length\": 5}", "index line 1 has no _offset"},
             Case{"{\"_offset\": 1.5, \"_length\": 5}", "index line 1 has no _offset"},
             Case{"{\"_offset\": 1}", "index line 1 has no _length"},
             Case{"[0, 5]", "index line 1 has no _offset"},
             Case{"\n\n", "index is empty"},
         }) {
        auto r = parse_index(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().to_string(), c.error);
    }
    auto junk = parse_index("{\"_offset\": 1, \"_length\": 2}\n{\"_offset\": 1,");
    ASSERT_FALSE(junk);
    EXPECT_EQ(junk.error().message(), "index line 2 is not JSON");
    EXPECT_NE(junk.error().root_cause().find("at line 1 column"), std::string::npos) << junk.error().to_string();
}

// Message numbers start at 1 but positions in the vector at 0. The data holds the special cases
// the lookups need: one field at two forecast times, two accumulation periods, two messages
// sharing offset 500, and a last entry with no successor.
std::vector<IdxEntry> gfs_entries() {
    return *parse_idx(
        "1:0:d=2024010100:TMP:2 m above ground:6 hour fcst:\n"
        "2:100:d=2024010100:TMP:2 m above ground:anl:\n"
        "3:200:d=2024010100:APCP:surface:5-6 hour acc fcst:\n"
        "4:300:d=2024010100:APCP:surface:0-6 hour acc fcst:\n"
        "5:400:d=2024010100:PRATE:surface:0-6 hour ave fcst:\n"
        "6:500:d=2024010100:UGRD:10 m above ground:6 hour fcst:\n"
        "7:500:d=2024010100:VGRD:10 m above ground:6 hour fcst:\n"
        "8:900:d=2024010100:PRMSL:mean sea level:6 hour fcst:\n");
}

// The result is a position in the vector, not a message number. For TMP, hour 0 selects "anl" at
// position 1 and hour 6 selects "6 hour fcst" at position 0. For APCP at hour 6, the period from 0
// wins over the earlier "5-6" entry. Hour 12 matches nothing, so the first TMP entry is returned.
// Names are case-sensitive.
TEST(FindIdxEntry, InstantThenAccumulationThenFirst) {
    auto e = gfs_entries();
    EXPECT_EQ(find_idx_entry(e, "TMP", "2 m above ground", 0), 1u);
    EXPECT_EQ(find_idx_entry(e, "TMP", "2 m above ground", 6), 0u);
    EXPECT_EQ(find_idx_entry(e, "APCP", "surface", 6), 3u);
    EXPECT_EQ(find_idx_entry(e, "PRATE", "surface", 6), 4u);
    EXPECT_EQ(find_idx_entry(e, "TMP", "2 m above ground", 12), 0u);
    EXPECT_EQ(find_idx_entry(e, "tmp", "2 m above ground", 0), std::nullopt);
    EXPECT_EQ(find_idx_entry(e, "TMP", "surface", 0), std::nullopt);
}

TEST(FindMessage, IdxRanges) {
    Inventory inv{gfs_entries()};
    Unit u{&GFS, "0p25", Instant::from_ymd_hms(2024, 1, 1), 6, {}};
    auto tmp = find_message(inv, u, "tmp2");
    ASSERT_TRUE(tmp);
    // Range ends are inclusive: the next message starts at 100, so this one ends at 99.
    EXPECT_EQ(*tmp, (MessageRange{ByteRange{0, 99}, 1, 0}));
    EXPECT_EQ(byte_range_header(tmp->range), "bytes=0-99");
    // The last entry runs to the end of the file.
    auto prmsl = find_message(inv, u, "PRMSL");
    ASSERT_TRUE(prmsl);
    EXPECT_EQ(*prmsl, (MessageRange{ByteRange{900, std::nullopt}, 8, 900}));
    EXPECT_EQ(byte_range_header(prmsl->range), "bytes=900-");
    // An entry sharing its offset with the next one ends where a later message starts.
    EXPECT_EQ(find_message(inv, u, "ugrd10")->range, (ByteRange{500, 899}));
    // Both messages start at 500, and the next larger offset is 900, giving 500-899. Using the
    // very next entry for UGRD would give an end of 499, before the start.
    EXPECT_EQ(find_message(inv, u, "vgrd10")->range, (ByteRange{500, 899}));

    // Two different failures: the model does not offer the variable at all, or it does but this
    // inventory has no line for it.
    EXPECT_EQ(find_message(inv, u, "asnow").error().to_string(), "gfs has no asnow");
    EXPECT_EQ(find_message(inv, u, "gust").error().to_string(),
              "GUST:surface is not in the idx of gfs 2024-01-01T00Z 0p25 f006");
}

TEST(FindMessage, IndexRanges) {
    std::vector<IndexEntry> entries{
        {"", "sfc", "6", 0, 1000},            // no param: never matches
        {"10u", "pl", "6", 1000, 50},          // not at the surface
        {"10u", "sfc", "6", 1000, 600},
        {"10v", "sfc", "6", 1600, 600},
    };
    Inventory inv{entries};
    // The unit asks for hour 150 while the entries carry step "6", and the lookup still succeeds:
    // parameter and level type decide the match here.
    Unit u{&ECMWF_IFS, "0p25", Instant::from_ymd_hms(2024, 1, 1, 12), 150, {}};
    auto m = find_message(inv, u, "ugrd10");
    ASSERT_TRUE(m);
    // With a length given, the end is offset + length - 1: 1000 + 600 - 1 = 1599. The message
    // number 3 is the entry's position counted from 1, because these entries carry no number of
    // their own.
    EXPECT_EQ(*m, (MessageRange{ByteRange{1000, 1599}, 3, 1000}));
    EXPECT_EQ(byte_range_header(m->range), "bytes=1000-1599");
    EXPECT_EQ(find_message(inv, u, "vgrd10")->msg_num, 4u);
    EXPECT_EQ(find_message(inv, u, "prmsl").error().to_string(),
              "msl is not in the index of ecmwf-ifs 2024-01-01T12Z 0p25 f150");
    EXPECT_EQ(find_message(inv, u, "gust").error().to_string(), "ecmwf-ifs has no gust");
}

}  // namespace
}  // namespace orvane::fetch

/*
 * Checks text helpers on the bytes where they are easiest to get wrong: control characters, white
 * space beyond ASCII, status codes without a name and malformed UTF-8.
 */
#include "core/text.h"

#include <gtest/gtest.h>

using namespace orvane::core;

TEST(Text, QuoteEscapesQuotesBackslashesAndControls) {
    const std::pair<const char*, const char*> cases[] = {
        {"gfs", "\"gfs\""},
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"tab\there\nline\r", "\"tab\\there\\nline\\r\""},
        {"\x1b[0m", "\"\\u{1b}[0m\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"\x7f", "\"\\u{7f}\""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(quote(in), out) << in;
    // The explicit length keeps the NUL, where a plain C string would end before it.
    EXPECT_EQ(quote(std::string_view("nul\0", 4)), "\"nul\\0\"");
}

TEST(Text, UnicodeTrim) {
    EXPECT_EQ(trim_unicode("  \t x y \n"), "x y");
    EXPECT_EQ(trim_unicode("\u00a0\u3000name\u2003\u0085"), "name");
    EXPECT_EQ(trim_unicode(" \u200b "), "\u200b");  // zero-width space is not white space
    EXPECT_EQ(trim_unicode("   "), "");
    // The trailing space stays, as just the front is trimmed.
    EXPECT_EQ(trim_start_unicode("\u2028 a "), "a ");
}

TEST(Text, StatusText) {
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(206), "206 Partial Content");
    EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
    EXPECT_EQ(http_status_text(799), "799 <unknown status code>");
}

TEST(Text, Utf8Validity) {
    EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 \xef\xbf\xbd"));
    // A lead byte whose continuation byte is absent.
    EXPECT_FALSE(is_valid_utf8("\xc3"));
    EXPECT_FALSE(is_valid_utf8("\xed\xa0\x80"));  // an encoded surrogate
    EXPECT_FALSE(is_valid_utf8("\xc0\xaf"));      // overlong
    EXPECT_TRUE(ascii_iequals("UTC", "utc"));
}

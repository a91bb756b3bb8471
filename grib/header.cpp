#include "grib/header.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace orvane::grib {

using core::Error;
using core::Instant;
using core::Result;

std::string format_duration(Duration d) {
    std::string sign;
    int64_t secs = d.seconds;
    uint32_t nanos = d.nanos;
    if (secs < 0) {
        sign = "-";
        if (nanos > 0) {
            secs = -(secs + 1);
            nanos = 1'000'000'000 - nanos;
        } else {
            secs = -secs;
        }
    }
    if (nanos == 0) return fmt::format("{}PT{}S", sign, secs);
    std::string frac = fmt::format("{:09}", nanos);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return fmt::format("{}PT{}.{}S", sign, secs, frac);
}

namespace {

constexpr uint32_t kAllOnes32 = 0xffffffffu;
constexpr uint8_t kEndSection[4] = {'7', '7', '7', '7'};

// Octet n of a section (counted from 1) at the section's offset.
struct Section {
    std::span<const uint8_t> b;
    size_t offset;
    size_t length;
    uint32_t u8(size_t octet) const { return bytes::u8(b, offset + octet - 1); }
    uint32_t u16(size_t octet) const { return bytes::u16(b, offset + octet - 1); }
    uint32_t u32(size_t octet) const { return bytes::u32(b, offset + octet - 1); }
    int64_t s32(size_t octet) const { return bytes::s32(b, offset + octet - 1); }
    int32_t s8(size_t octet) const { return bytes::s8(b, offset + octet - 1); }
};

// Year (2 octets), month, day, hour, minute, second from the given octet.
Result<Instant> read_time(const Section& s, size_t octet) {
    uint32_t year = s.u16(octet);
    uint32_t month = s.u8(octet + 2), day = s.u8(octet + 3);
    uint32_t hour = s.u8(octet + 4), minute = s.u8(octet + 5), second = s.u8(octet + 6);
    bool ok = month >= 1 && month <= 12 && core::is_valid_date(year, month, day) && hour <= 23 && minute < 60 &&
              second < 60;
    if (ok) {
        core::CivilTime c;
        c.year = year;
        c.month = month;
        c.day = day;
        c.hour = hour;
        c.minute = minute;
        c.second = second;
        if (auto t = Instant::from_civil(c)) return *t;
    }
    return core::failf("bad time {}-{:02}-{:02} {:02}:{:02}:{:02}", year, month, day, hour, minute, second);
}

// How far the decoders read a product definition template: its fixed octets, then for a template
// over a period one time range of 12 octets for each that its count octet gives (at least the
// first, which g2c reads whatever the count says), then the coordinate values, 4 octets each
// (octets 6-7 count them). Both decoders read by these numbers, not by the section's length;
// each reads any other template by its own definition of it, which nothing here can bound. Known
// are the templates the followed models send, 4.0 at a point in time and 4.8 over a period, and
// their ensemble forms, 4.1 and 4.11.
struct ProductLayout {
    uint16_t number = 0;
    size_t fixed = 0;       // the octets before the first time range, or all of them
    size_t period_end = 0;  // the first octet of the period's end, 0 for none
    size_t ranges = 0;      // the octet that counts the time ranges, 0 for none
};

constexpr ProductLayout kProductLayouts[] = {{0, 34}, {1, 37}, {8, 46, 35, 42}, {11, 49, 38, 45}};

const ProductLayout* product_layout(uint16_t number) {
    for (const auto& l : kProductLayouts)
        if (l.number == number) return &l;
    return nullptr;
}

// The section holds the whole template and its coordinate values (the caller has checked that it
// reaches the count of time ranges).
Status check_product_extent(const Section& s, const ProductLayout& layout) {
    uint64_t coordinates = s.u16(6);
    uint64_t ranges = layout.ranges ? s.u8(layout.ranges) : 0;
    uint64_t need = layout.fixed + 12 * (layout.ranges ? std::max<uint64_t>(ranges, 1) : 0) + 4 * coordinates;
    if (need <= s.length) return {};
    if (layout.ranges)
        return core::failf(
            "product definition section of {} bytes for template 4.{} with {} time ranges and {} coordinate values",
            s.length, layout.number, ranges, coordinates);
    return core::failf("product definition section of {} bytes for template 4.{} with {} coordinate values",
                       s.length, layout.number, coordinates);
}

// g2c walks every section of the message up to "7777" by their lengths: a length below 5 after the
// data section would keep it walking for ever, and an end section off the declared end is no
// message at all.
Status check_to_end(std::span<const uint8_t> b, size_t pos, size_t end) {
    while (end - pos >= 5 && !std::equal(b.begin() + static_cast<ptrdiff_t>(pos),
                                         b.begin() + static_cast<ptrdiff_t>(pos) + 4, kEndSection)) {
        uint64_t len = bytes::u32(b, pos);
        if (len < 5 || len > end - pos)
            return core::failf("section {} at byte {} has an impossible length {}", b[pos + 4], pos, len);
        pos += static_cast<size_t>(len);
    }
    if (end - pos != 4 ||
        !std::equal(b.begin() + static_cast<ptrdiff_t>(pos), b.begin() + static_cast<ptrdiff_t>(end), kEndSection))
        return core::failf("no \"7777\" at the declared end (byte {})", end - 4);
    return {};
}

}  // namespace

Result<GribHeader> scan_header(std::span<const uint8_t> b) {
    if (b.size() < 16 || b[0] != 'G' || b[1] != 'R' || b[2] != 'I' || b[3] != 'B') return core::fail("not a GRIB message");
    if (b[7] != 2) return core::failf("GRIB edition {} is not supported", b[7]);
    GribHeader h;
    h.discipline = b[6];
    h.total_length = bytes::u64(b, 8);
    if (b.size() < h.total_length) return core::failf("truncated message: declares {} bytes, have {}", h.total_length, b.size());
    // A declared length too short for section 1 holds none (and the walk below needs the room).
    if (b.size() < 21 || h.total_length < 21) return core::fail("no identification section");

    // The decoders read the message by its declared length; so does the walk.
    size_t end = static_cast<size_t>(h.total_length);
    bool have1 = false, have3 = false, have4 = false, have5 = false, have6 = false;
    size_t pos = 16;
    while (pos <= end) {
        if (end - pos >= 4 && b[pos] == '7' && b[pos + 1] == '7' && b[pos + 2] == '7' && b[pos + 3] == '7') break;
        if (end - pos < 5) break;
        uint64_t len = bytes::u32(b, pos);
        uint32_t num = b[pos + 4];
        if (len < 5 || len > end - pos)
            return core::failf("section {} at byte {} has an impossible length {}", num, pos, len);
        Section s{b, pos, static_cast<size_t>(len)};
        switch (num) {
            case 1:
                if (have1) break;
                have1 = true;
                if (len < 21) return core::failf("identification section too short ({} bytes)", len);
                h.centre = static_cast<uint16_t>(s.u16(6));
                h.subcentre = static_cast<uint16_t>(s.u16(8));
                {
                    auto t = read_time(s, 13);
                    if (!t) return std::unexpected(std::move(t.error()).context("the reference time"));
                    h.reference = *t;
                }
                break;
            case 3: {
                if (have3) break;
                have3 = true;
                if (len < 14) return core::failf("grid definition section too short ({} bytes)", len);
                h.points = s.u32(7);
                h.grid_template = static_cast<uint16_t>(s.u16(13));
                if (h.grid_template != 0)
                    return core::failf(
                        "grid definition template 3.{} is not supported (only 3.0, regular latitude-longitude)",
                        h.grid_template);
                if (len < 72) return core::failf("template 3.0 section too short ({} bytes)", len);
                // Octet 11: a list of the points of each row follows (a quasi-regular grid); g2c
                // leaks it when it fails further on.
                if (uint32_t list = s.u8(11); list != 0)
                    return core::failf("grid definition with a list of numbers of {} octets is not supported", list);
                h.ni = s.u32(31);
                h.nj = s.u32(35);
                uint32_t basic = s.u32(39), subdivisions = s.u32(43);
                double unit = 1e-6;
                if (basic != 0 && basic != kAllOnes32 && subdivisions != 0 && subdivisions != kAllOnes32)
                    unit = static_cast<double>(basic) / static_cast<double>(subdivisions);
                h.la1 = static_cast<double>(s.s32(47)) * unit;
                h.lo1 = static_cast<double>(s.s32(51)) * unit;
                h.la2 = static_cast<double>(s.s32(56)) * unit;
                h.lo2 = static_cast<double>(s.s32(60)) * unit;
                h.di = static_cast<double>(s.u32(64)) * unit;
                h.dj = static_cast<double>(s.u32(68)) * unit;
                h.scan_mode = static_cast<uint8_t>(s.u8(72));
                h.grid_section = {pos, s.length};
                break;
            }
            case 4: {
                if (have4) break;
                have4 = true;
                if (len < 34) return core::failf("product definition section too short ({} bytes)", len);
                h.product_template = static_cast<uint16_t>(s.u16(8));
                h.category = static_cast<uint8_t>(s.u8(10));
                h.number = static_cast<uint8_t>(s.u8(11));
                h.process = static_cast<uint8_t>(s.u8(12));
                h.time_unit = static_cast<uint8_t>(s.u8(18));
                h.forecast_time = s.u32(19);
                h.surface = static_cast<uint8_t>(s.u8(23));
                uint32_t raw_value = s.u32(25);
                if (h.surface != 255 && raw_value != kAllOnes32) {
                    int32_t scale = s.s8(24);
                    h.surface_value = static_cast<double>(s.s32(25)) * std::pow(10.0, -scale);
                }
                const ProductLayout* layout = product_layout(h.product_template);
                if (!layout)
                    return core::failf(
                        "product definition template 4.{} is not supported (only 4.0, 4.1, 4.8 and 4.11)",
                        h.product_template);
                if (layout->ranges) {
                    if (len < layout->ranges)
                        return core::failf("template 4.{} section too short ({} bytes)", h.product_template, len);
                    auto t = read_time(s, layout->period_end);
                    if (!t) return std::unexpected(std::move(t.error()).context("the end of the period"));
                    h.period_end = *t;
                }
                ORVANE_TRY_STATUS(check_product_extent(s, *layout));
                break;
            }
            case 5:
                if (have5) break;
                have5 = true;
                if (len < 11) return core::fail("data representation section too short");
                h.data_points = s.u32(6);
                h.data_template = static_cast<uint16_t>(s.u16(10));
                h.data_representation_section = {pos, s.length};
                break;
            case 6:
                if (have6) break;
                have6 = true;
                if (len == 5) return core::fail("bitmap section too short");
                h.bitmap = static_cast<uint8_t>(s.u8(6));
                h.bitmap_section = {pos, s.length};
                break;
            case 7:
                h.data_section = SectionSpan{pos, s.length};
                break;
            default:
                break;
        }
        pos += s.length;
        if (num == 7) break;
        if (end - pos < 5) break;
    }
    ORVANE_TRY_STATUS(check_to_end(b, pos, end));
    if (!have1) return core::fail("no identification section");
    if (!have3) return core::fail("no grid definition section");
    if (!have4) return core::fail("no product definition section");
    if (!have5) return core::fail("no data representation section");
    if (!have6) return core::fail("no bitmap section");
    return h;
}

Result<Duration> header_lead(const GribHeader& h) {
    if (h.period_end) return Duration::from_seconds(h.period_end->seconds_since(h.reference));
    int64_t unit = 0;
    switch (h.time_unit) {
        case 0: unit = 60; break;
        case 1: unit = 3600; break;
        case 2: unit = 86400; break;
        case 10: unit = 10800; break;
        case 11: unit = 21600; break;
        case 12: unit = 43200; break;
        case 13: unit = 1; break;
        default: return core::failf("unsupported time unit {} (code table 4.4)", h.time_unit);
    }
    return Duration::from_seconds(static_cast<int64_t>(h.forecast_time) * unit);
}

}  // namespace orvane::grib

// Structural checks of sections 5, 6 and 7, the bitmap and our own run-length unpacker. The libraries
// read the data section by what sections 5 and 6 announce, not by its length, and write an image out
// by its own size; a damaged message must be refused here rather than read or written past its end.

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include <zlib.h>

#include "grib/decoder.h"

namespace orvane::grib::detail {

namespace {

// Reads fixed-width unsigned fields, most significant bit first, from a byte span.
class BitReader {
public:
    // The offset lets several readers walk one section at the same time: check_complex starts one
    // at the group widths and another at the group lengths.
    BitReader(std::span<const uint8_t> b, uint64_t bit_offset = 0) : b_(b), pos_(bit_offset) {}
    // A position past the end counts as nothing left; a plain unsigned subtraction would wrap to a
    // huge number.
    uint64_t bits_left() const { return b_.size() * 8 > pos_ ? b_.size() * 8 - pos_ : 0; }
    // width ≤ 32 and bits_left() ≥ width, checked by the caller.
    uint32_t read(unsigned width) {
        uint64_t v = 0;
        // The position's upper bits pick the byte and its low three the bit, counted from the top:
        // 3 bits read at position 6 are the last two of byte 0 and the first of byte 1. A width of
        // 0 reads nothing and gives 0, which a group list with zero-width fields relies on.
        for (unsigned i = 0; i < width; ++i, ++pos_) v = (v << 1) | ((b_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
        return static_cast<uint32_t>(v);
    }
    void align() { pos_ = (pos_ + 7) & ~uint64_t(7); }
    void skip(uint64_t bits) { pos_ += bits; }

private:
    // A view, not a copy: the message must outlive the reader. Copying a reader copies just the
    // view and the position, which makes it cheap to look ahead.
    std::span<const uint8_t> b_;
    uint64_t pos_;
};

// Rounds up to whole bytes: 70 bits take 9, 0 bits take 0.
uint64_t ceil_bytes(uint64_t bits) { return (bits + 7) / 8; }

// The span does not check its bounds, so the section must come from the header of this same
// message and lie within it.
std::span<const uint8_t> section_bytes(std::span<const uint8_t> m, const SectionSpan& s) {
    return m.subspan(s.offset, s.length);
}

// Ties section 6 to section 5: the number of grid points marked present must be the number of
// packed values, as apply_bitmap hands out one value for each mark.
core::Status check_bitmap(std::span<const uint8_t> m, const GribHeader& h) {
    // 255 means that no bitmap applies, so every grid point needs a value of its own.
    if (h.bitmap == 255) {
        if (h.data_points != h.points)
            return core::failf("{} data points for {} grid points without a bitmap", h.data_points, h.points);
        return {};
    }
    if (h.bitmap != 0) return core::failf("bitmap indicator {} is not supported", h.bitmap);
    auto sec = section_bytes(m, h.bitmap_section);
    // The first 6 octets are the section's length, number and bitmap indicator. The size is
    // compared with 6 before the subtraction, which would wrap on a shorter section.
    if (sec.size() < 6 || sec.size() - 6 < ceil_bytes(h.points))
        return core::failf("bitmap of {} bytes for {} grid points", sec.size() < 6 ? 0 : sec.size() - 6, h.points);
    uint64_t ones = 0;
    auto bits = sec.subspan(6);
    uint64_t whole = h.points / 8;
    for (uint64_t i = 0; i < whole; ++i) ones += static_cast<uint64_t>(std::popcount(bits[i]));
    if (h.points % 8) {
        // The shift drops the padding after the last point, so stray bits there are not counted.
        // For 10 points, one whole byte is counted and the second is shifted right by 6, which
        // leaves its top two bits.
        uint8_t last = static_cast<uint8_t>(bits[whole] >> (8 - h.points % 8));
        ones += static_cast<uint64_t>(std::popcount(last));
    }
    if (ones != h.data_points) return core::failf("bitmap marks {} points, section 5 declares {}", ones, h.data_points);
    return {};
}

core::Status check_simple(std::span<const uint8_t> s5, std::span<const uint8_t> data, const GribHeader& h) {
    if (s5.size() < 21) return core::failf("data representation template 5.{} section too short", h.data_template);
    unsigned nbits = s5[19];
    if (nbits > 32) return core::failf("{} bits a value is not supported", nbits);
    // The product is taken in 64 bits so that a large count cannot wrap to a small need. 10000
    // values of 12 bits need 15000 bytes; with 0 bits an empty data section is enough.
    uint64_t need = ceil_bytes(uint64_t(h.data_points) * nbits);
    if (data.size() < need)
        return core::failf("data section holds {} bytes, {} values of {} bits need {}", data.size(), h.data_points,
                           nbits, need);
    return {};
}

// The data section holds the differencing descriptors, then the groups' references, widths and
// lengths, each list padded to a whole byte, then the values. The lists are measured first, then
// walked to add up how many values and bits the groups claim.
core::Status check_complex(std::span<const uint8_t> s5, std::span<const uint8_t> data, const GribHeader& h) {
    bool spatial = h.data_template == 3;
    if (s5.size() < (spatial ? 49u : 47u))
        return core::failf("data representation template 5.{} section too short", h.data_template);
    // Both helpers take octet numbers counted from 1, as the template's tables do, hence the minus
    // one. The length test above covers the highest octet read, 47 or 49.
    auto o = [&](size_t octet) -> uint32_t { return s5[octet - 1]; };
    auto u32 = [&](size_t octet) { return bytes::u32(s5, octet - 1); };
    unsigned ref_bits = o(20);
    uint64_t groups = u32(32);
    uint32_t width_ref = o(36);
    unsigned width_bits = o(37);
    uint64_t length_ref = u32(38);
    uint64_t length_increment = o(42);
    uint64_t last_length = u32(43);
    unsigned length_bits = o(47);
    // BitReader::read takes at most 32 bits, and the widths and lengths are read through it below.
    if (ref_bits > 32 || width_bits > 32 || length_bits > 32)
        return core::fail("complex packing declares fields wider than 32 bits");

    uint64_t extra = 0;
    if (spatial) {
        // Order 0 without descriptors is what some encoders write for "no differencing".
        unsigned order = o(48), octets = o(49);
        // Order and descriptor size must be both zero or both non-zero: order 1 with 0 octets is
        // refused, as is order 0 with 2.
        if (order > 2 || (order == 0) != (octets == 0))
            return core::failf("spatial differencing of order {} with {} octets a descriptor is not supported", order,
                               octets);
        if (octets > 4)
            return core::failf("spatial differencing with {} octets a descriptor is not supported", octets);
        // Differencing of order n keeps the first n values as they were, so the field must have at
        // least that many.
        if (h.data_points < order) return core::failf("{} data points for spatial differencing of order {}", h.data_points, order);
        // One descriptor for each of the first values and one for the overall minimum of the
        // differences: order 2 with 2 octets takes 6 bytes.
        extra = uint64_t(order + 1) * octets;
    }
    if (groups == 0) {
        if (h.data_points != 0) return core::failf("complex packing with no groups for {} data points", h.data_points);
        return {};
    }
    // Each list is rounded up by itself, not the sum. Ten groups with references of 12 bits,
    // widths of 4 and lengths of 7 need 15 + 5 + 9 bytes. A 32-bit group count times at most 32
    // bits cannot overflow 64.
    uint64_t need = extra + ceil_bytes(groups * ref_bits) + ceil_bytes(groups * width_bits) +
                    ceil_bytes(groups * length_bits);
    // This must come before the two readers, which do not check their bounds: it guarantees that
    // both lists lie inside the section.
    if (data.size() < need)
        return core::failf("data section holds {} bytes, the group descriptors of {} groups need {}", data.size(),
                           groups, need);

    BitReader widths(data, (extra + ceil_bytes(groups * ref_bits)) * 8);
    BitReader lengths(data, (extra + ceil_bytes(groups * ref_bits) + ceil_bytes(groups * width_bits)) * 8);
    uint64_t total_length = 0, total_bits = 0;
    for (uint64_t g = 0; g < groups; ++g) {
        uint64_t width = uint64_t(width_ref) + widths.read(width_bits);
        uint64_t len_code = lengths.read(length_bits);
        // The last group's length stands in section 5, and its code in the list is read but not
        // used. For the others, a reference of 10, an increment of 2 and a code of 3 give 16
        // values.
        uint64_t length = g + 1 == groups ? last_length : length_ref + len_code * length_increment;
        if (width > 32) return core::failf("group {} is {} bits wide", g, width);
        total_length += length;
        // Tested after each group, so the sum never grows far past the declared count, and with
        // widths held to 32 the bit total cannot wrap either.
        if (total_length > h.data_points)
            return core::failf("the groups hold more than the {} data points", h.data_points);
        total_bits += width * length;
    }
    if (total_length != h.data_points)
        return core::failf("the groups hold {} values, section 5 declares {}", total_length, h.data_points);
    // What follows the descriptors must hold all the groups' values. The subtraction cannot wrap,
    // since the section was found to hold at least `need` bytes.
    if ((data.size() - need) * 8 < total_bits)
        return core::failf("data section holds {} bytes of values, the groups need {} bits", data.size() - need,
                           total_bits);
    return {};
}

// Every chunk of a PNG image (length, type, data, check value) inside the data section, up to its end
// chunk: g2c hands the image to libpng with no length, so a chunk that claims more than is there is
// read past the message; and g2c returns a field even when libpng fails on damaged data, which the
// chunks' check values tell.
core::Status check_png_chunks(std::span<const uint8_t> img) {
    // Skips the 8-byte signature. check_image has already matched it and required 29 bytes, so the
    // subtraction in the loop starts out valid.
    size_t pos = 8;
    // 12 bytes are the smallest chunk: length, type and check value around no data.
    while (img.size() - pos >= 12) {
        uint64_t length = bytes::u32(img, pos);
        // Compared by subtraction, with the 12 bytes known to be there, so a huge claimed length
        // cannot overflow. It also keeps the position from passing the end.
        if (length > img.size() - pos - 12) return core::fail("PNG data with a chunk past its end");
        // The check value covers the type and the data but not the length field, hence the start
        // at +4 and the 4 extra bytes.
        uLong crc = crc32_z(crc32_z(0, nullptr, 0), img.data() + pos + 4, static_cast<size_t>(length) + 4);
        if (crc != bytes::u32(img, pos + 8 + static_cast<size_t>(length)))
            return core::fail("PNG data with a damaged chunk");
        bool end = img[pos + 4] == 'I' && img[pos + 5] == 'E' && img[pos + 6] == 'N' && img[pos + 7] == 'D';
        pos += 12 + static_cast<size_t>(length);
        if (end) return {};
    }
    // Between 1 and 11 bytes left over are a cut chunk; none left means that the chunks were whole
    // but the end chunk never came.
    if (pos != img.size()) return core::fail("PNG data with a chunk past its end");
    return core::fail("PNG data without its end chunk");
}

// Template 5.42: libaec is given the block size and reference sample interval of section 5 as they
// stand, and writes out of bounds with some it does not check (a block size of 0).
core::Status check_ccsds(std::span<const uint8_t> s5, std::span<const uint8_t> data, const GribHeader& h) {
    if (s5.size() < 25) return core::failf("data representation template 5.{} section too short", h.data_template);
    unsigned nbits = s5[19];
    unsigned block = s5[22];
    uint32_t interval = bytes::u16(s5, 23);
    if (nbits > 32) return core::failf("{} bits a value is not supported", nbits);
    if (nbits == 0) return {};  // a constant field: no data
    if (block != 8 && block != 16 && block != 32 && block != 64)
        return core::failf("CCSDS block size {} is not supported", block);
    if (interval == 0 || interval > 4096) return core::failf("CCSDS reference sample interval {} is not supported", interval);
    // The size of compressed data cannot be worked out from the header, so only its absence can be
    // refused here.
    if (data.empty() && h.data_points > 0) return core::fail("CCSDS data section is empty");
    return {};
}

// Template 5.4: IEEE values of 32 or 64 bits (octet 12: 1 or 2), read by their count alone.
core::Status check_ieee(std::span<const uint8_t> s5, std::span<const uint8_t> data, const GribHeader& h) {
    if (s5.size() < 12) return core::failf("data representation template 5.{} section too short", h.data_template);
    unsigned precision = s5[11];
    if (precision != 1 && precision != 2) return core::failf("IEEE precision {} is not supported", precision);
    unsigned nbits = precision == 1 ? 32 : 64;
    uint64_t need = uint64_t(h.data_points) * (nbits / 8);
    if (data.size() < need)
        return core::failf("data section holds {} bytes, {} values of {} bits need {}", data.size(), h.data_points,
                           nbits, need);
    return {};
}

// The width and height of a JPEG 2000 or PNG image, which the decoders write out whole whatever
// the message declares. Templates 40000 and 40010 are the older numbers of 40 and 41.
core::Status check_image(std::span<const uint8_t> s5, std::span<const uint8_t> img, const GribHeader& h) {
    const bool png = h.data_template == 41 || h.data_template == 40010;
    // Template 5.40 adds the type of compression and the target ratio (octets 22-23).
    if (s5.size() < (png ? 21u : 23u))
        return core::failf("data representation template 5.{} section too short", h.data_template);
    unsigned nbits = s5[19];
    if (nbits == 0) return {};  // a constant field: no image
    if (nbits > 32) return core::failf("{} bits a value is not supported", nbits);
    uint64_t width = 0, height = 0;
    if (png) {
        static constexpr uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        // 29 bytes reach from the signature through the 13 data bytes of the header chunk, which
        // covers every field read below.
        if (img.size() < 29 || !std::equal(sig, sig + 8, img.begin()) || img[12] != 'I' || img[13] != 'H' ||
            img[14] != 'D' || img[15] != 'R')
            return core::fail("PNG data without its image header");
        width = bytes::u32(img, 16);
        height = bytes::u32(img, 20);
        unsigned depth = img[24], colour = img[25];
        // Grey has 1 channel, RGB 3, grey with alpha 2, RGBA 4; any other colour type, a palette
        // included, gives 0 and is refused. RGBA of 8 bits just fits the limit of 32 bits a pixel,
        // RGB of 16 bits does not.
        unsigned channels = colour == 0 ? 1 : colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 0;
        if (channels == 0 || depth * channels > 32) return core::fail("PNG data of an unsupported pixel format");
        // The image is written into whole bytes of the value width.
        if (depth * channels > (nbits + 7) / 8 * 8)
            return core::failf("PNG data of {} bits a pixel for values of {} bits", depth * channels, nbits);
    } else {
        // A JPEG 2000 code stream: SOC then SIZ with the reference grid and the image offset.
        if (img.size() < 42 || img[0] != 0xff || img[1] != 0x4f || img[2] != 0xff || img[3] != 0x51)
            return core::fail("JPEG 2000 data is not a code stream");
        uint64_t xs = bytes::u32(img, 8), ys = bytes::u32(img, 12), xo = bytes::u32(img, 16), yo = bytes::u32(img, 20);
        // Must precede the subtractions, which would wrap for an offset beyond the grid.
        if (xo > xs || yo > ys) return core::fail("JPEG 2000 image of an impossible size");
        width = xs - xo;
        height = ys - yo;
        if (bytes::u16(img, 40) != 1) return core::fail("JPEG 2000 image with more than one component");
    }
    // Compared with the packed values, not the grid points: under a bitmap the image holds only
    // the points marked present. Two 32-bit sides cannot overflow the 64-bit product.
    if (width * height != h.data_points)
        return core::failf("image of {} x {} for {} data points", width, height, h.data_points);
    if (png) return check_png_chunks(img);
    return {};
}

}  // namespace

// Runs before a decoder sees the message. The counts and the bitmap are settled first, because
// each template's check measures the data section against h.data_points.
core::Status check_data_layout(std::span<const uint8_t> m, const GribHeader& h) {
    if (h.points > kMaxMessagePoints)
        return core::failf("{} grid points is more than a message may hold", h.points);
    if (h.data_points > h.points) return core::failf("{} data points for {} grid points", h.data_points, h.points);
    if (!h.data_section) return core::fail("no data section");
    ORVANE_TRY_STATUS(check_bitmap(m, h));
    auto s5 = section_bytes(m, h.data_representation_section);
    // Skips the section's length and number (5 octets), so the checks below see packed data alone.
    auto data = section_bytes(m, *h.data_section).subspan(5);
    switch (h.data_template) {
        case 0: return check_simple(s5, data, h);
        case 2:
        case 3: return check_complex(s5, data, h);
        case 4: return check_ieee(s5, data, h);
        case 40:
        case 40000:
        case 41:
        case 40010: return check_image(s5, data, h);
        case 42: return check_ccsds(s5, data, h);
        case 200: return {};  // our own unpacker checks as it reads
        default: return core::failf("data representation template 5.{} is not supported", h.data_template);
    }
}

// Expands runs of equal levels. A run is one field holding the level, followed by any number of
// fields above max_value, the digits of its length less one, lowest digit first.
Result<std::vector<float>> unpack_run_length(std::span<const uint8_t> m, const GribHeader& h) {
    auto s5 = section_bytes(m, h.data_representation_section);
    if (s5.size() < 17) return core::fail("data representation template 5.200 section too short");
    unsigned nbits = s5[11];
    uint32_t max_value = bytes::u16(s5, 12);
    uint32_t max_level = bytes::u16(s5, 14);
    int32_t scale = bytes::s8(s5, 16);
    // The level table starts at byte 17 with two bytes a level. Its size follows max_level, and
    // max_value is held to max_level below, so the table reads stay inside it.
    if (s5.size() < 17 + 2 * size_t(max_level))
        return core::failf("data representation template 5.200 section too short for {} levels", max_level);
    if (nbits == 0 || nbits > 16) return core::failf("run-length packing of {} bits is not supported", nbits);
    if (max_value > max_level) return core::failf("run-length packing uses level {} of {}", max_value, max_level);
    uint32_t codes = (1u << nbits) - 1;
    // Keeps the radix from wrapping. When max_value equals the largest code the radix is 0: no
    // field can be a digit and each run is a single value.
    if (max_value > codes) return core::failf("run-length level {} does not fit {} bits", max_value, nbits);
    uint64_t radix = codes - max_value;  // the values above max_value are run-length digits

    // Level 0 is the missing value; levels 1..max_level carry their scaled representative values.
    std::vector<float> levels(size_t(max_value) + 1, std::numeric_limits<float>::quiet_NaN());
    // A scale of 1 turns a stored 125 into 12.5; a negative scale multiplies instead.
    double factor = std::pow(10.0, -scale);
    for (uint32_t k = 1; k <= max_value; ++k)
        levels[k] = static_cast<float>(bytes::u16(s5, 17 + 2 * size_t(k - 1)) * factor);

    if (!h.data_section) return core::fail("no data section");
    BitReader in(section_bytes(m, *h.data_section).subspan(5));
    uint64_t want = h.data_points;
    std::vector<float> out;
    // The reservation trusts the header's count, which check_data_layout holds to
    // kMaxMessagePoints, so that check belongs before this call.
    out.reserve(want);
    // Stops once the field is full, so padding bits at the end are not taken for another run.
    while (out.size() < want && in.bits_left() >= nbits) {
        uint32_t level = in.read(nbits);
        if (level > max_value) return core::fail("run-length data starts a run without a level");
        uint64_t run = 1, weight = 1;
        while (in.bits_left() >= nbits) {
            // Looks ahead on a copy: a field that turns out to be the next run's level stays
            // unread for the outer loop.
            BitReader peek = in;
            uint32_t digit = peek.read(nbits);
            if (digit <= max_value) break;
            in = peek;
            // With 4 bits and max_value 5 the radix is 10. The fields 3, 8, 7 are level 3 with
            // digits 2 and 1, a run of 1 + 2 + 10 = 13 values.
            uint64_t d = digit - max_value - 1;
            // Once the weight exceeds the field, any digit but 0 makes the run too long. Refusing
            // it before the product, and no longer growing the weight below, keeps both within 64
            // bits however many digits follow.
            if (d != 0 && weight > want) return core::fail("run-length data holds a run longer than the field");
            run += d * weight;
            if (run > want - out.size())
                return core::failf("run-length data holds more values than its {} data points", want);
            weight = weight > want ? weight : weight * radix;
        }
        out.insert(out.end(), run, levels[level]);
    }
    if (out.size() != want) return core::failf("run-length data holds {} values, expected {}", out.size(), want);
    return out;
}

// Complex packing can mark missing points by substitute values instead of a bitmap; those found in
// the decoded values become NaN. Other templates, and messages that declare no substitutes, are
// left as they are.
void mask_missing_substitutes(std::span<const uint8_t> m, const GribHeader& h, std::vector<float>& data) {
    if (h.data_template != 2 && h.data_template != 3) return;
    auto s5 = section_bytes(m, h.data_representation_section);
    if (s5.size() < 31) return;
    unsigned management = s5[22];
    if (management != 1 && management != 2) return;
    // The substitutes are written in the type of the original values: a plain integer, or the bits
    // of an IEEE float.
    bool integers = s5[20] == 1;
    auto substitute = [&](size_t at) {
        uint32_t raw = bytes::u32(s5, at);
        return integers ? static_cast<float>(raw) : std::bit_cast<float>(raw);
    };
    float primary = substitute(23);
    // With one substitute the second repeats the first, so the loop needs no separate case. The
    // match is exact, with no tolerance.
    float secondary = management == 2 ? substitute(27) : primary;
    for (float& v : data)
        if (v == primary || v == secondary) v = std::numeric_limits<float>::quiet_NaN();
}

// Spreads the decoded values over the grid, in order, one to each marked point. With the bitmap
// 1010 and the values 4 and 7 the result is 4, NaN, 7, NaN.
Result<std::vector<float>> apply_bitmap(std::span<const uint8_t> m, const GribHeader& h, std::vector<float> data) {
    if (h.bitmap == 255) {
        if (data.size() != h.points) return core::failf("{} values for {} grid points", data.size(), h.points);
        return data;
    }
    if (h.bitmap != 0) return core::failf("bitmap indicator {} is not supported", h.bitmap);
    auto bits = section_bytes(m, h.bitmap_section);
    if (bits.size() < 6 || (bits.size() - 6) * 8 < h.points)
        return core::failf("bitmap too short for {} grid points", h.points);
    BitReader in(bits.subspan(6));
    std::vector<float> out(h.points, std::numeric_limits<float>::quiet_NaN());
    size_t next = 0;
    for (uint64_t p = 0; p < h.points; ++p) {
        if (!in.read(1)) continue;
        // check_bitmap compares the marks with the count section 5 declares; here they are held
        // against what the decoder really returned, too few values at this line and too many after
        // the loop.
        if (next >= data.size()) return core::failf("the bitmap marks more than the {} values decoded", data.size());
        out[p] = data[next++];
    }
    if (next != data.size()) return core::failf("the bitmap marks {} of the {} values decoded", next, data.size());
    return out;
}

}  // namespace orvane::grib::detail

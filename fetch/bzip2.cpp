/*
 * Decompresses back-to-back bzip2 streams into one string, with a fresh decoder for each. Input is
 * fed in pieces and the output grows until libbz2 reports a stream's end; the next stream starts
 * at the first unread byte. The output bound covers all streams together, and a failure drops what
 * was already decompressed.
 */
#include "fetch/bzip2.h"

#include <algorithm>

#include <bzlib.h>

namespace orvane::fetch {

namespace {
std::string bz_error_text(int rc) {
    switch (rc) {
        case BZ_DATA_ERROR_MAGIC: return "not bzip2 data (bad magic)";
        case BZ_DATA_ERROR: return "bzip2 data integrity error";
        case BZ_MEM_ERROR: return "out of memory";
        case BZ_PARAM_ERROR: return "bzip2 parameter error";
        default: return fmt::format("bzip2 error {}", rc);
    }
}
}  // namespace

core::Result<std::string> decompress_bzip2(std::string_view data, size_t max_output) {
    std::string out;
    size_t pos = 0;
    // Runs once even for empty input, which then fails as an unexpected end.
    do {
        bz_stream s{};
        int rc = BZ2_bzDecompressInit(&s, 0, 0);
        if (rc != BZ_OK) return core::fail(bz_error_text(rc));
        s.next_in = const_cast<char*>(data.data() + pos);
        // avail_in is an unsigned int, so a feed is capped at 1 GiB.
        s.avail_in = static_cast<unsigned>(std::min<size_t>(data.size() - pos, 1u << 30));
        size_t fed = s.avail_in;
        while (true) {
            if (out.size() >= max_output) {
                BZ2_bzDecompressEnd(&s);
                return core::failf("decompressed data exceeds {} bytes", max_output);
            }
            size_t old = out.size();
            // Doubles the buffer from 64 KiB (65536, 131072, 262144), never past the bound.
            size_t chunk = std::min<size_t>(std::max<size_t>(old, 1 << 16), max_output - old);
            chunk = std::min<size_t>(chunk, 1u << 30);
            out.resize(old + chunk);
            s.next_out = out.data() + old;
            s.avail_out = static_cast<unsigned>(chunk);
            rc = BZ2_bzDecompress(&s);
            // Cuts off the unwritten tail, so out.size() counts real bytes only.
            out.resize(old + (chunk - s.avail_out));
            if (rc == BZ_STREAM_END) break;
            if (rc != BZ_OK) {
                BZ2_bzDecompressEnd(&s);
                return core::fail(bz_error_text(rc));
            }
            // Nothing left to read and no room was the limit: the stream was cut short.
            if (s.avail_in == 0 && s.avail_out != 0) {
                if (pos + fed >= data.size()) {
                    BZ2_bzDecompressEnd(&s);
                    return core::fail("unexpected end of bzip2 data");
                }
                // More input than one feed could hold.
                size_t consumed = fed;
                pos += consumed;
                s.next_in = const_cast<char*>(data.data() + pos);
                s.avail_in = static_cast<unsigned>(std::min<size_t>(data.size() - pos, 1u << 30));
                fed = s.avail_in;
            }
        }
        // Unread bytes belong to the next stream: 100 fed with 40 left moves pos by 60. Trailing
        // bytes that are no bzip2 stream therefore fail the call.
        pos += fed - s.avail_in;
        BZ2_bzDecompressEnd(&s);
    } while (pos < data.size());
    return out;
}

}  // namespace orvane::fetch

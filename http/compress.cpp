/*
 * Picks a content coding from what a request accepts, judges whether a body is worth coding, and
 * encodes it whole in memory. The three steps do not call each other: compress checks neither the
 * request nor the content type, so a caller asks choose_encoding and compressible first. An
 * encoder failure comes out as std::runtime_error, while an Accept-Encoding item that cannot be
 * read is merely passed over.
 */
#include "http/compress.h"

#include <brotli/encode.h>
#include <zlib.h>
#include <zstd.h>

#include <charconv>
#include <memory>
#include <stdexcept>

#include "core/text.h"

namespace orvane::http {

namespace {

// Levels chosen for speed: the answers go over loopback, where a few more percent of size cost more
// time to make than they save on the wire.
constexpr int kZlibLevel = 6;
constexpr int kBrotliQuality = 4;
constexpr int kZstdLevel = 3;

bool starts_with_ci(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && core::ascii_iequals(s.substr(0, prefix.size()), prefix);
}

// q-values have at most three decimals; kept as thousandths.
std::optional<int> read_q(std::string_view v) {
    v = core::trim_unicode(v);
    // Five characters are the longest valid form, as in "0.125" or "1.000".
    if (v.empty() || v.size() > 5) return std::nullopt;
    if (v[0] == '1') {
        for (char c : v.substr(1))
            if (c != '.' && c != '0') return std::nullopt;
        return 1000;
    }
    if (v[0] != '0') return std::nullopt;
    if (v.size() == 1) return 0;
    if (v[1] != '.') return std::nullopt;
    // The fraction is read as a whole number, then padded to three digits: "0.8" gives 8 and ends
    // as 800, "0.05" gives 5 and ends as 50.
    int q = 0, digits = 0;
    for (char c : v.substr(2)) {
        if (c < '0' || c > '9') return std::nullopt;
        q = q * 10 + (c - '0');
        ++digits;
    }
    while (digits++ < 3) q *= 10;
    return q;
}

// Each encoder writes into room for its worst case, left unwritten past what it gives: for a large
// answer that room is a mapping of its own whose untouched pages never become resident, so a 20 MB
// answer compressed to 5 MB holds about 5 MB while it is sent, not 20.
std::string zlib_compress(std::string_view body, int window_bits) {
    z_stream zs{};
    if (deflateInit2(&zs, kZlibLevel, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("the zlib encoder could not start");
    int rc = Z_OK;
    std::string out;
    // The callback must not throw, so the result code leaves it through rc and is checked
    // afterwards; what it returns becomes the string's length. One deflate call with Z_FINISH
    // suffices because deflateBound leaves room for the whole output.
    out.resize_and_overwrite(deflateBound(&zs, body.size()) + 32, [&](char* p, size_t n) {
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
        zs.avail_in = static_cast<uInt>(body.size());
        zs.next_out = reinterpret_cast<Bytef*>(p);
        zs.avail_out = static_cast<uInt>(n);
        rc = deflate(&zs, Z_FINISH);
        return static_cast<size_t>(zs.total_out);
    });
    // Comes before the check so that the encoder's state is freed even when the next line throws.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("the zlib encoder failed");
    return out;
}

struct ZstdContext {
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ~ZstdContext() { ZSTD_freeCCtx(cctx); }
};

}  // namespace

std::string_view encoding_name(Encoding e) {
    switch (e) {
        case Encoding::Gzip: return "gzip";
        case Encoding::Deflate: return "deflate";
        case Encoding::Brotli: return "br";
        case Encoding::Zstd: return "zstd";
    }
    return "identity";
}

std::optional<Encoding> choose_encoding(std::optional<std::string_view> accept) {
    if (!accept) return std::nullopt;
    // Per encoding (in tie order zstd, br, gzip, deflate) its q, or -1 when not named.
    constexpr Encoding order[] = {Encoding::Zstd, Encoding::Brotli, Encoding::Gzip, Encoding::Deflate};
    int q[4] = {-1, -1, -1, -1};
    int star = -1;
    std::string_view rest = *accept;
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        size_t semi = item.find(';');
        std::string_view name = core::trim_unicode(item.substr(0, semi));
        int value = 1000;
        if (semi != std::string_view::npos) {
            std::string_view param = core::trim_unicode(item.substr(semi + 1));
            // An item whose parameter is not a readable q is dropped whole, as if its name had not
            // been sent, and so may still fall under "*".
            if (param.size() < 2 || (param[0] != 'q' && param[0] != 'Q') || param[1] != '=') continue;
            auto read = read_q(param.substr(2));
            if (!read) continue;
            value = *read;
        }
        if (name == "*") star = value;
        // A name sent twice keeps its last value.
        for (size_t i = 0; i < 4; ++i)
            if (core::ascii_iequals(name, encoding_name(order[i])) ||
                (order[i] == Encoding::Gzip && core::ascii_iequals(name, "x-gzip")))
                q[i] = value;
    }
    int best = -1;
    std::optional<Encoding> chosen;
    for (size_t i = 0; i < 4; ++i) {
        // An explicit 0 differs from -1: "gzip;q=0, *" rules gzip out, while the other three take
        // 1000 from the star.
        int v = q[i] >= 0 ? q[i] : star;
        // The strict comparison leaves a tie with the earlier entry. For "gzip;q=0.8, *;q=0.5"
        // zstd sets best to 500, br only equals it, and gzip then wins with 800.
        if (v > 0 && v > best) {
            best = v;
            chosen = order[i];
        }
    }
    return chosen;
}

bool compressible(std::optional<std::string_view> content_type, size_t size) {
    if (size < 32) return false;
    if (!content_type) return true;
    std::string_view ct = *content_type;
    // Types are matched by prefix, so parameters after the type, such as a charset, make no
    // difference.
    if (starts_with_ci(ct, "image/")) return starts_with_ci(ct, "image/svg+xml");
    if (starts_with_ci(ct, "application/grpc")) return starts_with_ci(ct, "application/grpc-web");
    if (starts_with_ci(ct, "text/event-stream")) return false;
    return true;
}

std::string compress(Encoding e, std::string_view body) {
    switch (e) {
        // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer; 15 alone
        // gives the zlib wrapper.
        case Encoding::Gzip: return zlib_compress(body, 15 + 16);
        case Encoding::Deflate: return zlib_compress(body, 15);
        case Encoding::Brotli: {
            size_t bound = BrotliEncoderMaxCompressedSize(body.size());
            // The library answers 0 when the bound does not fit a size_t, so a rough allowance
            // takes its place.
            if (bound == 0) bound = body.size() + 1024;
            bool ok = false;
            std::string out;
            out.resize_and_overwrite(bound, [&](char* p, size_t n) {
                // n goes in as the room available and comes back as the bytes written.
                ok = BrotliEncoderCompress(kBrotliQuality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, body.size(),
                                           reinterpret_cast<const uint8_t*>(body.data()), &n,
                                           reinterpret_cast<uint8_t*>(p));
                return ok ? n : 0;
            });
            if (!ok) throw std::runtime_error("the brotli encoder failed");
            return out;
        }
        case Encoding::Zstd: {
            // One context for each thread, since a context cannot serve two calls at once; keeping
            // it saves allocating its tables for every answer.
            thread_local ZstdContext ctx;
            size_t rc = 0;
            std::string out;
            out.resize_and_overwrite(ZSTD_compressBound(body.size()), [&](char* p, size_t n) {
                rc = ZSTD_compressCCtx(ctx.cctx, p, n, body.data(), body.size(), kZstdLevel);
                return ZSTD_isError(rc) ? 0 : rc;
            });
            if (ZSTD_isError(rc)) throw std::runtime_error(std::string("the zstd encoder failed: ") + ZSTD_getErrorName(rc));
            return out;
        }
    }
    // Reached only by a value outside the enumeration; the body is then copied unencoded.
    return std::string(body);
}

}  // namespace orvane::http

#pragma once
// Answer compression: the encoding a request accepts, whether an answer is worth compressing, and the
// encoders (zlib for gzip and deflate, libbrotli, libzstd).

#include <optional>
#include <string>
#include <string_view>

namespace orvane::http {

enum class Encoding : uint8_t { Gzip, Deflate, Brotli, Zstd };

// "gzip", "deflate", "br", "zstd".
std::string_view encoding_name(Encoding e);

// The encoding to use from an Accept-Encoding value: the highest q-value above 0 among the four (and "*",
// which stands for those not named); on a tie zstd, br, gzip, deflate in that order. None when the value
// is absent or names none of them with q > 0.
std::optional<Encoding> choose_encoding(std::optional<std::string_view> accept_encoding);

// Whether a body of this content type and size is compressed: at least 32 bytes; not image/* (except
// image/svg+xml), not application/grpc* (except application/grpc-web), not text/event-stream.
bool compressible(std::optional<std::string_view> content_type, size_t size);

// The body encoded; deflate is the zlib format, as HTTP means it.
std::string compress(Encoding e, std::string_view body);

}  // namespace orvane::http

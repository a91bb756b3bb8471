#include "grib/reader.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include <unistd.h>

#include "core/file.h"

namespace orvane::grib {

namespace {

Result<GribField> attempt(std::span<const uint8_t> bytes, const Decoder& decoder, uint8_t index) {
    ORVANE_TRY(GribHeader header, scan_header(bytes));
    ORVANE_TRY(std::vector<float> values, decoder.decode(bytes.first(static_cast<size_t>(header.total_length)), header));
    return build_field(header, std::move(values), index);
}

}  // namespace

Result<GribField> decode_message(std::span<const uint8_t> bytes, const Decoders& decoders) {
    auto first = attempt(bytes, *decoders.first, 0);
    if (first) return first;
    auto second = attempt(bytes, *decoders.second, 1);
    if (second) return second;
    return std::unexpected(std::move(second.error())
                               .context(fmt::format("both decoders failed; {} said: {}", decoders.first->label(),
                                                    first.error().to_string())));
}

Result<GribField> decode_message(std::span<const uint8_t> bytes) { return decode_message(bytes, default_decoders()); }

namespace {

Result<std::vector<uint8_t>> read_file(const std::filesystem::path& path) {
    ORVANE_TRY(int fd, core::open_regular_file(path));
    std::unique_ptr<FILE, decltype(&std::fclose)> f(::fdopen(fd, "rb"), &std::fclose);
    if (!f) {
        const int err = errno;
        ::close(fd);
        return core::fail(core::os_error_text(err));
    }
    std::vector<uint8_t> out;
    uint8_t buf[1 << 16];
    for (;;) {
        size_t n = std::fread(buf, 1, sizeof buf, f.get());
        out.insert(out.end(), buf, buf + n);
        if (n < sizeof buf) {
            if (std::ferror(f.get())) return core::fail(core::os_error_text(errno ? errno : EIO));
            break;
        }
    }
    return out;
}

}  // namespace

Result<GribField> read_grib_file(const std::filesystem::path& path, const Decoders& decoders) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()).context(fmt::format("reading {}", path.string())));
    auto field = decode_message(*bytes, decoders);
    if (!field) return std::unexpected(std::move(field.error()).context(fmt::format("decoding {}", path.string())));
    return field;
}

Result<GribField> read_grib_file(const std::filesystem::path& path) { return read_grib_file(path, default_decoders()); }

}  // namespace orvane::grib

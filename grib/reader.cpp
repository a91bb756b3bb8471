#include "grib/reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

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

// The file's bytes, up to max_bytes: its size is looked at before anything is read, so that a
// file named wrongly (a disk image, a video) costs nothing.
Result<std::vector<uint8_t>> read_file(const std::filesystem::path& path, size_t max_bytes) {
    ORVANE_TRY(int fd, core::open_regular_file(path));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    auto too_large = [&] { return core::failf("the file is larger than {} bytes", max_bytes); };
    struct stat st {};
    if (::fstat(fd, &st) != 0) return core::fail(core::os_error_text(errno));
    if (static_cast<uint64_t>(st.st_size) > max_bytes) return too_large();
    // Room for a byte more than the file holds: a read that fills it tells a file that grew.
    std::vector<uint8_t> out(static_cast<size_t>(st.st_size) + 1);
    size_t have = 0;
    for (;;) {
        if (have == out.size()) out.resize(std::min(max_bytes, 2 * out.size()) + 1);
        ssize_t n = ::read(fd, out.data() + have, out.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return core::fail(core::os_error_text(errno));
        }
        if (n == 0) break;
        have += static_cast<size_t>(n);
        if (have > max_bytes) return too_large();
    }
    out.resize(have);
    return out;
}

}  // namespace

Result<GribField> read_grib_file(const std::filesystem::path& path, const Decoders& decoders, size_t max_bytes) {
    auto bytes = read_file(path, max_bytes);
    if (!bytes) return std::unexpected(std::move(bytes.error()).context(fmt::format("reading {}", path.string())));
    auto field = decode_message(*bytes, decoders);
    if (!field) return std::unexpected(std::move(field.error()).context(fmt::format("decoding {}", path.string())));
    return field;
}

Result<GribField> read_grib_file(const std::filesystem::path& path) { return read_grib_file(path, default_decoders()); }

}  // namespace orvane::grib

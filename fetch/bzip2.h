#pragma once
// bzip2 decompression with a bound on the output, so that a bad mirror cannot exhaust memory.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"

namespace orvane::fetch {

inline constexpr size_t kMaxBzip2Output = size_t{512} << 20;  // 512 MiB

// Decompresses one or more concatenated bzip2 streams; fails on anything else, on a cut stream and
// on output above `max_output` bytes.
core::Result<std::string> decompress_bzip2(std::string_view data, size_t max_output = kMaxBzip2Output);

}  // namespace orvane::fetch

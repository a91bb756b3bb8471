/*
 * Reads an error's chain from either end or whole, and words errno values.
 */
#include "core/error.h"

#include <cstring>

namespace orvane::core {

namespace {
// The accessors return references, so an empty chain needs a string that outlives the call.
const std::string kEmpty;
}

const std::string& Error::message() const { return chain_.empty() ? kEmpty : chain_.front(); }

const std::string& Error::root_cause() const { return chain_.empty() ? kEmpty : chain_.back(); }

std::string Error::to_string() const {
    std::string out;
    for (size_t i = 0; i < chain_.size(); ++i) {
        if (i) out += ": ";
        out += chain_[i];
    }
    return out;
}

std::string os_error_text(int err) {
    char buf[256];
    // The GNU strerror_r returns the text, which need not be in buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return fmt::format("{} (os error {})", text, err);
}

}  // namespace orvane::core

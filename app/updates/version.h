#pragma once
// Semantic versions (Semantic Versioning 2.0.0): major.minor.patch, a pre-release after "-" and build
// metadata after "+", read strictly ("1.4" and "01.2.3" are refused) and ranked by the standard's
// precedence, with the build metadata as the last tie-break so that the order is total.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace orvane::updates {

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    // Dot-separated identifiers; empty when absent.
    std::vector<std::string> pre;
    std::vector<std::string> build;

    // Fails with the reason, such as "unexpected end of input while parsing minor version number".
    static core::Result<Version> parse(std::string_view text);

    // "1.4.0-beta.1+7"
    std::string to_string() const;

    // Precedence first; two versions equal in it rank by their build metadata, identifier by identifier
    // as pre-releases do (no metadata first).
    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }
};

// The text with every lower-case "v" at its start dropped ("vv1.4.0" gives "1.4.0").
std::string_view strip_v(std::string_view text);

}  // namespace orvane::updates

#pragma once
// What the page shows about updates of the application itself, and its one compact JSON form: the
// eight keys always present, in a fixed order, absent values written null. The page gets the same
// text in the `zel:app` event and from GET /api/app/update.

#include <cstdint>
#include <optional>
#include <string>

#include "core/time.h"

namespace orvane::updates {

struct AvailableUpdate {
    std::string version;
    std::optional<std::string> notes;
    // The manifest's `pub_date` text as served.
    std::optional<std::string> date;

    bool operator==(const AvailableUpdate&) const = default;
};

struct InstallProgress {
    uint64_t got = 0;
    // The length the download's answer announced.
    std::optional<uint64_t> total;

    bool operator==(const InstallProgress&) const = default;
};

struct UpdateStatus {
    std::string current;
    std::string channel;
    std::optional<AvailableUpdate> available{};
    // True once the check at start found an update; never set back.
    bool at_start = false;
    bool checking = false;
    std::optional<core::Instant> last_check{};
    std::optional<InstallProgress> installing{};
    std::optional<std::string> error{};

    // {"current":…,"channel":…,"available":…,"atStart":…,"checking":…,"lastCheck":…,"installing":…,"error":…}
    void write_json(std::string& out) const;
    std::string to_json() const;

    bool operator==(const UpdateStatus&) const = default;
};

// window.dispatchEvent(new CustomEvent('zel:app', { detail: { update: <status JSON> } }))
std::string update_status_script(const UpdateStatus& status);

}  // namespace orvane::updates

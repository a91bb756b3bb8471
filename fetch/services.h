#pragma once
// What the download of a plan needs of its neighbours, as small interfaces: the check of a
// downloaded message, the fetch loop's plan held by the API state, the fetch status that shows each
// download's progress, and the count of a run's complete leads. Their owners implement them; tests pass their own.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "fetch/model.h"

namespace orvane::fetch {

class Catalogue;
struct Unit;

// Whether a downloaded message is the one asked for (its quantity, the unit's cycle and lead, a
// grid of the model's), told before it is stored, from the bytes as they came: a mirror that serves
// the bytes of another range then costs a retry of that message, not a run that does not load.
// Unset: the framing alone is checked.
using MessageCheck = std::function<core::Status(const Unit& unit, const Quantity& quantity, std::string_view bytes)>;

// A copy of the fetch loop's plan.
struct FetchLoopPlan {
    std::vector<const Model*> models;  // GFS first, no two with the same id
    std::vector<uint32_t> gfs_leads;   // sorted, distinct
    std::vector<Mirror> gfs_mirrors;
    // Models taken out of the plan whose stored runs the fetch loop still has to let go.
    std::vector<const Model*> retired_models;
    uint32_t keep_days = 0;
    bool keep_gfs = false;
};

// The API state's plan: a copy taken under the read side of "plan lock".
class PlanSource {
public:
    virtual ~PlanSource() = default;
    virtual FetchLoopPlan plan() const = 0;
};

// The nine fields that one progress report overwrites in a model's download entry.
struct DownloadProgress {
    std::string model;
    core::Instant cycle;
    std::string what;  // the download's kind, such as "wind"
    uint64_t done = 0;   // units
    uint64_t total = 0;  // units
    uint64_t bytes = 0;  // stored so far
    core::Instant since;
    std::optional<uint32_t> hours;
    std::optional<uint32_t> to_hours;
};

// The fetch status: progress(key, ...) finds or inserts the entry under the key (the model's id)
// and overwrites its fields, under the mutex "fetch status".
class FetchStatusSink {
public:
    virtual ~FetchStatusSink() = default;
    virtual void progress(std::string_view key, const DownloadProgress& progress) = 0;
};

// The highest complete lead of a model's cycle in the catalogue (0 when none is complete), none when
// the catalogue cannot be read.
using LastCompleteLead = std::function<std::optional<uint32_t>(Catalogue& catalogue, const Model& model,
                                                               core::Instant cycle)>;

}  // namespace orvane::fetch

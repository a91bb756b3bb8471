#pragma once
// Downloading a plan into the archive: which messages are still missing, one unit's download (its
// inventory, then each wanted message by byte range, or each field file whole), and a plan's units
// run on a few worker threads with each stored message recorded in the catalogue.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/cancel.h"
#include "core/error.h"
#include "fetch/catalogue.h"
#include "fetch/client.h"
#include "fetch/plan.h"
#include "fetch/services.h"

namespace orvane::fetch {

// The outcome of one unit whose messages were tried.
struct UnitFetch {
    std::vector<CatalogueRow> fetched;                     // in the unit's quantity order
    std::vector<std::pair<Quantity, core::Error>> failed;  // written or not
    std::vector<Quantity> not_published;
    // Of the failed, those whose bytes came and could not be written to the archive, and the first
    // such failure.
    uint64_t not_written = 0;
    std::optional<core::Error> write_failure;

    // Files one message's outcome.
    void push(const Quantity& quantity, FetchResult<CatalogueRow> outcome);
};

struct PlanReport {
    std::vector<Unit> not_published;  // each with its quantities not published yet
    std::vector<Unit> failed;         // each with its quantities that failed
    uint64_t messages = 0;
    uint64_t failed_messages = 0;
    uint64_t bytes = 0;
    // Of the failed messages, those whose bytes came and could not be written to the archive (a full
    // disk, a folder that refuses them), with the first such failure.
    uint64_t not_written = 0;
    std::optional<core::Error> write_failure;
};

struct StoredState {
    std::vector<Unit> units;  // what is still to fetch, each with only its missing quantities
    uint64_t stored = 0;      // messages of the plan catalogued and on disk with their size
};

// Called after each unit with (units done, units in all, bytes stored so far).
using PlanProgress = std::function<void(uint64_t done, uint64_t total, uint64_t bytes)>;

core::Result<StoredState> already_stored(const Plan& plan, const std::filesystem::path& data_dir,
                                         Catalogue& catalogue);

// Stores one message under the unit's directory and builds its row. A folder that stands at the
// file's name or its temporary's is removed when empty, else moved aside to "<name>.bad", and logged;
// so is a link on the way from the archive folder to the unit's (removed, never followed).
core::Result<CatalogueRow> store_message(const std::filesystem::path& data_dir, const Unit& unit,
                                         const Quantity& quantity, std::string_view bytes, const Mirror& mirror,
                                         uint32_t msg_num, uint64_t offset);

// One unit: NotPublished or Failed as a whole when its inventory is, else each message's outcome. A
// message is stored once its framing holds and `check` (when set) finds it the one asked for; else it
// failed, as a download that did not come, and nothing of it is written.
FetchResult<UnitFetch> fetch_unit(const Client& client, const std::filesystem::path& data_dir, const Unit& unit,
                                  const core::CancelToken& cancel = core::CancelToken(),
                                  const MessageCheck& check = {});

// Runs the units with at most `concurrency` (0 counts as 1) at once, inserting every stored message
// into the catalogue from the calling thread. An insert failure ends the plan with its error, the
// units in flight abandoned; a cancelled token ends it within about a second with "cancelled".
core::Result<PlanReport> fetch_plan(const Client& client, const std::filesystem::path& data_dir, Catalogue& catalogue,
                                    std::vector<Unit> units, size_t concurrency, const PlanProgress& progress,
                                    const core::CancelToken& cancel = core::CancelToken(),
                                    const MessageCheck& check = {});

// ---- the fetch loop's download with its plan watch ----

struct WatchedDownload {
    const Model* model = nullptr;
    core::Instant cycle;
    std::string what;  // "wind" reads `hours` from the catalogue after each unit
    core::Instant since;
    std::optional<uint32_t> to_hours;
};

struct DownloadStopped {
    bool left_plan = false;  // the model left the fetch plan; else `error` is fetch_plan's
    core::Error error;
};

// fetch_plan with a watch beside it: the plan is copied at once and then every `interval`; when the
// model's id is no longer among its models the download is abandoned (left_plan). Progress goes to
// the status after each unit.
std::expected<PlanReport, DownloadStopped> fetch_plan_watched(
    const Client& client, const std::filesystem::path& data_dir, Catalogue& catalogue, std::vector<Unit> units,
    size_t concurrency, const WatchedDownload& download, const PlanSource& plan, FetchStatusSink& status,
    const LastCompleteLead& last_complete_lead, std::chrono::milliseconds interval = std::chrono::seconds(1),
    const core::CancelToken& cancel = core::CancelToken(), const MessageCheck& check = {});

}  // namespace orvane::fetch

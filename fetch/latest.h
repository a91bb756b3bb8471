#pragma once
// The newest cycle of a model (Model::latest_cycle, declared in model.h), the newest cycle its servers
// already publish, and the warning the fetch loop writes when it cannot tell whether a newer one is out.

#include <optional>
#include <string_view>

#include "core/cancel.h"
#include "core/error.h"
#include "core/time.h"
#include "fetch/client.h"
#include "fetch/model.h"

namespace orvane::fetch {

// WARN zel_fetch::latest "a newer cycle could not be checked: working on {cycle}".
void log_newer_cycle_unchecked(const Model& model, core::Instant cycle, const core::Error& error);

// How many cycles newest_published_cycle looks at, newest first.
inline constexpr int kPublishedCandidates = 3;

// Starting from latest_cycle(now) and stepping back one fetched cycle at a time, at most three: the
// first candidate whose lead 0 is published. A model with an inventory is asked for the inventory of
// lead 0 (a small text); a model with one file per field is asked whether the file of its ugrd10 at
// lead 0 exists, with the client's probe request, so no whole field is downloaded to learn it. A
// failed check does not end the search: when an older candidate is published it is the answer and
// the first failure is only logged (log_newer_cycle_unchecked); when none is, the first failure is
// the result. None when every candidate is merely not published yet. The probes go one at a time.
core::Result<std::optional<core::Instant>> newest_published_cycle(const Client& client, const Model& model,
                                                                  std::string_view product, core::Instant now,
                                                                  const core::CancelToken& cancel = core::CancelToken());

}  // namespace orvane::fetch

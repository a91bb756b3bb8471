#pragma once
// The newest cycle of a model (Model::latest_cycle, declared in model.h) and the warning the fetch
// loop writes when it cannot tell whether a newer one is out.

#include "core/error.h"
#include "core/time.h"
#include "fetch/model.h"

namespace orvane::fetch {

// WARN zel_fetch::latest "a newer cycle could not be checked: working on {cycle}".
void log_newer_cycle_unchecked(const Model& model, core::Instant cycle, const core::Error& error);

}  // namespace orvane::fetch

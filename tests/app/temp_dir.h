#pragma once

#include "tests/support/temp_dir/temp_dir.h"

namespace orvane::app::testing {

using support::TempDir;

}  // namespace orvane::app::testing

#pragma once
// A fatal error ends the whole process with its message; nothing catches it.

#include <string_view>

namespace orvane::core {

[[noreturn]] void fatal(std::string_view message);

}  // namespace orvane::core

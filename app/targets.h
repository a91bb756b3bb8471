#pragma once
// The desktop shell's log targets.

#include <string_view>

namespace orvane::app {

// Start-up, the listener, the server task and the window (the API's listener logs under it too).
inline constexpr std::string_view kAppTarget = "zel_app_lib";
// Page events, menu actions and the desktop routes.
inline constexpr std::string_view kActionsTarget = "zel_app_lib::actions";

}  // namespace orvane::app

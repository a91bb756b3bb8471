#pragma once
// The check that a request comes from this computer, for every game route that posts or deletes (the
// zones a player's game posts included): the companion extension runs in the player's own browser.

#include <optional>
#include <string_view>

#include "api/error.h"
#include "http/message.h"

namespace orvane::api {

inline constexpr std::string_view kNotLocalMessage = "the boat from the game comes from this computer's browser only";

// None for a caller on this computer (Request::peer_is_local: 127.0.0.0/8, ::1, ::ffff:127.x.y.z), else
// 403 with kNotLocalMessage. It reads the connection's address, never a header.
inline std::optional<ApiError> require_local_peer(const http::Request& request) {
    if (request.peer_is_local) return std::nullopt;
    return ApiError{std::string(kNotLocalMessage), 403};
}

}  // namespace orvane::api

/*
 * Turns an end reason into its fixed text; a value outside the enum passes the switch and gives
 * "noRoute" too.
 */
#include "route/result.h"

namespace orvane::route {

std::string_view end_reason_name(EndReason r) {
    switch (r) {
        case EndReason::Arrived: return "arrived";
        case EndReason::LengthReached: return "lengthReached";
        case EndReason::WindEnded: return "windEnded";
        case EndReason::NoRoute: return "noRoute";
        case EndReason::Stopped: return "stopped";
    }
    return "noRoute";
}

}  // namespace orvane::route

/*
 * Logs the message, flushes the log and repeats it on stderr before abort, which runs no
 * destructors or exit handlers.
 */
#include "core/fatal.h"

#include <cstdio>
#include <cstdlib>

#include "core/log.h"

namespace orvane::core {

void fatal(std::string_view message) {
    log::emit(log::Level::Error, "orvane::fatal", message, {});
    log::flush();
    std::fprintf(stderr, "orvane: fatal: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace orvane::core

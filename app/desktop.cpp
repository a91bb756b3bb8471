/*
 * Hands scripts to the page's window, turning each failure into a logged warning, and builds the
 * script that raises a page event.
 */
#include "app/desktop.h"

#include <fmt/format.h>

#include "app/targets.h"
#include "core/log.h"

namespace orvane::app {

void eval_in_window(Desktop& desktop, std::string_view script) {
    if (!desktop.has_window()) {
        LOG_WARN(kActionsTarget, fmt::format("no window for {}", script));
        return;
    }
    if (auto taken = desktop.evaluate_script(std::string(script)); !taken)
        LOG_WARN(kActionsTarget, fmt::format("the page did not take {}: {}", script, taken.error().to_string()));
}

std::string page_event_script(std::string_view detail) {
    // Doubled braces come out of fmt as single ones; detail is inserted unchanged.
    return fmt::format("window.dispatchEvent(new CustomEvent('zel:app', {{ detail: {} }}))", detail);
}

}  // namespace orvane::app

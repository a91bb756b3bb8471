// The text helpers that take GLib's Unicode tables.
#include <glib.h>

#include "app/actions.h"

namespace orvane::app {

std::string unicode_upper(std::string_view text) {
    gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
    gchar* upper = g_utf8_strup(valid, -1);
    std::string out(upper ? upper : "");
    g_free(upper);
    g_free(valid);
    return out;
}

}  // namespace orvane::app

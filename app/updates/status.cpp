/*
 * Turns the update status into one JSON object and wraps that text in the script that hands it to
 * the page. write_json appends to the caller's string, to_json starts from an empty one, and the
 * script places to_json's result unquoted, as an object literal.
 */
#include "app/updates/status.h"

#include "core/json/writer.h"

namespace orvane::updates {

void UpdateStatus::write_json(std::string& out) const {
    core::json::Writer w(out);
    w.begin_object();
    // key() leaves "available" waiting for its value, so each branch below must write exactly one:
    // an object or null.
    w.member("current", current).member("channel", channel).key("available");
    if (available) {
        w.begin_object();
        w.member("version", available->version).member("notes", available->notes).member("date", available->date);
        w.end_object();
    } else {
        w.null();
    }
    w.member("atStart", at_start).member("checking", checking).member("lastCheck", last_check).key("installing");
    if (installing) {
        w.begin_object();
        w.member("got", installing->got).member("total", installing->total);
        w.end_object();
    } else {
        w.null();
    }
    w.member("error", error);
    w.end_object();
}

std::string UpdateStatus::to_json() const {
    std::string out;
    out.reserve(256);
    write_json(out);
    return out;
}

std::string update_status_script(const UpdateStatus& status) {
    // The writer cannot fail, so the detail never falls back to { update: null }.
    return "window.dispatchEvent(new CustomEvent('zel:app', { detail: { update: " + status.to_json() + " } }))";
}

}  // namespace orvane::updates

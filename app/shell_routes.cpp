/*
 * Answers the requests by which the window's page asks about the application and steers it, and
 * turns other callers away. settings_router copies the port and the page key out of the shared
 * ShellState and wraps its handlers, so that the caller is checked before a handler touches the
 * desktop or the settings. A settings change goes from the request body to the file, then to
 * memory, then to the running API. new_page_key has to run before the state is built, since the
 * state holds the key as a constant.
 */
#include "app/shell_routes.h"

#include <sys/random.h>

#include <array>
#include <cerrno>

#include "api/read_failure.h"
#include "app/descriptor.h"
#include "app/dirs.h"
#include "core/json/body.h"
#include "core/text.h"

namespace orvane::app {

namespace json = core::json;
using api::Answer;
using api::ApiError;

http::RouteOptions shell_route_options() { return http::RouteOptions::shell().light(); }

OwnPage own_page(const ShellState& state) { return OwnPage{state.port, state.page_key}; }

core::Result<std::string> new_page_key() {
    std::array<unsigned char, 32> bytes{};
    size_t got = 0;
    // getrandom may fill only part of the buffer or be interrupted by a signal, so the loop asks
    // for the rest from where it stopped: after 20 bytes, the next call asks for 12 at offset 20.
    while (got < bytes.size()) {
        ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return core::fail(core::Error(core::os_error_text(errno)).context("making the page key"));
        got += static_cast<size_t>(n);
    }
    std::string key;
    key.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
    return key;
}

namespace {

// Compared in a time that does not depend on where the texts differ; the length is no secret.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Differing bits pile up in diff and are never cleared: 'a' against 'b' gives 0x61 ^ 0x62 = 3,
    // so diff stays nonzero. Leaving at the first difference would let the time tell how much
    // matched.
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether a Cookie field of the request holds kPageCookie with the key ("a=b; orvane-page=...").
bool carries_key(const http::Request& request, std::string_view key) {
    // Needed because same_key finds two empty texts equal: with no page key set, a cookie
    // "orvane-page=" would otherwise pass.
    if (key.empty()) return false;
    for (const auto& [name, value] : request.headers.fields()) {
        if (!core::ascii_iequals(name, "cookie")) continue;
        std::string_view rest = value;
        // For "a=b; orvane-page=K" the first turn cuts "a=b" and skips it by its name; the second
        // trims the space before "orvane-page=K" and compares K. A wrong value does not end the
        // search, so a later right one still counts.
        while (!rest.empty()) {
            size_t semi = rest.find(';');
            std::string_view pair = trim_spaces(rest.substr(0, semi));
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            size_t eq = pair.find('=');
            if (eq == std::string_view::npos || trim_spaces(pair.substr(0, eq)) != kPageCookie) continue;
            if (same_key(trim_spaces(pair.substr(eq + 1)), key)) return true;
        }
    }
    return false;
}

}  // namespace

bool from_own_page(const http::Request& request, const OwnPage& page) {
    if (!request.peer_is_local) return false;
    if (auto origin = request.header("origin");
        origin && !core::ascii_iequals(*origin, fmt::format("http://127.0.0.1:{}", page.port)) &&
        !core::ascii_iequals(*origin, fmt::format("http://localhost:{}", page.port)))
        return false;
    return carries_key(request, page.key);
}

// The page and the handler are moved into the closure, so the check does not depend on the
// lifetime of the caller's objects.
http::Handler own_page_only(OwnPage page, http::Handler h) {
    return [page = std::move(page), h = std::move(h)](http::Request& req) -> http::Response {
        if (!from_own_page(req, page)) return refused_caller();
        return h(req);
    };
}

http::Response refused_caller() {
    return ApiError{"only the application's own page may use this route", 403}.into_response();
}

std::string path_text(const std::filesystem::path& p) {
    const std::string& s = p.native();
    if (core::is_valid_utf8(s)) return s;
    std::string out;
    for (size_t i = 0; i < s.size();) core::append_utf8(out, core::decode_utf8(s, i));
    return out;
}

std::string app_info_json(ShellState& state) {
    // Copied in one statement, so the lock is released before the calls to the desktop and the
    // folder check below, which would otherwise hold up a settings change.
    Settings now = *state.settings.lock();
    json::Value fullscreen(false);
    // Without a window, or when the desktop cannot tell, the page is told false rather than given
    // an error.
    if (state.desktop->has_window()) {
        auto f = state.desktop->is_fullscreen();
        fullscreen = json::Value(f && *f);
    }
    auto land = state.api->sources.land_name();
    return json::to_json(json::Value::object({
        {"app", json::Value(true)},
        {"version", json::Value(app_version())},
        {"platform", json::Value(kPlatform)},
        {"port", json::Value(uint64_t{state.port})},
        {"wantedPort", json::Value(uint64_t{state.settings_at_start.port})},
        {"dataDir", json::Value(path_text(state.data_dir))},
        // Asked of the folder as it is now: a player who closes it to others sees the warning go.
        {"dataDirWritableByOthers", json::Value(writable_by_others(state.data_dir).has_value())},
        {"defaultDataDir", state.default_data_dir ? json::Value(path_text(*state.default_data_dir)) : json::Value()},
        {"logDir", json::Value(path_text(state.log_dir))},
        {"settingsPath", json::Value(path_text(state.settings_path))},
        {"land", land ? json::Value(*land) : json::Value()},
        {"restart", json::Value(needs_restart(state.settings_at_start, now))},
        {"fullscreen", std::move(fullscreen)},
    }));
}

namespace {

Answer no_window() { return std::unexpected(ApiError::unavailable("no window")); }

Answer handed_over(const core::Status& s) {
    if (!s) return std::unexpected(ApiError{s.error().to_string(), 500});
    return http::Response::empty(204);
}

Answer post_drag(ShellState& state) {
    if (!state.desktop->has_window()) return no_window();
    return handed_over(state.desktop->start_move_drag());
}

Answer post_zoom(ShellState& state) {
    if (!state.desktop->has_window()) return no_window();
    auto maximized = state.desktop->is_maximized();
    // Toggles between maximized and not. A state that cannot be read counts as not maximized, so
    // the gesture then maximizes.
    return handed_over(state.desktop->set_maximized(!(maximized && *maximized)));
}

http::Response plain_failure(const json::BodyReadFailure& f) {
    return api::read_failure_response(api::wire::plain_text_answer(f));
}

Answer put_settings(ShellState& state, http::Request& req) {
    if (!json::is_json_content_type(req.content_type())) return plain_failure(json::content_type_failure());
    if (req.body_over_limit || req.body.size() > json::kBodyLimit) return plain_failure(json::over_limit_failure());
    auto body = json::parse_document(req.body);
    if (!body) return plain_failure(json::body_failure(body.error()));
    if (!body->is_object()) return std::unexpected(ApiError::bad_request("the body must be a JSON object of settings"));

    Settings previous, next;
    {
        auto current = state.settings.lock();
        previous = *current;
        // The body may name only some settings: it is laid over the current ones and the whole is
        // read again, so a body with one key changes that one and keeps the rest.
        json::Value merged = settings_to_json_value(previous);
        for (auto& [key, value] : body->as_object()) merged.set(key, std::move(value));
        auto read = settings_from_json_value(merged);
        if (!read) return std::unexpected(ApiError::bad_request(fmt::format("bad settings: {}", read.error().to_string())));
        next = std::move(*read);
        normalise_settings(next);
        // Saving comes before the assignment: when the file cannot be written, the settings in
        // memory stay as they were and the caller gets the error.
        if (auto saved = save_settings(next, state.settings_path); !saved)
            return std::unexpected(ApiError::internal(saved.error()));
        *current = next;
    }

    SettingsChange applied;
    // Compared after normalising, so a value that normalises back to the one in force is no
    // change.
    bool changed = next.models != previous.models || next.forecast_days != previous.forecast_days ||
                   next.keep_days != previous.keep_days;
    // The running API takes the new values only while `fetch` stands as it did at start; otherwise
    // `applied` keeps its default and the change is only saved and held in memory.
    if (changed && next.fetch == state.settings_at_start.fetch) {
        auto change =
            api::apply_fetch_settings(*state.api, next.models, gfs_leads_of(next.forecast_days), next.keep_days);
        if (!change) return std::unexpected(ApiError::internal(change.error()));
        applied = SettingsChange{change->added, change->removed, change->leads_changed, change->keep_days_changed};
    }
    return http::Response::json(200, json::to_json(json::Value::object({
                                         {"settings", settings_to_json_value(next)},
                                         {"restart", json::Value(needs_restart(state.settings_at_start, next))},
                                         {"applied", settings_change_to_json_value(applied)},
                                     })));
}

}  // namespace

http::Router settings_router(std::shared_ptr<ShellState> state) {
    const auto options = shell_route_options();
    // A copy made once: the port and the key are constants of the state, so the handlers need no
    // lock to check a caller.
    const OwnPage page = own_page(*state);
    http::Router r;
    // The page asks GET /api/app to learn whether it runs in the window: a caller without the page
    // key is answered as an API without the desktop shell answers (404), so the page opened in a
    // browser takes itself for the plain browser it is. A caller with the key whose Origin or
    // address does not fit is refused as on the other desktop routes.
    r.get("/api/app",
          [page, info = shell_handler(page, [state](http::Request&) -> Answer {
               return http::Response::json(200, app_info_json(*state));
           })](http::Request& req) -> http::Response {
              if (!carries_key(req, page.key)) return http::Response::empty(404);
              return info(req);
          },
          options);
    r.post("/api/app/drag", shell_handler(page, [state](http::Request&) { return post_drag(*state); }), options);
    r.post("/api/app/zoom", shell_handler(page, [state](http::Request&) { return post_zoom(*state); }), options);
    r.post("/api/app/language/{lang}",
           shell_handler(page, [](http::Request&) -> Answer { return http::Response::empty(204); }), options);
    r.get("/api/settings", shell_handler(page, [state](http::Request&) -> Answer {
              return http::Response::json(200, settings_to_json_text(*state->settings.lock()));
          }),
          options);
    r.add(http::Method::Put, "/api/settings",
          shell_handler(page, [state](http::Request& req) { return put_settings(*state, req); }), options);
    return r;
}

}  // namespace orvane::app

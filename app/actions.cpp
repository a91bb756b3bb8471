/*
 * Carries out what the app's page and menu ask of the desktop: menu entries, web addresses,
 * folders, the alarm and saving a file. actions_router binds the HTTP routes to the handlers,
 * which share one ShellState and reach the system through its desktop pointer, so that pointer
 * must be set before a request arrives. Menu requests go through run_menu_action, which picks the
 * action by its id. A request that cannot be read and a save that fails are answered with an
 * error, whereas a failed notification or opening is only logged and the answer stays 204.
 */
#include "app/actions.h"

#include <future>

#include "api/error.h"
#include "api/read_failure.h"
#include "app/descriptor.h"
#include "app/log_tail.h"
#include "app/shell_routes.h"
#include "app/targets.h"
#include "core/file.h"
#include "core/json/body.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "core/log.h"
#include "core/text.h"

namespace orvane::app {

namespace fs = std::filesystem;
namespace json = core::json;
using api::Answer;
using api::ApiError;

namespace {

// The body of an alarm request. Leaving out notify means true, so a sender has to send false to
// ring without a desktop notification.
struct Alarm {
    std::string title;
    std::string body;
    bool notify = true;

    static const json::Record<Alarm>& json_record() {
        static const auto r = json::Record<Alarm>("Alarm")
                                  .required("title", &Alarm::title)
                                  .required("body", &Alarm::body)
                                  .defaulted("notify", &Alarm::notify);
        return r;
    }
};

struct OpenQuery {
    std::string url;
    static const json::Record<OpenQuery>& json_record() {
        static const auto r = json::Record<OpenQuery>("OpenQuery").required("url", &OpenQuery::url);
        return r;
    }
};

struct SaveQuery {
    std::string name;
    static const json::Record<SaveQuery>& json_record() {
        static const auto r = json::Record<SaveQuery>("SaveQuery").required("name", &SaveQuery::name);
        return r;
    }
};

// The detail is the source of a JavaScript object, not plain data, so callers must build it from
// fixed words only.
void page_event(Desktop& d, std::string_view detail) { eval_in_window(d, page_event_script(detail)); }

// The path brings its own leading slash.
void maker_page(Desktop& d, std::string_view path) { open_url(d, fmt::format("{}{}", kMakerSite, path)); }

Answer post_menu(ShellState& state, http::Request& req) {
    // A missing id becomes the empty text, which matches no menu entry and so ends in the same
    // not-found answer as an unknown one.
    std::string id(req.param("id").value_or(""));
    if (!run_menu_action(state, id)) return std::unexpected(ApiError::not_found(fmt::format("no menu entry {}", id)));
    return http::Response::empty(204);
}

Answer post_alarm(ShellState& state, http::Request& req) {
    auto alarm = json::body_from_json<Alarm>(req.content_type(), req.body, req.body_over_limit);
    if (!alarm) return api::read_failure_response(api::wire::plain_text_answer(alarm.error()));
    // The limits count bytes, not letters: a title of 200 ASCII letters passes, while 101 letters
    // of two bytes each make 202 and are refused.
    if (alarm->title.size() > 200 || alarm->body.size() > 500) return http::Response::empty(400);
    Desktop& d = *state.desktop;
    // The notification and the call for attention are separate attempts; a failure of the first is
    // logged and does not hold back the second.
    if (alarm->notify) {
        if (auto shown = d.notify(alarm->title, alarm->body); !shown)
            LOG_WARN(kActionsTarget, fmt::format("the alarm's notification: {}", shown.error().to_string()));
    }
    if (d.has_window()) {
        auto focused = d.has_focus();
        // Attention is skipped only when the window is known to have the focus. If the question
        // itself fails, the window counts as unfocused, so the alarm is rather shown once too
        // often than missed.
        if (!(focused && *focused)) {
            if (auto asked = d.request_attention(true); !asked)
                LOG_WARN(kActionsTarget, fmt::format("the alarm's attention: {}", asked.error().to_string()));
        }
    }
    LOG_INFO(kActionsTarget, "an alarm rings", {"title", alarm->title});
    return http::Response::empty(204);
}

// Takes back the attention that post_alarm asked for. The answer is 204 even when no window exists
// or no alarm was ringing, so the page need not keep track.
Answer delete_alarm(ShellState& state) {
    Desktop& d = *state.desktop;
    if (d.has_window()) {
        if (auto withdrawn = d.request_attention(false); !withdrawn)
            LOG_WARN(kActionsTarget, fmt::format("the alarm's attention: {}", withdrawn.error().to_string()));
    }
    return http::Response::empty(204);
}

Answer post_open(ShellState& state, http::Request& req) {
    auto q = json::from_query<OpenQuery>(req.query);
    if (!q) return api::read_failure_response(api::wire::plain_text_answer(q.error()));
    if (!q->url.starts_with("https://")) return std::unexpected(ApiError::bad_request("only https:// addresses are opened"));
    // A failure to open is logged inside open_url, so the 204 only says that the address was
    // accepted.
    open_url(*state.desktop, q->url);
    return http::Response::empty(204);
}

Answer post_save(ShellState& state, http::Request& req) {
    auto q = json::from_query<SaveQuery>(req.query);
    if (!q) return api::read_failure_response(api::wire::plain_text_answer(q.error()));
    // The body is the raw content of the file and goes through no body reader, so the limit flag
    // must be looked at here. Doing it before the dialog spares the user choosing a place for
    // content that cannot be saved.
    if (req.body_over_limit)
        return api::read_failure_response(api::wire::plain_text_answer(json::over_limit_failure()));
    auto name = check_save_name(q->name);
    if (!name) return std::unexpected(ApiError::bad_request("a file name, without folders"));

    Desktop& d = *state.desktop;
    SaveDialogRequest dialog{.title = "Save", .name = *name, .folder = d.downloads_dir(), .filter = save_filter(*name)};
    // A promise can only be moved; holding it by shared_ptr lets the callback be copied, and keeps
    // the promise alive until the callback has finished even if this function has already
    // returned.
    auto promise = std::make_shared<std::promise<SaveAnswer>>();
    auto future = promise->get_future();
    d.show_save_dialog(std::move(dialog), [promise](SaveAnswer answer) { promise->set_value(std::move(answer)); });
    // Blocks this thread until the user answers, so the dialog must not depend on this thread to
    // run. The callback has to be called exactly once: a second call would throw in set_value, and
    // dropping it uncalled would make get() throw a broken promise.
    SaveAnswer answer = future.get();

    // Cancelling is a normal outcome, so the page gets 200 with null in place of the path.
    if (answer.kind == SaveAnswer::Kind::Cancelled) return http::Response::json(200, R"({"saved":null})");
    if (answer.kind == SaveAnswer::Kind::NotLocal)
        return std::unexpected(ApiError{fmt::format("the path chosen: {}", answer.reason), 500});
    const fs::path& path = answer.path;
    // Written beside the file and renamed over it, so that a failed write leaves the old file whole.
    fs::path part = path;
    // The suffix is added to the whole name, so route.gpx becomes route.gpx.part in the same
    // folder; a rename replaces a file in one step only within one file system.
    part += ".part";
    auto written = core::store_through(path, part, req.body,
                                       {.create_parents = false, .direct_without_temporary = true,
                                        .exclusive_temporary = true, .mode = 0666});
    if (!written)
        return std::unexpected(ApiError{fmt::format("writing {}: {}", path.string(), written.error().root_cause()), 500});
    LOG_INFO(kActionsTarget, "saved", {"path", path.string()}, {"bytes", req.body.size()});
    std::string out = R"({"saved":)";
    // append_string supplies the quotes and escapes, since a path may itself hold quotes or
    // backslashes that would break the JSON.
    json::append_string(out, path_text(path));
    out += '}';
    return http::Response::json(200, std::move(out));
}

}  // namespace

// The result says only whether the id is known. An action that was tried and failed still gives
// true, with at most a log line.
bool run_menu_action(ShellState& state, std::string_view id) {
    Desktop& d = *state.desktop;
    if (id == "about") {
        d.show_message(DialogKind::Info, std::string(kProductName),
                       fmt::format("Version {}\n\n{}\n\n{}", app_version(), kCredits, kCopyright));
    } else if (id == "help" || id == "beer" || id == "settings" || id == "downloads" || id == "acknowledgements") {
        // The id can stand unescaped between the quotes because the branch admits only the words
        // listed above. The doubled braces are fmt's escape for single ones: help gives { open:
        // 'help' }.
        page_event(d, fmt::format("{{ open: '{}' }}", id));
    } else if (id == "reload") {
        eval_in_window(d, "location.reload()");
    } else if (id == "export-routes") {
        page_event(d, "{ run: 'export-routes' }");
    } else if (id == "check-updates") {
        // The update manager may be null, and the entry then only leaves a warning.
        if (state.updates) state.updates->check_in_background();
        else LOG_WARN(kActionsTarget, "no update manager runs in this build");
    } else if (id == "support" || id == "privacy" || id == "feedback") {
        // These ids double as page paths, so privacy opens /privacy on the maker's site; renaming
        // an id would change the address too.
        maker_page(d, fmt::format("/{}", id));
    } else if (id == "chrome-store") {
        open_url(d, kStorePage);
    } else if (id == "log-folder") {
        open_path(d, state.log_dir);
    } else if (id == "data-folder") {
        open_path(d, state.data_dir);
    } else if (id == "copy-log") {
        copy_log(state);
    } else if (id == "report-problem") {
        report_problem(state);
    } else {
        return false;
    }
    return true;
}

void open_url(Desktop& desktop, std::string_view address) {
    auto scheme_is = [&](std::string_view s) {
        return address.size() >= s.size() && core::ascii_iequals(address.substr(0, s.size()), s);
    };
    if (!scheme_is("https://") && !scheme_is("http://")) {
        LOG_WARN(kActionsTarget, fmt::format("opening {}: only http and https addresses are opened", address));
        return;
    }
    if (auto opened = desktop.open_uri(std::string(address)); !opened)
        LOG_WARN(kActionsTarget, fmt::format("opening {}: {}", address, opened.error().to_string()));
}

// Builds the file address itself and so does not pass through the scheme check of open_url.
void open_path(Desktop& desktop, const fs::path& folder) {
    if (auto opened = desktop.open_uri(file_uri(folder)); !opened)
        LOG_WARN(kActionsTarget, fmt::format("opening {}: {}", path_text(folder), opened.error().to_string()));
}

void open_mail(Desktop& desktop, std::string_view mailto) {
    // The match is exact in case, and any other text is dropped without a log line.
    if (!mailto.starts_with("mailto:")) return;
    if (auto opened = desktop.open_uri(std::string(mailto)); !opened)
        LOG_WARN(kActionsTarget, fmt::format("opening the mail: {}", opened.error().to_string()));
}

std::string file_uri(const fs::path& path) {
    std::string out = "file://";
    const std::string absolute = fs::absolute(path).native();
    for (unsigned char c : absolute) {
        if (core::is_ascii_alnum(static_cast<char>(c)) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// Gives the name without surrounding white space, or none if it is empty, a dot name or contains a
// slash. The trimming comes first, so " .. " is refused like "..". Callers must go on with the
// returned text, not the one they passed in.
std::optional<std::string> check_save_name(std::string_view name) {
    auto trimmed = core::trim_unicode(name);
    if (trimmed.empty() || trimmed == "." || trimmed == ".." || trimmed.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::string(trimmed);
}

// Takes what follows the last dot: route.gpx gives the label GPX with the extension gpx, and
// a.tar.gz gives gz. A name without a dot, or with its only dot in front as in .profile, has no
// extension and gets no filter.
std::optional<SaveFilter> save_filter(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    std::string ext(name.substr(dot + 1));
    return SaveFilter{unicode_upper(ext), ext};
}

// Each handler captures the shared pointer by value, so the state lives at least as long as the
// router's handlers.
http::Router actions_router(std::shared_ptr<ShellState> state) {
    const auto options = shell_route_options();
    const OwnPage page = own_page(*state);
    http::Router r;
    r.post("/api/app/menu/{id}", shell_handler(page, [state](http::Request& req) { return post_menu(*state, req); }),
           options);
    r.post("/api/app/open", shell_handler(page, [state](http::Request& req) { return post_open(*state, req); }),
           options);
    // A copy, so that the save route gets its own body limit while the other routes keep the
    // shared one.
    auto save_options = options;
    save_options.body_limit = kSaveBodyLimit;
    r.post("/api/app/save", shell_handler(page, [state](http::Request& req) { return post_save(*state, req); }),
           save_options);
    r.post("/api/app/alarm", shell_handler(page, [state](http::Request& req) { return post_alarm(*state, req); }),
           options);
    r.add(http::Method::Delete, "/api/app/alarm",
          shell_handler(page, [state](http::Request&) { return delete_alarm(*state); }), options);
    return r;
}

}  // namespace orvane::app

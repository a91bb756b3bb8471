/*
 * Runs the GTK window that shows the page in a WebKit view and lets other threads use it as a
 * Desktop. Calls that touch the window become closures on the main loop: hand_over queues one and
 * returns, ask also waits for its answer. Opening the window starts GTK if needed, then run()
 * holds the loop until the window's destroy handler quits it; from then on `ended` refuses new
 * calls. Other threads may read the atomics window_open and ended, while the widget pointers
 * belong to the main thread.
 */
#include "app/window.h"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include <gtk/gtk.h>
#include <libnotify/notify.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include "app/descriptor.h"
#include "app/targets.h"
#include "core/log.h"
#include "fetch/http.h"

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

// How long a question to the main thread may wait for its answer.
constexpr auto kAnswerTime = std::chrono::seconds(5);

// Takes ownership of the error and frees it, so the caller must not use it afterwards. A null
// error gives "unknown error".
std::string error_text(GError* e) {
    std::string s = e && e->message ? e->message : "unknown error";
    if (e) g_error_free(e);
    return s;
}

// A local path from a file:// address; the address itself otherwise.
std::string path_of_uri(const char* uri) {
    if (!uri) return {};
    gchar* path = g_filename_from_uri(uri, nullptr, nullptr);
    if (!path) return uri;
    std::string out(path);
    g_free(path);
    return out;
}

// Calls the closure on the main loop, once, whoever asks: always through an idle source, never
// directly on the asking thread (GLib would run it there while no loop owns the context).
void on_main_loop(std::function<void()> fn) {
    // The closure lives on the heap because the asking function may return before the loop gets to
    // it.
    auto* boxed = new std::function<void()>(std::move(fn));
    // The default priority puts the closure level with ordinary events instead of behind them, as
    // an idle source would be otherwise. Its last argument deletes the closure when the source
    // goes, whether or not it ran, and this also releases what the closure captured.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace

// Must be owned by a shared_ptr: queued closures call shared_from_this() to keep the object alive
// until they have run.
struct GtkShell::Impl final : public Desktop, public std::enable_shared_from_this<GtkShell::Impl> {
    // Main thread only.
    std::string page_address;  // http://127.0.0.1:{port}/
    // Compared with the host of each navigation in to_another_local_server.
    std::string page_host;     // 127.0.0.1
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Kept up to date by the window-state-event handler in open(), so is_fullscreen reads it
    // without asking GTK.
    bool fullscreen = false;

    // Set at the end of open() and cleared by the window's destroy handler.
    std::atomic<bool> window_open{false};
    // Set when run() returns and never cleared.
    std::atomic<bool> ended{false};
    std::once_flag notify_once;
    // Written only inside the call_once on notify_once, which also makes the value visible to
    // every thread that has passed through it.
    bool notify_ready = false;

    // ---- hand-overs and questions ---------------------------------------------------------------

    core::Status hand_over(std::function<void(Impl&)> fn) {
        // Success from this function means only that the closure was queued. It may still be
        // skipped, because `ended` is tested again when the loop reaches it.
        if (ended) return core::fail("the window's event loop has ended");
        on_main_loop([self = shared_from_this(), fn = std::move(fn)] {
            if (!self->ended) fn(*self);
        });
        return {};
    }

    // Runs fn on the main loop and blocks the caller until it answers or kAnswerTime has passed.
    // Must not be called on the main thread: the wait would keep the loop from running the
    // closure, and the call would fail after the full time.
    template <class T>
    core::Result<T> ask(std::function<core::Result<T>(Impl&)> fn) {
        if (ended) return core::fail("the window's event loop has ended");
        if (!window_open) return core::fail("no window");
        // Shared with the closure, which may run after the caller has given up and must still have
        // a promise to fill.
        auto promise = std::make_shared<std::promise<core::Result<T>>>();
        auto future = promise->get_future();
        on_main_loop([self = shared_from_this(), fn = std::move(fn), promise] {
            // The window can close between the test above and this moment, so the pointer is
            // tested again here, on the thread that clears it. The functions passed to ask may
            // thus use s.window without a test.
            promise->set_value(self->window ? fn(*self) : core::Result<T>(core::fail("no window")));
        });
        // A timeout does not cancel the closure: a clipboard change or an opened address may still
        // take effect after the caller was told of a failure.
        if (future.wait_for(kAnswerTime) != std::future_status::ready)
            return core::fail("the window did not answer in time");
        return future.get();
    }

    // ---- Desktop ----------------------------------------------------------------------------------

    bool has_window() override { return window_open && !ended; }

    core::Result<bool> is_fullscreen() override {
        return ask<bool>([](Impl& s) -> core::Result<bool> { return s.fullscreen; });
    }
    core::Result<bool> is_maximized() override {
        return ask<bool>([](Impl& s) -> core::Result<bool> { return gtk_window_is_maximized(GTK_WINDOW(s.window)) != 0; });
    }
    core::Result<bool> has_focus() override {
        return ask<bool>([](Impl& s) -> core::Result<bool> { return gtk_window_is_active(GTK_WINDOW(s.window)) != 0; });
    }

    core::Status set_maximized(bool maximized) override {
        return hand_over([maximized](Impl& s) {
            // hand_over does not test for a window, so each closure that needs one does.
            if (!s.window) return;
            if (maximized) gtk_window_maximize(GTK_WINDOW(s.window));
            else gtk_window_unmaximize(GTK_WINDOW(s.window));
        });
    }

    core::Status start_move_drag() override {
        return hand_over([](Impl& s) {
            if (!s.window) return;
            // The request arrives as a plain call with no mouse event to take the position from,
            // so the pointer is asked where it is. If the display has no seat or pointer, the
            // position stays 0, 0.
            GdkDisplay* display = gtk_widget_get_display(s.window);
            GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            int x = 0, y = 0;
            if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
            // The 1 is the primary mouse button, the one whose release ends the drag.
            gtk_window_begin_move_drag(GTK_WINDOW(s.window), 1, x, y, GDK_CURRENT_TIME);
        });
    }

    core::Status request_attention(bool urgent) override {
        return hand_over([urgent](Impl& s) {
            if (s.window) gtk_window_set_urgency_hint(GTK_WINDOW(s.window), urgent ? TRUE : FALSE);
        });
    }

    core::Status evaluate_script(std::string script) override {
        return hand_over([script = std::move(script)](Impl& s) {
            // The script's length is passed along, so it does not have to end at a null byte. No
            // callback is given: the script's result and its errors are dropped.
            if (s.view)
                webkit_web_view_evaluate_javascript(s.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                                    nullptr, nullptr, nullptr, nullptr);
        });
    }

    void show_message(DialogKind kind, std::string title, std::string text) override {
        (void)hand_over([kind, title = std::move(title), text = std::move(text)](Impl&) {
            // Any kind other than Info and Warning is shown as an error.
            GtkMessageType type = kind == DialogKind::Info      ? GTK_MESSAGE_INFO
                                  : kind == DialogKind::Warning ? GTK_MESSAGE_WARNING
                                                                : GTK_MESSAGE_ERROR;
            // The text is data, never a format.
            GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type, GTK_BUTTONS_OK,
                                                       "%s", text.c_str());
            gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
            // Nothing waits for this dialog: showing it returns at once, and its response, the OK
            // button or closing it, destroys it.
            g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
            gtk_widget_show(dialog);
        });
    }

    // The save dialog's answer, given exactly once: by the dialog's response, or as none when the
    // dialog goes without one.
    struct SaveCall {
        std::function<void(SaveAnswer)> answer;
        bool answered = false;
        // The flag is set before the call, so an answer that leads back here is not given twice.
        void give(SaveAnswer a) {
            if (answered) return;
            answered = true;
            answer(std::move(a));
        }
        // Covers the ways a dialog ends without a response, such as a closure dropped because the
        // loop had ended: when the last reference goes, the caller still gets "cancelled".
        ~SaveCall() { give(SaveAnswer::cancelled()); }
    };

    void show_save_dialog(SaveDialogRequest request, std::function<void(SaveAnswer)> answer) override {
        // Shared by this function, the queued closure and the signal handler, so the destructor's
        // answer comes only after all of them have let go.
        auto call = std::make_shared<SaveCall>();
        call->answer = std::move(answer);
        auto handed = hand_over([request = std::move(request), call](Impl& s) {
            // The native chooser is not a widget: this call returns a reference that the response
            // handler must drop. The dialog also works without a window, then with no parent.
            GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
                request.title.c_str(), s.window ? GTK_WINDOW(s.window) : nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save",
                "_Cancel");
            GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
            gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
            gtk_file_chooser_set_current_name(fc, request.name.c_str());
            if (request.folder) gtk_file_chooser_set_current_folder(fc, request.folder->c_str());
            if (request.filter) {
                GtkFileFilter* filter = gtk_file_filter_new();
                gtk_file_filter_set_name(filter, request.filter->label.c_str());
                // An extension is expected without its dot: "json" becomes the pattern "*.json".
                gtk_file_filter_add_pattern(filter, ("*." + request.filter->extension).c_str());
                gtk_file_chooser_add_filter(fc, filter);
            }
            // The signal's data is a raw pointer, so a heap copy of the shared_ptr carries the
            // reference. The destroy function given with the handler deletes it when the handler
            // is disconnected.
            auto* held = new std::shared_ptr<SaveCall>(call);
            g_signal_connect_data(
                chooser, "response",
                G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer data) {
                    auto& c = *static_cast<std::shared_ptr<SaveCall>*>(data);
                    if (response == GTK_RESPONSE_ACCEPT) {
                        GFile* file = gtk_file_chooser_get_file(GTK_FILE_CHOOSER(dialog));
                        // Null for a place that has no local path, such as a network location; the
                        // answer then names the address instead of a path.
                        gchar* path = file ? g_file_get_path(file) : nullptr;
                        if (path) {
                            c->give(SaveAnswer::chosen(fs::path(path)));
                        } else {
                            gchar* uri = file ? g_file_get_uri(file) : nullptr;
                            c->give(SaveAnswer::not_local(
                                fmt::format("{} is not a local file", uri ? uri : "the location")));
                            // g_free accepts null, so a missing address or path needs no test of
                            // its own.
                            g_free(uri);
                        }
                        g_free(path);
                        if (file) g_object_unref(file);
                    } else {
                        c->give(SaveAnswer::cancelled());
                    }
                    // Drops the reference from the chooser's creation. It comes last because it
                    // can end the dialog and with it the handler's data, which `c` refers to.
                    g_object_unref(dialog);
                }),
                held, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<SaveCall>*>(data); },
                GConnectFlags(0));
            gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
        });
        // When the hand-over is refused the answer is given here, on the calling thread; otherwise
        // it comes from the main loop. Callers must be ready for both, including an answer before
        // this function returns.
        if (!handed) call->give(SaveAnswer::cancelled());
    }

    core::Status notify(std::string title, std::string body) override {
        // Runs on the calling thread, not through the main loop, and therefore needs no window. A
        // failed start is remembered and not tried again.
        std::call_once(notify_once, [this] { notify_ready = notify_init("Orvane") != 0; });
        if (!notify_ready) return core::fail("the notification service could not be reached");
        // Notification servers may read the body as markup: it is shown as plain text.
        gchar* escaped = g_markup_escape_text(body.c_str(), static_cast<gssize>(body.size()));
        NotifyNotification* n = notify_notification_new(title.c_str(), escaped, nullptr);
        g_free(escaped);
        GError* err = nullptr;
        gboolean shown = notify_notification_show(n, &err);
        // Releases only this process's object; the notification already shown stays with the
        // server.
        g_object_unref(n);
        if (!shown) return core::fail(error_text(err));
        return {};
    }

    core::Status set_clipboard(std::string text) override {
        auto r = ask<bool>([text = std::move(text)](Impl& s) -> core::Result<bool> {
            // Uses ask instead of hand_over so that the caller learns whether the text was set.
            GtkClipboard* clipboard = gtk_widget_get_clipboard(s.window, GDK_SELECTION_CLIPBOARD);
            if (!clipboard) return core::fail("no clipboard");
            gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
            // Asks a clipboard manager, if there is one, to keep the text after this process ends.
            gtk_clipboard_store(clipboard);
            return true;
        });
        if (!r) return core::fail(r.error());
        return {};
    }

    core::Status open_uri(std::string uri) override {
        auto r = ask<bool>([uri = std::move(uri)](Impl&) -> core::Result<bool> {
            GError* err = nullptr;
            // The desktop's default handler, started with an argument list: no shell reads the address.
            if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &err)) return core::fail(error_text(err));
            return true;
        });
        if (!r) return core::fail(r.error());
        return {};
    }

    std::optional<fs::path> downloads_dir() override {
        const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
        // GLib returns null when the user's directories name no download folder.
        if (!dir) return std::nullopt;
        return fs::path(dir);
    }

    // ---- the window ------------------------------------------------------------------------------

    static void on_download(WebKitWebContext*, WebKitDownload* download, gpointer) {
        struct Seen {
            std::string url;
            bool failed = false;
        };
        // Belongs to the download object, whose data destructor deletes it. The handlers below can
        // use it for as long as the download exists.
        auto* seen = new Seen;
        WebKitURIRequest* req = webkit_download_get_request(download);
        seen->url = req ? webkit_uri_request_get_uri(req) : "";
        g_object_set_data_full(G_OBJECT(download), "orvane-download", seen,
                               [](gpointer p) { delete static_cast<Seen*>(p); });
        g_signal_connect(download, "created-destination", G_CALLBACK(+[](WebKitDownload* d, gchar* destination, gpointer) {
                             auto* s = static_cast<Seen*>(g_object_get_data(G_OBJECT(d), "orvane-download"));
                             LOG_INFO(kAppTarget, "download", {"url", s->url}, {"to", path_of_uri(destination)});
                         }),
                         nullptr);
        g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload* d, GError*, gpointer) {
                             // WebKit emits "finished" after "failed" too, so the failure is only
                             // noted here and the finished handler logs the outcome once.
                             static_cast<Seen*>(g_object_get_data(G_OBJECT(d), "orvane-download"))->failed = true;
                         }),
                         nullptr);
        g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer) {
                             auto* s = static_cast<Seen*>(g_object_get_data(G_OBJECT(d), "orvane-download"));
                             const char* dest = webkit_download_get_destination(d);
                             // A download that failed before it was given a place has no
                             // destination; it is logged without a path.
                             if (dest)
                                 LOG_INFO(kAppTarget, "download done", {"url", s->url}, {"path", path_of_uri(dest)},
                                          {"success", !s->failed});
                             else
                                 LOG_INFO(kAppTarget, "download done", {"url", s->url}, {"success", !s->failed});
                         }),
                         nullptr);
    }

    // Whether a navigation, of the page or of a frame in it, would take the page key to another server:
    // an address on the page's host, where the cookie goes, that is not the page's own. Other
    // addresses get no key and are left to WebKit as before.
    bool to_another_local_server(const char* uri) const {
        if (!uri || std::string_view(uri).starts_with(page_address)) return false;
        GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
        if (!parsed) return false;
        const char* host = g_uri_get_host(parsed);
        // Must be computed before the unref, because `host` points into the parsed address.
        const bool same_host = host && page_host == host;
        g_uri_unref(parsed);
        return same_host;
    }

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data) {
        // FALSE leaves a decision to WebKit's default handling; TRUE, as at the end, says it was
        // settled here.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (!static_cast<Impl*>(data)->to_another_local_server(uri)) return FALSE;
        // The address is logged through without_credentials, so that a user name or password in it
        // stays out of the log.
        LOG_INFO(kAppTarget, "the window stays on its page", {"url", fetch::without_credentials(uri)});
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // The host of the page's address.
    static core::Result<std::string> host_of(const std::string& url) {
        GError* err = nullptr;
        GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, &err);
        if (!uri) return core::fail(core::Error(error_text(err)).context("the page's address"));
        // An address without a host gives an empty string, not an error.
        std::string host = g_uri_get_host(uri) ? g_uri_get_host(uri) : "";
        g_uri_unref(uri);
        return host;
    }

    // The page key as a cookie of the page's host in the web context's store, there before the page
    // loads: HttpOnly (no script reads it), SameSite=Strict, and for this session only.
    static core::Status put_page_cookie(WebKitWebContext* context, const std::string& host, const std::string& key) {
        // The -1 is the maximum age: no expiry date, which makes it a session cookie. The path "/"
        // sends it with every request to the host.
        SoupCookie* cookie = soup_cookie_new(std::string(kPageCookie).c_str(), key.c_str(), host.c_str(), "/", -1);
        soup_cookie_set_http_only(cookie, TRUE);
        soup_cookie_set_same_site_policy(cookie, SOUP_SAME_SITE_POLICY_STRICT);
        // Lives on this function's stack while the callback writes to it, so the function must not
        // return before `done` is set.
        struct Added {
            bool done = false;
            GError* error = nullptr;
        } added;
        webkit_cookie_manager_add_cookie(
            webkit_web_context_get_cookie_manager(context), cookie, nullptr,
            +[](GObject* manager, GAsyncResult* result, gpointer data) {
                auto* a = static_cast<Added*>(data);
                webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(manager), result, &a->error);
                a->done = true;
            },
            &added);
        soup_cookie_free(cookie);
        // The store lives in WebKit's network process: the page may load only once the cookie is in.
        while (!added.done) g_main_context_iteration(nullptr, TRUE);
        // error_text frees the error that the finish call stored.
        if (added.error) return core::fail(core::Error(error_text(added.error)).context("the page's cookie"));
        return {};
    }

    // Whether GTK runs on a display in this process.
    static bool& initialised() {
        // Set only after GTK has started, so a failed start can be tried again.
        static bool done = false;
        return done;
    }

    static core::Status start() {
        if (!initialised()) {
            // GTK keeps the process's C locale: numbers are read and written the same way everywhere.
            gtk_disable_setlocale();
            if (!gtk_init_check(nullptr, nullptr)) return core::fail("cannot open the display");
            initialised() = true;
        }
        return {};
    }

    core::Status open(const MainWindowSpec& spec) {
        // Does nothing if GTK is already running, so calling GtkShell::start() beforehand is fine.
        ORVANE_TRY_STATUS(start());
        // Every view shares the one web context, whose cookie store the page's requests go through.
        WebKitWebContext* context = webkit_web_context_get_default();
        // Host and address are stored before the load at the end, because on_decide_policy
        // compares the page's very first navigation with them.
        ORVANE_TRY(page_host, host_of(spec.url));
        page_address = spec.url;
        if (!spec.page_key.empty()) ORVANE_TRY_STATUS(put_page_cookie(context, page_host, spec.page_key));

        WebKitUserContentManager* content = webkit_user_content_manager_new();
        // Runs in the top frame only, before any of the page's own scripts, so what it sets up is
        // there when they start.
        WebKitUserScript* flag =
            webkit_user_script_new(spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, flag);
        webkit_user_script_unref(flag);
        GtkWidget* web = webkit_web_view_new_with_user_content_manager(content);
        // The view holds its own reference to the content manager, so the one from its creation is
        // dropped.
        g_object_unref(content);
        view = WEBKIT_WEB_VIEW(web);
        // The handlers get `this` without a reference, so this object must outlive the window and
        // its view.
        g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
        // The context's downloads are watched once.
        if (!g_object_get_data(G_OBJECT(context), "orvane-downloads")) {
            // The context is shared by the whole process and outlasts a window. The mark on it
            // keeps a second open() from adding the handler again, which would log each download
            // twice.
            g_object_set_data(G_OBJECT(context), "orvane-downloads", GINT_TO_POINTER(1));
            g_signal_connect(context, "download-started", G_CALLBACK(on_download), nullptr);
        }

        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
        gtk_window_set_default_size(GTK_WINDOW(window), spec.width, spec.height);
        GdkGeometry hints{};
        hints.min_width = spec.min_width;
        hints.min_height = spec.min_height;
        gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
        // An icon whose data does not fill width x height at 4 bytes a pixel is left out: a 32 x
        // 32 icon needs 4096 bytes, and with fewer the pixbuf would read past the end. The size_t
        // makes the product a wide one.
        if (spec.icon && spec.icon->rgba.size() == size_t{spec.icon->width} * spec.icon->height * 4) {
            // g_bytes_new copies the pixels, so the icon does not depend on the spec's lifetime.
            GBytes* bytes = g_bytes_new(spec.icon->rgba.data(), spec.icon->rgba.size());
            GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8,
                                                          static_cast<int>(spec.icon->width),
                                                          static_cast<int>(spec.icon->height),
                                                          static_cast<int>(spec.icon->width * 4));
            gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
            g_object_unref(pixbuf);
            g_bytes_unref(bytes);
        }
        g_signal_connect(window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer data) {
                             static_cast<Impl*>(data)->fullscreen =
                                 (e->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
                             return FALSE;
                         }),
                         this);
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
                             auto* self = static_cast<Impl*>(data);
                             // Cleared first, so other threads stop asking; the null pointers then
                             // stop closures that were already queued.
                             self->window_open = false;
                             self->window = nullptr;
                             self->view = nullptr;
                             // The window may also close under run_until, where no gtk_main is
                             // running that could be quit.
                             if (gtk_main_level() > 0) gtk_main_quit();
                         }),
                         this);
        gtk_container_add(GTK_CONTAINER(window), web);
        webkit_web_view_load_uri(view, spec.url.c_str());
        gtk_widget_show_all(window);
        // Set last: has_window and ask see a window only once it is complete.
        window_open = true;
        return {};
    }
};

// Shared because desktop() hands out the same object, and because queued closures may hold it
// beyond the shell's own life.
GtkShell::GtkShell() : impl_(std::make_shared<Impl>()) {}
GtkShell::~GtkShell() = default;

std::shared_ptr<Desktop> GtkShell::desktop() { return impl_; }

core::Status GtkShell::start() { return Impl::start(); }

core::Status GtkShell::open_main_window(const MainWindowSpec& spec) { return impl_->open(spec); }

void GtkShell::run() {
    // Without an open window nothing would ever quit the loop, so it is not entered.
    if (impl_->window_open) gtk_main();
    // Closures still queued at this point find the flag set and do nothing if they came through
    // hand_over.
    impl_->ended = true;
}

// Handles events without gtk_main until `done` holds, and returns false when time runs out. `done`
// is tested before the clock, so a condition that already holds succeeds even with a timeout of
// zero.
bool GtkShell::run_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        // Sleeps only when there is nothing to do. The short pause bounds how late a change made
        // by another thread is noticed without keeping a processor busy.
        if (!gtk_events_pending()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
    return true;
}

void GtkShell::show_start_refusal(const std::string& heading, const std::string& reason) {
    // Without a display no dialog can be made, so a refusal caused by a failed start() is not
    // shown here.
    if (!Impl::initialised()) return;
    // The texts are data, never formats.
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s", heading.c_str());
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", reason.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), std::string(kProductName).c_str());
    // The reason (the heading's label, then its own): wrapped inside long paths too, and selected once
    // shown, for the player to paste into a note or a search.
    GList* labels = gtk_container_get_children(
        GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))));
    GList* second = labels ? labels->next : nullptr;
    // The second child is checked before the cast, so a message area laid out differently only
    // loses the wrapping and the selection.
    if (second && GTK_IS_LABEL(second->data)) {
        GtkLabel* label = GTK_LABEL(second->data);
        gtk_label_set_line_wrap_mode(label, PANGO_WRAP_WORD_CHAR);
        gtk_label_set_selectable(label, TRUE);
        // After the dialog's own map, which takes the focus and any selection off its labels.
        g_signal_connect_after(dialog, "map",
                               G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                   // From 0 to -1 is the whole text.
                                   gtk_label_select_region(GTK_LABEL(data), 0, -1);
                               }),
                               label);
    }
    // Frees the list only; the labels belong to the dialog.
    g_list_free(labels);
    // Blocks in a loop of its own until the dialog is answered, so it works before run().
    gtk_dialog_run(GTK_DIALOG(dialog));
    // The window disappears only once its events are handled, and the main loop may never run
    // after a refused start; the loop below handles them now.
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void GtkShell::close_window() {
    // Main thread only. The destroy handler sets the pointer to null, so a second call does
    // nothing, and it quits the loop that run() is in.
    if (impl_->window) gtk_widget_destroy(impl_->window);
}

}  // namespace orvane::app

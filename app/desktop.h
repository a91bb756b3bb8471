#pragma once
// What the shell asks of the desktop: the one window "main" and its web view, message dialogs, the
// save dialog, notifications, the clipboard and the opener. The GTK implementation lives in
// app/window.h; route tests use a fake. Every call may come from any thread: questions are answered
// by the desktop's main thread while the caller waits, requests are handed over without waiting.
// Nothing here ever waits for the user.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace orvane::app {

enum class DialogKind { Info, Warning, Error };

struct SaveFilter {
    std::string label;      // "CSV"
    std::string extension;  // "csv", as the name has it
};

struct SaveDialogRequest {
    std::string title;
    std::string name;                          // the file name proposed
    std::optional<std::filesystem::path> folder;  // where the dialog opens; none lets it choose
    std::optional<SaveFilter> filter;
};

// The save dialog's one answer: cancelled (or the dialog ended without an answer), a local path
// chosen, or a location that is no local path (with the reason).
struct SaveAnswer {
    enum class Kind { Cancelled, Chosen, NotLocal };
    Kind kind = Kind::Cancelled;
    std::filesystem::path path;  // Chosen
    std::string reason;          // NotLocal

    static SaveAnswer cancelled() { return {}; }
    static SaveAnswer chosen(std::filesystem::path p) { return {Kind::Chosen, std::move(p), {}}; }
    static SaveAnswer not_local(std::string why) { return {Kind::NotLocal, {}, std::move(why)}; }
};

class Desktop {
public:
    virtual ~Desktop() = default;

    // Whether the window "main" exists (built and not yet closed).
    virtual bool has_window() = 0;
    // Questions about "main", answered on the main thread; they fail when there is no window or
    // no answer came.
    virtual core::Result<bool> is_fullscreen() = 0;
    virtual core::Result<bool> is_maximized() = 0;
    virtual core::Result<bool> has_focus() = 0;
    // Requests to "main", handed over; they fail when they cannot be handed over.
    virtual core::Status set_maximized(bool maximized) = 0;
    virtual core::Status start_move_drag() = 0;
    // The urgency hint: requested (true) or withdrawn (false).
    virtual core::Status request_attention(bool urgent) = 0;
    // Hands the script to the page of "main" for evaluation; no result comes back.
    virtual core::Status evaluate_script(std::string script) = 0;

    // A message dialog with one OK button and no parent, shown without waiting.
    virtual void show_message(DialogKind kind, std::string title, std::string text) = 0;
    // A save dialog (parent "main" when it exists); `answer` is called exactly once, on any thread.
    virtual void show_save_dialog(SaveDialogRequest request, std::function<void(SaveAnswer)> answer) = 0;
    // A desktop notification with a title and a text, shown at once.
    virtual core::Status notify(std::string title, std::string body) = 0;
    // Puts the text on the clipboard; waits until the main thread has taken it.
    virtual core::Status set_clipboard(std::string text) = 0;
    // The desktop's default handler for the address (https:, mailto:, file:), started detached;
    // never through a shell. Callers check what they open (app/actions.h).
    virtual core::Status open_uri(std::string uri) = 0;
    // The user's Downloads folder, when the system knows one.
    virtual std::optional<std::filesystem::path> downloads_dir() = 0;
};

// The one way to the page: hands the script to "main". No window: WARN "no window for {script}";
// refused: WARN "the page did not take {script}: {error}". Never waits, never reports.
void eval_in_window(Desktop& desktop, std::string_view script);

// The script of a page event: the DOM event `zel:app` with the detail (a JavaScript object literal).
std::string page_event_script(std::string_view detail);

}  // namespace orvane::app

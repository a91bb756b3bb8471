/*
 * Gathers the newest log lines from a folder and hands them to the user through the clipboard, a
 * prepared mail, or both. read_log_tail picks the files, decodes and splits each one, and builds a
 * single text in reading order with its line count; clipboard_text puts the program's identity
 * above it. copy_log and report_problem share that path but treat failure differently: the first
 * stops and shows it in a dialog, the second logs it and opens the mail anyway. Both take the
 * desktop and the log folder from the ShellState.
 */
#include "app/log_tail.h"

#include <algorithm>
#include <deque>
#include <vector>

#include "app/actions.h"
#include "app/descriptor.h"
#include "app/targets.h"
#include "core/file.h"
#include "core/log.h"
#include "core/text.h"

namespace orvane::app {

namespace fs = std::filesystem;

namespace {

// Valid text is copied whole; otherwise it is rebuilt one code point at a time. decode_utf8 moves
// `i` forward itself, which is why the loop has no step of its own.
std::string lossy_utf8(std::string_view s) {
    if (core::is_valid_utf8(s)) return std::string(s);
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) core::append_utf8(out, core::decode_utf8(s, i));
    return out;
}

// A newline ends a line rather than starting another: "a\r\nb" gives "a" and "b", "a\n" gives just
// "a", and "\n\n" gives two empty lines. Empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl;
        size_t stop = end;
        // The `stop > start` test keeps an empty line from looking at the byte before it, which at
        // the start of the text does not exist. A last line without a newline keeps its "\r".
        if (nl != std::string::npos && stop > start && text[stop - 1] == '\r') --stop;
        lines.emplace_back(text, start, stop - start);
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return lines;
}

}  // namespace

core::Result<std::optional<LogTail>> read_log_tail(const fs::path& dir, size_t limit) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return core::fail(core::Error(core::os_error_text(ec.value())).context(fmt::format("listing {}", dir.string())));
    std::vector<fs::path> files;
    for (fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!core::is_valid_utf8(name) || !name.starts_with("orvane") || !name.ends_with(".log")) continue;
        // A separate error code, so a file that vanishes or cannot be examined is skipped alone
        // and does not end the listing through `ec`.
        std::error_code type_ec;
        if (!fs::is_regular_file(it->path(), type_ec)) continue;
        files.push_back(it->path());
    }
    if (files.empty()) return std::optional<LogTail>();
    // Age is judged by path order alone, with no look at file times: the last name is taken as the
    // newest, so log names must sort by age.
    std::sort(files.begin(), files.end());

    std::deque<std::string> collected;
    // Walks from the last name back and stops once `limit` lines are held; a limit of 0 opens no
    // file.
    for (auto f = files.rbegin(); f != files.rend() && collected.size() < limit; ++f) {
        auto bytes = core::read_file(*f);
        if (!bytes) return core::fail(std::move(bytes).error().context(fmt::format("reading {}", f->string())));
        auto lines = split_lines(lossy_utf8(*bytes));
        // With a limit of 3000 and 1200 lines already held, `want` is 1800; a file of 5000 lines
        // then gives `from` 3200, so its last 1800 lines are taken. They go in at the front, since
        // they are older than those held.
        size_t want = limit - collected.size();
        size_t from = lines.size() > want ? lines.size() - want : 0;
        collected.insert(collected.begin(), std::make_move_iterator(lines.begin() + static_cast<ptrdiff_t>(from)),
                         std::make_move_iterator(lines.end()));
    }
    // Files were found but none held a line; leaving here keeps LogTail's count at 1 or more.
    if (collected.empty()) return std::optional<LogTail>();
    LogTail tail;
    tail.lines = collected.size();
    for (const auto& l : collected) {
        tail.text += l;
        tail.text += '\n';
    }
    return std::optional<LogTail>(std::move(tail));
}

std::string identity_text() { return fmt::format("{} {} on {} {}", kProductName, app_version(), kPlatform, kArch); }

std::string clipboard_text(const LogTail& tail) {
    return fmt::format("{}, the log's last {} lines\n{}", identity_text(), tail.lines, tail.text);
}

std::string mailto_encode(std::string_view text) {
    std::string out;
    // Read as unsigned, so a byte above 0x7F formats as two hexadecimal digits and not as a
    // negative number: "é" becomes %C3%A9 and a space %20.
    for (unsigned char c : text) {
        if (core::is_ascii_alnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else out += fmt::format("%{:02X}", c);
    }
    return out;
}

void copy_log(ShellState& state) {
    Desktop& d = *state.desktop;
    const std::string title = "Copy the log";
    auto tail = read_log_tail(state.log_dir);
    if (!tail) {
        LOG_WARN(kActionsTarget, "reading the log: " + tail.error().to_string());
        d.show_message(DialogKind::Error, title, fmt::format("The log could not be read: {}", tail.error().to_string()));
        return;
    }
    // The outer result holds a read failure, the inner optional an absent tail; each gets its own
    // message.
    if (!*tail) {
        d.show_message(DialogKind::Warning, title, "The log is empty.");
        return;
    }
    if (auto put = d.set_clipboard(clipboard_text(**tail)); !put) {
        LOG_WARN(kActionsTarget, fmt::format("the clipboard: {}", put.error().to_string()));
        d.show_message(DialogKind::Error, title, fmt::format("The clipboard refused the log: {}", put.error().to_string()));
        return;
    }
    d.show_message(DialogKind::Info, title,
                   fmt::format("The log's last {} lines are on the clipboard: paste them into your message.",
                               (*tail)->lines));
}

void report_problem(ShellState& state) {
    Desktop& d = *state.desktop;
    // Set only once the clipboard has accepted the text, so neither the mail nor the dialog
    // promises lines that are not there.
    std::optional<size_t> copied;
    auto tail = read_log_tail(state.log_dir);
    if (!tail) {
        LOG_WARN(kActionsTarget, "reading the log: " + tail.error().to_string());
    } else if (*tail) {
        if (auto put = d.set_clipboard(clipboard_text(**tail)); put) copied = (*tail)->lines;
        else LOG_WARN(kActionsTarget, fmt::format("the clipboard: {}", put.error().to_string()));
    }
    const std::string identity = identity_text();
    std::string body =
        copied ? fmt::format("What happened, and what you expected:\n\n\n\n{}. The log's last {} lines are on the "
                             "clipboard: paste them here.\n",
                             identity, *copied)
               : fmt::format("What happened, and what you expected:\n\n\n\n{}.\n", identity);
    std::string subject = fmt::format("A problem with {}", identity);
    // Subject and body are encoded separately: a raw "&" or line break inside either would
    // otherwise break the link's query.
    open_mail(d, fmt::format("mailto:{}?subject={}&body={}", kSupportMail, mailto_encode(subject), mailto_encode(body)));
    std::string note =
        copied ? fmt::format(" The log's last {} lines are on the clipboard: paste them into it.", *copied) : "";
    d.show_message(DialogKind::Info, "Report a problem",
                   fmt::format("A mail to {} opens in your mail app: say what happened and what you expected.{} If no "
                               "mail opens, write to that address from your own mail.",
                               kSupportMail, note));
}

}  // namespace orvane::app

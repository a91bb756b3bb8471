#pragma once
// A desktop that records what the shell asks of it and answers as a test sets it up.

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop.h"

namespace orvane::app::testing {

class FakeDesktop final : public Desktop {
public:
    struct Message {
        DialogKind kind;
        std::string title;
        std::string text;
    };

    // Set up by the test.
    bool window = true;
    core::Result<bool> fullscreen = false;
    core::Result<bool> maximized = false;
    core::Result<bool> focus = false;
    std::optional<std::string> refuse;       // every hand-over fails with this text
    std::optional<std::string> refuse_open;  // the opener fails with this text
    std::optional<std::string> refuse_notify;
    std::optional<std::string> refuse_clipboard;
    std::optional<std::filesystem::path> downloads;
    // The save dialog's answer; none leaves the dialog open until answer_save() is called.
    std::optional<SaveAnswer> save_answer = SaveAnswer::cancelled();

    // Recorded.
    std::vector<std::string> scripts;
    std::vector<std::string> opened;
    std::vector<Message> messages;
    std::vector<std::pair<std::string, std::string>> notifications;
    std::vector<std::string> clipboard;
    std::vector<bool> attention;  // each request: true (urgent) or false (withdrawn)
    std::vector<bool> maximize;   // each request: maximise or unmaximise
    int drags = 0;
    std::vector<SaveDialogRequest> save_dialogs;

    bool has_window() override { return window; }
    core::Result<bool> is_fullscreen() override { return window ? fullscreen : core::fail("no window"); }
    core::Result<bool> is_maximized() override { return window ? maximized : core::fail("no window"); }
    core::Result<bool> has_focus() override { return window ? focus : core::fail("no window"); }
    core::Status set_maximized(bool m) override { return record([&] { maximize.push_back(m); }); }
    core::Status start_move_drag() override { return record([&] { ++drags; }); }
    core::Status request_attention(bool urgent) override { return record([&] { attention.push_back(urgent); }); }
    core::Status evaluate_script(std::string script) override { return record([&] { scripts.push_back(script); }); }
    void show_message(DialogKind kind, std::string title, std::string text) override {
        std::lock_guard l(mutex_);
        messages.push_back({kind, std::move(title), std::move(text)});
    }
    void show_save_dialog(SaveDialogRequest request, std::function<void(SaveAnswer)> answer) override {
        std::unique_lock l(mutex_);
        save_dialogs.push_back(std::move(request));
        if (save_answer) {
            auto a = *save_answer;
            l.unlock();
            answer(std::move(a));
        } else {
            pending_ = std::move(answer);
        }
    }
    // The messages so far, for a test that waits on another thread's.
    std::vector<Message> messages_copy() {
        std::lock_guard l(mutex_);
        return messages;
    }
    // Answers a dialog left open.
    void answer_save(SaveAnswer a) {
        std::function<void(SaveAnswer)> f;
        {
            std::lock_guard l(mutex_);
            f = std::move(pending_);
        }
        if (f) f(std::move(a));
    }
    core::Status notify(std::string title, std::string body) override {
        std::lock_guard l(mutex_);
        if (refuse_notify) return core::fail(*refuse_notify);
        notifications.emplace_back(std::move(title), std::move(body));
        return {};
    }
    core::Status set_clipboard(std::string text) override {
        std::lock_guard l(mutex_);
        if (refuse_clipboard) return core::fail(*refuse_clipboard);
        clipboard.push_back(std::move(text));
        return {};
    }
    core::Status open_uri(std::string uri) override {
        std::lock_guard l(mutex_);
        if (refuse_open) return core::fail(*refuse_open);
        opened.push_back(std::move(uri));
        return {};
    }
    std::optional<std::filesystem::path> downloads_dir() override { return downloads; }

private:
    template <class F>
    core::Status record(F f) {
        std::lock_guard l(mutex_);
        if (refuse) return core::fail(*refuse);
        f();
        return {};
    }
    std::mutex mutex_;
    std::function<void(SaveAnswer)> pending_;
};

}  // namespace orvane::app::testing

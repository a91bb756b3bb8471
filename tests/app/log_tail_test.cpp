/*
 * Checks how the end of the log is read from a folder and how it then reaches the user, by the
 * clipboard or by a mail to support. The first tests call the reader and the two text helpers
 * directly on files written into temporary folders. The later ones run the copy and report actions
 * against a shell state whose desktop is a fake, then read back the dialogs, clipboard texts and
 * opened addresses it recorded. Those records pile up within a test, so each index depends on the
 * calls made before it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "api/state.h"
#include "app/log_tail.h"
#include "core/log.h"
#include "tests/api/fixtures.h"
#include "tests/app/fake_desktop.h"
#include "tests/app/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::app;
using app::testing::FakeDesktop;
using app::testing::TempDir;

// Binary mode keeps "\r\n" and invalid bytes exactly as given. The stream is a temporary, so the
// file is flushed and closed when the statement ends, before a test reads it; an existing file is
// replaced, not extended.
void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// Both ends are included: numbered("y", 3001, 5000) gives 2000 lines. A `from` above `to` gives an
// empty string.
std::string numbered(const std::string& prefix, int from, int to) {
    std::string s;
    for (int i = from; i <= to; ++i) s += prefix + std::to_string(i) + "\n";
    return s;
}

TEST(LogTail, NewestFilesFirstAndOlderOnesOnlyWhileLinesAreMissing) {
    TempDir dir;
    write(dir.path() / "orvane.2026-03-01.log", numbered("y", 1, 5000));
    write(dir.path() / "orvane.2026-03-02.log", numbered("t", 1, 1000));
    // An older file that cannot be read would fail the whole tail if it were opened.
    fs::create_symlink(dir.path() / "nowhere", dir.path() / "orvane.2026-02-28.log");
    // A folder whose name has the form of a log file's and sorts after the dated ones; it must
    // neither fail the tail nor use up part of it.
    fs::create_directory(dir.path() / "orvane.x.log");
    write(dir.path() / "other.log", "no\n");
    write(dir.path() / "orvane.txt", "no\n");
    auto tail = read_log_tail(dir.path());
    ASSERT_TRUE(tail) << tail.error().to_string();
    ASSERT_TRUE(*tail);
    // The tail stops at 3000 lines: the newer file gives all its 1000, so the older one gives only
    // its last 2000, y3001 to y5000. The text still runs from oldest to newest.
    EXPECT_EQ((*tail)->lines, 3000u);
    EXPECT_EQ((*tail)->text, numbered("y", 3001, 5000) + numbered("t", 1, 1000));
}

TEST(LogTail, LinesAsTheyAreReadAndNames) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> files;
        std::optional<std::string> text;
    };
    // Expected text of nullopt means a successful read that found no lines, which differs from an
    // error. The byte 0xff becomes U+FFFD, three bytes in UTF-8, and a last line without a break
    // gains one.
    const std::vector<Case> cases = {
        {"CRLF and a last line without a break", {{"orvane.log", "a\r\nb\r\nc"}}, "a\nb\nc\n"},
        {"invalid UTF-8", {{"orvane.log", "x\xff" "y\n"}}, "x\xef\xbf\xbdy\n"},
        {"an empty line kept", {{"orvane.log", "a\n\nb\n"}}, "a\n\nb\n"},
        {"empty files only", {{"orvane.2026-01-01.log", ""}, {"orvane.log", ""}}, std::nullopt},
        {"no log file", {{"notes.txt", "x\n"}}, std::nullopt},
        {"orvane.log counts", {{"orvane.log", "one\n"}, {"other.log", "two\n"}}, "one\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        for (const auto& [name, content] : c.files) write(dir.path() / name, content);
        auto tail = read_log_tail(dir.path());
        ASSERT_TRUE(tail);
        // Stops the test on a mismatch, so the optional below is dereferenced only when it holds a
        // tail.
        ASSERT_EQ(tail->has_value(), c.text.has_value());
        if (c.text) {
            EXPECT_EQ((*tail)->text, *c.text);
        }
    }
}

// A folder that cannot be listed is an error naming its path, unlike a folder without log lines,
// which gives an empty optional.
TEST(LogTail, AFolderThatCannotBeListedFails) {
    TempDir dir;
    auto tail = read_log_tail(dir.path() / "missing");
    ASSERT_FALSE(tail);
    EXPECT_EQ(tail.error().to_string(),
              "listing " + (dir.path() / "missing").string() + ": No such file or directory (os error 2)");
}

TEST(LogTail, ClipboardTextAndMailEncoding) {
    LogTail tail;
    for (int i = 0; i < 120; ++i) tail.text += "line\n";
    tail.lines = 120;
    EXPECT_EQ(clipboard_text(tail), "Orvane 1.3.2 on linux x86_64, the log's last 120 lines\n" + tail.text);

    // Letters, digits and "-._~" stay as they are; other bytes become "%" and two uppercase hex
    // digits. Encoding goes byte by byte, so the two-byte UTF-8 letter gives "%C3%A9", and a space
    // is "%20", not "+".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"A problem with Orvane 1.3.2 on linux x86_64", "A%20problem%20with%20Orvane%201.3.2%20on%20linux%20x86_64"},
        {"\n", "%0A"},
        {"\xc3\xa9", "%C3%A9"},
        {"a-b.c_d~e", "a-b.c_d~e"},
        {"&=?+/%", "%26%3D%3F%2B%2F%25"},
    };
    for (const auto& [text, encoded] : cases) EXPECT_EQ(mailto_encode(text), encoded) << text;
}

// The logs lie in a temporary folder apart from the data, so a test can remove them without
// touching the API state's files. The temporary folders are declared before the state, so they are
// destroyed after this fixture lets go of it.
class SupportTools : public ::testing::Test {
protected:
    void SetUp() override {
        auto created = api::ApiState::create(api::testing::quick_config(data_.path()));
        ASSERT_TRUE(created) << created.error().to_string();
        fs::create_directory(logs_.path() / "logs");
        state_ = std::make_shared<ShellState>(desktop_, settings_default(), data_.path() / "settings.json", 8083,
                                              data_.path(), logs_.path() / "logs", std::nullopt, created->state);
    }
    // Each call replaces the content of the same dated file, so the tail holds just the lines
    // given last.
    void log(const std::string& lines) { write(logs_.path() / "logs" / "orvane.2026-03-01.log", lines); }

    TempDir data_, logs_;
    std::shared_ptr<FakeDesktop> desktop_ = std::make_shared<FakeDesktop>();
    std::shared_ptr<ShellState> state_;
};

TEST_F(SupportTools, CopyLog) {
    // The log folder exists but has no files yet: a warning, not an error, and nothing is copied.
    copy_log(*state_);
    ASSERT_EQ(desktop_->messages.size(), 1u);
    EXPECT_EQ(desktop_->messages[0].kind, DialogKind::Warning);
    EXPECT_EQ(desktop_->messages[0].title, "Copy the log");
    EXPECT_EQ(desktop_->messages[0].text, "The log is empty.");

    log("one\ntwo\n");
    copy_log(*state_);
    EXPECT_EQ(desktop_->clipboard,
              std::vector<std::string>{"Orvane 1.3.2 on linux x86_64, the log's last 2 lines\none\ntwo\n"});
    EXPECT_EQ(desktop_->messages[1].kind, DialogKind::Info);
    EXPECT_EQ(desktop_->messages[1].text, "The log's last 2 lines are on the clipboard: paste them into your message.");

    // Capturing starts after the empty and the successful copy, so the two warnings counted below
    // come from the two failing copies alone.
    core::log::Capture capture;
    desktop_->refuse_clipboard = "no owner";
    copy_log(*state_);
    EXPECT_EQ(desktop_->messages[2].kind, DialogKind::Error);
    EXPECT_EQ(desktop_->messages[2].text, "The clipboard refused the log: no owner");
    // The clipboard still refuses, but reading the log fails first, so the dialog and the warning
    // tell of the reading.
    fs::remove_all(logs_.path() / "logs");
    copy_log(*state_);
    const std::string listing =
        "listing " + (logs_.path() / "logs").string() + ": No such file or directory (os error 2)";
    EXPECT_EQ(desktop_->messages[3].text, "The log could not be read: " + listing);
    auto warnings = capture.events_of("zel_app_lib::actions");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].message, "the clipboard: no owner");
    EXPECT_EQ(warnings[1].message, "reading the log: " + listing);
}

TEST_F(SupportTools, ReportProblem) {
    const std::string identity = "Orvane 1.3.2 on linux x86_64";
    log("one\ntwo\nthree\n");
    report_problem(*state_);
    ASSERT_EQ(desktop_->opened.size(), 1u);
    EXPECT_EQ(desktop_->opened[0],
              "mailto:support@orvane.app?subject=" + mailto_encode("A problem with " + identity) + "&body=" +
                  mailto_encode("What happened, and what you expected:\n\n\n\n" + identity +
                                ". The log's last 3 lines are on the clipboard: paste them here.\n"));
    // Reporting also copies the log, which is why both the mail's body and the dialog can point to
    // the three lines on the clipboard.
    EXPECT_EQ(desktop_->clipboard.size(), 1u);
    ASSERT_EQ(desktop_->messages.size(), 1u);
    EXPECT_EQ(desktop_->messages[0].title, "Report a problem");
    EXPECT_EQ(desktop_->messages[0].text,
              "A mail to support@orvane.app opens in your mail app: say what happened and what you expected. The "
              "log's last 3 lines are on the clipboard: paste them into it. If no mail opens, write to that address "
              "from your own mail.");

    // Nothing copied (no log folder) and the mail not opened: the dialog all the same.
    core::log::Capture capture;
    // Both steps fail in one call, and the warnings keep their order: the log is read before the
    // mail is opened, because the mail's text depends on whether lines were copied.
    fs::remove_all(logs_.path() / "logs");
    desktop_->refuse_open = "no mail app";
    report_problem(*state_);
    EXPECT_EQ(desktop_->messages[1].text,
              "A mail to support@orvane.app opens in your mail app: say what happened and what you expected. If no "
              "mail opens, write to that address from your own mail.");
    std::vector<std::string> warnings;
    for (const auto& e : capture.events_of("zel_app_lib::actions")) warnings.push_back(e.message);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].starts_with("reading the log: listing "));
    EXPECT_EQ(warnings[1], "opening the mail: no mail app");
    // The opener works again while the log folder is still gone, so the body ends after the
    // program's identity and does not mention the clipboard. The refused mail was never recorded,
    // hence back() for the newest one.
    desktop_->refuse_open.reset();
    report_problem(*state_);
    EXPECT_EQ(desktop_->opened.back(),
              "mailto:support@orvane.app?subject=" + mailto_encode("A problem with " + identity) + "&body=" +
                  mailto_encode("What happened, and what you expected:\n\n\n\n" + identity + ".\n"));
}

}  // namespace

#include "app/updates/manager.h"

#include <gtest/gtest.h>

#include "core/log.h"
#include "tests/app/updates/fixtures.h"
#include "tests/support/file_host/file_host.h"

namespace orvane::updates {
namespace {

using support::FileHost;
using testing::FakeShell;
using testing::test_config;
using Kind = UpdateShell::DialogKind;

const std::string kNewer = R"({"version":"1.4.0","notes":"Faster","pub_date":"2026-09-10T18:30:00Z","url":"https://h/a","signature":"s"})";
const std::string kOlder = R"({"version":"1.3.1","url":"https://h/a","signature":"s"})";

struct Host {
    FileHost host{{}, FileHost::Tls{testing::test_ca().server_cert, testing::test_ca().server_key}};
    std::string url() const { return host.base_url() + "latest.json"; }
    void serve(const std::string& manifest) { host.put("latest.json", manifest, "application/json"); }
};

struct Manager {
    std::shared_ptr<FakeShell> shell = std::make_shared<FakeShell>();
    std::shared_ptr<Updates> updates;
    explicit Manager(const std::string& address, const std::string& channel = "stable",
                     UpdaterConfig config = test_config()) {
        updates = update_init(shell, std::move(config), channel, address);
    }
    UpdateStatus status() { return updates->status_snapshot(); }
};

TEST(UpdateInit, TheAddressFromTheSettings) {
    struct Row {
        const char* channel;
        const char* setting;
        std::optional<std::string> endpoint;
        std::optional<std::string> logged = std::nullopt;  // when it differs
    };
    for (const Row& r : std::initializer_list<Row>{
             {"stable", "", "https://files.orvane.app/app/stable/latest.json"},
             {"stable", " \t\u00a0\u3000", "https://files.orvane.app/app/stable/latest.json"},
             {"beta", "", "https://files.orvane.app/app/beta/latest.json"},
             {"beta", "  https://updates.example/m.json\n", "https://updates.example/m.json"},
             {"stable", "http://updates.example/m.json", "http://updates.example/m.json"},
             {"stable", "updates.example", std::nullopt},
             {"stable", "https://me:secret@updates.example/m.json", "https://me:secret@updates.example/m.json",
              "https://***@updates.example/m.json"},
             {"stable", "me:secret@updates.example", std::nullopt, "***@updates.example"},
         }) {
        core::log::Capture log;
        Manager m(r.setting, r.channel);
        EXPECT_EQ(m.updates->endpoint(), r.endpoint) << r.setting;
        EXPECT_EQ(m.status().channel, r.channel);
        EXPECT_EQ(m.status().current, "1.3.2");
        auto events = log.events_of(kLogTarget);
        ASSERT_EQ(events.size(), 1u) << r.setting;
        if (r.endpoint) {
            EXPECT_EQ(events[0].level, core::log::Level::Info);
            EXPECT_EQ(events[0].message, "updates checked at start and every 6 h");
            EXPECT_EQ(events[0].field("url"), r.logged.value_or(*r.endpoint));
        } else {
            EXPECT_EQ(events[0].level, core::log::Level::Warn);
            EXPECT_TRUE(events[0].message.starts_with("the update address " + r.logged.value_or(r.setting) + ": "))
                << events[0].message;
            EXPECT_EQ(events[0].message.find("secret"), std::string::npos);
        }
    }
}

TEST(CheckForUpdate, WithoutAnAddressNothingIsChecked) {
    Manager m("updates.example");
    check_for_update(m.updates, false, false);
    EXPECT_TRUE(m.shell->dialogs().empty());
    check_for_update(m.updates, false, true);
    auto dialogs = m.shell->dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].title, "Updates");
    EXPECT_EQ(dialogs[0].text, "Updates are not checked in a development build.");
    EXPECT_EQ(dialogs[0].kind, Kind::Info);
    EXPECT_EQ(m.status(), (UpdateStatus{.current = "1.3.2", .channel = "stable"}));
    EXPECT_TRUE(m.shell->scripts().empty());
}

TEST(CheckForUpdate, AnHttpAddressFailsEveryCheckWithoutARequest) {
    FileHost plain;
    plain.put("latest.json", kNewer);
    Manager m(plain.base_url() + "latest.json");
    core::log::Capture log;
    check_for_update(m.updates, false, true);
    EXPECT_EQ(plain.requests().size(), 0u);
    EXPECT_EQ(m.status().error, kNotHttps);
    EXPECT_FALSE(m.status().checking);
    EXPECT_TRUE(m.status().last_check);
    auto dialogs = m.shell->dialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].text, "The update could not be checked: " + std::string(kNotHttps));
    EXPECT_EQ(dialogs[0].kind, Kind::Warning);
    auto events = log.events_of(kLogTarget);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "the update check: " + std::string(kNotHttps));
}

TEST(CheckForUpdate, FoundThenGoneThenFailed) {
    Host h;
    h.serve(kNewer);
    Manager m(h.url());

    // Found at start: no dialog, even when asked for one; the page learns it from the status.
    core::log::Capture log;
    check_for_update(m.updates, true, true);
    UpdateStatus s = m.status();
    EXPECT_EQ(s.available, (AvailableUpdate{"1.4.0", "Faster", "2026-09-10T18:30:00Z"}));
    EXPECT_TRUE(s.at_start);
    EXPECT_FALSE(s.checking);
    EXPECT_TRUE(s.last_check);
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_TRUE(m.updates->has_pending());
    EXPECT_TRUE(m.shell->dialogs().empty());
    auto found = log.events_of(kLogTarget);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].message, "an update is out");
    EXPECT_EQ(found[0].field("version"), "1.4.0");
    // Three pushes: checking, the outcome, checked.
    auto scripts = m.shell->scripts();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_NE(scripts[0].find(R"("available":null,"atStart":false,"checking":true)"), std::string::npos);
    EXPECT_NE(scripts[1].find(R"("atStart":true,"checking":true)"), std::string::npos);
    EXPECT_NE(scripts[2].find(R"("checking":false,"lastCheck":")"), std::string::npos);
    EXPECT_EQ(scripts[2], update_status_script(s));

    // A failed check keeps what was found, so the installation can still start.
    h.host.script("latest.json", {FileHost::Reply::with_status(503)});
    check_for_update(m.updates, false, true);
    s = m.status();
    EXPECT_EQ(s.error, kBadStatus);
    EXPECT_TRUE(s.available);
    EXPECT_TRUE(m.updates->has_pending());
    ASSERT_EQ(m.shell->dialogs().size(), 1u);
    EXPECT_EQ(m.shell->dialogs()[0].text, "The update could not be checked: " + std::string(kBadStatus));

    // Nothing newer any more: both cleared, atStart stays, the user is told.
    h.serve(kOlder);
    check_for_update(m.updates, false, true);
    s = m.status();
    EXPECT_EQ(s.available, std::nullopt);
    EXPECT_EQ(s.error, std::nullopt);
    EXPECT_TRUE(s.at_start);
    EXPECT_FALSE(m.updates->has_pending());
    ASSERT_EQ(m.shell->dialogs().size(), 2u);
    EXPECT_EQ(m.shell->dialogs()[1].text, "Orvane 1.3.2 is the newest version.");
    EXPECT_EQ(m.shell->dialogs()[1].kind, Kind::Info);
}

TEST(CheckForUpdate, ALaterFindDoesNotSetAtStart) {
    Host h;
    h.serve(kNewer);
    Manager m(h.url());
    check_for_update(m.updates, false, false);
    EXPECT_TRUE(m.status().available);
    EXPECT_FALSE(m.status().at_start);
}

TEST(CheckForUpdate, NothingWhileAnInstallationRuns) {
    Host h;
    h.serve(kNewer);
    Manager m(h.url());
    m.updates->set_install_started();
    UpdateStatus before = m.status();
    size_t pushes = m.shell->scripts().size();
    check_for_update(m.updates, false, true);
    EXPECT_EQ(m.status(), before);
    EXPECT_EQ(m.shell->scripts().size(), pushes);
    EXPECT_TRUE(m.shell->dialogs().empty());
    EXPECT_EQ(h.host.requests().size(), 0u);
}

TEST(CheckForUpdate, TwoAtOnceBothEnd) {
    Host h;
    h.serve(kNewer);
    h.host.script("latest.json", {FileHost::Reply::serve().after(std::chrono::milliseconds(300))});
    Manager m(h.url());
    std::thread slow([&] { check_for_update(m.updates, false, false); });
    ASSERT_TRUE(testing::eventually([&] { return m.status().checking; }));
    check_for_update(m.updates, false, false);
    // The quick one ended: the page already sees checking false while the slow one still runs.
    EXPECT_FALSE(m.status().checking);
    slow.join();
    EXPECT_FALSE(m.status().checking);
    EXPECT_EQ(h.host.requests().size(), 2u);
    EXPECT_EQ(m.shell->scripts().size(), 6u);
}

TEST(UpdateSchedule, FirstAfterTheDelayThenEveryPeriodAfterTheLastEnded) {
    Host h;
    h.serve(kNewer);
    UpdaterConfig c = test_config();
    c.first_check = std::chrono::milliseconds(100);
    c.check_every = std::chrono::milliseconds(150);
    auto started = std::chrono::steady_clock::now();
    Manager m(h.url(), "stable", c);
    ASSERT_TRUE(h.host.wait_for_count("latest.json", 3, std::chrono::seconds(10)));
    auto reqs = h.host.requests();
    EXPECT_GE(reqs[0].at - started, std::chrono::milliseconds(100));
    EXPECT_GE(reqs[1].at - reqs[0].at, std::chrono::milliseconds(150));
    EXPECT_GE(reqs[2].at - reqs[1].at, std::chrono::milliseconds(150));
    EXPECT_TRUE(m.status().at_start);  // the first was the check at start
    EXPECT_TRUE(m.updates->scheduled());
    // The record's end stops the schedule: the schedule holds the record only while a check runs, so
    // it goes at once or when that check ends, and no check can start without it.
    std::weak_ptr<Updates> record = m.updates;
    size_t seen = h.host.requests().size();
    m.updates.reset();
    ASSERT_TRUE(testing::eventually([&] { return record.expired(); }));
    EXPECT_LE(h.host.requests().size(), seen + 1);
}

TEST(UpdateSchedule, NoneWithoutAnAddress) {
    Host h;
    h.serve(kNewer);
    UpdaterConfig c = test_config();
    c.first_check = std::chrono::milliseconds(1);
    c.check_every = std::chrono::milliseconds(1);
    Manager m("not a url", "stable", c);
    EXPECT_FALSE(m.updates->scheduled());
    EXPECT_TRUE(m.shell->scripts().empty());
}

TEST(UpdateSetters, ChangeOnlyTheirFieldsAndPushTheWhole) {
    Manager m("updates.example");
    Updates& u = *m.updates;
    u.set_available({"1.4.0", std::nullopt, std::nullopt}, true);
    u.set_available({"1.5.0", std::nullopt, std::nullopt}, false);
    EXPECT_TRUE(m.status().at_start);
    u.set_check_error(core::Error("cause").context("outer"));
    EXPECT_EQ(m.status().error, "outer: cause");
    EXPECT_EQ(m.status().available->version, "1.5.0");
    u.set_install_started();
    EXPECT_EQ(m.status().error, std::nullopt);
    EXPECT_EQ(m.status().installing, (InstallProgress{0, std::nullopt}));
    u.set_install_progress(10, std::nullopt);
    EXPECT_EQ(m.status().installing, (InstallProgress{10, std::nullopt}));
    u.set_install_progress(20, 40);
    EXPECT_EQ(m.status().installing, (InstallProgress{20, 40}));
    u.set_install_failed(core::Error("broken \"file\"\n"));
    UpdateStatus s = m.status();
    EXPECT_EQ(s.installing, std::nullopt);
    EXPECT_EQ(s.error, "broken \"file\"\n");
    EXPECT_EQ(s.available->version, "1.5.0");
    u.set_no_update();
    s = m.status();
    EXPECT_EQ(s.available, std::nullopt);
    EXPECT_TRUE(s.at_start);
    EXPECT_EQ(s.error, std::nullopt);
    auto scripts = m.shell->scripts();
    ASSERT_EQ(scripts.size(), 8u);
    EXPECT_EQ(scripts.back(), update_status_script(s));
}

}  // namespace
}  // namespace orvane::updates

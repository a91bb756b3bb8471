#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/state.h"
#include "core/log.h"
#include "tests/api/fixtures.h"

namespace {

using namespace orvane;
using api::PlanChange;
using api::testing::RecordingStatus;
using api::testing::TempDir;

std::vector<std::string> ids(const std::vector<const fetch::Model*>& models) {
    std::vector<std::string> out;
    for (const auto* m : models) out.emplace_back(m->id);
    return out;
}

const std::vector<std::string> kAll = {"gfs", "ecmwf-ifs", "ecmwf-aifs", "aigfs", "gdps", "icon-eu"};
const std::string kLeads = "0-120/1,123-384/3";

class PlanSettings : public ::testing::Test {
protected:
    void start(bool fetch) {
        auto config = api::testing::quick_config(dir_.path());
        config.fetch = fetch;
        auto s = api::ApiState::create(config);
        ASSERT_TRUE(s) << s.error().to_string();
        state_ = s->state;
    }
    core::Result<PlanChange> apply(const std::vector<std::string>& models, const std::string& leads,
                                   uint32_t keep_days) {
        status_.clear();
        return api::apply_fetch_settings(state_->sources, status_, models, leads, keep_days);
    }
    std::vector<core::log::Event> plan_logs(const core::log::Capture& capture) {
        std::vector<core::log::Event> out;
        for (const auto& e : capture.events_of("zel_api"))
            if (e.message == "the fetch loop's plan changed") out.push_back(e);
        return out;
    }

    TempDir dir_;
    std::shared_ptr<api::ApiState> state_;
    RecordingStatus status_;
};

TEST_F(PlanSettings, ChangesInSequence) {
    start(true);
    api::Sources& sources = state_->sources;
    EXPECT_FALSE(sources.plan_changed().take());

    // The same settings as at start: nothing to log, and still a wake-up.
    {
        core::log::Capture capture;
        auto change = apply(kAll, kLeads, 3);
        ASSERT_TRUE(change) << change.error().to_string();
        EXPECT_EQ(*change, PlanChange{});
        EXPECT_TRUE(plan_logs(capture).empty());
        EXPECT_TRUE(sources.plan_changed().take());
        auto reports = status_.reports();
        ASSERT_EQ(reports.size(), 6u);
        EXPECT_EQ(reports[0], "enabled gfs 209");
        EXPECT_TRUE(reports[1].starts_with("enabled ecmwf-ifs ")) << reports[1];
    }
    // Taking ecmwf-ifs out retires it and disables its entry.
    {
        core::log::Capture capture;
        auto change = apply({"gfs", "ecmwf-aifs", "aigfs", "gdps", "icon-eu"}, kLeads, 3);
        ASSERT_TRUE(change);
        EXPECT_EQ(*change, (PlanChange{{}, {"ecmwf-ifs"}, false, false}));
        auto plan = sources.plan();
        EXPECT_EQ(ids(plan.models), (std::vector<std::string>{"gfs", "ecmwf-aifs", "aigfs", "gdps", "icon-eu"}));
        EXPECT_EQ(ids(plan.retired_models), std::vector<std::string>{"ecmwf-ifs"});
        EXPECT_EQ(status_.reports().back(), "disabled ecmwf-ifs");
        auto logs = plan_logs(capture);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].field("added"), "");
        EXPECT_EQ(logs[0].field("removed"), "ecmwf-ifs");
        EXPECT_EQ(logs[0].field("steps"), "209");
        EXPECT_EQ(logs[0].field("keep_days"), "3");
        EXPECT_TRUE(sources.plan_changed().take());
    }
    // Putting it back before the loop let it go takes it out of the retired list again.
    {
        auto change = apply(kAll, kLeads, 3);
        ASSERT_TRUE(change);
        EXPECT_EQ(*change, (PlanChange{{"ecmwf-ifs"}, {}, false, false}));
        auto plan = sources.plan();
        EXPECT_EQ(ids(plan.models), kAll);
        EXPECT_TRUE(plan.retired_models.empty());
        EXPECT_EQ(status_.reports()[1].substr(0, 18), "enabled ecmwf-ifs ");
    }
    // Shorter leads and more days, with an empty list: GFS alone.
    {
        core::log::Capture capture;
        auto change = apply({}, "0-120/1,123-240/3", 5);
        ASSERT_TRUE(change);
        EXPECT_EQ(change->added, std::vector<std::string>{});
        EXPECT_EQ(change->removed, (std::vector<std::string>{"ecmwf-ifs", "ecmwf-aifs", "aigfs", "gdps", "icon-eu"}));
        EXPECT_TRUE(change->leads_changed);
        EXPECT_TRUE(change->keep_days_changed);
        auto plan = sources.plan();
        EXPECT_EQ(ids(plan.models), std::vector<std::string>{"gfs"});
        EXPECT_EQ(plan.gfs_leads.size(), 161u);
        EXPECT_EQ(sources.plan_leads(), plan.gfs_leads);
        EXPECT_EQ(plan.keep_days, 5u);
        EXPECT_EQ(ids(plan.retired_models), (std::vector<std::string>{"ecmwf-ifs", "ecmwf-aifs", "aigfs", "gdps", "icon-eu"}));
        EXPECT_EQ(status_.reports()[0], "enabled gfs 161");
        auto logs = plan_logs(capture);
        ASSERT_EQ(logs.size(), 1u);
        EXPECT_EQ(logs[0].field("removed"), "ecmwf-ifs,ecmwf-aifs,aigfs,gdps,icon-eu");
        EXPECT_EQ(logs[0].field("steps"), "161");
        EXPECT_EQ(logs[0].field("keep_days"), "5");
    }
    // A repeated id and GFS named in another case count once; GFS comes first whatever the list says.
    {
        auto change = apply({"icon-eu", "GFS", "icon-eu"}, "0-120/1,123-240/3", 5);
        ASSERT_TRUE(change);
        EXPECT_EQ(*change, (PlanChange{{"icon-eu"}, {}, false, false}));
        EXPECT_EQ(ids(sources.plan().models), (std::vector<std::string>{"gfs", "icon-eu"}));
    }
    // Bad arguments change nothing and report nothing.
    sources.plan_changed().take();
    auto before = sources.plan();
    auto unknown = apply({"icon-eu", "nam"}, kLeads, 3);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().to_string(), "unknown model nam");
    EXPECT_FALSE(apply({"icon-eu"}, "0-x", 3));
    EXPECT_EQ(ids(sources.plan().models), ids(before.models));
    EXPECT_EQ(sources.plan().gfs_leads, before.gfs_leads);
    EXPECT_TRUE(status_.reports().empty());
    EXPECT_FALSE(sources.plan_changed().take());
}

TEST_F(PlanSettings, FetchLoopOffChecksButChangesNothing) {
    start(false);
    auto before = state_->sources.plan();
    auto unknown = apply({"gfs", "nam"}, kLeads, 3);
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().to_string(), "unknown model nam");
    auto change = apply({"gfs", "icon-eu"}, "0-120/1,123-240/3", 9);
    ASSERT_TRUE(change);
    EXPECT_EQ(*change, PlanChange{});
    auto after = state_->sources.plan();
    EXPECT_TRUE(after.models.empty());
    EXPECT_EQ(after.gfs_leads, before.gfs_leads);
    EXPECT_EQ(after.keep_days, before.keep_days);
    EXPECT_TRUE(status_.reports().empty());
}

TEST_F(PlanSettings, AFailingStatusEndsTheCall) {
    start(true);
    struct Poisoned final : api::PlanStatusSink {
        core::Status model_enabled(std::string_view, uint32_t) override { return core::fail("fetch status"); }
        core::Status model_disabled(std::string_view) override { return {}; }
    } poisoned;
    auto change = api::apply_fetch_settings(state_->sources, poisoned, kAll, kLeads, 3);
    ASSERT_FALSE(change);
    EXPECT_EQ(change.error().to_string(), "fetch status");
}

TEST_F(PlanSettings, APoisonedPlanLockFailsWithItsName) {
    start(true);
    try {
        auto plan = state_->sources.plan_lock().write();
        throw std::runtime_error("a writer fails");
    } catch (const std::runtime_error&) {
    }
    auto change = apply(kAll, kLeads, 3);
    ASSERT_FALSE(change);
    EXPECT_EQ(change.error().to_string(), "plan lock");
}

}  // namespace

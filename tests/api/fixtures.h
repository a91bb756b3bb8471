#pragma once
// What the API suites share: a temporary data directory, the shipped rules tree, a configuration
// that starts quickly, and recorders of what the land download and the plan settings report.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/config.h"
#include "api/land.h"
#include "api/plan_settings.h"
#include "boat/boats.h"
#include "tests/support/source_tree/source_tree.h"
#include "tests/support/temp_dir/temp_dir.h"

namespace orvane::api::testing {

using support::TempDir;

inline std::filesystem::path shipped_rules() { return support::rules_tree(); }

// A file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The shipped rules tree, loaded once for the whole suite.
inline const boat::Boats& shipped_boats() {
    static const boat::Boats boats = [] {
        auto loaded = boat::load_boats(shipped_rules());
        if (!loaded) throw std::runtime_error(loaded.error().to_string());
        return std::move(*loaded);
    }();
    return boats;
}

// The defaults over a data directory, with no land index so that nothing waits for one, and the race
// list read from the data directory.
inline ApiConfig quick_config(const std::filesystem::path& data_dir) {
    ApiConfig c = api_config_defaults(data_dir, shipped_rules());
    c.land_resolution = "none";
    // A list file of the data directory: nothing is downloaded.
    c.race_list_url = (data_dir / "races" / "list.json").string();
    return c;
}

// Every report, as text, in order.
class RecordingStatus final : public LandStatusSink, public PlanStatusSink {
public:
    void land_load_started(core::Instant) override { add("load started"); }
    void land_download_started(core::Instant) override { add("download started"); }
    void land_progress(uint64_t bytes, std::optional<uint64_t> total, core::Instant) override {
        std::lock_guard lock(mutex_);
        last_progress_ = {bytes, total};
        if (reports_.empty() || reports_.back() != "progress") reports_.push_back("progress");
    }
    void land_loading() override { add("loading"); }
    void land_finished() override { add("finished"); }
    void land_failed(const core::Error& error) override { add("failed: " + error.to_string()); }
    core::Status model_enabled(std::string_view model, uint32_t expected) override {
        add(fmt::format("enabled {} {}", model, expected));
        return {};
    }
    core::Status model_disabled(std::string_view model) override {
        add(fmt::format("disabled {}", model));
        return {};
    }

    std::vector<std::string> reports() const {
        std::lock_guard lock(mutex_);
        return reports_;
    }
    std::pair<uint64_t, std::optional<uint64_t>> last_progress() const {
        std::lock_guard lock(mutex_);
        return last_progress_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        reports_.clear();
    }

private:
    void add(std::string s) {
        std::lock_guard lock(mutex_);
        reports_.push_back(std::move(s));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> reports_;
    std::pair<uint64_t, std::optional<uint64_t>> last_progress_;
};

}  // namespace orvane::api::testing

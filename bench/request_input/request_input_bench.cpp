// Readers of what a request sends, at 10, 100 and 1,000 times their usual size, to show how they grow:
// the page files' path check (a usual path has a few segments; 16 here) and the settings merge of
// PUT /api/settings (a usual body changes a few keys and lists a few models; 16 of each here).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/settings.h"
#include "core/json/value.h"
#include "http/safe_path.h"

namespace {

namespace fs = std::filesystem;
namespace json = orvane::core::json;
using namespace orvane;

constexpr int64_t kUsual = 16;

// A folder with one short chain of folders, so that the check meets existing and missing parts.
const fs::path& root() {
    static const fs::path dir = [] {
        char tmpl[] = "/tmp/orvane-bench-XXXXXX";
        fs::path d = mkdtemp(tmpl);
        fs::create_directories(d / "a" / "a" / "a");
        std::atexit([] { fs::remove_all(root()); });
        return d;
    }();
    return dir;
}

// "a/a/…/a" of n segments: every segment safe, the path too deep to exist.
void BM_PathCheck(benchmark::State& state) {
    std::string path;
    for (int64_t i = 0; i < state.range(0); ++i) path += i ? "/a" : "a";
    for (auto _ : state) benchmark::DoNotOptimize(http::resolve_inside(root(), path));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PathCheck)->Arg(kUsual)->Arg(kUsual * 10)->Arg(kUsual * 100)->Arg(kUsual * 1000)
    ->Unit(benchmark::kMicrosecond)->Complexity();

// The merge of PUT /api/settings: the current settings as a document, each key of the body set on it,
// read back and normalised. The body holds n keys of its own and a model list of n ids, half of them
// repeated.
void BM_SettingsMerge(benchmark::State& state) {
    const int64_t n = state.range(0);
    json::Value::Object body;
    json::Value::Array models;
    for (int64_t i = 0; i < n; ++i) models.emplace_back("model-" + std::to_string(i / 2));
    body.emplace_back("models", json::Value(std::move(models)));
    for (int64_t i = 0; i < n; ++i) body.emplace_back("key" + std::to_string(i), json::Value(i));
    const json::Value changes = json::Value::object(std::move(body));
    const app::Settings current = app::settings_default();
    for (auto _ : state) {
        json::Value merged = app::settings_to_json_value(current);
        for (const auto& [key, value] : changes.as_object()) merged.set(key, value);
        auto read = app::settings_from_json_value(merged);
        if (!read) {
            state.SkipWithError(read.error().to_string().c_str());
            break;
        }
        app::normalise_settings(*read);
        benchmark::DoNotOptimize(read);
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_SettingsMerge)->Arg(kUsual)->Arg(kUsual * 10)->Arg(kUsual * 100)->Arg(kUsual * 1000)
    ->Unit(benchmark::kMicrosecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();

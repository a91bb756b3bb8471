// The trees built into the program at start-up: the content hash over both (recomputed here; the
// program takes the build's), a first start's copy of both into an empty data directory, and a
// later start's check that the copy there is exactly the trees (every file read and compared).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "app/embedded.h"
#include "app/tree.h"
#include "core/log.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane::app;

size_t tree_bytes(std::span<const TreeEntry> entries) {
    size_t n = 0;
    for (const auto& e : entries) n += e.folder ? tree_bytes(e.entries) : e.bytes.size();
    return n;
}

void BM_TreesHash(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(trees_hash(web_tree(), rules_tree()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(tree_bytes(web_tree().entries) + tree_bytes(rules_tree().entries)));
}
BENCHMARK(BM_TreesHash)->Unit(benchmark::kMillisecond);

void BM_FirstStartCopy(benchmark::State& state) {
    orvane::core::log::set_filter(orvane::core::log::Filter::parse("warn"));
    char tmpl[] = "/tmp/orvane-bench-XXXXXX";
    fs::path base = mkdtemp(tmpl);
    int round = 0;
    for (auto _ : state) {
        fs::path data = base / std::to_string(round++);
        auto r = write_embedded_assets(data, "1.3.2", built_trees_hash(), web_tree(), rules_tree());
        if (!r) state.SkipWithError(r.error().to_string().c_str());
        state.PauseTiming();
        fs::remove_all(data);
        state.ResumeTiming();
    }
    fs::remove_all(base);
}
BENCHMARK(BM_FirstStartCopy)->Unit(benchmark::kMillisecond);

void BM_LaterStartCheck(benchmark::State& state) {
    orvane::core::log::set_filter(orvane::core::log::Filter::parse("warn"));
    char tmpl[] = "/tmp/orvane-bench-XXXXXX";
    fs::path data = mkdtemp(tmpl);
    (void)write_embedded_assets(data, "1.3.2", built_trees_hash(), web_tree(), rules_tree());
    for (auto _ : state)
        benchmark::DoNotOptimize(write_embedded_assets(data, "1.3.2", built_trees_hash(), web_tree(), rules_tree()));
    fs::remove_all(data);
}
BENCHMARK(BM_LaterStartCheck)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

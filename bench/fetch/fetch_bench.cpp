// Downloading a plan from the loopback weather server with 1, 4 and 8 units in flight, the
// catalogue's inserts and queries over 100,000 rows, its opening at start (every page read)
// against a plain opening over 3,000 to 100,000 rows, its making again from an archive, and what of
// it is on disk (the downloads' summary, a reload's look for files gone) over archives of 1 to 4 GFS
// runs of 161 leads.

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "core/log.h"
#include "fetch/archive.h"
#include "fetch/catalogue.h"
#include "fetch/client.h"
#include "fetch/fetch.h"
#include "fetch/on_disk.h"
#include "fetch/plan.h"
#include "tests/support/weather_server/weather_server.h"

namespace {

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::fetch;
using core::Instant;

const Instant kCycle = Instant::from_ymd_hms(2025, 3, 1, 6);
constexpr size_t kMessageBytes = 1'000'000;
constexpr uint32_t kUnits = 50;  // 4 messages each: 200 messages of 1 MB

fs::path scratch(std::string_view name) {
    fs::path p = fs::temp_directory_path() / fmt::format("orvane-bench-{}-{}", name, ::getpid());
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// A GFS cycle of 50 leads on the loopback server, each file holding the four wind and pressure fields.
struct Mirror1MB {
    support::WeatherServer server;
    std::vector<Unit> units;
    Mirror1MB() {
        const char* params[][2] = {{"UGRD", "10 m above ground"}, {"VGRD", "10 m above ground"},
                                   {"PRMSL", "mean sea level"}, {"TCDC", "entire atmosphere"}};
        std::vector<Quantity> vars = {*Quantity::from_key("ugrd10"), *Quantity::from_key("vgrd10"),
                                      *Quantity::from_key("prmsl"), *Quantity::from_key("tcdc")};
        for (uint32_t i = 0; i < kUnits; ++i) {
            uint32_t lead = i * 3;
            std::string fc = lead == 0 ? "anl" : fmt::format("{} hour fcst", lead);
            std::vector<support::FakeField> fields;
            for (auto& p : params)
                fields.push_back({p[0], p[1], fc, support::fake_grib(kMessageBytes, static_cast<char>('a' + i % 26))});
            // A small trailing message, so that every wanted one has a closed range.
            fields.push_back({"HGT", "surface", fc, support::fake_grib(100)});
            auto file = support::fake_grib_file("2025030106", fields);
            Unit u{&GFS, "0p25", kCycle, lead, vars};
            server.put(GFS.path(u, ""), std::move(file.bytes));
            server.put(*GFS.index_path(u), std::move(file.idx));
            units.push_back(std::move(u));
        }
    }
};

void BM_FetchPlan(benchmark::State& state) {
    static Mirror1MB mirror;
    core::log::set_filter(core::log::Filter::parse("warn"));
    auto client = Client::create({*GFS.mirror_by_name(mirror.server.base_url())}, 3, std::chrono::seconds(120));
    if (!client) {
        state.SkipWithError(client.error().to_string().c_str());
        return;
    }
    size_t concurrency = static_cast<size_t>(state.range(0));
    uint64_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::path dir = scratch("plan");
        auto catalogue = Catalogue::open(dir / "catalogue.sqlite3");
        state.ResumeTiming();
        auto report = fetch_plan(*client, dir, *catalogue, mirror.units, concurrency, {});
        if (!report || report->messages != 200) {
            state.SkipWithError("the plan did not fetch its 200 messages");
            return;
        }
        bytes += report->bytes;
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["messages/s"] = benchmark::Counter(200.0 * static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FetchPlan)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr int kRows = 100'000;

CatalogueRow row_of(int i) {
    // 100 cycles of 250 leads of 4 variables.
    static const char* vars[] = {"UGRD", "VGRD", "PRMSL", "TCDC"};
    CatalogueRow r;
    r.model = "gfs";
    r.product = "0p25";
    r.cycle = kCycle.plus_seconds(static_cast<int64_t>(i / 1000) * 21600);
    r.lead_h = static_cast<uint32_t>((i / 4) % 250);
    r.variable = vars[i % 4];
    r.level = "10 m above ground";
    r.path = fmt::format("archive/gfs/0p25/x/f{:03}/{}.grb2", r.lead_h, r.variable);
    r.bytes = 1'000'000;
    r.source = "aws";
    r.msg_num = static_cast<uint32_t>(i % 700);
    r.offset = i * 1000;
    r.fetched_at = kCycle;
    return r;
}

void BM_CatalogueInsert(benchmark::State& state) {
    std::vector<CatalogueRow> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(row_of(i));
    for (auto _ : state) {
        state.PauseTiming();
        fs::path dir = scratch("insert");
        auto c = Catalogue::open(dir / "catalogue.sqlite3");
        state.ResumeTiming();
        for (const auto& r : rows)
            if (!c->insert(r)) state.SkipWithError("insert failed");
        state.PauseTiming();
        fs::remove_all(dir);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_CatalogueInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

struct Filled {
    fs::path dir = scratch("query");
    std::optional<Catalogue> c;
    Filled() {
        c.emplace(std::move(*Catalogue::open(dir / "catalogue.sqlite3")));
        for (int i = 0; i < kRows; ++i) (void)c->insert(row_of(i));
    }
    ~Filled() {
        c.reset();
        fs::remove_all(dir);
    }
};

// One filled catalogue serves every query benchmark; it is made the first time one of them runs.
Filled& filled() {
    static Filled f;
    return f;
}

void BM_CatalogueListing(benchmark::State& state) {
    Filled& f = filled();
    for (auto _ : state) {
        auto l = f.c->listing("gfs", "0p25");
        if (!l || l->size() != kRows) state.SkipWithError("listing failed");
        benchmark::DoNotOptimize(l);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_CatalogueListing)->Unit(benchmark::kMillisecond);

void BM_CatalogueMessagesOfCycle(benchmark::State& state) {
    Filled& f = filled();
    for (auto _ : state) {
        size_t n = 0;
        for (int cycle = 0; cycle < 100; ++cycle) {
            auto rows = f.c->messages_of_cycle("gfs", "0p25", kCycle.plus_seconds(cycle * 21600));
            n += rows ? rows->size() : 0;
        }
        if (n != kRows) state.SkipWithError("messages_of_cycle failed");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_CatalogueMessagesOfCycle)->Unit(benchmark::kMillisecond);

void BM_CatalogueMessagePath(benchmark::State& state) {
    Filled& f = filled();
    std::vector<CatalogueRow> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(row_of(i));
    for (auto _ : state) {
        for (const auto& r : rows) {
            auto p = f.c->message_path(r.model, r.product, r.cycle, r.lead_h, r.variable, r.level);
            if (!p || !*p) state.SkipWithError("message_path failed");
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_CatalogueMessagePath)->Unit(benchmark::kMillisecond)->Iterations(2);

// One catalogue of `rows` rows per size, made the first time a benchmark asks for it, each in a
// folder of its own that goes at the end; the file as the last connection left it (the log folded in).
const fs::path& catalogue_of(int rows) {
    static struct Made {
        std::map<int, fs::path> files;
        ~Made() {
            for (const auto& [rows, file] : files) fs::remove_all(file.parent_path());
        }
    } made;
    auto it = made.files.find(rows);
    if (it != made.files.end()) return it->second;
    fs::path dir = scratch(fmt::format("open-{}", rows));
    {
        auto c = Catalogue::open(dir / "catalogue.sqlite3");
        for (int i = 0; i < rows; ++i) (void)c->insert(row_of(i));
    }
    return made.files.emplace(rows, dir / "catalogue.sqlite3").first->second;
}

// Opening the catalogue as the start does (every page read once) and as the other connections do,
// for a catalogue of a few runs (3,000 rows: about four GFS runs of 209 leads and 3 messages, with
// their display fields) up to 100,000; the file is in the page cache, as at a start soon after
// the last.
void BM_CatalogueOpen(benchmark::State& state) {
    const fs::path& path = catalogue_of(static_cast<int>(state.range(0)));
    const bool at_start = state.range(1) != 0;
    for (auto _ : state) {
        if (at_start) {
            auto opened = Catalogue::open_or_replace(path);
            if (!opened || opened->replaced) state.SkipWithError("the opening at start failed");
        } else {
            auto opened = Catalogue::open(path);
            if (!opened) state.SkipWithError("the opening failed");
        }
    }
    state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}
BENCHMARK(BM_CatalogueOpen)
    ->ArgNames({"rows", "at_start"})
    ->ArgsProduct({{3'000, 30'000, 100'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// An archive of 1,827 messages, as a player's of three GFS runs of 203 leads with the wind and the
// pressure (files of 4 KB: the making reads 20 bytes of each, and the page cache holds them as at a
// start soon after the last), made the first time the benchmark asks for it.
struct Archive1827 {
    fs::path dir = scratch("archive");
    Archive1827() {
        for (int run = 0; run < 3; ++run) {
            const Instant cycle = kCycle.plus_seconds(run * 21600);
            for (uint32_t lead = 0; lead < 203; ++lead)
                for (const char* id : {"UGRD_10m", "VGRD_10m", "PRMSL_msl"}) {
                    Unit unit{&GFS, "0p25", cycle, lead, {}};
                    const fs::path file = archive_path(dir, unit) / (std::string(id) + ".grb2");
                    fs::create_directories(file.parent_path());
                    if (!store_part(file, support::fake_grib(4096))) std::abort();
                }
        }
    }
    ~Archive1827() { fs::remove_all(dir); }
};

// Making the catalogue again from that archive, as a start does after damage or without one: its rows
// inserted one by one into the catalogue in its place (each in a transaction of its own, as before),
// and the catalogue made whole (one transaction in a temporary, put on the disk and renamed).
void BM_CatalogueFromArchive(benchmark::State& state) {
    static Archive1827 archive;
    const bool whole = state.range(0) != 0;
    const fs::path path = archive.dir / "catalogue.sqlite3";
    for (auto _ : state) {
        state.PauseTiming();
        for (std::string_view s : {"", "-wal", "-shm"}) fs::remove(fs::path(path) += std::string(s));
        std::optional<Catalogue> made;
        CataloguedAgain again;
        state.ResumeTiming();
        if (whole) {
            auto opened = Catalogue::open_or_replace(path, [&](Catalogue& c) -> core::Status {
                ORVANE_TRY(again, catalogue_archive(archive.dir, c));
                return {};
            });
            if (opened) made.emplace(std::move(opened->catalogue));
        } else if (auto opened = Catalogue::open(path)) {
            made.emplace(std::move(*opened));
            again = catalogue_archive(archive.dir, *made).value_or(CataloguedAgain{});
        }
        state.PauseTiming();
        if (!made || again.messages != 1827) state.SkipWithError("the catalogue was not made with 1,827 messages");
        made.reset();
        state.ResumeTiming();
    }
    state.counters["messages"] = 1827;
}
BENCHMARK(BM_CatalogueFromArchive)
    ->ArgNames({"whole"})
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// An archive of `runs` GFS cycles of 161 leads (0-120/1, 123-240/3), each lead with its seven
// messages (wind, pressure and the four display fields) in files of 100 bytes, all catalogued: the
// summary reads every row and looks at every file.
struct Archive {
    fs::path dir;
    std::optional<Catalogue> c;
    size_t rows = 0;
    explicit Archive(int runs) : dir(scratch(fmt::format("on-disk-{}", runs))) {
        c.emplace(std::move(*Catalogue::open(dir / "catalogue.sqlite3")));
        const std::vector<uint32_t> leads = *parse_leads("0-120/1,123-240/3");
        const std::string bytes(100, 'g');
        for (int run = 0; run < runs; ++run)
            for (uint32_t lead : leads)
                for (std::string_view key : {"ugrd10", "vgrd10", "prmsl", "tcdc", "prate", "tmp2", "csnow"}) {
                    const Quantity q = *Quantity::from_key(key);
                    Unit u{&GFS, "0p25", kCycle.plus_seconds(run * 21600), lead, {q}};
                    const fs::path file = archive_path(dir, u) / fmt::format("{}.grb2", q.id);
                    fs::create_directories(file.parent_path());
                    std::ofstream(file, std::ios::binary) << bytes;
                    CatalogueRow r{.model = "gfs", .product = "0p25", .cycle = u.cycle, .lead_h = lead,
                                   .variable = std::string(q.param), .level = std::string(q.level),
                                   .path = archive_relative_path(dir, file), .bytes = 100, .source = "aws",
                                   .msg_num = 1, .offset = 0, .fetched_at = u.cycle};
                    (void)c->insert(r);
                    ++rows;
                }
    }
    ~Archive() {
        c.reset();
        fs::remove_all(dir);
    }
};

Archive& archive_of(int runs) {
    static std::map<int, std::unique_ptr<Archive>> made;
    auto& a = made[runs];
    if (!a) a = std::make_unique<Archive>(runs);
    return *a;
}

// The downloads' "disk" as the catalogue's claims summed in SQL (what it was) and as the files
// found on disk (what it is), each read and counted whole.
void BM_SummaryOfTheCatalogue(benchmark::State& state) {
    Archive& a = archive_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto s = a.c->summary();
        if (!s || s->size() != 1) state.SkipWithError("summary failed");
        benchmark::DoNotOptimize(s);
    }
    state.counters["rows"] = static_cast<double>(a.rows);
}
BENCHMARK(BM_SummaryOfTheCatalogue)->ArgName("runs")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_SummaryOnDisk(benchmark::State& state) {
    Archive& a = archive_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto files = a.c->files();
        if (!files) state.SkipWithError("files failed");
        auto s = summary_on_disk(a.dir, *files);
        if (s.size() != 1 || s[0].bytes != static_cast<int64_t>(a.rows * 100)) state.SkipWithError("summary wrong");
        benchmark::DoNotOptimize(s);
    }
    state.counters["rows"] = static_cast<double>(a.rows);
}
BENCHMARK(BM_SummaryOnDisk)->ArgName("runs")->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

// A reload's look for the files of one run, all there (its cost on every reload).
void BM_GoneMessagesOfARun(benchmark::State& state) {
    Archive& a = archive_of(2);
    for (auto _ : state) {
        auto g = gone_messages(a.dir, *a.c, "gfs", "0p25", kCycle);
        if (!g || !g->empty()) state.SkipWithError("gone_messages failed");
    }
    state.counters["rows"] = static_cast<double>(a.rows / 2);
}
BENCHMARK(BM_GoneMessagesOfARun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Reading and writing a route answer of about 5 MB: isochrones of points with times and sails; and
// reading one object of many keys (a race list or a rules file from outside) as a document, with
// ordinary keys and with keys chosen to collide under the standard library's string hash.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/json/record.h"
#include "core/number.h"
#include "core/json/value.h"
#include "core/json/writer.h"
#include "tests/support/hash_collisions/hash_collisions.h"

using namespace orvane::core;
using namespace orvane::core::json;

namespace {

// Times JSON writing and reading on generated text, through a typed path and a generic document
// path. write_answer builds the route text, answer() keeps one copy for the benchmarks to share,
// and the records describe how that text maps onto Answer, Isochrone and Point. The later
// benchmarks parse single large objects instead, and compare the number of keys found with the
// number asked for, so a reader that loses or doubles keys is reported as an error.
struct Point {
    double lat = 0, lon = 0;
    double time = 0;
    uint32_t sail = 0;
    std::optional<double> twa;
    // Built on the first call and shared from then on. The names here have to match the keys
    // write_answer emits; note that the time field is "t" in the text.
    static const Record<Point>& json_record() {
        static const auto r = Record<Point>("Point")
                                  .required("lat", &Point::lat)
                                  .required("lon", &Point::lon)
                                  .required("t", &Point::time)
                                  .required("sail", &Point::sail)
                                  .optional("twa", &Point::twa);
        return r;
    }
};

struct Isochrone {
    double hours = 0;
    std::vector<Point> points;
    static const Record<Isochrone>& json_record() {
        static const auto r =
            Record<Isochrone>("Isochrone").required("hours", &Isochrone::hours).required("points", &Isochrone::points);
        return r;
    }
};

struct Answer {
    std::string id;
    std::vector<Isochrone> isochrones;
    static const Record<Answer>& json_record() {
        static const auto r = Record<Answer>("Answer").required("id", &Answer::id).required("isochrones", &Answer::isochrones);
        return r;
    }
};

// Replaces out with the same text on every call: 240 isochrones of 260 points, 62,400 in all. Each
// begin needs its matching end, in reverse order, for the text to be whole.
void write_answer(std::string& out) {
    out.clear();
    Writer w(out);
    w.begin_object().member("id", "r-1").key("isochrones").begin_array();
    for (int k = 0; k < 240; ++k) {
        w.begin_object().member("hours", k * 0.5).key("points").begin_array();
        for (int i = 0; i < 260; ++i) {
            // The angle runs from 0 to about 6.24 within the first isochrone, nearly a full turn.
            // The radius is k * 0.05 degrees, so all points of k = 0 coincide and those of k = 239
            // lie 11.95 degrees out. Sails cycle through 1 to 7, and twa stays from -180 up to
            // 180: i = 50 gives 365, then 5, then -175.
            double a = i * 0.0241 + k * 0.001;
            w.begin_object()
                .member("lat", round_to(46.5 + k * 0.05 * std::sin(a), 5))
                .member("lon", round_to(-1.8 - k * 0.05 * std::cos(a), 5))
                .member("t", 1757529000.0 + k * 1800)
                .member("sail", (i + k) % 7 + 1)
                .member("twa", round_to(std::fmod(i * 7.3, 360.0) - 180.0, 1))
                .end_object();
        }
        w.end_array().end_object();
    }
    w.end_array().end_object();
}

// The text is made on the first call and kept for the whole run, so the returned reference stays
// valid.
const std::string& answer() {
    static std::string text = [] {
        std::string s;
        write_answer(s);
        return s;
    }();
    return text;
}

void BM_Write(benchmark::State& state) {
    std::string out;
    // Room for the full text is taken before timing, and the string is reused, so the loop
    // measures writing rather than growth of the buffer.
    out.reserve(answer().size());
    for (auto _ : state) {
        write_answer(out);
        benchmark::DoNotOptimize(out.data());
    }
    // write_answer has no varying input, so the cached text has the same size as the one written
    // in the loop. The library turns this total into bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}

void BM_ReadDocument(benchmark::State& state) {
    for (auto _ : state) {
        // The document is destroyed at the end of each pass, so freeing it is part of the measured
        // time.
        auto doc = parse_document(answer());
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}

void BM_ReadRecords(benchmark::State& state) {
    for (auto _ : state) {
        // Reads the same text as BM_ReadDocument, but into the structs, so the two times can be
        // compared directly.
        auto a = from_text<Answer>(answer());
        if (!a) state.SkipWithError(a.error().detail().c_str());
        benchmark::DoNotOptimize(a);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}

void BM_WriteDocument(benchmark::State& state) {
    // Parsed once outside the loop, which leaves to_json and the freeing of its string as the
    // timed work.
    auto doc = parse_document(answer());
    for (auto _ : state) {
        std::string s = to_json(*doc);
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * answer().size()));
}

// One object of n keys "k0" ... with small numbers, and a repeat of every tenth key at the end.
std::string wide_object(int64_t n) {
    std::string out;
    Writer w(out);
    w.begin_object();
    for (int64_t i = 0; i < n; ++i) w.member(fmt::format("k{}", i), i % 1000);
    // These repeats make the text longer without adding keys: n = 10,000 writes 11,000 members,
    // with k0, k10 and so on up to k9990 appearing twice.
    for (int64_t i = 0; i < n; i += 10) w.member(fmt::format("k{}", i), -1);
    w.end_object();
    return out;
}

void BM_ReadWideObject(benchmark::State& state) {
    const std::string text = wide_object(state.range(0));
    size_t keys = 0;
    for (auto _ : state) {
        auto doc = parse_document(text);
        if (!doc) state.SkipWithError("parse failed");
        keys = doc->as_object().size();
        benchmark::DoNotOptimize(doc);
    }
    // The count must be n, not n plus the repeats, so a repeated key has to end up as one entry.
    // Which of its two values is kept is not checked.
    if (keys != static_cast<size_t>(state.range(0))) state.SkipWithError("wrong key count");
    // This counter kind multiplies the value by the iterations and divides by the time, giving
    // keys per second. Repeated members are not counted in it.
    state.counters["keys"] =
        benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// One object of n keys of 16 bytes each with small numbers: ordinary keys ("key-00000000042"), or keys
// that all have one std::hash value, as a mirror, a file host or a local caller could send them.
std::string keyed_object(int64_t n, bool colliding) {
    // The colliding keys are made once, on the first call, and shared by later runs, ordinary ones
    // included.
    static const std::vector<std::string> hostile = orvane::support::std_hash_collisions(100'000);
    // An empty string signals that there are too few colliding keys. It cannot be mistaken for a
    // result, since even an object without keys is written as two braces.
    if (colliding && n > static_cast<int64_t>(hostile.size())) return {};
    std::string out;
    Writer w(out);
    w.begin_object();
    // Both branches become a string_view. The one from fmt::format points into a temporary that
    // lives until the end of the statement, so the key is valid for the member call and no longer.
    for (int64_t i = 0; i < n; ++i)
        w.member(colliding ? std::string_view(hostile[static_cast<size_t>(i)]) : fmt::format("key-{:011}", i), i % 1000);
    w.end_object();
    return out;
}

// The first argument is the key count, the second picks ordinary (0) or colliding (1) keys. The
// text is built before the loop, so making the keys is not timed.
void BM_ReadKeys(benchmark::State& state) {
    const std::string text = keyed_object(state.range(0), state.range(1) != 0);
    if (text.empty()) return state.SkipWithError("not that many colliding keys");
    size_t keys = 0;
    for (auto _ : state) {
        auto doc = parse_document(text);
        if (!doc) return state.SkipWithError("parse failed");
        keys = doc->as_object().size();
        benchmark::DoNotOptimize(doc);
    }
    // Colliding keys share a hash but differ in text, so they must remain separate entries;
    // merging by hash alone would give a smaller count.
    if (keys != static_cast<size_t>(state.range(0))) state.SkipWithError("wrong key count");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

}  // namespace

// --benchmark_filter=BM_ReadKeys gives the reader's time by key count, ordinary keys (colliding:0) beside
// chosen ones (colliding:1).
BENCHMARK(BM_ReadKeys)
    ->ArgsProduct({{1'000, 10'000, 100'000}, {0, 1}})
    ->ArgNames({"keys", "colliding"})
    ->Unit(benchmark::kMillisecond);
// The sizes are ten times apart, so cost that grows in step with the keys shows as a steady keys
// rate, and a falling rate shows faster growth.
BENCHMARK(BM_ReadWideObject)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDocument)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteDocument)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

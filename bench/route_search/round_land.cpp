// The search round land against a brute force (brute_force.h):
//   bench_route_round_land                    both below
//   bench_route_round_land fixtures [NAME]    the tests' headlands (tests/route/headlands.h) in their steady wind
//   bench_route_round_land real [LAND_FILE]   the courses round real capes of coasts.h, on the shipped land index
//   bench_route_round_land search [LAND_FILE] the same without the brute force
//   bench_route_round_land race [LAND_FILE]   the water field of every target of coasts.h's race course
// For each course: the search's hours with the default steps and with 10-, 20- and 60-minute ones (the
// headlands also 30-minute ones, with the miles sailed), the brute force's hours (for the headlands also
// held to the legs of each of those steps), and on real coasts the water field of the target (nodes,
// shadowed nodes, memory, build time).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "boat/options.h"
#include "brute_force.h"
#include "coasts.h"
#include "route/marks.h"
#include "route/task.h"
#include "route/water.h"
#include "tests/route/headlands.h"
#include "tests/support/land_writer/land_writer.h"

using namespace orvane;
using namespace orvane::route;
using namespace orvane::bench;

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::optional<RouteOptions> with_minutes(double minutes) {
    RouteOptions opt;
    if (minutes <= 0) return opt;
    const StepRequest steps[] = {{std::nullopt, minutes}};
    auto o = opt.with_steps(steps);
    if (!o) return std::nullopt;
    return *o;
}

std::string outcome(const RouteResult& r) {
    char line[200];
    const double fronts = static_cast<double>(r.fronts.size());
    const double per_front = static_cast<double>(r.nodes) / std::max(1.0, fronts - 1);
    double sailed = 0;
    for (size_t i = 1; i < r.points.size(); ++i)
        sailed += haversine_nm(r.points[i - 1].lat, r.points[i - 1].lon, r.points[i].lat, r.points[i].lon);
    if (r.end_reason == EndReason::Arrived)
        std::snprintf(line, sizeof line, "%7.3f h, %.1f NM sailed, %.0f fronts of %.0f points, %.2f M boat steps",
                      (r.end - r.start) / 3600, sailed, fronts, per_front, static_cast<double>(r.candidates) / 1e6);
    else
        std::snprintf(line, sizeof line,
                      "not there (%s, %.1f NM to go at %.1f h, %.1f NM sailed), %.0f fronts of %.0f points, %.2f M boat steps",
                      std::string(end_reason_name(r.end_reason)).c_str(), r.to_go, (r.end - r.start) / 3600, sailed, fronts,
                      per_front, static_cast<double>(r.candidates) / 1e6);
    return line;
}

void print_brute(const std::optional<double>& hours, double ms, const char* label = "brute force     ") {
    if (hours) std::printf("  %s %7.3f h   [%.0f ms]\n", label, *hours, ms);
    else std::printf("  %s not there   [%.0f ms]\n", label, ms);
}

// The tests' headlands: an IMOCA without options and without penalties' stamina, the test's start.
int fixtures(std::string_view only) {
    const double t0 = 1767571200;  // the tests' cycle, 2026-01-05T00:00Z
    const auto boat = imoca();
    const BoatContext ctx = BoatContext::make(boat, 0, rules_word(0, false, false, false), true);
    for (const auto& h : testing::headlands()) {
        if (!only.empty() && only != h.name) continue;
        support::LandWriter w;
        for (const auto& polygon : h.land) w.add_land(polygon);
        auto l = LandIndex::from_bytes(w.bytes(), "headland.bin");
        if (!l) {
            std::fprintf(stderr, "%s\n", l.error().to_string().c_str());
            return 1;
        }
        auto land = std::make_shared<const LandIndex>(std::move(*l));
        const double r = h.twd * kDegToRad;
        const double u = -h.tws * std::sin(r), v = -h.tws * std::cos(r);
        std::vector<uint32_t> leads;
        for (uint32_t k = 0; k <= 30; ++k) leads.push_back(k);
        const grib::Grid g{61, 121, 60, -30, 1, 1};
        std::vector<int16_t> us(leads.size() * g.points(), static_cast<int16_t>(std::lround(u * 100)));
        std::vector<int16_t> vs(leads.size() * g.points(), static_cast<int16_t>(std::lround(v * 100)));
        auto run = wind::Run::make(core::Instant::from_unix(static_cast<int64_t>(t0)), g, leads, std::move(us), std::move(vs), std::nullopt);
        if (!run) {
            std::fprintf(stderr, "%s\n", run.error().to_string().c_str());
            return 1;
        }
        const WindSource wind = WindSource::from_run(std::make_shared<const wind::Run>(std::move(*run)));
        RouteRequest req;
        req.start = {.time = t0, .lat = h.start_lat, .lon = h.start_lon, .heading = 0, .twa = 90, .stamina = 100, .sail = 1, .side = 1};
        req.dest_lat = h.dest_lat;
        req.dest_lon = h.dest_lon;
        req.dest_radius = 1;
        req.end = t0 + 30 * 3600;
        req.land = land;
        req.free_sail = req.free_tack = h.free_start;
        std::printf("%s\n", h.name);
        for (double minutes : {0.0, 10.0, 20.0, 30.0, 60.0}) {
            const auto t = Clock::now();
            auto res = route_compute(ctx, wind, req, {}, *with_minutes(minutes));
            if (!res) return 1;
            std::printf("  search %-9s %s   [%.0f ms]\n", minutes > 0 ? (std::to_string(static_cast<int>(minutes)) + " min").c_str() : "default",
                        outcome(*res).c_str(), ms_since(t));
        }
        const auto t = Clock::now();
        const auto bf = brute_force_hours(ctx, wind, land.get(), t0, h.start_lat, h.start_lon, h.dest_lat, h.dest_lon, 1);
        print_brute(bf, ms_since(t));
        // Held to the legs of each search's steps: its first step, then steps on their grid.
        for (double minutes : {10.0, 20.0, 30.0, 60.0}) {
            const auto t1 = Clock::now();
            const auto held = brute_force_hours(ctx, wind, land.get(), t0, h.start_lat, h.start_lon, h.dest_lat, h.dest_lon, 1,
                                                BruteForce{.step = minutes * 60, .first_step = with_minutes(minutes)->first_step});
            char label[32];
            std::snprintf(label, sizeof label, "brute force, %2.0f min", minutes);
            print_brute(held, ms_since(t1), label);
        }
    }
    return 0;
}

// The water field of a leg: its nodes, its shadow, its fine grid round the target, its memory and the
// time it took to build.
void print_field(const char* label, double from_lat, double from_lon, double to_lat, double to_lon, const LandIndex& land) {
    const auto t = Clock::now();
    const auto f = WaterField::build(land, from_lat, from_lon, to_lat, to_lon);
    const double ms = ms_since(t);
    if (f)
        std::printf("%s %zu x %zu nodes of %.4f deg, %zu shadowed, fine %zu x %zu with %zu shadowed, %.2f MB, %.1f ms\n", label,
                    f->rows(), f->cols(), f->step(), f->shadowed(), f->fine_rows(), f->fine_cols(), f->fine_shadowed(),
                    static_cast<double>(f->bytes()) / 1e6, ms);
    else
        std::printf("%s none (land hides the target from no node), %.1f ms\n", label, ms);
}

int real(const std::string& path, bool brute) {
    auto land = shipped_land(path);
    if (!land) return 1;
    const BoatContext ctx = BoatContext::make(imoca(), boat::kAllOptions, kRules, true);
    // The field of an ocean leg, whose window is coarsened to its node cap.
    print_field("brest-guadeloupe: water field", kBrestLat, kBrestLon, kGuadeloupeLat, kGuadeloupeLon, *land);
    for (const Course& c : coast_courses()) {
        std::printf("%s: %.2f %.2f -> %.2f %.2f\n", c.name, c.from_lat, c.from_lon, c.to_lat, c.to_lon);
        print_field("  water field     ", c.from_lat, c.from_lon, c.to_lat, c.to_lon, *land);
        for (double minutes : {0.0, 10.0, 20.0, 60.0}) {
            RouteJob job = coast_job(c, land);
            job.options = *with_minutes(minutes);
            const auto t = Clock::now();
            auto r = route_task(nullptr, nullptr, std::move(job));
            if (!r) return 1;
            std::printf("  search %-9s %s   [%.0f ms]\n", minutes > 0 ? (std::to_string(static_cast<int>(minutes)) + " min").c_str() : "default",
                        outcome(r->main).c_str(), ms_since(t));
        }
        if (!brute) continue;
        const auto job = coast_job(c, land);
        const auto t = Clock::now();
        const auto bf = brute_force_hours(ctx, coast_wind_source(), land.get(), job.request.start.time, c.from_lat, c.from_lon,
                                          c.to_lat, c.to_lon, job.request.dest_radius);
        print_brute(bf, ms_since(t));
    }
    return 0;
}

// The fields a search over the race course builds at its set-up, one per target from its leg origin.
int race(const std::string& path) {
    auto land = shipped_land(path);
    if (!land) return 1;
    const RouteJob job = race_job(land, 12);
    const auto t = Clock::now();
    for (size_t i = 0; i < job.marks.size(); ++i) {
        const auto [lat, lon] = mark_point(job.marks[i]);
        double olat = job.request.start.lat, olon = job.request.start.lon;
        if (i > 0) std::tie(olat, olon) = leg_origin(job.marks[i - 1], lat, lon, olon);
        char label[32];
        std::snprintf(label, sizeof label, "mark %2zu:", i + 1);
        print_field(label, olat, olon, lat, lon, *land);
    }
    std::printf("every field, one after another: %.0f ms\n", ms_since(t));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::printf(
            "usage: bench_route_round_land [fixtures [NAME] | real [LAND_FILE] | search [LAND_FILE] | race [LAND_FILE]]\n"
            "  (nothing)         both below\n"
            "  fixtures [NAME]   the tests' headlands (or the one named) in their steady wind: the search with\n"
            "                    the default, 10-, 20- and 60-minute steps, and the brute force (300 s steps,\n"
            "                    every heading, best sails, no penalties; then held to legs of an hour)\n"
            "  real [LAND_FILE]  the courses round real capes on the shipped land index (or LAND_FILE), on a\n"
            "                    generated run: the target's water field, the search and the brute force\n"
            "  search [LAND_FILE] the same without the brute force\n"
            "  race [LAND_FILE]  the water field of every target of the race course of 20 marks\n");
        return 0;
    }
    if (args.empty()) return fixtures({}) || real(kShippedLand, true);
    if (args[0] == "fixtures" && args.size() <= 2) return fixtures(args.size() == 2 ? args[1] : std::string_view());
    if (args[0] == "race" && args.size() <= 2) return race(args.size() == 2 ? std::string(args[1]) : std::string(kShippedLand));
    if ((args[0] == "real" || args[0] == "search") && args.size() <= 2)
        return real(args.size() == 2 ? std::string(args[1]) : std::string(kShippedLand), args[0] == "real");
    std::fprintf(stderr, "bench_route_round_land: unknown arguments starting at '%s' (see --help)\n", std::string(args[0]).c_str());
    return 2;
}

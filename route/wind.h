#pragma once
// Where the router's wind comes from. A WindSource is one loaded run, the game's wind (a RouteWind over
// several runs, switched and blended as the game does), or another source with a user's offset on top
// that fades out after a start time. The search, the replays and the projections only sample it.
//
// Samples are (twd, tws): the direction the wind comes from in degrees [0, 360) and the speed in knots.
// Times are UTC seconds since the Unix epoch (f64). Sampling is read-only, takes no lock and allocates
// nothing; failures are the run's lookup errors.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/time.h"
#include "wind/run.h"

namespace orvane::route {

struct WindAt {
    double twd = 0;  // degrees the wind comes from, [0, 360)
    double tws = 0;  // knots
};

// The run that serves an instant, and the previous run still blended in with its weight (from 1 at
// the switch down to 0 one blend span later).
struct RunChoice {
    wind::RunHandle run;
    wind::RunHandle previous;  // none when no older run is blended in
    double weight = 0;         // of the previous run
};

// A stretch of time served by one run (and the run it blends from).
struct RunSpan {
    double from = 0, to = 0;
    std::optional<core::Instant> previous;  // cycle of the run blended in
    core::Instant cycle;                    // cycle of the serving run
    bool operator==(const RunSpan&) const = default;
};

// The runs a route sails on, oldest cycle first. Each run serves from its switch time (its cycle plus
// the switch delay) while it covers the time; for 10800 s after its switch the previous covering run
// is blended out. The wind is computed at multiples of step_hours and interpolated linearly between.
class RouteWind {
    struct Moment;

public:
    static constexpr double kBlendSpan = 10800;

    // The route wind at one time, made ready for sampling many points: the runs that serve the two
    // wind instants around the time, their blend weights and their lead brackets are found once.
    // Sampling it gives what sample() gives at that time.
    class AtTime;

    // "one run at least" for no run, "two runs of one cycle" when two share a cycle. The delay keeps its
    // whole seconds (toward zero); a step of 0 becomes 1.
    static core::Result<RouteWind> from_runs(std::vector<wind::RunHandle> runs, std::chrono::nanoseconds switch_delay,
                                             uint32_t step_hours);
    static core::Result<std::shared_ptr<const RouteWind>> shared(std::vector<wind::RunHandle> runs,
                                                                 std::chrono::nanoseconds switch_delay,
                                                                 uint32_t step_hours);

    // None when no run covers t.
    std::optional<RunChoice> run_at(double t) const;
    wind::Lookup<WindAt> sample(double lat, double lon, double t) const;
    AtTime at(double t) const;
    // The earliest and the latest time that some run covers.
    std::pair<double, double> time_span() const;
    // The interval cut where the serving run or its blend changes, in time order.
    std::vector<RunSpan> runs_between(double from, double to) const;

    const std::vector<wind::RunHandle>& runs() const { return runs_; }
    double switch_delay() const { return switch_delay_; }
    double blend_span() const { return kBlendSpan; }
    uint32_t step_hours() const { return step_hours_; }

private:
    struct RunInfo {
        double cycle = 0;   // seconds, with the fraction
        double first = 0;   // first covered time
        double last = 0;    // last covered time
        double switch_at = 0;
        bool same_grid = false;  // the grid of the first run
        bool covers(double t) const { return first <= t && t <= last; }
    };
    struct Choice {
        size_t run = 0;
        std::optional<size_t> previous;
        double weight = 0;
    };

    RouteWind() = default;
    std::optional<Choice> choose(double t) const;
    Moment moment(double t) const;
    // With a cache, the first grid's corners are read through it.
    wind::Lookup<std::pair<float, float>> vector_at(const wind::GridCell& first_cell, double lat, double lon,
                                                    const Moment& m, wind::CornerCache* cache) const;
    wind::Lookup<std::pair<float, float>> run_vector(size_t i, const wind::Lookup<wind::LeadBracket>& bracket,
                                                     const wind::GridCell& first_cell, double lat, double lon,
                                                     wind::CornerCache* cache) const;

    std::vector<wind::RunHandle> runs_;
    std::vector<RunInfo> info_;
    double switch_delay_ = 0;
    uint32_t step_hours_ = 1;
    double start_ = 0, end_ = 0;
};

// One instant of the wind step: the run serving it and the run blended in, with their lead brackets,
// or the error of an instant that no run covers.
struct RouteWind::Moment {
    std::optional<wind::WindLookupError> uncovered;
    size_t run = 0;
    wind::Lookup<wind::LeadBracket> bracket;
    std::optional<size_t> previous;
    wind::Lookup<wind::LeadBracket> previous_bracket;
    float weight = 0;  // of the previous run
};

class RouteWind::AtTime {
public:
    wind::Lookup<WindAt> sample(double lat, double lon) const;
    // The same, reading the grid through `cache` (see wind::CornerCache).
    wind::Lookup<WindAt> sample(double lat, double lon, wind::CornerCache& cache) const;
    double time() const { return t_; }

private:
    friend class RouteWind;
    AtTime(const RouteWind& wind, double t);
    wind::Lookup<WindAt> sample_through(double lat, double lon, wind::CornerCache* cache) const;

    const RouteWind* wind_;
    double t_;
    double step_;    // seconds
    double t0_;      // the first instant
    float f_;        // from the first instant to the second
    Moment first_;
    Moment second_;  // only when f_ is not 0
};

class WindSource;

// A user's offset on another source, fading out after `start` when `fade` is set.
struct WindOffset {
    bool fade = false;
    double fade_duration = 0;     // seconds
    double speed_offset = 0;      // knots
    double direction_offset = 0;  // degrees
    double start = 0;             // UTC seconds
};

class WindSource {
public:
    // The handles given must not be null.
    static WindSource from_run(wind::RunHandle run);
    static WindSource from_game(std::shared_ptr<const RouteWind> game);
    static WindSource with_offset(WindSource inner, WindOffset offset);

    wind::Lookup<WindAt> sample(double lat, double lon, double t) const;
    // The source made ready for many samples at one time (see RouteWind::AtTime); it refers to this
    // source, which must outlive it.
    class AtTime;
    AtTime at(double t) const;
    // The times the source covers: a run's first to last lead, the game's span, an offset's inner span.
    std::optional<std::pair<double, double>> time_span() const;

    // What it is, for the answers that describe the wind.
    const wind::RunHandle* run() const { return std::get_if<wind::RunHandle>(&kind_); }
    const std::shared_ptr<const RouteWind>* game() const { return std::get_if<std::shared_ptr<const RouteWind>>(&kind_); }
    struct Offset;
    const std::shared_ptr<const Offset>* offset() const { return std::get_if<std::shared_ptr<const Offset>>(&kind_); }

private:
    WindSource() = default;  // only the factories make one, so a source always holds its wind
    std::variant<wind::RunHandle, std::shared_ptr<const RouteWind>, std::shared_ptr<const Offset>> kind_;
};

struct WindSource::Offset {
    WindSource inner;
    WindOffset offset;
};

class WindSource::AtTime {
public:
    // What source.sample(lat, lon, time()) gives.
    wind::Lookup<WindAt> sample(double lat, double lon) const;
    // The same, the game's wind read through `cache` (see wind::CornerCache).
    wind::Lookup<WindAt> sample(double lat, double lon, wind::CornerCache& cache) const;
    double time() const { return t_; }
    const WindSource& source() const { return *source_; }

private:
    friend class WindSource;
    AtTime(const WindSource& source, double t);
    wind::Lookup<WindAt> sample_through(double lat, double lon, wind::CornerCache* cache) const;

    const WindSource* source_;
    double t_;
    // The source without its offset, prepared: a run and its lead bracket, or the game's wind.
    const wind::Run* run_ = nullptr;
    wind::Lookup<wind::LeadBracket> bracket_;
    std::optional<RouteWind::AtTime> game_;
    // An offset on top, with its weight at this time.
    const WindOffset* offset_ = nullptr;
    double fade_ = 1;
    // Offsets on offsets are sampled through the source itself.
    bool nested_ = false;
};

// A run's wind at one point and time, without the route wind's switching: the readout sampler of the
// run (never snapped), its speed turned into knots.
wind::Lookup<WindAt> sample_run(const wind::Run& run, double lat, double lon, double t);

}  // namespace orvane::route

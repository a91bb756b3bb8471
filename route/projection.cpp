/*
 * Sails a boat along a fixed heading, wind angle or great circle, step by step, until time runs
 * out or land, missing wind or the target stops it. One start state and one boat context are built
 * for the job, and each course is run separately from them through projection_loop. The track then
 * goes to projection_nearest for its closest approach to the destination; when clipping is asked
 * for, project_course also cuts it there. A track holds at least its start sample, which
 * projection_nearest needs because it reads the first element unchecked.
 */
#include "route/projection.h"

#include <algorithm>
#include <cmath>

#include "boat/options.h"
#include "route/geodesy.h"
#include "route/land.h"

namespace orvane::route {

std::string_view projection_end_name(ProjectionEnd end) {
    switch (end) {
        case ProjectionEnd::Length: return "length";
        case ProjectionEnd::Arrived: return "arrived";
        case ProjectionEnd::Land: return "land";
        case ProjectionEnd::Wind: return "wind";
        case ProjectionEnd::Nearest: return "nearest";
    }
    return "length";
}

// The wind is looked up once per step, at the step's start position and time. A step that would
// cross land, or that has no wind, adds no sample, so the track then ends where that step began.
ProjectionTrack projection_loop(const BoatContext& context, const WindSource& wind, const LandIndex* land,
                                const BoatState& start, bool pick_sail, double end, double step, bool tack_auto,
                                const ProjectionMode& mode) {
    ProjectionTrack out;
    ReplaySample first;
    first.state = start;
    out.track.push_back(first);
    if (end - 1e-6 <= start.time) return out;
    const bool gc = mode.kind == ProjectionMode::Kind::GreatCircle;
    const uint8_t sail_order = (context.options & boat::kAutosail) ? kSailAuto : kSailKeep;
    BoatState s = start;
    bool first_step = true;
    while (s.time < end - 1e-6) {
        const double t = s.time;
        double heading = mode.value;
        if (gc) {
            // This comes before the wind lookup, so a boat already on the target counts as arrived
            // even where there is no wind. No sample is added.
            if (haversine_nm(s.lat, s.lon, mode.lat, mode.lon) <= 0.001) {
                out.end = ProjectionEnd::Arrived;
                return out;
            }
            // The bearing along a great circle changes on the way, so it is taken afresh from the
            // boat's position at each step and held only for that step.
            heading = initial_bearing(s.lat, s.lon, mode.lat, mode.lon);
        }
        auto w = wind.sample(s.lat, s.lon, t);
        if (!w) {
            out.end = ProjectionEnd::Wind;
            return out;
        }
        StepContext sc = manoeuvre_costs_at(context, s, w->twd, w->tws);
        double twa, value;
        OrderKind steer;
        if (mode.kind == ProjectionMode::Kind::Twa) {
            twa = norm180(mode.value);
            value = twa;
            steer = OrderKind::Twa;
        } else {
            // With twd 10 and heading 350 the difference is -340, which wraps to 20: wind over
            // starboard.
            twa = norm180(w->twd - heading);
            value = heading;
            steer = OrderKind::Heading;
        }
        // The best sail and the matching tack are applied to the first step only; later steps
        // start from the state the previous one left. The start sample is already in the track, so
        // it keeps the sail and tack it was given.
        if (first_step) {
            if (pick_sail) sc.start.sail = best_sail_at(context, twa, w->tws);
            // A TWA of exactly 0 or 180 belongs to neither tack, so the start's own TWA and side
            // stay.
            if (tack_auto && std::fabs(twa) > 0 && std::fabs(twa) < 180) {
                sc.start.twa = twa;
                sc.start.side = twa > 0 ? 1 : 0;
            }
            first_step = false;
        }
        // Steps end on multiples of the step length, not at fixed intervals from the start: at t =
        // 90 with a step of 60, the first step ends at 120 and lasts 30 s. The last one is cut at
        // the end time.
        const double step_end = std::min(std::floor((t + 1e-6) / step) * step + step, end);
        const double dt = step_end - t;
        const StepOutcome o = boat_step(value, dt, context, sc, steer, sail_order);
        ReplaySample sample;
        sample.wind = std::pair{w->twd, w->tws};
        sample.state = o.end;
        sample.speed = o.speed;
        sample.distance = o.distance;
        sample.charged = o.penalty_added;
        sample.manoeuvres = o.manoeuvres;
        if (gc) {
            const double d = haversine_nm(s.lat, s.lon, mode.lat, mode.lon);
            // The step would reach or pass the target, so it is shortened to end there. Land is
            // tested only as far as the target, because land beyond it does not matter to an
            // arrival.
            if (d <= o.distance) {
                const double needed = arrival_offset(1, o.speed, d, o.factor, o.penalized);
                if (land && land->segment_crosses_land(s.lat, s.lon, mode.lat, mode.lon)) {
                    out.end = ProjectionEnd::Land;
                    return out;
                }
                sample.state.lat = mode.lat;
                // Keeps the longitude continuous across the date line: from 179.5 to a target at
                // -179.5 the difference wraps to 1, giving 180.5 instead of a jump of 359 degrees.
                sample.state.lon = s.lon + norm180(mode.lon - s.lon);
                sample.state.time = t + needed;
                sample.distance = d;
                out.track.push_back(sample);
                out.end = ProjectionEnd::Arrived;
                return out;
            }
        }
        if (land && land->segment_crosses_land(s.lat, s.lon, o.end.lat, o.end.lon)) {
            out.end = ProjectionEnd::Land;
            return out;
        }
        out.track.push_back(sample);
        s = o.end;
    }
    out.end = ProjectionEnd::Length;
    return out;
}

NearestPoint projection_nearest(const std::vector<ReplaySample>& track, double lat, double lon) {
    // Offsets are in NM on a flat plane centred on the destination: 60 per degree of latitude, and
    // 60 times the cosine of the latitude per degree of longitude.
    const double k = 60 * std::cos(lat * kDegToRad);
    auto x_of = [&](const ReplaySample& s) { return norm180(s.state.lon - lon) * k; };
    auto y_of = [&](const ReplaySample& s) { return (s.state.lat - lat) * 60; };
    size_t best_seg = 0;
    double best_u = 0;
    double best = std::hypot(x_of(track[0]), y_of(track[0]));
    bool on_segment = false;
    for (size_t i = 0; i + 1 < track.size(); ++i) {
        const double ax = x_of(track[i]), ay = y_of(track[i]);
        const double bx = x_of(track[i + 1]), by = y_of(track[i + 1]);
        const double vx = bx - ax, vy = by - ay;
        const double len2 = vx * vx + vy * vy;
        // The fraction of the segment at which the destination, the plane's origin, projects onto
        // it. From (-3, 4) to (3, 4) it is 18 / 36 = 0.5, at distance 4. Clamping keeps the point
        // within the segment, and a segment of zero length uses its first end.
        double u = len2 > 0 ? -(ax * vx + ay * vy) / len2 : 0;
        u = std::clamp(u, 0.0, 1.0);
        const double d = std::hypot(ax + u * vx, ay + u * vy);
        if (d < best) {
            best = d;
            best_seg = i;
            best_u = u;
            on_segment = true;
        }
    }
    NearestPoint np;
    const ReplaySample& a = track[best_seg];
    // If no segment came closer than the first sample, that sample is the answer. This also covers
    // a track of one sample, where there is no next element to read.
    if (on_segment) {
        const ReplaySample& b = track[best_seg + 1];
        np.t = a.state.time + best_u * (b.state.time - a.state.time);
        np.lat = a.state.lat + best_u * (b.state.lat - a.state.lat);
        np.lon = a.state.lon + best_u * (b.state.lon - a.state.lon);
    } else {
        np.t = a.state.time;
        np.lat = a.state.lat;
        np.lon = a.state.lon;
    }
    // The flat distance only serves to choose the point; the reported one is the great-circle
    // distance.
    np.distance = haversine_nm(lat, lon, np.lat, np.lon);
    return np;
}

std::vector<ReplaySample> cut_track_at(const std::vector<ReplaySample>& track, double t) {
    if (track.empty()) return {};
    if (t <= track.front().state.time) return {track.front()};
    std::vector<ReplaySample> out;
    size_t i = 0;
    while (i < track.size() && track[i].state.time < t - 1e-6) out.push_back(track[i++]);
    // Each sample lies before t, so there is nothing to cut.
    if (i == track.size()) return track;
    if (out.empty()) return {track.front()};
    const ReplaySample& prev = out.back();
    const ReplaySample& nx = track[i];
    if (t > prev.state.time) {
        const double span = nx.state.time - prev.state.time;
        // Between samples at 600 and 660, a cut at 615 gives a fraction of 0.25: a quarter of the
        // way in position and a quarter of the step's distance. The other fields are those of the
        // later sample.
        const double f = span <= 0 ? 1 : std::clamp((t - prev.state.time) / span, 0.0, 1.0);
        ReplaySample c = nx;
        c.state.time = t;
        c.state.lat = prev.state.lat + f * (nx.state.lat - prev.state.lat);
        c.state.lon = prev.state.lon + f * (nx.state.lon - prev.state.lon);
        c.distance = nx.distance * f;
        // prev refers into out, and this call may move its elements, so prev must not be used
        // afterwards.
        out.push_back(c);
    }
    return out;
}

core::Result<Projection> project_course(std::vector<ReplaySample> track, ProjectionEnd end, double lat, double lon) {
    if (track.empty()) return core::fail("a projection has its start");
    Projection p;
    p.nearest = projection_nearest(track, lat, lon);
    if (p.nearest.t < track.back().state.time - 1e-6) {
        p.track = cut_track_at(track, p.nearest.t);
        p.end = ProjectionEnd::Nearest;
    } else {
        p.track = std::move(track);
        p.end = end;
    }
    return p;
}

Projection projection_job(const ProjectionJob& job, const BoatContext& context, const BoatState& start,
                          const ProjectionMode& mode) {
    const double end = job.start_time + job.hours * 3600;
    ProjectionTrack tr = projection_loop(context, job.wind, job.land.get(), start, job.sail == 0, end, 60, job.tack == 2, mode);
    if (job.clip) {
        // This fails only for an empty track, and the loop stores the start before anything else.
        auto p = project_course(std::move(tr.track), tr.end, job.dest_lat, job.dest_lon);
        if (p) return std::move(*p);
        return Projection{};
    }
    Projection p;
    // The nearest point has to be found before the track is moved away on the next line.
    p.nearest = projection_nearest(tr.track, job.dest_lat, job.dest_lon);
    p.track = std::move(tr.track);
    p.end = tr.end;
    return p;
}

std::vector<LabelledProjection> projections_job(const ProjectionJob& job) {
    const BoatContext context = BoatContext::make(job.boat, job.options, job.rules, true);
    BoatState start;
    start.time = job.start_time;
    start.lat = job.lat;
    start.lon = job.lon;
    start.heading = 0;
    // A provisional beam wind on the requested tack. With automatic tack the first step replaces
    // it by the course's own TWA, unless that is 0 or 180.
    start.twa = job.tack == 0 ? -90 : 90;
    start.penalty = 0;
    start.factor = 1;
    start.stamina = std::clamp(job.stamina, 0.0, 100.0);
    // Sail 1 merely fills the field when none was requested; the first step then picks the best
    // sail.
    start.sail = job.sail == 0 ? 1 : job.sail;
    start.side = job.side;
    std::vector<LabelledProjection> out;
    out.push_back({"heading", projection_job(job, context, start, ProjectionMode::heading(job.heading))});
    out.push_back({"twa", projection_job(job, context, start, ProjectionMode::twa(job.twa))});
    out.push_back({"greatCircle", projection_job(job, context, start, ProjectionMode::great_circle(job.dest_lat, job.dest_lon))});
    return out;
}

}  // namespace orvane::route

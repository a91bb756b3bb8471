#pragma once
// Projections of fixed courses (a heading, a true wind angle, or the great circle toward a point)
// stepped minute by minute with the boat model, ending at land, at the end of the wind or at the
// target; and the point of a track nearest to a destination.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "route/replay.h"
#include "route/result.h"
#include "route/step.h"
#include "route/wind.h"

namespace orvane::route {

class LandIndex;

struct ProjectionMode {
    enum class Kind : uint8_t { Heading, Twa, GreatCircle } kind = Kind::Heading;
    double value = 0;         // the heading or the TWA held
    double lat = 0, lon = 0;  // the great circle's target

    static ProjectionMode heading(double h) { return {Kind::Heading, h, 0, 0}; }
    static ProjectionMode twa(double a) { return {Kind::Twa, a, 0, 0}; }
    static ProjectionMode great_circle(double lat, double lon) { return {Kind::GreatCircle, 0, lat, lon}; }
};

enum class ProjectionEnd : uint8_t { Length = 0, Arrived = 1, Land = 2, Wind = 3, Nearest = 4 };

// The wire name of an end: "length", "arrived", "land", "wind" or "nearest".
std::string_view projection_end_name(ProjectionEnd end);

struct NearestPoint {
    double t = 0, lat = 0, lon = 0;
    double distance = 0;  // great-circle NM to the position
};

struct Projection {
    std::vector<ReplaySample> track;
    ProjectionEnd end = ProjectionEnd::Length;
    NearestPoint nearest;
};

struct ProjectionTrack {
    std::vector<ReplaySample> track;
    ProjectionEnd end = ProjectionEnd::Length;
};

ProjectionTrack projection_loop(const BoatContext& context, const WindSource& wind, const LandIndex* land,
                                const BoatState& start, bool pick_sail, double end, double step, bool tack_auto,
                                const ProjectionMode& mode);
// The point of the track's polyline nearest to (lat, lon) on a local plane around it; the first of
// equal distances wins. The track must hold a sample.
NearestPoint projection_nearest(const std::vector<ReplaySample>& track, double lat, double lon);
std::vector<ReplaySample> cut_track_at(const std::vector<ReplaySample>& track, double t);
// The track cut at its point nearest to (lat, lon), ending "nearest", unless that point is its last.
core::Result<Projection> project_course(std::vector<ReplaySample> track, ProjectionEnd end, double lat, double lon);

// What the projection endpoint hands over, built with designated initialisers; the wind is required.
struct ProjectionJob {
    WindSource wind;
    std::shared_ptr<const boat::Boat> boat{};
    double start_time = 0;
    double lat = 0, lon = 0;
    double stamina = 100;
    double hours = 0;
    std::shared_ptr<const LandIndex> land{};  // none when the request turns land off
    double dest_lat = 0, dest_lon = 0;
    double heading = 0;  // the heading of the first projection
    double twa = 0;      // the TWA of the second
    uint32_t rules = 0;
    uint16_t options = 0;
    bool clip = false;
    uint8_t tack = 2;  // 0 port, 1 starboard, 2 automatic
    uint8_t sail = 0;  // 0 none: the best sail at the start
    uint8_t side = 1;
};

struct LabelledProjection {
    std::string_view kind;  // "heading", "twa", "greatCircle"
    Projection projection;
};

// One projection of the job's start state under `mode`.
Projection projection_job(const ProjectionJob& job, const BoatContext& context, const BoatState& start,
                          const ProjectionMode& mode);
// The three projections of the endpoint, in the order heading, twa, great circle.
std::vector<LabelledProjection> projections_job(const ProjectionJob& job);

}  // namespace orvane::route

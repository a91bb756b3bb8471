// GET /api/frames: hour by hour over an interval, which run and lead serve each hour of the game's
// wind and which previous run is still blended in, with what weight, so that the page's weather
// layers draw each hour from the right run.

#include <limits>
#include <optional>
#include <vector>

#include "api/display/handlers.h"
#include "api/read_failure.h"
#include "api/time_params.h"
#include "api/wind_choice.h"
#include "api/wire/weather_queries.h"
#include "core/json/writer.h"

namespace orvane::api::display {

namespace {

// The interval: 16 days when `to` is not given, at most 20.
constexpr int64_t kDefaultFrameSpan = 16 * 86'400;
constexpr int64_t kLongestFrameSpan = 20 * 86'400;

struct Frame {
    core::Instant valid;
    core::Instant cycle;
    uint32_t lead = 0;
    struct Blend {
        core::Instant cycle;
        uint32_t lead = 0;
        double weight = 0;  // of the previous run, above 0
    };
    std::optional<Blend> blend;
};

// The lead of a run at a whole-hour time, when it passes the frame tests.
std::optional<uint32_t> frame_lead(const wind::Run& run, int64_t t, uint32_t step) {
    int64_t since = t - run.cycle().unix_seconds();
    if (run.cycle().subsec_nanos() != 0 || since < 0 || since % 3600 != 0) return std::nullopt;
    int64_t hours = since / 3600;
    if (hours % step != 0 || hours > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    auto lead = static_cast<uint32_t>(hours);
    if (!run.lead_index(lead).first) return std::nullopt;
    return lead;
}

// The frames of the game's wind over the whole hours from `from` rounded down to `to` rounded up
// (whole seconds), both included: an hour gets a frame when a run serves it at a lead that is a whole,
// non-negative number of hours, a multiple of `step` and held by the run; while a previous run is
// blended in with a weight above 0, its lead must pass the same tests or the hour is left out.
std::vector<Frame> game_frames(const route::RouteWind& wind, core::Instant from, core::Instant to, uint32_t step) {
    std::vector<Frame> frames;
    int64_t first = from.floor_hour().unix_seconds();
    int64_t last = to.floor_hour().unix_seconds();
    if (to.unix_seconds() != last) last += 3600;  // the seconds count, their fraction does not
    for (int64_t t = first; t <= last; t += 3600) {
        std::optional<route::RunChoice> choice = wind.run_at(static_cast<double>(t));
        if (!choice || !choice->run) continue;
        std::optional<uint32_t> lead = frame_lead(*choice->run, t, step);
        if (!lead) continue;
        Frame f{.valid = core::Instant::from_unix(t), .cycle = choice->run->cycle(), .lead = *lead, .blend = {}};
        if (choice->previous && choice->weight > 0) {
            std::optional<uint32_t> previous = frame_lead(*choice->previous, t, step);
            if (!previous) continue;
            f.blend = Frame::Blend{choice->previous->cycle(), *previous, choice->weight};
        }
        frames.push_back(f);
    }
    return frames;
}

}  // namespace

Answer get_frames(const Display& display, core::Instant now, const http::Request& request) {
    auto query = wire::from_query<wire::FramesQuery>(request.query);
    if (!query) return read_failure_response(wire::plain_text_answer(query.error()));
    ApiResult<core::Instant> from = parse_time_param(query->from);
    if (!from) return std::unexpected(from.error());
    core::Instant to = from->plus_seconds(kDefaultFrameSpan);
    if (query->to) {
        ApiResult<core::Instant> t = parse_time_param(query->to);
        if (!t) return std::unexpected(t.error());
        to = *t;
    }
    if (to < *from) return std::unexpected(ApiError::bad_request("to is before from"));
    if (to > from->plus_seconds(kLongestFrameSpan))
        return std::unexpected(ApiError::bad_request("from and to are more than 20 days apart"));
    ApiResult<const fetch::Model*> model = parse_model_id(query->model);
    if (!model) return std::unexpected(model.error());
    ApiResult<uint32_t> step = check_wind_step(query->step, "step");
    if (!step) return std::unexpected(step.error());
    ApiResult<WindChoice> choice =
        choose_wind(display.sources, display.other_runs(), now, **model, std::nullopt, from->unix_f64(), to.unix_f64(), *step);
    if (!choice) return std::unexpected(choice.error());

    std::vector<Frame> frames;
    if (const auto* game = innermost_source(choice->source).game()) frames = game_frames(**game, *from, to, *step);

    std::string body;
    core::json::Writer w(body);
    w.begin_object().member("model", choice->model).key("run");
    write_json(w, *choice);
    w.key("frames").begin_array();
    for (const Frame& f : frames) {
        w.begin_object().member("valid", f.valid).member("cycle", f.cycle).member("lead", f.lead);
        if (f.blend)
            w.key("blend")
                .begin_object()
                .member("cycle", f.blend->cycle)
                .member("lead", f.blend->lead)
                .member("weight", f.blend->weight)
                .end_object();
        w.end_object();
    }
    w.end_array().end_object();
    return http::Response::json(200, std::move(body));
}

}  // namespace orvane::api::display

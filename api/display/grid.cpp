// GET /api/grid and the entity-tag helpers the pressure centres share.

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "api/display/handlers.h"
#include "api/read_failure.h"
#include "api/wire/conventions.h"
#include "api/wire/weather_queries.h"
#include "core/number.h"
#include "core/text.h"
#include "http/static_files.h"

namespace orvane::api::display {

namespace {

// Metres per second in one knot: dividing a speed by it gives knots, so 10 m/s is about 19.4 kn.
constexpr float kKnot = 0.514444f;

// The comparison comes before the cast because converting a negative or NaN double to an unsigned
// integer is undefined. The cast cuts fractions off, so callers apply floor or ceil first.
uint64_t index_of(double x) { return x > 0 ? static_cast<uint64_t>(x) : 0; }  // negative (and NaN) count as 0

// std::fmod keeps the sign of x, so a negative remainder is lifted by m: -10 modulo 360 becomes
// 350. A tiny negative remainder can round up to m itself, which callers have to allow for.
double positive_mod(double x, double m) {
    double r = std::fmod(x, m);
    if (r < 0) r += m;
    return r;
}

// The area's values out of one lead grid: per row one slice, or two where the columns wrap.
template <class T, class F>
std::vector<float> clip_to_area(const GridArea& area, const wind::Grid& grid, std::span<const T> values, F convert) {
    // Sized once for the whole area. The copies write through a moving pointer without bounds
    // checks, so the area must lie within the grid and values must hold its rows one after
    // another, ni values each.
    std::vector<float> out(area.rows * area.cols);
    float* to = out.data();
    const uint64_t ni = grid.ni;
    auto copy = [&](const T* from, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) to[i] = convert(from[i]);
        to += n;
    };
    for (uint64_t r = area.first_row; r < area.first_row + area.rows; ++r) {
        const T* row = values.data() + r * ni;
        // With ni = 1440, first_col = 1438 and cols = 4 the area passes the last column: the first
        // copy takes columns 1438 and 1439, the second takes 1438 + 4 - 1440 = 2 values from
        // column 0.
        if (area.first_col + area.cols <= ni) {
            copy(row + area.first_col, area.cols);
        } else {
            copy(row + area.first_col, ni - area.first_col);
            copy(row, area.first_col + area.cols - ni);
        }
    }
    return out;
}

// Functors rather than functions, so that the copies inline them.
constexpr auto stored_to_ms = [](int16_t x) { return x * wind::kStoredToMs; };
// Pressure is stored as an offset from 100000 Pa so that it fits 16 bits: a stored 1325 is 101325
// Pa.
constexpr auto stored_to_pa = [](int16_t x) { return x + 100000.0f; };
constexpr auto same = [](float x) { return x; };

std::string tag_cycle(core::Instant t) { return core::format_utc(t, "%Y%m%d%H"); }

ApiError bad(std::string m) { return ApiError::bad_request(std::move(m)); }

// The speed difference (compared − run) in knots at the area's points, the compared run read at the
// same valid time; NaN where it has no wind.
std::vector<float> wind_difference(const wind::Run& run, size_t lead_index, const wind::Run& cmp, const GridArea& area) {
    const wind::Grid& g = run.grid();
    // The lead at which the compared run reaches the same valid time. For lead 24 of a run that
    // started 6 h after the compared one, this is 30 h.
    const double hours = run.leads()[lead_index] +
                         static_cast<double>(run.cycle().seconds_since(cmp.cycle()) ) / 3600.0;
    auto u = run.u_lead(lead_index);
    auto v = run.v_lead(lead_index);
    // All points share one valid time, so the bracket is looked up once. If the compared run does
    // not cover that time, every point comes out NaN.
    auto bracket = cmp.lead_bracket(hours);
    std::vector<float> out;
    out.reserve(area.rows * area.cols);
    // Same order as clip_to_area, row by row and west to east, so this layer lines up with the
    // area like the others.
    for (uint64_t r = area.first_row; r < area.first_row + area.rows; ++r) {
        for (uint64_t k = 0; k < area.cols; ++k) {
            // The modulo continues at column 0 when the area runs past the last column.
            const uint64_t c = (area.first_col + k) % g.ni;
            const float uu = stored_to_ms(u[r * g.ni + c]), vv = stored_to_ms(v[r * g.ni + c]);
            const float speed = std::sqrt(uu * uu + vv * vv);
            float other = std::numeric_limits<float>::quiet_NaN();
            if (bracket) {
                // Rows count southwards from la1 and columns eastwards from lo1, so the grid
                // indices turn into the position at which the compared run, possibly on another
                // grid, is interpolated.
                const double lat = g.la1 - static_cast<double>(r) * g.dj;
                const double lon = g.lo1 + static_cast<double>(c) * g.di;
                if (auto w = cmp.wind_at(*bracket, lat, lon)) other = w->speed;
            }
            // Positive where the compared run blows harder: 12 m/s against 10 m/s gives about 3.9
            // kn. A NaN in other passes through the subtraction and the division.
            out.push_back((other - speed) / kKnot);
        }
    }
    return out;
}

}  // namespace

ApiResult<std::array<double, 4>> parse_bbox(std::string_view text) {
    auto numbers = bbox_numbers(text);
    if (!numbers) return std::unexpected(bad(std::move(numbers.error())));
    // The count is checked before the four elements are indexed below.
    if (numbers->size() != 4) return std::unexpected(bad("bbox must be north,west,south,east"));
    return std::array<double, 4>{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
}

// Turns the box into a first row and column with counts, rounding outwards so that the grid points
// enclose it. A box partly outside the grid is cut to it, one wholly outside is refused. Columns
// are worked out in two ways, because a global grid wraps and a regional one ends at its edges.
ApiResult<GridArea> check_grid_bbox(const wind::Grid& grid, double north, double west, double south, double east) {
    using core::format_number;
    // Comes first because comparisons with NaN are false: a NaN edge would pass the range checks
    // below.
    for (double x : {north, west, south, east})
        if (!std::isfinite(x)) return std::unexpected(bad("bbox values must be finite"));
    if (south > north)
        return std::unexpected(bad(fmt::format("bbox south {} is above north {}", format_number(south), format_number(north))));
    const double ni = static_cast<double>(grid.ni), nj = static_cast<double>(grid.nj);
    // Latitude of the last row: la1 = 90, nj = 721 and dj = 0.25 give 90 - 720 * 0.25 = -90.
    const double bottom = grid.la1 - (nj - 1) * grid.dj;
    if (south > grid.la1 || bottom > north)
        return std::unexpected(bad(fmt::format("bbox {}..{} is outside the grid {}..{}", format_number(north),
                                               format_number(south), format_number(grid.la1), format_number(bottom))));
    GridArea area;
    // The north edge rounds down to a row and the south edge up. With la1 = 90 and dj = 0.25,
    // north 50.1 is 159.6 rows down and gives row 159, south 49.9 is 160.4 rows down and gives row
    // 161: three rows, 50.25 to 49.75.
    area.first_row = index_of(std::floor((grid.la1 - std::min(north, grid.la1)) / grid.dj));
    // The cap at nj - 1 keeps a rounding error in the ceil from naming a row past the grid.
    const uint64_t last = std::min<uint64_t>(grid.nj - 1, index_of(std::ceil((grid.la1 - std::max(south, bottom)) / grid.dj)));
    area.rows = last >= area.first_row ? last - area.first_row + 1 : 0;
    // The width is measured eastwards from west, so a box across the antimeridian needs no special
    // case: west 170 and east -170 give 20 degrees.
    const double width = positive_mod(east - west, 360.0);
    if (grid.is_global()) {
        // Distance from the grid's first column to the west edge, in columns with a fraction.
        const double f = positive_mod(west - grid.lo1, 360.0) / grid.di;
        // A box such as -180 to 180 has width 0 after the modulo although its edges differ, and
        // means the full circle. The near-360 test catches the same case when rounding leaves it
        // just short. Equal edges are a single meridian and go to the branch below.
        if (width >= 359.999999999 || (width == 0 && east != west)) {
            area.first_col = 0;
            area.cols = grid.ni;
        } else {
            // The modulo brings back an f that rounding has pushed up to ni.
            area.first_col = index_of(std::floor(f)) % grid.ni;
            // The part of a column lost by the floor is added to the width before rounding up.
            // With lo1 = 0, di = 0.25, west 10.1 and width 1, f is 40.4, so ceil(4 + 0.4) + 1 = 6
            // columns, 40 to 45, cover 10.0 to 11.25. The cap at ni keeps a column from appearing
            // twice.
            area.cols = std::min<uint64_t>(grid.ni, index_of(std::ceil(width / grid.di + (f - std::floor(f)))) + 1);
        }
    } else {
        const double east_edge = grid.lo1 + (ni - 1) * grid.di;
        // Brings west into -180 to 180, the range in which it is compared with lo1: 350 becomes
        // -10.
        double w = positive_mod(west + 180.0, 360.0) - 180.0;
        // Reached only when the modulo rounded up to 360, see positive_mod.
        if (w >= 180.0) w -= 360.0;
        const double s = std::max(w, grid.lo1);
        // A box of -180 to 180 has width 0 here too; it is taken up to the grid's east edge
        // instead of collapsing to one meridian.
        const double e = (east != west && width == 0) ? east_edge : std::min(w + width, east_edge);
        if (s > e) return std::unexpected(bad("bbox is outside the grid's longitudes"));
        // Floor in the west and ceil in the east, as for the rows, again capped at the last
        // column.
        area.first_col = index_of(std::floor((s - grid.lo1) / grid.di));
        const uint64_t last_col = std::min<uint64_t>(grid.ni - 1, index_of(std::ceil((e - grid.lo1) / grid.di)));
        area.cols = last_col >= area.first_col ? last_col - area.first_col + 1 : 0;
    }
    return area;
}

// The key carries the request's own var and bbox text and ends up in a response header, so control
// bytes other than a tab are refused.
ApiResult<std::string> grid_etag(std::string_view key) {
    for (char c : key) {
        // Without the cast, bytes above 127 would be negative where char is signed, and would be
        // refused as control bytes.
        const auto b = static_cast<unsigned char>(c);
        if ((b < 32 && b != '\t') || b == 127) return std::unexpected(bad("bad characters in the parameters"));
    }
    return fmt::format("\"{}\"", key);
}

// The tags are compared whole, quotes included, as grid_etag writes them. A missing or unreadable
// header counts as no match, which merely leads to a full answer.
bool etag_matches(const http::Headers& headers, std::string_view tag) {
    auto value = headers.get("if-none-match");
    if (!value) return false;
    // A list of quoted tags: the grid's tag holds the bbox, whose commas are not separators.
    auto tags = http::entity_tags(*value);
    return tags && std::find(tags->begin(), tags->end(), tag) != tags->end();
}

// With no-cache a client may keep the answer but has to revalidate it before each use. Set on the
// 304 as well as on the 200, so both carry the same tag.
void no_cache_headers(http::Response& response, std::string_view tag) {
    response.headers.set("ETag", tag);
    response.headers.set("Cache-Control", "no-cache");
}

namespace {

// 3: the whole grid, or the area that covers the box.
ApiResult<GridArea> grid_area(const wind::Grid& grid, const std::optional<std::string>& bbox) {
    if (!bbox) return whole_grid(grid);
    auto box = parse_bbox(*bbox);
    if (!box) return std::unexpected(std::move(box.error()));
    return check_grid_bbox(grid, (*box)[0], (*box)[1], (*box)[2], (*box)[3]);
}

// A second run read beside the requested one, and its part of the entity tag.
struct OtherRun {
    // Null when the request asks for no second run; wind_layers tests it before blending.
    wind::RunHandle run;
    size_t lead_index = 0;  // the blend's lead
    float share = 0;        // the blend's share
    // Stays empty without a second run, so that appending it leaves the tag as it is.
    std::string tag_part;
};

// 5: the run compared with for var=wind-diff; none for another var.
ApiResult<OtherRun> compared_run(const RunSelection& selection, const wire::GridQuery& q, std::string_view var) {
    OtherRun compared;
    if (var != "wind-diff") return compared;
    if (!q.cmp) return std::unexpected(bad("var=wind-diff needs cmp, the model compared with"));
    // No cycle is passed, so which of the model's runs is compared is up to select_model_run. The
    // tag part below therefore names the cycle it chose.
    auto c = select_model_run(selection, *q.cmp, std::nullopt);
    if (!c) return std::unexpected(std::move(c.error()));
    compared.run = *c;
    // The compared run's last lead too: a run reloaded with more leads answers values where it
    // answered none, so it must not revalidate as the same answer.
    compared.tag_part = fmt::format("-{}-{}-{}", compared.run->model(), tag_cycle(compared.run->cycle()),
                                    compared.run->leads().empty() ? 0u : compared.run->leads().back());
    return compared;
}

// 6: the run blended into the wind, its lead and share; none without blend_cycle.
ApiResult<OtherRun> blend_run(const RunSelection& selection, const wire::GridQuery& q, std::string_view var,
                              const wind::Grid& grid) {
    constexpr std::string_view kBlendRule =
        "blend_cycle, blend_lead and blend_share go together, with var=wind, the share from 0 to 1";
    OtherRun blend;
    if (!q.blend_cycle) {
        // A lead or share without a cycle is refused rather than ignored.
        if (q.blend_lead || q.blend_share) return std::unexpected(bad(std::string(kBlendRule)));
        return blend;
    }
    // The range test is written as a negation so that a NaN share fails it too.
    if (!q.blend_lead || !q.blend_share || var != "wind" || !(*q.blend_share >= 0 && *q.blend_share <= 1))
        return std::unexpected(bad(std::string(kBlendRule)));
    auto b = select_model_run(selection, q.model, *q.blend_cycle);
    if (!b) return std::unexpected(std::move(b.error()));
    blend.run = *b;
    auto [found, index] = blend.run->lead_index(*q.blend_lead);
    if (!found)
        return std::unexpected(
            ApiError::not_found(fmt::format("lead {} h is not in the run of {}", *q.blend_lead, *q.blend_cycle)));
    // The layers are mixed index by index within one area, so both runs need the same grid for an
    // index to mean the same place.
    if (!(blend.run->grid() == grid)) return std::unexpected(bad("the two runs of a blend are not on one grid"));
    blend.lead_index = index;
    blend.share = static_cast<float>(*q.blend_share);
    // The share is written after its narrowing to float, the value the mix uses.
    blend.tag_part = fmt::format("-blend-{}-{}-{}", tag_cycle(blend.run->cycle()), *q.blend_lead,
                                 core::format_number(blend.share));
    return blend;
}

// The u and v layers, the blended run's laid over them by its share.
GridLayers wind_layers(const wind::Run& r, size_t li, const GridArea& area, const OtherRun& blend) {
    const wind::Grid& grid = r.grid();
    GridLayers layers;
    layers.variables = {"u", "v"};
    auto u = clip_to_area(area, grid, r.u_lead(li), stored_to_ms);
    auto v = clip_to_area(area, grid, r.v_lead(li), stored_to_ms);
    if (blend.run) {
        auto mix = [&](std::vector<float>& a, const std::vector<float>& b) {
            const size_t n = std::min(a.size(), b.size());
            // Linear from the run to the blended one: 4 and 8 at share 0.25 give 5. Share 0 leaves
            // the run's own value.
            for (size_t i = 0; i < n; ++i) a[i] = a[i] + (b[i] - a[i]) * blend.share;
            a.resize(n);
        };
        mix(u, clip_to_area(area, grid, blend.run->u_lead(blend.lead_index), stored_to_ms));
        mix(v, clip_to_area(area, grid, blend.run->v_lead(blend.lead_index), stored_to_ms));
    }
    layers.layers.push_back(std::move(u));
    layers.layers.push_back(std::move(v));
    return layers;
}

// A display field's layer: decoded (or taken from the cache) for the lead, 404 where the run has none.
ApiResult<GridLayers> field_layers(const Display& display, const wind::Run& r, size_t li, uint32_t lead,
                                   const GridArea& area, const std::string& var) {
    auto kind = parse_field_kind(var);
    if (!kind)
        return std::unexpected(
            bad(fmt::format("unknown var {} (wind, msl, clouds, rain, temp, snow, pressure, wind-diff)", var)));
    core::Result<std::optional<DisplayField>> field = std::nullopt;
    // A decoder that throws becomes a 500 answer here instead of leaving the handler.
    try {
        field = field_for_lead(display.fields(), r, li, *kind);
    } catch (const std::exception& e) {
        return std::unexpected(ApiError{fmt::format("field task: {}", e.what()), 500});
    }
    // The result has two levels: an error is a failure and answers 500, while an empty optional
    // means that the run lacks the field and answers 404. The error has to be tested before the
    // optional is opened.
    if (!field) return std::unexpected(ApiError::internal(field.error()));
    if (!*field)
        return std::unexpected(
            ApiError::not_found(fmt::format("no {} for lead {} h of this run", field_kind_name(*kind), lead)));
    GridLayers layers;
    layers.variables = {field_kind_name(*kind)};
    layers.kind = kind;
    // The stars open the result, the optional and the field handle in turn. The values are already
    // floats in display units, hence no conversion.
    layers.layers.push_back(clip_to_area(area, r.grid(), std::span<const float>(***field), same));
    return layers;
}

// 8: the layers of the var.
ApiResult<GridLayers> grid_layers(const Display& display, const wind::Run& r, size_t li, uint32_t lead,
                                  const GridArea& area, const std::string& var, const OtherRun& compared,
                                  const OtherRun& blend) {
    if (var == "msl") {
        auto msl = r.msl_lead(li);
        if (!msl) return std::unexpected(ApiError::not_found("this run has no mean sea level pressure"));
        GridLayers layers;
        layers.variables = {"msl"};
        layers.layers.push_back(clip_to_area(area, r.grid(), *msl, stored_to_pa));
        return layers;
    }
    if (var == "wind-diff") {
        GridLayers layers;
        layers.variables = {"diff"};
        // The dereference relies on compared_run, which for wind-diff either sets the run or fails
        // the request.
        layers.layers.push_back(wind_difference(r, li, *compared.run, area));
        return layers;
    }
    if (var == "wind") return wind_layers(r, li, area, blend);
    return field_layers(display, r, li, lead, area, var);
}

// 9: the body in the format asked, its header in "x-zel-grid" for the binary forms.
ApiResult<http::Response> grid_response(GridHeader header, const GridLayers& layers, const std::string& var,
                                        const std::string& format) {
    if (format != "json" && format != "f32" && format != "i16" && format != "png")
        return std::unexpected(bad(fmt::format("unknown format {} (json, f32, i16, png)", format)));
    const auto lf = layer_format(var);
    std::string text = header.text();
    // The text is checked before any format is built, since the binary forms and the PNG send a
    // header line.
    if (auto ok = check_header_value(text); !ok) return std::unexpected(std::move(ok.error()));
    http::Response out;
    if (format == "png") {
        // The header is moved away here, so text had to be made earlier. The PNG brings its own
        // header text, which is sent instead.
        auto png = grid_png_body(std::move(header), layers, var, lf ? lf->png : std::nullopt);
        if (!png) return std::unexpected(std::move(png.error()));
        out = http::Response::bytes(200, "image/png", std::move(png->png));
        out.headers.set("x-zel-grid", png->header_text);
    } else if (format == "json") {
        out = http::Response::json(200, grid_json_body(header, layers));
    } else {
        const BinaryForm form = format == "f32" ? BinaryForm::F32 : BinaryForm::I16;
        // A var without a layer format falls back to scale 0.01 and offset 0.
        out = http::Response::bytes(200, "application/octet-stream",
                                    grid_binary_body(text, layers, form, lf ? lf->scale : 0.01, lf ? lf->offset : 0));
        out.headers.set("x-zel-grid", text);
    }
    return out;
}

}  // namespace

// The checks run in the numbered order, so the first that fails decides the answer. Values are
// read only after the tag is settled.
Answer get_grid(const Display& display, const http::Request& request) {
    auto query = wire::from_query<wire::GridQuery>(request.query);
    if (!query) return read_failure_response(wire::plain_text_answer(query.error()));
    const wire::GridQuery& q = *query;
    // One selection serves the requested, the compared and the blended run.
    const RunSelection selection = display.runs();

    // 1-3: the run, the lead, the area.
    auto run = select_model_run(selection, q.model, q.cycle);
    if (!run) return std::unexpected(std::move(run.error()));
    auto lead_index = require_lead(**run, q.lead);
    if (!lead_index) return std::unexpected(std::move(lead_index.error()));
    const wind::Grid& grid = (*run)->grid();
    ORVANE_TRY(const GridArea area, grid_area(grid, q.bbox));
    // 4-6: the defaults, the compared run, the blend.
    const std::string var = q.var.value_or("wind");
    const std::string format = q.format.value_or("json");
    ORVANE_TRY(const OtherRun compared, compared_run(selection, q, var));
    ORVANE_TRY(const OtherRun blend, blend_run(selection, q, var, grid));
    // 7: the tag, and a revalidation answered before any value is touched.
    auto tag = grid_etag(fmt::format("{}-{}-{}-{}-{}-{}-{}{}{}", display.sources.started_at(), (*run)->model(),
                                     tag_cycle((*run)->cycle()), q.lead, var, format, q.bbox.value_or("all"),
                                     compared.tag_part, blend.tag_part));
    if (!tag) return std::unexpected(std::move(tag.error()));
    if (etag_matches(request.headers, *tag)) {
        http::Response r = http::Response::empty(304);
        no_cache_headers(r, *tag);
        return r;
    }
    // 8-9: the layers and the body.
    const wind::Run& r = **run;
    ORVANE_TRY(const GridLayers layers, grid_layers(display, r, *lead_index, q.lead, area, var, compared, blend));
    // The header is derived from the finished layers. The compared run is passed as a null pointer
    // unless var is wind-diff.
    ORVANE_TRY(http::Response out,
               grid_response(grid_header(r, q.lead, area, layers, var, format, compared.run.get()), layers, var,
                             format));
    no_cache_headers(out, *tag);
    return out;
}

}  // namespace orvane::api::display

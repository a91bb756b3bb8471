#include "api/routes.h"

#include <fmt/format.h>

#include "api/boats/handlers.h"
#include "api/display/handlers.h"
#include "api/error.h"
#include "api/game/handlers.h"
#include "api/races/handlers.h"
#include "api/routing/handlers.h"
#include "api/status/handlers.h"
#include "api/wind_choice.h"
#include "core/log.h"
#include "http/static_files.h"

namespace orvane::api {

namespace {

using http::RouteOptions;
using State = std::shared_ptr<ApiState>;

// Another model's run through the display group's cache of them, else the catalogue and the archive.
OtherRunReader other_run_reader(const State& state) {
    return [state](const fetch::Model& model, std::optional<core::Instant> cycle) {
        return display::read_other_run(state->sources, state->display, state->fetch_options.load, model, cycle);
    };
}

// The game's wind of a weather readout, chosen as a route's wind is, described by the choice's "run".
display::GameWindChooser game_wind_chooser(const State& state) {
    return [state, other_runs = other_run_reader(state)](const fetch::Model& model,
                                                         std::optional<std::string_view> cycle, double start,
                                                         double end, uint32_t step) -> ApiResult<display::GameWind> {
        auto choice = choose_wind(state->sources, other_runs, state->fetch_options.clock.utc_now(), model, cycle,
                                  start, end, step);
        if (!choice) return std::unexpected(std::move(choice.error()));
        route::WindSource source = choice->source;
        return display::GameWind{std::move(source),
                                 [c = std::move(*choice)](core::json::Writer& w) { write_json(w, c); }};
    };
}

// The weather display group over the state: its field cache, other models' runs, on-demand hooks and
// the game's wind, with the game's wind update times when a game is held.
std::shared_ptr<const display::Display> display_of(const State& state) {
    display::OnDemandHooks hooks;
    if (fetching::OnDemand* od = state->on_demand.get()) {
        hooks.request_and_wait = [od](const fetch::Model& m, core::Instant c, display::LeadHours leads) {
            return od->request_and_wait(m, c, leads);
        };
        hooks.request = [od](const fetch::Model& m, core::Instant c, display::LeadHours leads) { od->request(m, c, leads); };
    }
    display::Display d{state->sources, state->display, std::move(hooks), state->fetch_options.load,
                       game_wind_chooser(state), {}};
    // A state built from its parts alone (benchmarks) has no game: nothing was posted then.
    if (state->game) {
        std::shared_ptr<game::Game> g(state, state->game.get());
        d.game_wind_times = [g](core::json::Writer& w) { game::write_game_wind(w, *g); };
    }
    return std::make_shared<const display::Display>(std::move(d));
}

// The weather display: grids, readouts, pressure centres, the runs and the frames may decode GRIB
// files, load another model's run or wait for on-demand downloads: on the blocking pool.
void display_routes(http::Router& r, const State& state) {
    auto d = display_of(state);
    auto now = [state] { return state->fetch_options.clock.utc_now(); };
    const RouteOptions work = RouteOptions::api().blocking();
    r.get("/api/grid", handler([state, d](http::Request& q) { return display::get_grid(*d, q); }), work);
    r.post("/api/weather", handler([state, d](http::Request& q) { return display::post_weather(*d, q); }), work);
    r.get("/api/pressure/centres",
          handler([state, d](http::Request& q) { return display::get_pressure_centres(*d, q); }), work);
    r.get("/api/wind", handler([d, now](http::Request& q) { return display::get_wind(*d, now(), q); }), work);
    r.get("/api/runs", handler([state, d, now](http::Request& q) {
              return display::get_runs(*d, state->fetch_status, now(), q);
          }),
          work);
    r.get("/api/frames", handler([d, now](http::Request& q) { return display::get_frames(*d, now(), q); }), work);
}

// One endpoint group: its routes, in the table's order, each handler holding the state alive.
// A group that joins is one function here and one line in kGroups.
void status_routes(http::Router& r, const State& state) {
    r.get("/api/health", handler([s = ApiState::sources_of(state)](http::Request&) { return status::get_health(*s); }),
          RouteOptions::api());
    r.get("/api/fetch", handler([state](http::Request&) {
              return status::get_fetch(state->sources, state->fetch_status, state->on_demand.get());
          }),
          RouteOptions::api());
    // A reload takes no body, so a plain form post from any web site would need no preflight: other
    // sites' origins are refused.
    r.post("/api/reload", handler([state](http::Request&) {
               return status::post_reload(state->sources, state->fetch_status, state->other_runs,
                                         state->fetch_options.load);
           }),
           RouteOptions::api().blocking().refusing_foreign_origins());
    // The downloads dialog's overview asks the catalogue's database, which the fetch loop may hold a
    // moment: on the light lane, so that neither an io thread nor a queue of searches holds it.
    r.get("/api/downloads", handler([state](http::Request&) {
              return status::get_downloads(state->sources, state->fetch_status, state->on_demand.get(),
                                           state->fetch_options.clock.utc_now());
          }),
          RouteOptions::api().light());
}

// The coast tiles relay sits outside /api: traced and open to other origins, never compressed. It
// waits for the file host, so it runs on the blocking pool.
void tile_routes(http::Router& r, const State& state) {
    r.get("/tiles/{name}",
          [s = ApiState::sources_of(state)](http::Request& req) { return status::get_tile(s->files_url(), req); },
          RouteOptions{}.blocking());
}

// The game's data from the companion extension: the player's own, so no other web site may read or
// change it (refusing_foreign_origins; the extension and the page are served). The posts read bodies
// of up to 2 MiB, may look a race up in the list file and write the game log: on the light lane, off
// the io threads and never behind the searches and grids of the blocking pool. A state built from its
// parts alone has no game (nor race store): its server has no game routes rather than handlers over
// nothing.
void game_routes(http::Router& r, const State& state) {
    if (!state->game || !state->races) return;
    std::shared_ptr<game::Game> g(state, state->game.get());
    std::shared_ptr<races::RaceStore> races(state, state->races.get());
    std::shared_ptr<const boat::Boats> boats = state->sources.boats_handle();
    const RouteOptions io = RouteOptions::api().refusing_foreign_origins();
    const RouteOptions posts = RouteOptions::api().light().refusing_foreign_origins();
    r.get("/api/game/boat", handler([g](http::Request&) { return game::get_game_boat(*g); }), io);
    r.post("/api/game/boat",
           handler([g, races, boats](http::Request& q) { return game::post_game_boat(*g, *races, *boats, q); }), posts);
    r.add(http::Method::Delete, "/api/game/boat",
          handler([g](http::Request& q) { return game::delete_game_boat(*g, q); }), io);
    r.post("/api/game/extension", handler([g](http::Request& q) { return game::post_game_extension(*g, q); }), io);
    r.get("/api/game/fleet", handler([g](http::Request&) { return game::get_game_fleet(*g); }), io);
    r.post("/api/game/fleet", handler([g](http::Request& q) { return game::post_game_fleet(*g, q); }), posts);
    r.get("/api/game/track", handler([g](http::Request&) { return game::get_game_track(*g); }), io);
    r.post("/api/game/track", handler([g](http::Request& q) { return game::post_game_track(*g, q); }), posts);
    r.post("/api/game/wind", handler([g](http::Request& q) { return game::post_game_wind(*g, q); }), posts);
}

// The boats of the rules. The polar and the table compute for milliseconds: on the blocking pool.
void boat_routes(http::Router& r, const State& state) {
    std::shared_ptr<const boat::Boats> boats = state->sources.boats_handle();
    const RouteOptions io = RouteOptions::api();
    const RouteOptions computed = RouteOptions::api().blocking();
    r.get("/api/boats", handler([boats](http::Request&) { return boats::get_boats(*boats); }), io);
    r.get("/api/boats/{id}",
          handler([boats](http::Request& q) { return boats::get_boat(*boats, q.param("id").value_or("")); }), io);
    r.get("/api/boats/{id}/polar", handler([boats](http::Request& q) { return boats::get_boat_polar(*boats, q); }),
          computed);
    r.get("/api/boats/{id}/speed", handler([boats](http::Request& q) { return boats::get_boat_speed(*boats, q); }), io);
    r.get("/api/boats/{id}/table", handler([boats](http::Request& q) { return boats::get_boat_table(*boats, q); }),
          computed);
}

// The race list and the zones kept from the player's game. Both may read the list file again, the
// post writes races/zones.json: on the blocking pool. The post reads its body up to its own limit, and
// comes from the player's game, so other web sites may not send it.
void race_routes(http::Router& r, const State& state) {
    if (!state->races) return;
    std::shared_ptr<races::RaceStore> races(state, state->races.get());
    std::shared_ptr<const boat::Boats> boats = state->sources.boats_handle();
    RouteOptions zones = RouteOptions::api().blocking().refusing_foreign_origins();
    zones.body_limit = races::kZonesBodyLimit;
    r.get("/api/races", handler([races, boats](http::Request&) { return races::get_races(*races, *boats); }),
          RouteOptions::api().blocking());
    r.post("/api/races/{id}/zones",
           handler([races, boats](http::Request& q) { return races::post_race_zones(*races, *boats, q); }), zones);
}

// The routing group reads the sources and its own state; a route names a race of the race store,
// another model's run comes through the display group's reader, and a route computed while the
// game's own boat is fresh is recorded in the game log.
void routing_routes(http::Router& r, const State& state) {
    auto routing = std::make_shared<routing::Routing>(
        routing::Routing{.owner = state, .sources = state->sources, .state = state->routing});
    routing->other_runs = other_run_reader(state);
    if (state->races) {
        std::shared_ptr<races::RaceStore> races(state, state->races.get());
        std::shared_ptr<const boat::Boats> boats = state->sources.boats_handle();
        routing->find_race = [races, boats](std::string_view id) { return races->find_race(*boats, id); };
    }
    if (state->game) {
        std::shared_ptr<game::Game> g(state, state->game.get());
        routing->route_log = {.enabled = [g] { return g->log().enabled(); },
                              .record = [g](std::string_view route) {
                                  if (auto view = game::game_view(*g); view.boat)
                                      game::record_route(*g, route, *view.boat);
                              }};
    }
    routing::add_routes(r, std::move(routing));
}

using Group = void (*)(http::Router&, const State&);
constexpr Group kGroups[] = {status_routes, tile_routes, game_routes, boat_routes, race_routes, display_routes,
                             routing_routes};

// The coast tile archives kept in data_dir/map are served from disk; the others are relayed. A file
// that appears later is picked up the next time the router is built.
void local_tiles(http::Router& r, const State& state) {
    for (const char* name : {"coast.pmtiles", "coast-gshhg.pmtiles"}) {
        auto file = state->sources.data_dir() / "map" / name;
        std::error_code ec;
        if (std::filesystem::is_regular_file(file, ec)) r.get(fmt::format("/tiles/{}", name), http::serve_file(file));
    }
}

}  // namespace

core::Result<http::Router> build_router(const State& state, const std::optional<std::filesystem::path>& web_dir) {
    http::Router router;
    for (Group group : kGroups) group(router, state);
    local_tiles(router, state);
    status::lab_routes(router, state->sources.lab_dir());
    if (web_dir) {
        ORVANE_TRY(http::Handler page, http::page_files(*web_dir));
        LOG_INFO(kApiTarget, fmt::format("serving the web app from {}", web_dir->string()));
        router.fallback(std::move(page));
    }
    return router;
}

}  // namespace orvane::api

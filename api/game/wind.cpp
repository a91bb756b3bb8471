/*
 * Checks, orders and writes the game's wind update times. validate_wind holds a posted pair
 * against the clock, and is_newer_wind tells whether it is ahead of the held one. The model cycles
 * are not stored: wind_cycle derives them whenever the stored pair is written.
 */
#include "api/game/wind.h"

#include <fmt/format.h>

#include "api/game/handlers.h"

namespace orvane::api::game {

namespace json = core::json;
using core::Instant;

Instant wind_cycle(Instant t) {
    // An update at 09:29:59 less 12600 s is 05:59:59 and names the 00:00 cycle; one at 09:30:00
    // names the 06:00 cycle.
    int64_t s = t.unix_seconds() - 12'600;
    int64_t q = s / 21'600;
    // C++ division rounds toward zero, but the cycle needs the floor: s = -1 gives q = 0 with
    // remainder -1, so q steps down to -1.
    if (s % 21'600 < 0) --q;
    return Instant::from_unix(q * 21'600);
}

std::optional<std::string> validate_wind(const GameWind& wind, Instant now) {
    static const Instant kFirst = Instant::from_ymd_hms(2020, 1, 1);
    const Instant last = now.plus_seconds(86'400);
    auto check = [&](std::string_view key, Instant t) -> std::optional<std::string> {
        if (t >= kFirst && t <= last) return std::nullopt;
        return fmt::format("{} {}: not a time of the game's", key, core::format_utc(t, "%Y-%m-%d %H:%M:%S%.f UTC"));
    };
    if (auto e = check("lastWindUpdate", wind.last_wind_update)) return e;
    if (wind.last_fine_wind_update) return check("lastFineWindUpdate", *wind.last_fine_wind_update);
    return std::nullopt;
}

bool is_newer_wind(const GameWind& posted, const GameWind& held) {
    if (posted.last_wind_update != held.last_wind_update) return posted.last_wind_update > held.last_wind_update;
    return posted.last_fine_wind_update &&
           (!held.last_fine_wind_update || *held.last_fine_wind_update < *posted.last_fine_wind_update);
}

void write_json(json::Writer& w, const GameWind& wind) {
    w.begin_object().member("lastWindUpdate", wind.last_wind_update);
    if (wind.last_fine_wind_update) w.member("lastFineWindUpdate", *wind.last_fine_wind_update);
    w.end_object();
}

void write_json(json::Writer& w, const StoredWind& stored) {
    const GameWind& g = stored.wind;
    w.begin_object()
        .member("lastWindUpdate", g.last_wind_update)
        .member("cycle", wind_cycle(g.last_wind_update))
        .member("lastFineWindUpdate", g.last_fine_wind_update);
    w.key("fineCycle");
    if (g.last_fine_wind_update) w.value(wind_cycle(*g.last_fine_wind_update));
    else w.null();
    w.member("receivedAt", stored.received_at).end_object();
}

void write_game_wind(json::Writer& w, Game& game) {
    // The lock stays held through the write, because the writer reads the stored pair by
    // reference.
    auto state = game.state().lock();
    if (state->wind) write_json(w, *state->wind);
    else w.null();
}

}  // namespace orvane::api::game

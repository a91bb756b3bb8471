// A stand-in for the API's routing while the browser flows run on recorded answers: POST /api/route
// with a live name answers after ten polls of GET /api/routing/{name} (or at once after a stop),
// each poll adding two hourly isochrones; the route runs straight at 12 kt from the start to the
// destination, on the jib for the first half and the code 0 after. The answers have the API's keys.

const KNOWN = new Set(['boat', 'options', 'sail', 'tack', 'stamina', 'from', 'to', 'radius', 'viaRadius', 'time', 'days', 'model', 'cycle', 'clamp', 'gybeRule', 'simple', 'noStamina', 'via', 'race', 'isochrones', 'noLand', 'settings', 'night', 'destAfter', 'live']);
const SPEED = 12;
const rad = Math.PI / 180;

function geometry(from, to) {
  const midLat = ((from.lat + to.lat) / 2) * rad;
  const dx = (to.lon - from.lon) * 60 * Math.cos(midLat);
  const dy = (to.lat - from.lat) * 60;
  const distance = Math.hypot(dx, dy);
  const bearing = Math.atan2(dx, dy);
  // The point `nm` from the start on `angle` (radians from north), equirectangular.
  const at = (nm, angle) => [from.lon + (nm * Math.sin(angle)) / 60 / Math.cos(midLat), from.lat + (nm * Math.cos(angle)) / 60];
  return { distance, bearing, at, hours: distance / SPEED };
}

const iso = (ms) => new Date(ms).toISOString();

function isochrone(g, start, h) {
  const line = [];
  for (let a = -80; a <= 80; a += 4) {
    const angle = g.bearing + a * rad;
    const nm = SPEED * h * (0.55 + 0.45 * Math.cos(a * rad));
    const [lon, lat] = g.at(nm, angle);
    line.push([Math.round(lon * 1e4) / 1e4, Math.round(lat * 1e4) / 1e4]);
  }
  return { t: iso(start + h * 3600_000), hours: h, lines: [line] };
}

function answerOf(s, stopped) {
  const { g, body, start } = s;
  const reach = stopped ? Math.min(g.hours, s.fronts) : g.hours;
  const n = Math.max(stopped ? Math.floor(reach) + 1 : Math.ceil(reach) + 1, 1);
  const points = [];
  for (let i = 0; i < n; i++) {
    const h = Math.min(i, reach);
    const [lon, lat] = g.at(SPEED * h, g.bearing);
    const sail = h < g.hours / 2 ? 1 : 5;
    points.push({ t: iso(start + h * 3600_000), lat: Math.round(lat * 1e5) / 1e5, lon: Math.round(lon * 1e5) / 1e5, heading: Math.round(((g.bearing / rad + 360) % 360) * 10) / 10, twa: -95, steer: 'twa', tack: 'port', sail, speed: SPEED, foils: 0.4, twd: 300, tws: 14.5, maneuvers: i > 0 && sail !== (Math.min(i - 1, reach) < g.hours / 2 ? 1 : 5) ? ['sailChange'] : [], charged: 0, penalty: 0, stamina: 100 });
  }
  const hours = points.length > 1 ? Math.min(reach, n - 1) : 0;
  return {
    id: `route-${s.name.slice(0, 8)}`,
    status: stopped && reach < g.hours ? 'stopped' : 'arrived',
    start: iso(start),
    end: iso(start + hours * 3600_000),
    hours: Math.round(hours * 1000) / 1000,
    toGo: Math.round(Math.max(0, g.distance - SPEED * hours) * 10) / 10,
    from: { lat: body.from.lat, lon: body.from.lon },
    to: body.to,
    radius: 0.1,
    destRadius: 0,
    race: body.race ?? null,
    via: [],
    noStamina: !!body.noStamina,
    substep: 60,
    destOnLand: false,
    boat: body.boat,
    options: body.options ?? '',
    gameRules: '',
    land: null,
    run: { model: body.model ?? 'gfs', cycle: s.cycle },
    summary: { distance: Math.round(SPEED * hours * 10) / 10, orders: 1, tacks: 0, gybes: 0, sailChanges: 1, penaltySeconds: 0, staminaEnd: 100 },
    points,
    isochrones: Array.from({ length: Math.floor(reach) }, (_, i) => isochrone(g, start, i + 1)),
    stats: { steps: Math.ceil(reach), candidates: 1000, nodes: 500, millis: 12 },
  };
}

export function routing(cycle) {
  const sessions = new Map();
  const bodies = [];
  const finish = (s, stopped) => {
    if (s.done) return;
    s.done = true;
    s.answer(200, answerOf(s, stopped));
  };
  return {
    bodies,
    route(body, answer) {
      bodies.push(body);
      const unknown = Object.keys(body).find((k) => !KNOWN.has(k));
      if (unknown) return answer(400, { error: `unknown key "${unknown}"` });
      if (!body.from || !body.to || !body.boat) return answer(400, { error: 'from, to and boat are needed' });
      const start = body.time ? Date.parse(body.time) : Math.floor(Date.now() / 60000) * 60000;
      const s = { name: body.live ?? '', body, start, g: geometry(body.from, body.to), fronts: 0, polls: 0, cycle, answer, done: false, hold: !!this.holding };
      if (!body.live) return finish(s, false);
      sessions.set(body.live, s);
    },
    poll(name, from) {
      const s = sessions.get(name);
      if (!s) return null;
      // A poll that crosses the route's answer still sees the search's last state.
      if (!s.done) s.polls += 1;
      if (!s.done) s.fronts = Math.min(Math.ceil(s.g.hours), s.fronts + 2);
      const all = Array.from({ length: s.fronts }, (_, i) => isochrone(s.g, s.start, i + 1));
      const first = Math.min(from, all.length);
      const reach = Math.min(s.fronts, s.g.hours);
      const live = { search: 1, phase: 'route', t: iso(s.start + reach * 3600_000), hours: reach, toGo: Math.round((s.g.distance - SPEED * reach) * 10) / 10, from: first, isochrones: all.slice(first), path: [[s.body.from.lon, s.body.from.lat], s.g.at(SPEED * reach, s.g.bearing)] };
      if (s.polls >= 10 && !s.hold) setTimeout(() => finish(s, false), 0);
      return live;
    },
    stop(name) {
      const s = sessions.get(name);
      if (!s || s.done) return false;
      setTimeout(() => finish(s, true), 0);
      return true;
    },
    // Keeps the search going until stopped (the stop flow).
    hold(on) {
      this.holding = on;
      for (const s of sessions.values()) s.hold = on;
    },
    sessions,
  };
}

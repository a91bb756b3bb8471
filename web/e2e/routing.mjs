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
  const answers = new Map();
  const finish = (s, stopped) => {
    if (s.done) return;
    s.done = true;
    const a = answerOf(s, stopped);
    answers.set(s.name || a.id, a);
    s.answer(200, a);
  };
  return {
    bodies,
    route(body, answer) {
      bodies.push(body);
      const unknown = Object.keys(body).find((k) => !KNOWN.has(k));
      if (unknown) return answer(400, { error: `unknown key "${unknown}"` });
      if (!body.from || !body.to || !body.boat) return answer(400, { error: 'from, to and boat are needed' });
      // as the API checks a route's length
      if (body.days !== undefined && !(body.days > 0 && body.days <= 16)) return answer(400, { error: `bad days ${body.days}: more than 0, at most 16` });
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
    // The held route's queries: the answers given by id; `forget()` makes the next one "no longer
    // held" until the route is sent again.
    query(id, kind, params, body) {
      if (this.forgotten) {
        this.forgotten = false;
        return [404, { error: 'this route is no longer held (zel-api restarted, or routed many times since): route again' }];
      }
      const held = [...answers.values()].find((a) => a.id === id);
      if (!held) return [404, { error: 'this route is no longer held (zel-api restarted, or routed many times since): route again' }];
      const start = Date.parse(held.start);
      const p0 = [held.from.lon, held.from.lat];
      if (kind === 'near') {
        const t = Date.parse(params.get('t'));
        if (!Number.isFinite(t) || !held.isochrones.some((f) => Math.abs(Date.parse(f.t) - t) < 1000)) return [404, { error: `no isochrone of this route at ${params.get('t')}` }];
        const end = [Number(params.get('lon')), Number(params.get('lat'))];
        const mid = [(p0[0] + end[0]) / 2 + 0.1, (p0[1] + end[1]) / 2];
        return [200, { t: iso(t), hours: (t - start) / 3600_000, lat: end[1], lon: end[0], heading: 250, twa: -80, tack: 'port', sail: 5, speed: 11.5, twd: 300, tws: 14.5, stamina: 95, penalty: 0, toGo: 300, left: 280, away: 60, path: [p0, mid, end], sails: [1, 5] }];
      }
      if (kind === 'best') {
        const point = (h, dx, gain) => {
          const [lon, lat] = held.points[Math.min(h, held.points.length - 1)] ? [held.points[Math.min(h, held.points.length - 1)].lon + dx, held.points[Math.min(h, held.points.length - 1)].lat + 0.2] : p0;
          return { lat, lon, left: 200 - gain, away: 100 + gain, path: [p0, [lon, lat]], sails: [1] };
        };
        return [200, { marks: [6, 12].filter((h) => h <= held.hours).map((h) => ({ hours: h, t: iso(start + h * 3600_000), route: { lat: 0, lon: 0, left: 200, away: 100 }, nearest: point(h, 0.3, h === 6 ? 1.5 : 8), farthest: point(h, -0.3, 5) })) }];
      }
      this.programs.push(body);
      const from = body?.from ? Date.parse(body.from) : start;
      return [200, { points: [0, 3, 7].map((h, i) => ({ t: iso(from + h * 3600_000), steer: i === 1 ? 'heading' : 'twa', twa: -95, heading: 251, tack: 'port', sail: i === 2 ? 5 : 1, maneuvers: i === 2 ? ['sailChange'] : [] })), programmed: 2, budget: body?.points ?? 15, hours: body?.hours ?? 24, tolerance: 0, until: iso(from + (body?.hours ?? 24) * 3600_000), fits: true, autosail: false, full: { toGo: 10 }, program: { toGo: 10.3 }, hand: iso(from + 6 * 3600_000), behind: 0.3, apart: 0.4, drift: 1.2, minutes: null }];
    },
    forget() {
      this.forgotten = true;
    },
    programs: [],
    projections(body) {
      if (!body?.from || !body?.to) return [400, { error: 'from and to are needed' }];
      const line = (kind, k) => ({ kind, end: kind === 'heading' ? 'land' : 'nearest', hours: 5.5, distance: 60 + k, off: 3 * k, nearest: 5.5, points: [[body.from.lon, body.from.lat], [(body.from.lon + body.to.lon) / 2 + k * 0.1, (body.from.lat + body.to.lat) / 2], [body.to.lon + k * 0.05, body.to.lat]], marks: [] });
      return [200, { start: body.time ?? iso(Date.now()), from: body.from, to: body.to, hours: 24, heading: 251, twa: -95, wind: { twd: 300, tws: 14.5 }, distance: 60, run: {}, land: null, lines: [line('heading', 0), line('twa', 1), line('greatCircle', 2)] }];
    },
    // Keeps the search going until stopped (the stop flow).
    hold(on) {
      this.holding = on;
      for (const s of sessions.values()) s.hold = on;
    },
    sessions,
  };
}

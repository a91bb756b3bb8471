// Point weather for the browser flows, in the answer shapes of GET /api/wind, POST /api/weather and
// GET /api/boats/{id}/speed: the grids' uniform 10 m/s westerly, their pressure field, and clouds,
// rain and air that vary with latitude. The regional model answers "outside …" beyond its box.
import { pressureAt } from './grids.mjs';

const REGIONAL = { 'icon-eu': { label: 'ICON-EU 0.0625° (Europe)', west: -23.5, east: 62.5, south: 29.5, north: 70.5 } };

function pointWeather(lat, lon, time, cycle) {
  const leadHours = Math.round(((Date.parse(time) - Date.parse(cycle)) / 3600_000) * 1000) / 1000;
  return {
    time,
    leadHours,
    speedKt: 19.438,
    direction: 270,
    mslHpa: Math.round(pressureAt(lon, lat) * 10) / 10,
    cloudPct: Math.round(Math.abs(lat) % 100),
    rainMmH: Math.abs(lat) > 40 ? 1.5 : 0,
    tempC: Math.round((28 - Math.abs(lat) * 0.4) * 10) / 10,
    snow: 0,
  };
}

function outside(model, lat, lon) {
  const r = REGIONAL[model];
  if (!r) return null;
  if (lat < r.south || lat > r.north || lon < r.west || lon > r.east) return `outside ${r.label}: the point ${lat}, ${lon} is outside the grid`;
  return null;
}

// Answers the point weather routes, or returns false. `cycle` is the shown run's cycle text.
export function weatherAnswer(req, url, cycle, json) {
  const p = url.pathname;
  if (req.method === 'GET' && p === '/api/wind') {
    const q = url.searchParams;
    const lat = Number(q.get('lat'));
    const lon = Number(q.get('lon'));
    const time = q.get('time') ?? new Date().toISOString();
    const model = q.get('model') ?? 'gfs';
    const out = outside(model, lat, lon);
    if (out) return json(400, { error: out }), true;
    const c = q.get('cycle') ? `${q.get('cycle').slice(0, 4)}-${q.get('cycle').slice(4, 6)}-${q.get('cycle').slice(6, 8)}T${q.get('cycle').slice(8, 10)}:00:00Z` : cycle;
    json(200, { lat, lon, ...pointWeather(lat, lon, time, c), model, cycle: c, u: 10, v: 0, speedMs: 10, vectorSpeedMs: 10, run: null, blend: null });
    return true;
  }
  if (req.method === 'POST' && p === '/api/weather') {
    let body = '';
    req.on('data', (d) => (body += d));
    req.on('end', () => {
      const b = JSON.parse(body);
      const model = b.model ?? 'gfs';
      const bad = b.points.map((x) => outside(model, x.lat, x.lon)).find(Boolean);
      if (bad) return json(400, { error: bad });
      json(200, { model, cycle, run: null, points: b.points.map((x) => pointWeather(x.lat, x.lon, x.time, cycle)) });
    });
    return true;
  }
  const speed = /^\/api\/boats\/([^/]+)\/speed$/.exec(p);
  if (req.method === 'GET' && speed) {
    const tws = Number(url.searchParams.get('tws'));
    json(200, {
      name: decodeURIComponent(speed[1]).toUpperCase(),
      legacy: false,
      top: { speed: Math.round(tws * 1.1 * 100) / 100, twa: 110, sail: 7, clamped: false },
      bestVmg: { upwind: { vmg: Math.round(tws * 0.55 * 100) / 100, twa: 42, sail: 1 }, downwind: { vmg: Math.round(tws * 0.8 * 100) / 100, twa: 150, sail: 2 } },
      penalties: { tack: { seconds: 180 }, gybe: { seconds: 200 }, sailChange: { seconds: 240 } },
      stamina: Number(url.searchParams.get('stamina') ?? 100),
    });
    return true;
  }
  return false;
}

// The local API as the browser flows meet it: the built page from dist/ (fallback index.html,
// "no-cache", module scripts as text/javascript); the recorded answers of test/fixtures/api/, which
// tests/app/recordings_test.cpp keeps in the shape of the real program's, their times moved forward
// by whole 6-hour steps to now; grids and point weather made in e2e/grids.mjs and e2e/weather.mjs;
// the game's posts kept and read back; a race list a flow writes; the routing of our own API
// (tests/api/routing/page_routing.cpp) where a flow starts it, else the small stand-in of
// e2e/routing.mjs; and the desktop shell's routes of our own program (tests/app/page_shell.cpp)
// where a flow starts it. Listens on 127.0.0.1 with a free port.
import { createServer, request } from 'node:http';
import { readFileSync, readdirSync, existsSync, statSync } from 'node:fs';
import { extname, join, normalize, sep } from 'node:path';
import { centres, pressureZelg, scalarGrid, windGrid } from './grids.mjs';
import { routing } from './routing.mjs';
import { weatherAnswer } from './weather.mjs';

const MIME = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.mjs': 'text/javascript',
  '.css': 'text/css',
  '.json': 'application/json',
  '.pbf': 'application/x-protobuf',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
};

const SIX_HOURS = 6 * 3600_000;
const TIME = /"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(?::\d{2}(?:\.\d+)?)?Z)"/g;

// Every time text of a recording moved by `shift` ms (a whole number of 6-hour steps keeps cycles
// on their hours).
export function shiftTimes(text, shift) {
  return text.replace(TIME, (_, t) => {
    const ms = Date.parse(t) + shift;
    const iso = new Date(ms).toISOString();
    return `"${/\.\d+Z$/.test(t) ? iso : iso.replace(/\.000Z$/, 'Z')}"`;
  });
}

export function recordingShift(fixtures, now = Date.now()) {
  const recorded = Date.parse(JSON.parse(readFileSync(join(fixtures, 'runs.json'), 'utf8')).now);
  return Math.floor(now / SIX_HOURS) * SIX_HOURS - Math.floor(recorded / SIX_HOURS) * SIX_HOURS;
}

// The fixture answering a request, or null (404, as an API without that route).
function fixtureFor(method, url, app) {
  const p = url.pathname;
  if (method === 'GET') {
    if (p === '/api/runs') {
      const model = url.searchParams.get('model');
      return model ? `runs-${model}.json` : 'runs.json';
    }
    const plain = { '/api/fetch': 'fetch.json', '/api/downloads': 'downloads.json', '/api/game/boat': 'game-boat.json', '/api/boats': 'boats.json', '/api/races': 'races.json' };
    if (plain[p]) return plain[p];
    // A boat's polar: the recording with the three sail groups when they are asked, else the plain one.
    if (/^\/api\/boats\/imoca\/polar$/.test(p)) return (url.searchParams.get('options') ?? '').includes('l') ? 'polar-imoca-lhrfp.json' : 'polar-imoca.json';
    if (p === '/api/boats/imoca/table') return 'table-imoca.json';
    if (app) {
      const shell = { '/api/app': 'app.json', '/api/settings': 'settings.json', '/api/app/update': 'update.json' };
      if (shell[p]) return shell[p];
    }
  }
  return null;
}

// Grid answers for GET /api/grid and /api/pressure/centres, made in grids.mjs (cycle and lead as asked).
function gridAnswer(url, res) {
  const q = url.searchParams;
  const c = q.get('cycle') ?? '2026092706';
  const cycle = `${c.slice(0, 4)}-${c.slice(4, 6)}-${c.slice(6, 8)}T${c.slice(8, 10)}:00:00Z`;
  const lead = Number(q.get('lead') ?? 0);
  if (url.pathname === '/api/pressure/centres') {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-cache' });
    res.end(JSON.stringify(centres(cycle, lead)));
    return true;
  }
  const variable = q.get('var') ?? 'wind';
  if (q.get('format') === 'i16' && variable === 'pressure') {
    const z = pressureZelg(cycle, lead);
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Cache-Control': 'no-cache', 'X-ZEL-Grid': JSON.stringify(z.header) });
    res.end(z.body);
    return true;
  }
  if (q.get('format') === 'png') {
    const g = variable === 'wind' ? windGrid(cycle, lead) : scalarGrid(variable, cycle, lead);
    if (!g) return false;
    res.writeHead(200, { 'Content-Type': 'image/png', 'Cache-Control': 'no-cache', 'X-ZEL-Grid': JSON.stringify(g.header) });
    res.end(g.png);
    return true;
  }
  return false;
}

// /tiles/{name} from the data directory's map/ folder, with byte ranges (the archive reader asks
// for them); 404 when the file is not there.
function tileAnswer(req, url, res, tiles) {
  const name = url.pathname.slice('/tiles/'.length);
  const file = tiles && /^[\w.-]+\.pmtiles$/.test(name) ? join(tiles, name) : null;
  if (!file || !existsSync(file)) {
    res.writeHead(404, { 'Content-Type': 'text/plain' });
    res.end('Not Found');
    return;
  }
  const bytes = readFileSync(file);
  const range = /^bytes=(\d+)-(\d*)$/.exec(req.headers.range ?? '');
  if (!range) {
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Accept-Ranges': 'bytes', 'Content-Length': bytes.length });
    res.end(bytes);
    return;
  }
  const from = Number(range[1]);
  const to = Math.min(bytes.length - 1, range[2] ? Number(range[2]) : bytes.length - 1);
  res.writeHead(206, { 'Content-Type': 'application/octet-stream', 'Content-Range': `bytes ${from}-${to}/${bytes.length}`, 'Content-Length': to - from + 1 });
  res.end(bytes.subarray(from, to + 1));
}

// The routing stand-in's routes (e2e/routing.mjs).
function routeAnswer(req, url, router, json) {
  const p = url.pathname;
  if (req.method === 'POST' && p === '/api/route') {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      let parsed;
      try {
        parsed = JSON.parse(body);
      } catch {
        return json(400, { error: 'the body is not JSON' });
      }
      router.route(parsed, json);
    });
    return true;
  }
  const query = /^\/api\/route\/([^/]+)\/(near|best|program)$/.exec(p);
  if (query || (req.method === 'POST' && p === '/api/projections')) {
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      const parsed = body ? JSON.parse(body) : null;
      const [status, answer] = query ? router.query(decodeURIComponent(query[1]), query[2], url.searchParams, parsed) : router.projections(parsed);
      json(status, answer);
    });
    return true;
  }
  const live = /^\/api\/routing\/([^/]+)(\/stop)?$/.exec(p);
  if (!live) return false;
  const name = decodeURIComponent(live[1]);
  if (live[2] && req.method === 'POST') {
    if (router.stop(name)) json(200, { stopping: true });
    else json(404, { error: 'no such search' });
    return true;
  }
  if (req.method !== 'GET') return false;
  const answer = router.poll(name, Number(url.searchParams.get('from') ?? 0));
  if (answer) json(200, answer);
  else json(404, { error: 'no such search' });
  return true;
}

// The game's data as the extension posts it (from this machine only): GET answers the last post.
function gameAnswer(req, url, game, json) {
  const m = /^\/api\/game\/(boat|fleet|track)$/.exec(url.pathname);
  if (!m) return false;
  const kind = m[1];
  if (req.method === 'POST') {
    if (req.socket.remoteAddress !== '127.0.0.1' && req.socket.remoteAddress !== '::ffff:127.0.0.1') return json(403, { error: 'the game routes answer this machine only' }), true;
    let body = '';
    req.on('data', (c) => (body += c));
    req.on('end', () => {
      try {
        game[kind] = { ...JSON.parse(body), receivedAt: new Date().toISOString() };
      } catch {
        return json(400, { error: 'the body is not JSON' });
      }
      json(200, { ok: true });
    });
    return true;
  }
  if (req.method !== 'GET' || !game[kind]) return false;
  const extension = { seen: true, heardAt: new Date().toISOString(), state: { version: '2.1.0', gameOpen: true, account: 'a', boat: 'b', why: null, player: game.boat?.name ?? null }, upSeconds: 120 };
  json(200, kind === 'boat' ? { on: true, ...game.boat, extension } : kind === 'track' ? { on: true, ...game.track } : { on: true, boats: game.fleet.boats ?? [] });
  return true;
}

// The lab folder's plug-ins: GET /api/lab lists each folder's plugin.json, /api/lab/{name}/{path} serves its files.
function labAnswer(req, url, lab, json, res) {
  if (req.method !== 'GET' || !url.pathname.startsWith('/api/lab')) return false;
  if (!lab) return url.pathname === '/api/lab' && (json(200, { host: 1, plugins: [] }), true);
  if (url.pathname === '/api/lab') {
    const plugins = readdirSync(lab)
      .sort()
      .map((name) => {
        try {
          const p = JSON.parse(readFileSync(join(lab, name, 'plugin.json'), 'utf8'));
          return { name, title: p.title, version: p.version, entry: p.entry, host: p.host };
        } catch (e) {
          return { name, error: `plugin.json: ${e.message}` };
        }
      });
    json(200, { host: 1, plugins });
    return true;
  }
  const parts = url.pathname.slice('/api/lab/'.length).split('/').map(decodeURIComponent);
  const file = normalize(join(lab, ...parts));
  if (!file.startsWith(lab + sep) || parts.some((x) => x === '..') || !existsSync(file)) return false;
  res.writeHead(200, { 'Content-Type': MIME[extname(file)] ?? 'application/octet-stream', 'Cache-Control': 'no-cache' });
  res.end(readFileSync(file));
  return true;
}

// The page's route calls sent on to the routing group of our own API (tests/api/routing/
// page_routing.cpp, on a generated run), the route and programme bodies kept as the stand-in keeps
// them.
function proxyRouting(req, url, res, port, kept) {
  if (!/^\/api\/(route|routing|projections|sail)(\/|$)/.test(url.pathname)) return false;
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const into = req.method !== 'POST' ? null : url.pathname === '/api/route' ? kept.bodies : /^\/api\/route\/[^/]+\/program$/.test(url.pathname) ? kept.programs : null;
    if (into) {
      try {
        into.push(JSON.parse(body.toString('utf8')));
      } catch {
        into.push(null);
      }
    }
    const headers = { 'Content-Type': req.headers['content-type'] ?? 'application/json', 'Content-Length': body.length };
    const up = request({ host: '127.0.0.1', port, method: req.method, path: url.pathname + url.search, headers }, (answer) => {
      res.writeHead(answer.statusCode ?? 502, answer.headers);
      answer.pipe(res);
    });
    // A request the page gave up is given up on the way on too.
    res.on('close', () => up.destroy());
    up.on('error', (e) => {
      if (res.headersSent) return res.destroy();
      res.writeHead(502, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ error: `the routing server: ${e.message}` }));
    });
    up.end(body);
  });
  return true;
}

// The desktop shell's routes sent on to our own (tests/app/page_shell.cpp) with the page's cookie,
// the window's key when a flow set it.
function proxyShell(req, url, res, port) {
  if (!/^\/api\/(app|settings)(\/|$)/.test(url.pathname)) return false;
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    const headers = { 'Content-Length': body.length, ...(req.headers.cookie ? { Cookie: req.headers.cookie } : {}), ...(req.headers['content-type'] ? { 'Content-Type': req.headers['content-type'] } : {}) };
    const up = request({ host: '127.0.0.1', port, method: req.method, path: url.pathname + url.search, headers }, (answer) => {
      res.writeHead(answer.statusCode ?? 502, answer.headers);
      answer.pipe(res);
    });
    up.on('error', (e) => {
      if (res.headersSent) return res.destroy();
      res.writeHead(502, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ error: `the shell server: ${e.message}` }));
    });
    up.end(body);
  });
  return true;
}

export function startServer({ dist, fixtures, app = false, tiles = null, settings: changed = {}, races = null, raceList = null, lab = null, routing: real = null, shell = null, log = () => {} }) {
  const game = { boat: null, fleet: null, track: null };
  const shift = recordingShift(fixtures);
  const calls = [];
  let settings = { ...JSON.parse(readFileSync(join(fixtures, 'settings.json'), 'utf8')), ...changed };
  const runs = JSON.parse(shiftTimes(readFileSync(join(fixtures, 'runs.json'), 'utf8'), shift));
  // With our own routing program its held routes are pushed out by `forget()`, as the stand-in's are.
  const router = real ? { bodies: [], programs: [], forget: () => real.send('forget', 'forgot') } : routing(runs.loaded?.[runs.loaded.length - 1]?.cycle ?? null);
  const server = createServer((req, res) => {
    const url = new URL(req.url, 'http://127.0.0.1');
    calls.push(`${req.method} ${url.pathname}${url.search}`);
    log(`${req.method} ${url.pathname}${url.search}`);
    const json = (status, body) => {
      res.writeHead(status, { 'Content-Type': 'application/json', 'Cache-Control': 'no-cache' });
      res.end(typeof body === 'string' ? body : JSON.stringify(body));
    };
    if (url.pathname.startsWith('/tiles/')) return tileAnswer(req, url, res, tiles);
    if (url.pathname.startsWith('/api/')) {
      if (req.method === 'GET' && (url.pathname === '/api/grid' || url.pathname === '/api/pressure/centres') && gridAnswer(url, res)) return;
      if (real ? proxyRouting(req, url, res, real.port, router) : routeAnswer(req, url, router, json)) return;
      if (shell && proxyShell(req, url, res, shell.port)) return;
      if (gameAnswer(req, url, game, json)) return;
      if (labAnswer(req, url, lab, json, res)) return;
      // A race list a flow writes while the page runs is read at each request, as the program reads
      // its races/list.json again when the file changed.
      if (raceList && req.method === 'GET' && url.pathname === '/api/races' && existsSync(raceList)) return json(200, shiftTimes(readFileSync(raceList, 'utf8'), shift));
      if (races && req.method === 'GET' && url.pathname === '/api/races') return json(200, shiftTimes(readFileSync(join(fixtures, races), 'utf8'), shift));
      if (weatherAnswer(req, url, runs.loaded?.[runs.loaded.length - 1]?.cycle ?? null, json)) return;
      if (app && req.method === 'PUT' && url.pathname === '/api/settings') {
        let body = '';
        req.on('data', (c) => (body += c));
        req.on('end', () => {
          const next = { ...settings, ...JSON.parse(body) };
          const added = next.models.filter((m) => !settings.models.includes(m));
          const removed = settings.models.filter((m) => !next.models.includes(m));
          settings = next;
          json(200, { settings, restart: false, applied: { added, removed, steps: false, keepDays: false } });
        });
        return;
      }
      if (app && req.method === 'POST' && url.pathname.startsWith('/api/app/')) {
        res.writeHead(204);
        res.end();
        return;
      }
      const file = fixtureFor(req.method, url, app);
      if (!file || !existsSync(join(fixtures, file))) {
        if (url.pathname === '/api/runs') return json(400, { error: `unknown model ${url.searchParams.get('model')} (gfs, ecmwf-ifs, ecmwf-aifs, aigfs, gdps, icon-eu)` });
        res.writeHead(404, { 'Content-Type': 'text/plain' });
        res.end('Not Found');
        return;
      }
      let text = readFileSync(join(fixtures, file), 'utf8');
      if (file === 'settings.json') text = JSON.stringify(settings);
      return json(200, shiftTimes(text, shift));
    }
    // The page's files; anything else falls back to index.html.
    let path = normalize(join(dist, decodeURIComponent(url.pathname)));
    if (!path.startsWith(dist + sep) || !existsSync(path) || statSync(path).isDirectory()) path = join(dist, 'index.html');
    res.writeHead(200, { 'Content-Type': MIME[extname(path)] ?? 'application/octet-stream', 'Cache-Control': 'no-cache' });
    res.end(readFileSync(path));
  });
  return new Promise((resolve) => {
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolve({ origin: `http://127.0.0.1:${port}`, calls, shift, router, close: () => new Promise((r) => {
        server.close(r);
        server.closeAllConnections();
      }) });
    });
  });
}

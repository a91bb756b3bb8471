// The page's browser flows: Debian's Chromium driven by playwright-core, headless, a fresh profile
// per flow, a viewport under 700 px (software GPU). A page error, or a console error the flow does
// not expect, fails the flow. Screenshots go to --out (build/<preset>/web-e2e/). Prints
// "N passed, N failed" and exits non-zero on a failure.
//
//   node e2e/run.mjs [--dist dist] [--out ../build/release/web-e2e] [--only name-or-its-start] [--jobs n]
//                    [--routing page_routing] [--shell page_shell]
//
// e2e/server.mjs answers the API's routes from the recorded answers of test/fixtures/api (kept in the
// real program's shape by tests/app/recordings_test.cpp), with point weather and grids made here;
// flows that route do so on our own API's routing group (--routing), and those about the desktop
// shell's routes may ask our own (--shell).
import { routeFlows } from './route-flows.mjs';
import { planningFlows } from './planning-flows.mjs';
import { gameFlows } from './game-flows.mjs';
import { routeQueryFlows } from './route-query-flows.mjs';
import { mapFlows } from './map-flows.mjs';
import { pageFlows } from './page-flows.mjs';
import { playerFlows } from './player-flows.mjs';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { availableParallelism, constants as osConstants, tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import { randomBytes } from 'node:crypto';
import { startServer } from './server.mjs';
import { writeCoastFixture } from './pmtiles.mjs';

const WAIT_FLOOR = 60_000;

const here = dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const dist = resolve(arg('dist', join(here, '..', 'dist')));
const out = resolve(arg('out', join(here, '..', '..', 'build', 'release', 'web-e2e')));
const only = arg('only', null);
// The routing group of our own API on a generated run (tests/api/routing/page_routing.cpp), for the
// flows that route on it (the others route on the stand-in).
const routingProgram = resolve(arg('routing', join(here, '..', '..', 'build', 'release', 'tests', 'api', 'page_routing')));
// The desktop shell's own routes of our program over a fake desktop (tests/app/page_shell.cpp), for
// the flows that ask it (the others answer them from recordings).
const shellProgram = resolve(arg('shell', join(here, '..', '..', 'build', 'release', 'tests', 'app', 'page_shell')));
const fixtures = join(here, '..', 'test', 'fixtures', 'api');
const CHROMIUM = process.env.ORVANE_CHROMIUM ?? '/usr/bin/chromium';
const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'];
const HOUR = 3600_000;

mkdirSync(out, { recursive: true });

class Failure extends Error {}
const check = (ok, what) => {
  if (!ok) throw new Failure(what);
};

// Starts one of our test programs: it answers "port {n}" and serves until its input closes;
// `send(line, answer)` settles when the program has printed `answer`.
function startProgram(program, args) {
  const child = spawn(program, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  let out = '';
  return new Promise((resolve, reject) => {
    child.on('error', reject);
    child.on('exit', (code) => {
      reject(new Error(`${program} ended (${code}) before it listened`));
      for (const w of waiting.splice(0)) w.reject(new Error(`${program} ended (${code})`));
    });
    child.stdout.on('data', (d) => {
      out += d;
      let nl;
      while ((nl = out.indexOf('\n')) >= 0) {
        const line = out.slice(0, nl);
        out = out.slice(nl + 1);
        const port = /^port (\d+)$/.exec(line);
        if (port) resolve({ port: Number(port[1]), send, close: () => child.stdin.end() });
        const i = waiting.findIndex((w) => w.answer === line);
        if (i >= 0) waiting.splice(i, 1)[0].resolve();
      }
    });
  });
  function send(line, answer) {
    return new Promise((resolve, reject) => {
      waiting.push({ answer, resolve, reject });
      child.stdin.write(`${line}\n`);
    });
  }
}

// The routing program; a pace (hours of route time a second) keeps a search watchable on a fast
// machine, and `land` gives it its made-up lands (tests/api/routing/page_routing.cpp).
const startRouting = (program, { pace, land }) => startProgram(program, [...(pace ? ['--pace', String(pace)] : []), ...(land ? ['--land'] : [])]);

// Every folder a flow has made and not yet removed: an end that skips the flow's own clean-up (an
// error thrown out of a test server's handler ends the process; a signal) removes them on the way out.
const madeFolders = new Set();
const removeFolder = (made) => {
  rmSync(made, { recursive: true, force: true });
  madeFolders.delete(made);
};
process.on('exit', () => [...madeFolders].forEach(removeFolder));
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) process.on(signal, () => process.exit(128 + osConstants.signals[signal]));

// One flow: its own server (desktop routes or not), profile and page. Every folder the flow makes
// (`folder(prefix)` gives the body one) is removed with it, whether it passes or fails.
async function withPage(opts, body) {
  const folders = [];
  const folder = (prefix) => {
    const made = mkdtempSync(join(tmpdir(), prefix));
    folders.push(made);
    madeFolders.add(made);
    return made;
  };
  let routing = null;
  let shell = null;
  let server = null;
  let context = null;
  try {
    let tiles = null;
    if (opts.archive) {
      // The data directory's map/ folder with a coast archive written now.
      tiles = folder('orvane-map-');
      writeCoastFixture(join(tiles, 'coast.pmtiles'));
    }
    routing = opts.routing ? await startRouting(routingProgram, opts.routing) : null;
    // The shell's routes with the page key of this start, which the window's cookie would carry, on
    // a data folder of the flow's (`shell.folder`).
    if (opts.shell) {
      const key = randomBytes(32).toString('hex');
      const shellFolder = folder('orvane-shell-');
      shell = { key, folder: shellFolder, ...(await startProgram(shellProgram, [key, shellFolder])) };
    }
    // The races answer a flow writes while the page runs (`raceList`); the recorded empty list until then.
    const raceList = opts.raceList ? join(folder('orvane-races-'), 'races.json') : null;
    server = await startServer({ dist, fixtures, app: !!opts.app, tiles, settings: opts.settings, races: opts.races ?? null, raceList, lab: opts.lab ?? null, routing, shell });
    context = await chromium.launchPersistentContext(folder('orvane-e2e-'), {
      executablePath: CHROMIUM,
      // Chromium's own temporary files (its profile's lock socket among them) go with the flow's
      // folders instead of the system's temporary folder, where a browser that is killed leaves them.
      env: { ...process.env, TMPDIR: folder('orvane-e2e-tmp-') },
      headless: true,
      args: FLAGS,
      viewport: { width: 680, height: 560 },
      locale: 'en-GB',
      colorScheme: 'dark',
      timezoneId: 'UTC',
    });
    const errors = [];
    const expected = opts.expectErrors ?? [];
    const page = context.pages()[0] ?? (await context.newPage());
    // A flow's wait is for a condition, not a bound on the machine's speed: on two cores, with another
    // flow beside it, the software GPU needs far longer than the few seconds a flow names, so no wait
    // gives up before a minute (a flow that passes takes no longer for it).
    const floor = (options) => ({ ...options, timeout: Math.max(options?.timeout ?? 0, WAIT_FLOOR) });
    const waitForFunction = page.waitForFunction.bind(page);
    page.waitForFunction = (fn, arg, options) => waitForFunction(fn, arg, floor(options));
    const locatorType = Object.getPrototypeOf(page.locator('body'));
    if (!locatorType.waitForFloored) {
      const waitFor = locatorType.waitFor;
      locatorType.waitFor = function (options) { return waitFor.call(this, floor(options)); };
      locatorType.waitForFloored = true;
    }
    page.on('pageerror', (e) => errors.push(`page error: ${e.message}`));
    const consoleLines = [];
    page.on('console', (m) => {
      consoleLines.push(m.text());
      if (m.type() !== 'error') return;
      const text = m.text();
      if (/GPU stall due to ReadPixels/.test(text) || expected.some((re) => re.test(text))) return;
      // A plain browser's API answers 404 to the desktop shell's route: that is how the page knows.
      const path = new URL(m.location().url || 'http://x/').pathname;
      if (/status of 404/.test(text) && path === '/api/app') return;
      // Nor is a coast archive missing from the data directory.
      if (/status of 404/.test(text) && path.startsWith('/tiles/')) return;
      // Nor a live poll that crosses the search's start or end: "no route under way by this name".
      if (/status of 404/.test(text) && /^\/api\/routing\/[^/]+$/.test(path)) return;
      errors.push(`console error: ${text}`);
    });
    if (opts.app) await page.addInitScript(() => (window.__ZEL_APP__ = true));
    if (opts.mode) await page.addInitScript((mode) => localStorage.getItem('zel.mode') || localStorage.setItem('zel.mode', mode), opts.mode);
    // The races dialog opens by itself in game mode until the player picks a race or says none; a
    // flow that is not about races starts as a player who said none, so the dialog covers nothing.
    if (opts.mode === 'vr' && !opts.races) await page.addInitScript(() => localStorage.getItem('zel.race') || localStorage.getItem('zel.race.none') || localStorage.setItem('zel.race.none', '1'));
    // Flows about the frame start with the particles off (kept as the last fragment): on the software
    // GPU their endless redraws would slow every click.
    if (opts.quiet) await page.addInitScript(() => localStorage.getItem('zel.hash') || localStorage.setItem('zel.hash', '#particles=0'));
    // A screenshot waits for a frame of the page's own: with the particles drawing on the software GPU
    // of a loaded machine one took more than playwright's 30 s, so it gets the bound the route
    // searches have, which only a hung page reaches.
    const shot = (name, clip) => page.screenshot({ path: join(out, `${name}.png`), clip, timeout: 300_000 });
    await body({ page, server, consoleLines, folder, shot, raceList, shell });
    check(errors.length === 0, errors.join('\n'));
  } finally {
    await context?.close();
    await server?.close();
    routing?.close();
    shell?.close();
    folders.forEach(removeFolder);
  }
}

const state = (page) => page.evaluate(() => window.zel.page.getState());

// An init script: each performance mark the page makes, with what it holds at that moment, in
// window.__marks (the toolbars in the document, the map's style, tiles and load, the wind's frames).
function recordMarks() {
  window.__marks = [];
  const mark = performance.mark.bind(performance);
  performance.mark = (name, options) => {
    const map = window.zel?.map;
    window.__marks.push({
      name,
      toolbars: document.querySelectorAll('.toolbar').length,
      map: map ? { style: map.isStyleLoaded(), tiles: map.areTilesLoaded(), loaded: map.loaded() } : null,
      wind: window.zel?.weather?.caches.wind.status() ?? null,
    });
    return mark(name, options);
  };
}

// Waits for a condition on the runner's side (the stand-in server's calls), asked every 50 ms; the
// limit only ends a flow that hangs.
async function until(condition, what, limit = 30_000) {
  for (const end = Date.now() + limit; !condition(); ) {
    if (Date.now() > end) throw new Failure(what);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// The weather page with the map loaded and the first-run card put aside.
async function openMap(page, server, fragment = '') {
  await page.goto(server.origin + '/' + fragment);
  // The first load takes the software GPU long on a loaded machine (bench/gpu.mjs times it).
  await page.waitForFunction(() => window.zel?.weather && window.zel.map.isStyleLoaded(), null, { timeout: 90_000 });
  await page.evaluate(() => window.zel.page.update({ gettingWeatherDone: true }));
}

// Waits until the map has drawn and gone idle (tiles, sources), then a little for the GPU.
const idle = (page) => page.evaluate(() => new Promise((r) => (window.zel.map.loaded() && !window.zel.map.isMoving() ? setTimeout(r, 50) : window.zel.map.once('idle', () => r()))));

// Colours of the map's own canvas at points (longitude, latitude), read right after a redraw.
function mapPixels(page, points) {
  return page.evaluate((pts) => {
    const map = window.zel.map;
    map.redraw();
    const gl = map.getCanvas();
    const c = document.createElement('canvas');
    c.width = gl.width;
    c.height = gl.height;
    const g = c.getContext('2d');
    g.drawImage(gl, 0, 0);
    const k = gl.width / gl.clientWidth;
    return pts.map(([lon, lat]) => {
      const p = map.project([lon, lat]);
      return [...g.getImageData(Math.round(p.x * k), Math.round(p.y * k), 1, 1).data.slice(0, 3)];
    });
  }, points);
}

const near = (a, b, tol) => a.every((v, i) => Math.abs(v - b[i]) <= tol);
const HOUR_GRID = /^GET \/api\/grid\?cycle=\d{10}&lead=\d+&format=png$/;
const figures = {};

const flows = {
  async 'first load'() {
    await withPage({}, async ({ page, server, shot }) => {
      await page.goto(server.origin + '/');
      await page.getByText('What are you here for?').waitFor({ timeout: 15_000 });
      await shot('first-load-chooser');
      await page.locator('.mode-card', { hasText: 'VR' }).click();
      check((await page.evaluate(() => localStorage.getItem('zel.mode'))) === 'vr', 'zel.mode is not vr after choosing VR');
      await page.locator('.toolbar').waitFor();
      await page.waitForFunction(() => location.hash.includes('boat=imoca'), null, { timeout: 20_000 });
      const hash = await page.evaluate(() => location.hash);
      check(/^#proj=globe&c=[-\d.]+,[-\d.]+,[\d.]+&t=now&boat=imoca/.test(hash), `fragment not written as expected: ${hash}`);
      await page.reload();
      await page.locator('.toolbar').waitFor();
      // Once the runs and the fetch status have answered, the first-run cards are what they stay.
      await page.waitForFunction(() => window.zel.page.getState().runsAsked && window.zel.page.getState().fetchStatusAsked);
      check((await page.getByText('What are you here for?').count()) === 0, 'the mode chooser came back after a reload');
      check((await state(page)).mode === 'vr', 'the mode was not kept across the reload');
      await page.waitForFunction(() => window.zel.map?.isStyleLoaded());
      await idle(page);
      await shot('first-load-after-reload');
    });
  },

  async keys() {
    await withPage({ mode: 'vr', quiet: true }, async ({ page, server, shot }) => {
      await page.goto(server.origin + '/');
      await page.locator('.run-line:not(.none)').waitFor({ timeout: 15_000 });
      for (const [key, tab] of [['1', 'weather'], ['2', 'map'], ['3', 'router'], ['4', 'routes']]) {
        await page.keyboard.press(key);
        const s = await state(page);
        check(s.hud.open && s.hud.tab === tab, `key ${key} did not open the ${tab} tab`);
        if (key === '1') await shot('keys-weather-tab');
        if (key === '2') await shot('keys-map-tab');
      }
      await page.keyboard.press('4');
      check(!(await state(page)).hud.open, 'key 4 again did not close the tab');
      const themes = [];
      for (let i = 0; i < 3; i++) {
        await page.keyboard.press('d');
        themes.push(await page.evaluate(() => `${window.zel.page.getState().theme}/${document.documentElement.dataset.theme}`));
      }
      check(themes.join(' ') === 'light/light dark/dark auto/dark', `d cycles ${themes.join(' ')}`);
      const before = await state(page);
      const cycle = Math.max(...before.runs.loaded.map((r) => Date.parse(r.cycle)));
      await page.keyboard.press('ArrowRight');
      const t1 = (await state(page)).view.time;
      check(typeof t1 === 'number' && (t1 - cycle) % (3 * HOUR) === 0 && t1 > before.clock && t1 - before.clock <= 3 * HOUR, `→ gave ${new Date(t1).toISOString()}`);
      await page.keyboard.press('ArrowLeft');
      await page.keyboard.press('ArrowLeft');
      const t2 = (await state(page)).view.time;
      check(t2 === t1 - 6 * HOUR, `← ← gave ${new Date(t2).toISOString()} after ${new Date(t1).toISOString()}`);
      await page.keyboard.press('ArrowUp');
      check((await state(page)).view.time === t2 + 24 * HOUR, '↑ is not +24 h');
      await page.keyboard.press(' ');
      check((await state(page)).playing, 'space did not start playing');
      // Until the play has moved the time on, however slowly the machine draws.
      await page.waitForFunction((t) => window.zel.page.getState().view.time > t, t2 + 24 * HOUR, { timeout: 30_000 });
      await page.keyboard.press(' ');
      const s = await state(page);
      check(!s.playing && s.view.time > t2 + 24 * HOUR, 'space did not play the time forward and stop');
      await shot('keys-after-play');
    });
  },

  async 'run line'() {
    await withPage({ mode: 'weather', quiet: true }, async ({ page, server, shot }) => {
      await page.goto(server.origin + '/');
      const line = page.locator('.run-line:not(.none)');
      await line.waitFor({ timeout: 15_000 });
      const newest = new Date(Date.parse('2026-09-27T06:00:00Z') + server.shift).getUTCHours();
      const text = await line.textContent();
      const want = `GFS 0.25° ${String(newest).padStart(2, '0')}Z: the run on the map, in the readout and routed on`;
      check(text === want, `run line "${text}", expected "${want}"`);
      check(server.calls.some((c) => c === 'GET /api/runs'), 'no GET /api/runs');
      await page.keyboard.press('1');
      await page.locator('.runs-table tr.shown').waitFor();
      const rows = await page.locator('.runs-table tr').count();
      check(rows === 4, `the runs table has ${rows} rows`);
      await shot('run-line-and-runs-table');
    });
  },

  async unreachable() {
    await withPage({ mode: 'weather', quiet: true, expectErrors: [/ERR_CONNECTION_REFUSED/, /Failed to load resource/] }, async ({ page, server, shot }) => {
      await page.route('**/api/**', (route) => route.abort('connectionrefused'));
      await page.goto(server.origin + '/');
      const note = page.locator('.note', { hasText: 'zel-api unreachable: ' });
      await note.waitFor({ timeout: 15_000 });
      check((await page.locator('.run-line').textContent()) === 'no run', 'the run line does not say "no run"');
      await shot('unreachable');
    });
  },

  async 'desktop shell'() {
    await withPage({ app: true, mode: 'weather', quiet: true }, async ({ page, server, shot }) => {
      await page.goto(server.origin + '/');
      await page.locator('.app-menu').waitFor({ timeout: 15_000 });
      // The map's first load keeps the software GPU busy: the dialogs are tried once it is done.
      await page.waitForFunction(() => window.zel?.weather && window.zel.map.isStyleLoaded(), null, { timeout: 60_000 });
      await idle(page);
      // the land is pending in the recorded answers: the weather card put aside, as openMap does
      await page.evaluate(() => window.zel.page.update({ gettingWeatherDone: true }));
      await page.evaluate(() => window.dispatchEvent(new CustomEvent('zel:app', { detail: { open: 'downloads' } })));
      const downloads = page.getByRole('dialog', { name: 'Downloads' });
      await downloads.waitFor();
      // The model's name is on the toolbar too: the dialog's own row shows once its answer came.
      await downloads.getByText('GFS 0.25°').first().waitFor();
      check(server.calls.includes('GET /api/downloads'), 'the downloads dialog did not ask /api/downloads');
      await shot('desktop-downloads');
      await page.keyboard.press('Escape');
      check((await page.getByRole('dialog', { name: 'Downloads' }).count()) === 0, 'Escape did not close the downloads');
      await page.evaluate(() => window.dispatchEvent(new CustomEvent('zel:app', { detail: { open: 'settings' } })));
      const dialog = page.getByRole('dialog', { name: 'Settings' });
      await dialog.waitFor();
      const save = dialog.getByRole('button', { name: 'save' });
      check(await save.isDisabled(), 'save is enabled on unchanged settings');
      await dialog.getByLabel('ECMWF IFS 0.25°').check();
      check(await save.isEnabled(), 'save stays disabled after ticking a model');
      await dialog.getByLabel('ECMWF IFS 0.25°').uncheck();
      check(await save.isDisabled(), 'save is enabled after unticking the model again');
      await dialog.getByLabel('ECMWF IFS 0.25°').check();
      await save.click();
      await dialog.getByText('saved · downloading ECMWF IFS 0.25° now').waitFor();
      await shot('desktop-settings');
      await page.keyboard.press('Escape');
      await page.locator('.badge').first().click();
      await page.getByRole('dialog', { name: 'Orvane 1.4.0 is out' }).waitFor();
      await shot('desktop-update');
      await page.keyboard.press('Escape');
      await page.keyboard.press('?');
      await page.getByRole('dialog', { name: 'Help' }).waitFor();
      await shot('desktop-help');
    });
  },

  async 'help over the welcome'() {
    // A first start in the application: the welcome card is up when the menu opens the help, which
    // must come over it (the card is listed after the dialogs in the page), also when the card
    // appears after the help (its settings came late); the card is on top again once the help closes.
    await withPage({ app: true, mode: 'weather', quiet: true, settings: { welcomed: false } }, async ({ page, server, shot }) => {
      await page.goto(server.origin + '/');
      const welcome = page.getByRole('dialog', { name: 'Welcome' });
      await welcome.waitFor({ timeout: 15_000 });
      // The map's first load keeps the software GPU busy: the clicks come once it is done.
      await page.waitForFunction(() => window.zel?.weather && window.zel.map.isStyleLoaded(), null, { timeout: 60_000 });
      await idle(page);
      await page.evaluate(() => window.dispatchEvent(new CustomEvent('zel:app', { detail: { open: 'help' } })));
      const help = page.getByRole('dialog', { name: 'Help' });
      await help.waitFor();
      // What a click in the middle of the help would reach.
      const topmost = (dialog) =>
        dialog.evaluate((d) => {
          const r = d.getBoundingClientRect();
          return d.contains(document.elementFromPoint(r.left + r.width / 2, r.top + Math.min(r.height / 2, 40)));
        });
      check(await topmost(help), 'the help opened under the welcome card');
      await shot('help-over-welcome');
      await page.evaluate(() => window.zel.page.update({ welcomed: true }));
      await welcome.waitFor({ state: 'detached' });
      await page.evaluate(() => window.zel.page.update({ welcomed: false }));
      await welcome.waitFor();
      check(await topmost(help), 'a welcome card that appeared after the help covers it');
      // A click on its close button reaches it only when nothing lies over it.
      await help.locator('.dialog-head button').click({ timeout: 15_000 });
      await help.waitFor({ state: 'detached' });
      check(await topmost(welcome), 'the welcome card is not on top once the help closed');
      await welcome.getByRole('button', { name: 'Start' }).click({ timeout: 15_000 });
      await welcome.waitFor({ state: 'detached' });
    });
  },

  async 'language'() {
    await withPage({ quiet: true }, async ({ page, server, shot }) => {
      await page.addInitScript(() => localStorage.setItem('zel.language', 'fr'));
      await page.goto(server.origin + '/');
      await page.getByText('Vous venez pour quoi ?').waitFor({ timeout: 15_000 });
      check((await page.evaluate(() => document.documentElement.lang)) === 'fr', 'the document language is not fr');
      check(server.calls.some((c) => /^GET \/assets\/fr-[\w-]+\.json$/.test(c)), 'the French messages were not loaded from assets/');
      await shot('language-fr');
    });
  },

  async 'map and detail'() {
    await withPage({ mode: 'weather' }, async ({ page, server, shot, consoleLines }) => {
      await openMap(page, server, '#proj=globe&c=-30,35,1.6&particles=0');
      await idle(page);
      check((await page.evaluate(() => window.zel.map.getMaxZoom())) === 10, 'without a coast archive the maximum zoom is not 10');
      check(!server.calls.some((c) => c.startsWith('GET /data/land-10m.json')), 'the 1:10m detail was fetched before zoom 4.5');
      await shot('map-globe');
      await page.evaluate(() => window.zel.map.jumpTo({ center: [-4, 48], zoom: 5 }));
      await page.waitForFunction(() => window.zel.map.getLayer('land-50').maxzoom === 5, null, { timeout: 90_000 });
      check(consoleLines.includes('zel: Natural Earth 1:10m detail loaded, shown from zoom 5'), 'no console line for the detail');
      const fetched = server.calls.filter((c) => c === 'GET /data/land-10m.json').length;
      check(fetched >= 1, 'the detail data was not fetched');
      await idle(page);
      await shot('map-detail-z5');
      await page.evaluate(() => window.zel.map.jumpTo({ zoom: 6.5 }));
      await idle(page);
      check(server.calls.filter((c) => c === 'GET /data/land-10m.json').length === fetched, 'the detail data was fetched again on a later zoom');
      check(await page.evaluate(() => window.zel.isLand(-3, 48.2) && !window.zel.isLand(-6, 47)), 'the land test at zoom 6.5 (1:10m) is wrong');
    });
  },

  async 'coast archive'() {
    await withPage({ mode: 'weather', archive: true }, async ({ page, server, shot }) => {
      await openMap(page, server, '#proj=mercator&c=-3,48.2,8&particles=0');
      await idle(page);
      check((await page.evaluate(() => window.zel.map.getMaxZoom())) === 15, 'with a coast archive the maximum zoom is not 15');
      check(server.calls.some((c) => c === 'GET /tiles/coast.pmtiles'), 'the archive was not read through /tiles/');
      // The land test reads the archive's land here (the other fills draw nothing from zoom 7).
      check(await page.evaluate(() => window.zel.isLand(-2.9, 48.2)), 'a land point at zoom 8 reads as water');
      await page.evaluate(() => window.zel.page.update((s) => ({ view: { ...s.view, buoy: { lat: 48.2, lon: -2.9 } } })));
      await page.waitForFunction(() => window.zel.map.getSource('buoy').serialize().data.features[0]?.properties.land === true, null, { timeout: 5000 });
      await idle(page);
      await shot('archive-z8-windmill');
      await page.evaluate(() => window.zel.map.jumpTo({ zoom: 6 }));
      await idle(page);
      const range = await page.evaluate(() => [window.zel.map.getLayer('coast-full').minzoom, window.zel.map.getLayer('land-full').minzoom]);
      check(range[0] === 5 && range[1] === 5, `after zoom 8 the archive layers start at ${range}`);
      await shot('archive-back-to-z6');
    });
  },

  async 'wind colours'() {
    await withPage({ mode: 'weather' }, async ({ page, server, shot }) => {
      await openMap(page, server, '#proj=mercator&c=-20,30,2.5&particles=0&cities=0&countries=0');
      await page.waitForFunction(() => window.zel.weather.caches.wind.status() === 'ready', null, { timeout: 20_000 });
      await idle(page);
      check(server.calls.some((c) => HOUR_GRID.test(c)), 'no wind grid asked as PNG');
      // 10 m/s in the extended sinebow (0, 195, 164) at 0.4 over the sea (43, 43, 43).
      const [sea, land] = await mapPixels(page, [[-37, 26], [3, 27]]);
      check(near(sea, [26, 104, 91], 8), `a sea pixel is ${sea}, not the sinebow colour of 10 m/s`);
      check(!near(land, [64, 64, 64], 8), `a land pixel without "sea only" is ${land}, the plain land colour`);
      await shot('wind-colours');
      await page.evaluate(() => window.zel.page.update((s) => ({ view: { ...s.view, clip: true } })));
      await page.waitForFunction(() => window.zel.mask.isLoaded('110m'), null, { timeout: 10_000 });
      await idle(page);
      const [sea2, land2] = await mapPixels(page, [[-37, 26], [3, 27]]);
      check(near(land2, [64, 64, 64], 8), `with "sea only" a land pixel is ${land2}, not the land colour`);
      check(near(sea2, [26, 104, 91], 8), `with "sea only" the sea pixel changed to ${sea2}`);
      await shot('wind-sea-only');
    });
  },

  async 'regional outline'() {
    await withPage({ mode: 'weather' }, async ({ page, server, shot }) => {
      await openMap(page, server, '#proj=mercator&c=20,50,2.3&particles=0');
      await idle(page);
      check((await page.evaluate(() => window.zel.map.getSource('model-coverage').serialize().data.features.length)) === 0, 'a global model has an outline');
      // The recorded answers hold no ICON-EU run list: the ECMWF one stands in, with its model renamed.
      const iconRuns = { ...JSON.parse(readFileSync(join(fixtures, 'runs-ecmwf-ifs.json'), 'utf8')), model: 'icon-eu' };
      await page.route(/\/api\/runs\?model=icon-eu/, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(iconRuns) }));
      await page.evaluate(() => window.zel.page.update((s) => ({ view: { ...s.view, model: 'icon-eu' } })));
      await page.waitForFunction(() => window.zel.map.getSource('model-coverage').serialize().data.features.length === 1, null, { timeout: 15_000 });
      const ring = await page.evaluate(() => window.zel.map.getSource('model-coverage').serialize().data.features[0].geometry.coordinates);
      const lons = ring.map((p) => p[0]);
      const lats = ring.map((p) => p[1]);
      check(Math.min(...lons) === -23.5 && Math.max(...lons) === 62.5 && Math.min(...lats) === 29.5 && Math.max(...lats) === 70.5, `the outline spans ${Math.min(...lons)}..${Math.max(...lons)}, ${Math.min(...lats)}..${Math.max(...lats)}`);
      await idle(page);
      await shot('regional-outline');
    });
  },

  async 'particles and barbs'() {
    await withPage({ mode: 'weather' }, async ({ page, server, shot }) => {
      await openMap(page, server, '#proj=mercator&c=-30,35,3');
      await page.waitForFunction(() => window.zel.weather.caches.wind.status() === 'ready', null, { timeout: 20_000 });
      await page.waitForTimeout(500);
      const sea = [];
      for (let i = 0; i < 12; i++) sea.push([-45 + i * 2.5, 30 + (i % 4)]);
      // Samples 500 ms apart; a loaded machine may draw no frame in one interval, so a few are tried.
      let a = await mapPixels(page, sea);
      let moved = false;
      for (let i = 0; i < 10 && !moved; i++) {
        await page.waitForTimeout(500);
        const b = await mapPixels(page, sea);
        moved = a.some((p, j) => !near(p, b[j], 2));
        a = b;
      }
      check(moved, 'the particles did not move in ten intervals of 500 ms');
      check((await page.evaluate(() => window.zel.weather.layers.particles.active)) >= 2048, 'fewer than 2,048 particles');
      await shot('particles');
      await page.keyboard.press('p');
      await page.keyboard.press('b');
      await page.waitForFunction(() => window.zel.weather.layers.glyphs.count > 0, null, { timeout: 5000 });
      await idle(page);
      await shot('barbs');
      await page.keyboard.press('a');
      await page.waitForFunction(() => window.zel.weather.layers.glyphs.mode === 'arrows', null, { timeout: 5000 });
      await idle(page);
      await shot('arrows');
    });
  },

  async isobars() {
    await withPage({ mode: 'weather' }, async ({ page, server, shot }) => {
      await openMap(page, server, '#proj=mercator&c=-35,42,3&particles=0');
      await page.keyboard.press('Shift+P');
      // a whole pressure grid decoded and contoured: long on a software GPU beside other flows
      await page.waitForFunction(() => window.zel.weather.caches.pressure.status() === 'ready', null, { timeout: 60_000 });
      check(server.calls.some((c) => /^GET \/api\/grid\?cycle=\d{10}&lead=\d+&var=pressure&format=i16$/.test(c)), 'Shift+P did not ask pressure as i16');
      await page.keyboard.press('i');
      await page.waitForFunction(() => {
        const kinds = window.zel.map.queryRenderedFeatures({ layers: ['pressure-centres'] }).map((f) => f.properties.kind);
        return kinds.includes('H') && kinds.includes('L');
      }, null, { timeout: 60_000 });
      check(server.calls.some((c) => c.startsWith('GET /api/pressure/centres?')), 'no centres asked');
      const labels = await page.evaluate(() => window.zel.map.queryRenderedFeatures({ layers: ['isobar-labels'] }).map((f) => f.properties.label));
      check(labels.includes('1000'), `no isobar labelled 1000 (${[...new Set(labels)].join(', ')})`);
      await idle(page);
      await shot('isobars');
    });
  },

  async 'polar chart'() {
    await withPage({ mode: 'vr', quiet: true }, async ({ page, server, shot }) => {
      await openMap(page, server, '#proj=mercator&c=-20,40,3&particles=0&boat=imoca');
      await page.keyboard.press('k');
      const chart = page.locator('svg.polar-chart');
      await chart.locator('path.polar-envelope').first().waitFor({ timeout: 10_000 });
      const colours = await chart.locator('path.polar-envelope').evaluateAll((ps) => [...new Set(ps.map((p) => p.getAttribute('stroke')))]);
      check(colours.length >= 3, `the envelope is not coloured by its sails (${colours.join(', ')})`);
      const box = await chart.boundingBox();
      check(box && box.height > box.width * 1.3, 'the chart is not a half disc standing upright');
      await idle(page);
      await shot('polar-chart');
      const polars = () => server.calls.filter((c) => c.startsWith('GET /api/boats/imoca/polar?'));
      const before = polars().length;
      const slider = page.getByRole('slider', { name: 'wind' });
      const track = await slider.boundingBox();
      // When the page saw each move: a pause of 120 ms between two lets the page ask again.
      await slider.evaluate((el) => {
        window.__moves = [];
        el.addEventListener('input', () => window.__moves.push(performance.now()));
      });
      await page.mouse.move(track.x + track.width * 0.3, track.y + track.height / 2);
      await page.mouse.down();
      for (let i = 1; i <= 10; i++) {
        await page.mouse.move(track.x + track.width * (0.3 + i * 0.03), track.y + track.height / 2);
        await page.waitForTimeout(30);
      }
      await page.mouse.up();
      const tws = Number(await slider.inputValue());
      // Until the ask at the final speed has come (the page waits 120 ms after the last move).
      await until(() => polars().slice(before).some((c) => c.includes(`tws=${tws.toFixed(1)}`)), 'no ask at the final wind speed');
      const asked = polars().slice(before);
      // Ten moves 30 ms apart ask once on a quiet machine; a loaded one may space two moves past the
      // 120 ms wait and rightly ask again: at most once more for each such pause, the last at the final speed.
      const pauses = await page.evaluate(() => window.__moves.slice(1).filter((t, i) => t - window.__moves[i] >= 120).length);
      check(
        asked.length >= 1 && asked.length <= 1 + pauses && asked[asked.length - 1].includes(`tws=${tws.toFixed(1)}`),
        `slider moves to ${tws} (${pauses} pauses of 120 ms) asked ${asked.join(' | ') || 'nothing'}`,
      );
      check(await page.evaluate(() => location.hash.includes('ptws=')), 'the slider did not pin the wind speed');
      await chart.click({ position: { x: box.width * 0.9, y: box.height * 0.5 } });
      const twa = await page.locator('.polar-twa').textContent();
      check(/TWA (8\d|9\d)°/.test(twa ?? ''), `a click abeam set ${twa}`);
      await chart.press('Shift+ArrowRight');
      check((await page.evaluate(() => localStorage.getItem('zel.polar.twa'))) === String(Number(/TWA (\d+)/.exec(twa)[1]) + 10), 'Shift+arrow did not move the TWA by 10°');
      await page.getByRole('combobox', { name: 'curves' }).selectOption('all');
      await chart.locator('path.polar-sail').nth(6).waitFor({ timeout: 5000 });
      await shot('polar-all-sails');
      await page.getByRole('tab', { name: 'speeds' }).click();
      const cells = page.locator('svg.speeds-chart');
      await cells.locator('path').first().waitFor({ timeout: 10_000 });
      const fills = await cells.locator('path').evaluateAll((ps) => ps.map((p) => p.getAttribute('fill')));
      check(fills.length >= 3 && fills.length <= 7, `the sail view has ${fills.length} sail colours`);
      await page.getByRole('button', { name: 'speed', exact: true }).click();
      await cells.locator('text.speeds-cell').first().waitFor({ timeout: 5000 });
      await shot('speeds-ramp');
      await page.getByRole('button', { name: 'table', exact: true }).click();
      const heads = await page.locator('.speeds-table thead th').allTextContents();
      check(heads[0] === 'TWA \\ kt' && heads.slice(1).every((h) => Number(h) % 2 === 0) && heads.length === 22, `the table's columns: ${heads.join(' ')}`);
      await shot('speeds-table');
      const tables = server.calls.filter((c) => c.startsWith('GET /api/boats/imoca/table?'));
      check(tables.length === 1, `the table was asked ${tables.length} times`);
    });
  },

  async 'boat section'() {
    await withPage({ mode: 'vr', quiet: true }, async ({ page, server, shot }) => {
      await openMap(page, server, '#proj=mercator&c=-20,40,3&particles=0&boat=gone');
      await page.keyboard.press('3');
      const section = page.locator('.boat-section');
      await section.locator('select').waitFor();
      // A boat the rules lack is replaced by the IMOCA.
      await page.waitForFunction(() => window.zel.page.getState().setup.boat === 'imoca');
      const picker = section.getByRole('combobox', { name: 'boat' });
      check((await picker.locator('option').allTextContents()).join('|') === 'IMOCA 60|Class 40', 'the picker lists the current boats');
      await section.getByRole('button', { name: 'old' }).click();
      const names = await picker.locator('option').allTextContents();
      check(names.includes('IMOCA 60 (2020-11-08) · legacy') && names.includes('IMOCA 60 (2024-03-02)'), `a shared name with its capture: ${names.join('|')}`);
      check((await section.getByRole('button', { name: 'autosail' }).getAttribute('title')) === 'autosail: the game changes sail when another is 1.4 % faster', 'the autosail title');
      await page.getByRole('combobox', { name: 'sail' }).selectOption('code0');
      await section.getByRole('button', { name: 'reach' }).click();
      check((await page.getByRole('combobox', { name: 'sail' }).inputValue()) === 'auto', 'the code 0 outlived its option');
      check(!(await state(page)).setup.opt.includes('r'), 'the reach letter stayed');
      await picker.selectOption('imoca-2020');
      await section.getByText('legacy polar: flat 300 s penalties (75 s pro), no stamina effect').waitFor();
      await section.getByText('stamina coefficient unknown for IMOCA 60, 1 assumed').waitFor();
      await shot('boat-section');
      await section.locator('.section-head').click();
      const line = await section.locator('.summary').textContent();
      check(line.startsWith('IMOCA 60 · light, heavy, foils'), `the folded line: ${line}`);
    });
  },

  async 'readout and weather table'() {
    await withPage({ mode: 'weather', quiet: true }, async ({ page, server, shot }) => {
      await openMap(page, server, '#proj=mercator&c=-30,40,3&particles=0');
      await idle(page);
      const map = await page.locator('.maplibregl-canvas').boundingBox();
      // The pointer just above the dock: the readout's first reading must not grow the dock under it.
      const dock = await page.locator('.dock').boundingBox();
      await page.mouse.move(dock.x + 60, dock.y - 6);
      await page.locator('.readout .readout-wind').waitFor({ timeout: 10_000 });
      const grown = await page.locator('.dock').boundingBox();
      const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.className, [dock.x + 60, dock.y - 6]);
      check(Math.abs(grown.y - dock.y) < 1 && under === 'maplibregl-canvas', `the dock's top moved from ${dock.y} to ${grown.y}, under the pointer: ${under}`);
      const sea = await page.evaluate(() => window.zel.map.project([-32, 38]));
      await page.mouse.click(map.x + sea.x, map.y + sea.y);
      await page.waitForFunction(() => window.zel.page.getState().view.buoy !== null);
      const readout = page.locator('.readout');
      await readout.locator('.readout-wind', { hasText: '19.4 kt from 270°' }).waitFor({ timeout: 10_000 });
      const winds = server.calls.filter((c) => c.startsWith('GET /api/wind?'));
      check(winds.some((c) => /lat=38\.\d{5}&lon=-32\.\d{5}&time=/.test(c)), `the readout asked ${winds.join(' | ')}`);
      await readout.locator('.readout-head').click();
      await readout.getByText('u, v').waitFor();
      await page.getByTitle('open the side panel (t)').click();
      const table = page.locator('.weather-table');
      await table.locator('tbody tr:not(.day)').first().waitFor({ timeout: 10_000 });
      await page.waitForFunction(() => document.querySelector('.weather-table td:nth-child(2)')?.textContent?.includes('kt'), null, { timeout: 10_000 });
      const posts = server.calls.filter((c) => c === 'POST /api/weather');
      check(posts.length === 1, `the table posted ${posts.length} times`);
      const heading = await table.locator('.heading').textContent();
      check(/^at the buoy 38\.\d\d° N 32\.\d\d° W/.test(heading), `the table's heading: ${heading}`);
      check((await table.locator('tr.now').count()) === 1, 'no row marked at the displayed time');
      await shot('readout-weather-table');
      // The ruler sets the time where it is pressed.
      const ruler = await page.locator('.ruler').boundingBox();
      const before = (await state(page)).view.time;
      await page.mouse.click(ruler.x + ruler.width * 0.8, ruler.y + ruler.height / 2);
      const after = (await state(page)).view.time;
      check(typeof after === 'number' && after !== before, `the ruler left the time at ${after}`);
      await page.keyboard.press('Escape');
      await page.waitForFunction(() => window.zel.page.getState().view.buoy === null);
    });
  },

  async 'readout unfolded keeps its frame before the first reading'() {
    await withPage({ mode: 'vr', quiet: true }, async ({ page, server, shot }) => {
      await page.addInitScript(() => localStorage.getItem('zel.readout.collapsed') || localStorage.setItem('zel.readout.collapsed', '0'));
      // tall enough for the map to show between the panels and the unfolded readout
      await page.setViewportSize({ width: 680, height: 900 });
      await openMap(page, server, '#proj=mercator&c=-30,40,3&particles=0');
      await idle(page);
      await page.locator('.readout.idle .readout-body').waitFor();
      await shot('readout-unfolded-idle');
      // The pointer just above the dock: neither the wind nor then the boat's speeds grow it.
      const dock = await page.locator('.dock').boundingBox();
      await page.mouse.move(dock.x + 60, dock.y - 6);
      await page.locator('.readout .readout-wind', { hasText: ' from ' }).waitFor({ timeout: 10_000 });
      await page.waitForFunction(() => window.zel.readout().boat !== null, null, { timeout: 10_000 });
      const read = await page.locator('.dock').boundingBox();
      const under = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.className, [dock.x + 60, dock.y - 6]);
      check(Math.abs(read.y - dock.y) < 1 && Math.abs(read.height - dock.height) < 1 && under === 'maplibregl-canvas', `the dock went from ${dock.y} (${dock.height} high) to ${read.y} (${read.height}), under the pointer: ${under}`);
      await shot('readout-unfolded-read');
    });
  },

  // The marks that bench/gpu.mjs reads its first-load figures from are made when what they name
  // has happened, once a load.
  async 'first toolbar render'() {
    await withPage({ mode: 'weather', quiet: true }, async ({ page, server }) => {
      await page.addInitScript(recordMarks);
      await page.goto(server.origin + '/');
      await page.waitForFunction(() => window.__marks.some((m) => m.name === 'zel:toolbar'));
      const made = () => page.evaluate(() => window.__marks.filter((m) => m.name === 'zel:toolbar'));
      const first = await made();
      check(first.length === 1 && first[0].toolbars === 1, `the toolbar was marked as ${JSON.stringify(first)}`);
      // The toolbar drawn again (in another theme) is not its first render.
      await page.keyboard.press('d');
      await page.waitForFunction(() => window.zel.page.getState().theme === 'light' && document.documentElement.dataset.theme === 'light');
      check((await made()).length === 1, 'the toolbar was marked again when it was drawn again');
    });
  },

  async 'first map draw'() {
    await withPage({ mode: 'weather', quiet: true }, async ({ page, server }) => {
      await page.addInitScript(recordMarks);
      await page.goto(server.origin + '/#proj=globe&c=-30,35,1.6&particles=0');
      // The first load takes the software GPU long on a loaded machine.
      await page.waitForFunction(() => window.__marks.some((m) => m.name === 'zel:map'), null, { timeout: 120_000 });
      const made = () => page.evaluate(() => window.__marks.filter((m) => m.name === 'zel:map'));
      const first = await made();
      const m = first[0];
      check(first.length === 1 && m.map?.loaded && m.map.style && m.map.tiles && m.wind === 'ready', `the first complete draw was marked with ${JSON.stringify(first)}`);
      // A later draw is not the first.
      await page.evaluate(() => window.zel.map.panBy([60, 0], { duration: 0 }));
      await idle(page);
      check((await made()).length === 1, 'the map was marked again when it drew again');
    });
  },
};

Object.assign(flows, routeFlows({ withPage, check, openMap, idle, state, figures }));
Object.assign(flows, planningFlows({ withPage, check, openMap, idle, state }));
Object.assign(flows, gameFlows({ withPage, check, openMap, idle, state, figures }));
Object.assign(flows, routeQueryFlows({ withPage, check, openMap, idle, state }));
Object.assign(flows, mapFlows({ withPage, check, openMap, idle }));
Object.assign(flows, pageFlows({ withPage, check, openMap, idle, state }));
Object.assign(flows, playerFlows({ withPage, check, openMap, idle, state }));

// The flows run in a few browsers at once (--jobs, by default one for each core this process may
// use, at most four): each has its own server, profile and browser, and most of a flow's time is
// spent waiting on the software GPU. Each prints its line as it ends.
const jobs = Math.max(1, Number(arg('jobs', Math.min(4, availableParallelism()))) || 1);
const queue = Object.entries(flows).filter(([name]) => !only || name.startsWith(only));
let passed = 0;
let failed = 0;
async function worker() {
  for (let next = queue.shift(); next; next = queue.shift()) {
    const [name, flow] = next;
    const t0 = performance.now();
    try {
      await flow();
      passed++;
      console.log(`ok    ${name} (${((performance.now() - t0) / 1000).toFixed(1)} s)`);
    } catch (e) {
      failed++;
      console.log(`FAIL  ${name}: ${e instanceof Failure ? e.message : e.stack}`);
    }
  }
}
console.log(`${queue.length} flows, ${Math.min(jobs, queue.length)} at a time`);
await Promise.all(Array.from({ length: Math.min(jobs, queue.length) }, worker));
for (const [k, v] of Object.entries(figures)) console.log(`figure: ${k}: ${v}`);
console.log(`screenshots in ${out}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

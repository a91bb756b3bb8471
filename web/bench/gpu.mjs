// The map's GPU work in headless Chromium (Debian's Chromium on the software GPU here; the machine
// is shared, so each run prints its load). First the page as a player opens it, at 1600 × 1000:
// the first complete map draw (the wind drawn), the first toolbar render, the frames with the
// particles on, where a frame goes (the layers taken away one by one), the frames drawn while the
// map is idle with the particles off, and the CPU of the browser's processes (`--antialias off` measures the map without multisampling). Then, at 1920 × 1080 in Mercator, the frame time of the particles at 65,536 and
// 262,144, of the wind colour field, the isobars and the glyphs; a global 0.25° grid to a texture
// (values R32F and an RGB image); a land-mask redraw; and what the caches hold on the GPU.
// Needs `npm run build`. Run: node bench/gpu.mjs [--gl disable-gpu|enable-unsafe-swiftshader]
//   [--width 1600 --height 1000] [--hash '#proj=mercator'] [--player: the first part only] [--dist another build]
//   [--rest 20: seconds of the window at rest] [--antialias off]
import { chromium } from 'playwright-core';
import { execSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../e2e/server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? process.argv[i + 1] : fallback;
};
const CHROMIUM = process.env.ORVANE_CHROMIUM ?? '/usr/bin/chromium';
// --disable-gpu (the default) or --enable-unsafe-swiftshader: both draw WebGL on SwiftShader and
// composite the page in software, reading each frame of the map back.
const GL = arg('gl', 'disable-gpu');
const FLAGS = ['--no-sandbox', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run', `--${GL}`];
const server = await startServer({ dist: arg('dist', join(here, '..', 'dist')), fixtures: join(here, '..', 'test', 'fixtures', 'api') });
console.log(`uptime: ${execSync('uptime').toString().trim()}`);

// WebGL finish() returns here before the GPU has done the work (a frame "finished" in 20 ms was
// read back after 5 s), so a frame's GPU time is taken up to a one-pixel read, which waits for
// everything drawn before it.
const SYNC = `const gl = window.zel.map.painter.context.gl; const px = new Uint8Array(4); const sync = () => gl.readPixels(0, 0, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, px);`;

// The CPU time of a browser's processes (all those started with `profile`), by process type.
function cpuTicks(profile) {
  const all = new Map();
  for (const d of readdirSync('/proc')) {
    if (!/^\d+$/.test(d)) continue;
    try {
      const stat = readFileSync(`/proc/${d}/stat`, 'utf8');
      const f = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      const cmd = readFileSync(`/proc/${d}/cmdline`, 'utf8');
      all.set(Number(d), { ppid: Number(f[1]), ticks: Number(f[11]) + Number(f[12]), type: /--type=([\w-]+)/.exec(cmd)?.[1] ?? 'browser', ours: cmd.includes(profile) });
    } catch {
      // gone meanwhile
    }
  }
  const ours = new Map([...all].filter(([, p]) => p.ours));
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, p] of all) if (!ours.has(pid) && ours.has(p.ppid)) grew = !!ours.set(pid, p);
  }
  return ours;
}
async function cpuShare(profile, ms) {
  const a = cpuTicks(profile);
  const t0 = Date.now();
  await new Promise((r) => setTimeout(r, ms));
  const b = cpuTicks(profile);
  const wall = Date.now() - t0;
  const by = {};
  for (const [pid, p] of b) if (a.has(pid)) by[p.type] = (by[p.type] ?? 0) + ((p.ticks - a.get(pid).ticks) * 1000) / CLOCK_TICKS;
  return Object.fromEntries(Object.entries(by).map(([k, v]) => [k, Math.round((100 * v) / wall)]));
}
const CLOCK_TICKS = Number(execSync('getconf CLK_TCK').toString()) || 100;
const shares = (by) => Object.entries(by).filter(([, v]) => v > 0).map(([k, v]) => `${k} ${v} %`).join(', ') || 'none';

// The ablation steps, each on top of the ones before.
const hide = (test) => `() => { const m = window.zel.map; for (const id of m.getLayersOrder()) { const l = m.getLayer(id); if (l.type !== 'custom' && (${test})) m.setLayoutProperty(id, 'visibility', 'none'); } }`;
const ABLATION = [
  ['everything shown, particles on', '() => { window.zel.weather.layers.particles.visible = true; }'],
  ['without the particles', '() => { window.zel.weather.layers.particles.visible = false; }'],
  ['without the wind colour field', '() => { window.zel.weather.layers.wind.visible = false; }'],
  ['without names and city dots', hide("l.type === 'symbol' || l.type === 'circle'")],
  ['without lines (graticule, coasts, borders)', hide("l.type === 'line'")],
  ['without land fills', hide("l.type === 'fill'")],
  ['without sky and atmosphere', "() => window.zel.map.setSky({ 'atmosphere-blend': 0, 'sky-horizon-blend': 0, 'horizon-fog-blend': 0, 'fog-ground-blend': 0 })"],
  ['without the background (nothing drawn)', hide("id === 'background'")],
];
function gpuProcessTicks(profile) {
  let t = 0;
  for (const [, p] of cpuTicks(profile)) if (p.type === 'gpu-process') t += p.ticks;
  return t;
}
// The map asked for a frame at each animation frame for `seconds` after a warm-up (frames queued
// before must not count), as the particles ask for them: the map's frames drawn (its render
// events; a forced redraw per animation frame would draw twice where the particles ask for one
// too), the mean interval, and the GPU process's CPU a frame.
async function redrawnFrames(page, profile, seconds = 6) {
  await page.evaluate(() => {
    window.__frames = 0;
    window.__redraw = true;
    const map = window.zel.map;
    map.on('render', () => window.__frames++);
    const f = () => {
      if (!window.__redraw) return;
      map.triggerRepaint();
      requestAnimationFrame(f);
    };
    requestAnimationFrame(f);
  });
  await page.waitForTimeout(2000);
  const a = gpuProcessTicks(profile);
  const n0 = await page.evaluate(() => window.__frames);
  const t0 = Date.now();
  await page.waitForTimeout(seconds * 1000);
  const n = Math.max(1, (await page.evaluate(() => window.__frames)) - n0);
  const wall = Date.now() - t0;
  await page.evaluate(() => (window.__redraw = false));
  return { n, interval: wall / n, gpuMs: ((gpuProcessTicks(profile) - a) * 1000) / CLOCK_TICKS / n };
}

// The page as a player opens it: the default view (the globe, the wind colour field, particles
// on), at --width × --height (1600 × 1000), in the weather mode.
async function asPlayerSees() {
  const W = Number(arg('width', 1600));
  const H = Number(arg('height', 1000));
  const profile = mkdtempSync(join(tmpdir(), 'orvane-gpu-'));
  const context = await chromium.launchPersistentContext(profile, { executablePath: CHROMIUM, headless: true, args: FLAGS, viewport: { width: W, height: H }, colorScheme: 'dark' });
  try {
    const page = context.pages()[0] ?? (await context.newPage());
    await page.addInitScript(() => localStorage.getItem('zel.mode') || localStorage.setItem('zel.mode', 'weather'));
    if (arg('antialias', 'on') === 'off') {
      await page.addInitScript(() => {
        const own = HTMLCanvasElement.prototype.getContext;
        HTMLCanvasElement.prototype.getContext = function (type, attributes) {
          return own.call(this, type, type === 'webgl2' ? { ...attributes, antialias: false } : attributes);
        };
      });
    }
    await page.goto(`${server.origin}/${arg('hash', '')}`);
    await page.waitForFunction(() => performance.getEntriesByName('zel:map').length > 0, null, { timeout: 300_000, polling: 500 });
    const first = await page.evaluate(() => performance.getEntriesByName('zel:map')[0].startTime);
    console.log(`the page at ${W} × ${H} (${GL}, antialias ${arg('antialias', 'on')}), as a player opens it:`);
    console.log(`  first complete map draw: ${(first / 1000).toFixed(1)} s after navigation`);
    // The toolbar's first render over five loads, this one the first: the page's own start, long
    // before the map's. The page is loaded once more, with its map drawn, for what follows.
    const toolbar = [await page.evaluate(() => performance.getEntriesByName('zel:toolbar')[0].startTime)];
    for (let i = 0; i < 4; i++) {
      await page.reload();
      await page.waitForFunction(() => performance.getEntriesByName('zel:toolbar').length > 0, null, { timeout: 300_000, polling: 100 });
      toolbar.push(await page.evaluate(() => performance.getEntriesByName('zel:toolbar')[0].startTime));
    }
    toolbar.sort((a, b) => a - b);
    console.log(`  first toolbar render: ${toolbar[2].toFixed(0)} ms after navigation (median of 5 loads)`);
    await page.reload();
    await page.waitForFunction(() => performance.getEntriesByName('zel:map').length > 0, null, { timeout: 300_000, polling: 500 });
    // Frames with the particles on: the intervals between animation frames, as the player sees them.
    const frames = await page.evaluate(async () => {
      const out = [];
      let last = await new Promise((r) => requestAnimationFrame(r));
      for (let i = 0; i < 20; i++) {
        const t = await new Promise((r) => requestAnimationFrame(r));
        out.push(t - last);
        last = t;
      }
      out.sort((a, b) => a - b);
      return { median: out[10], p90: out[18] };
    });
    console.log(`  particles on: a frame every ${frames.median.toFixed(0)} ms (median of 20, p90 ${frames.p90.toFixed(0)} ms)`);
    console.log(`  particles on, CPU over 5 s: ${shares(await cpuShare(profile, 5000))}`);
    // Where a frame goes: the map asked for a frame at each animation frame (as the particles do), the
    // layers taken away one after another, each step in the page loaded again (so that no frame
    // queued by the step before counts): the frame interval and the GPU process's CPU a frame.
    // Not timed to a pixel read: on the software GPU a read resolves the whole multisampled
    // buffer and waits for the queue, and cost about a second of CPU a frame itself.
    console.log(`  the map asked for a frame at each animation frame, the layers taken away one after another (frames over 6 s):`);
    for (let k = 0; k < ABLATION.length; k++) {
      await page.reload();
      await page.waitForFunction(() => performance.getEntriesByName('zel:map').length > 0, null, { timeout: 300_000, polling: 500 });
      await page.evaluate(() => window.zel.page.update((s) => ({ view: { ...s.view, particles: false } })));
      for (let i = 0; i <= k; i++) await page.evaluate(`(${ABLATION[i][1]})()`);
      const f = await redrawnFrames(page, profile);
      console.log(`    ${ABLATION[k][0]}: a frame every ${f.interval.toFixed(0)} ms (${f.n} frames), GPU process ${f.gpuMs.toFixed(0)} CPU-ms a frame`);
    }
    await page.reload();
    await page.waitForFunction(() => performance.getEntriesByName('zel:map').length > 0, null, { timeout: 300_000, polling: 500 });
    // Particles off: once the map is idle, nothing may draw while nothing changes. Counted over 120
    // animation frames (about 2 s when the page keeps up; longer on a slow machine, never cut short).
    const idle = await page.evaluate(async () => {
      const map = window.zel.map;
      window.zel.page.update((s) => ({ view: { ...s.view, particles: false } }));
      await new Promise((r) => map.once('idle', r));
      let renders = 0;
      let changes = 0;
      const count = () => renders++;
      const stop = window.zel.page.subscribe(() => changes++);
      map.on('render', count);
      for (let i = 0; i < 120; i++) await new Promise((r) => requestAnimationFrame(r));
      map.off('render', count);
      stop();
      return { renders, changes };
    });
    console.log(`  particles off, idle: ${idle.renders} map frames drawn in 120 animation frames (the page's state changed ${idle.changes} times meanwhile: polls, the clock)`);
    // The frames drawn before (the particles' among them) may still be queued on the GPU: wait for
    // them with a one-pixel read, so that the window at rest does not count their drawing.
    await page.evaluate(`(() => { ${SYNC} sync(); })()`);
    await page.evaluate(() => {
      window.__rest = { renders: 0, changes: 0 };
      window.zel.map.on('render', () => window.__rest.renders++);
      window.zel.page.subscribe(() => window.__rest.changes++);
    });
    // Over 20 s, not 5: a redraw at the clock's minute would otherwise count as a quarter of the window or not at all.
    const restMs = Number(arg('rest', 20)) * 1000;
    const rest = await cpuShare(profile, restMs);
    const during = await page.evaluate(() => window.__rest);
    console.log(`  particles off, at rest, CPU over ${restMs / 1000} s: ${shares(rest)} (${during.renders} map frames drawn, ${during.changes} changes of the page's state)`);
  } finally {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

await asPlayerSees();
if (process.argv.includes('--player')) {
  await server.close();
  process.exit(0);
}

// The layers one by one, at 1920 × 1080 in Mercator.
const browser = await chromium.launch({ executablePath: CHROMIUM, args: FLAGS });
const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
await page.addInitScript(() => localStorage.setItem('zel.mode', 'weather'));
await page.goto(`${server.origin}/#proj=mercator&c=-30,40,3.2`);
await page.waitForFunction(() => window.zel?.weather?.caches.wind.status() === 'ready' && window.zel.map.isStyleLoaded(), null, { timeout: 300_000 });
await page.evaluate(() => window.zel.page.update({ gettingWeatherDone: true }));
await page.waitForTimeout(1000);

// Median time of a synchronous redraw (map.redraw to a one-pixel read) with the given layers shown.
async function frameMs(setup, frames = 9) {
  return page.evaluate(
    async ({ setup, frames, SYNC }) => {
      const sync = new Function(`${SYNC} return sync;`)();
      const w = window.zel.weather;
      const map = window.zel.map;
      const L = w.layers;
      for (const l of [L.wind, L.particles, L.isobars]) l.visible = false;
      L.glyphs.mode = 'off';
      L.particles.forceActive = null;
      new Function('L', setup)(L);
      const times = [];
      for (let i = 0; i < frames + 3; i++) {
        const t0 = performance.now();
        map.redraw();
        sync();
        if (i >= 3) times.push(performance.now() - t0);
        await new Promise((r) => setTimeout(r, 0));
      }
      times.sort((a, b) => a - b);
      return times[times.length >> 1];
    },
    { setup, frames, SYNC },
  );
}

await page.keyboard.press('Shift+P');
await page.keyboard.press('i');
await page.keyboard.press('Shift+W');
await page.waitForFunction(() => window.zel.weather.caches.pressure.status() === 'ready', null, { timeout: 60_000 });
// Each figure is printed as it is measured: on a loaded machine the software GPU may lose the page
// (its watchdog), and the figures taken until then still count.
let lost = null;
page.on('crash', () => (lost = 'the page crashed'));
page.on('close', () => (lost ??= 'the page closed'));
async function step(name, f) {
  if (lost) return void console.log(`${name}: not measured (${lost})`);
  try {
    return await f();
  } catch (e) {
    lost ??= String(e.message ?? e).split('\n')[0];
    console.log(`${name}: failed (${lost})`);
  }
}
console.log(`frame time at 1920 × 1080 in Mercator (software GPU, machine shared), median of 9 redraws:`);
const base = await frameMs('');
console.log(`  base map alone: ${base.toFixed(1)} ms`);
for (const [k, setup] of [
  ['wind colour field', 'L.wind.visible = true;'],
  ['isobars', 'L.isobars.visible = true;'],
  ['barbs', "L.glyphs.mode = 'barbs';"],
  ['particles, 65,536', 'L.particles.visible = true; L.particles.forceActive = 65536;'],
  ['particles, 262,144', 'L.particles.visible = true; L.particles.forceActive = 262144;'],
]) {
  const v = await step(`  ${k}`, () => frameMs(setup));
  if (v !== undefined) console.log(`  ${k}: ${v.toFixed(1)} ms (+${(v - base).toFixed(1)} ms over the base map)`);
}
const capacity = await step('particle capacity', () => page.evaluate(() => window.zel.weather.layers.particles.capacity));
if (capacity !== undefined) console.log(`particle capacity at this width: ${capacity.toLocaleString('en')}; glyph anchors: ${await page.evaluate(() => window.zel.weather.layers.glyphs.count)}`);

const upload = await step('grid upload', () => page.evaluate(async (SYNC) => {
  const { gl, sync } = new Function(`${SYNC} return { gl, sync };`)();
  const nx = 1440;
  const ny = 721;
  const values = new Float32Array(nx * ny).map((_, i) => 1000 + (i % 50));
  const c = new OffscreenCanvas(nx, ny);
  const g = c.getContext('2d');
  g.fillStyle = '#406080';
  g.fillRect(0, 0, nx, ny);
  const bitmap = await createImageBitmap(await c.convertToBlob({ type: 'image/png' }), { premultiplyAlpha: 'none', colorSpaceConversion: 'none' });
  const time = (f) => {
    const out = [];
    for (let i = 0; i < 7; i++) {
      const t = gl.createTexture();
      gl.bindTexture(gl.TEXTURE_2D, t);
      const t0 = performance.now();
      f();
      sync();
      out.push(performance.now() - t0);
      gl.deleteTexture(t);
    }
    out.sort((a, b) => a - b);
    return out[3];
  };
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 1);
  const r32 = time(() => gl.texImage2D(gl.TEXTURE_2D, 0, gl.R32F, nx, ny, 0, gl.RED, gl.FLOAT, values));
  const rgb = time(() => gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGB8, gl.RGB, gl.UNSIGNED_BYTE, bitmap));
  gl.pixelStorei(gl.UNPACK_ALIGNMENT, 4);
  window.zel.map.painter.context.setDirty();
  return { r32, rgb };
}, SYNC));
if (upload) console.log(`a global 0.25° grid (1440 × 721) to a texture: values R32F ${upload.r32.toFixed(1)} ms, RGB image ${upload.rgb.toFixed(1)} ms`);

const mask = await step('land mask redraw', () => page.evaluate(async (SYNC) => {
  const sync = new Function(`${SYNC} return sync;`)();
  const map = window.zel.map;
  const m = window.zel.mask;
  window.zel.page.update((s) => ({ view: { ...s.view, clip: true } }));
  await new Promise((r) => setTimeout(r, 500));
  const L = window.zel.weather.layers;
  for (const l of [L.particles, L.isobars]) l.visible = false;
  L.wind.visible = true;
  const run = (force) => {
    const out = [];
    for (let i = 0; i < 9; i++) {
      if (force) m.lastView[0] = NaN;
      const t0 = performance.now();
      map.redraw();
      sync();
      out.push(performance.now() - t0);
    }
    out.sort((a, b) => a - b);
    return out[4];
  };
  return { kept: run(false), redrawn: run(true), level: m.lastLevel };
}, SYNC));
if (mask) console.log(`land mask (${mask.level}) redraw: +${(mask.redrawn - mask.kept).toFixed(1)} ms a frame when the view changed (${mask.kept.toFixed(1)} ms frame with the mask kept)`);

const MB = (b) => (b / 1e6).toFixed(1);
const cell = 1440 * 721;
console.log(`GPU memory of one cache at 0.25°, 16 textures: values (R32F) ${MB(16 * cell * 4)} MB, images (RGB8, stored as RGBA by most drivers) ${MB(16 * cell * 3)}–${MB(16 * cell * 4)} MB; five caches at most ≈ ${MB(2 * 16 * cell * 4 + 3 * 16 * cell * 4)} MB`);
const trail = 1920 * 1080 * 4;
console.log(`particles at 1920 × 1080: two trail textures ${MB(2 * trail)} MB, two particle buffers ${MB(2 * 262_144 * 16)} MB; land mask texture ${MB(1920 * 1080)} MB`);
await browser.close().catch(() => {});
await server.close();

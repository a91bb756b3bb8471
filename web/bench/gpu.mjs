// The map's GPU work in headless Chromium at 1920 × 1080 (Debian's Chromium on the software GPU
// here, so read the figures as ratios within one run): the frame time of the particles at 65,536
// and 262,144, of the wind colour field, the isobars and the glyphs; a global 0.25° grid to a
// texture (values R32F and an RGB image); a land-mask redraw; and what the caches hold on the GPU.
// Needs `npm run build`. Run: node bench/gpu.mjs
import { chromium } from 'playwright-core';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startServer } from '../e2e/server.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const server = await startServer({ dist: join(here, '..', 'dist'), fixtures: join(here, '..', 'test', 'fixtures', 'api') });
const browser = await chromium.launch({ executablePath: process.env.ORVANE_CHROMIUM ?? '/usr/bin/chromium', args: ['--no-sandbox', '--disable-gpu'] });
const page = await browser.newPage({ viewport: { width: 1920, height: 1080 } });
await page.addInitScript(() => localStorage.setItem('zel.mode', 'weather'));
await page.goto(`${server.origin}/#proj=mercator&c=-30,40,3.2`);
await page.waitForFunction(() => window.zel?.weather?.caches.wind.status() === 'ready' && window.zel.map.isStyleLoaded(), null, { timeout: 60_000 });
await page.evaluate(() => window.zel.page.update({ gettingWeatherDone: true }));
await page.waitForTimeout(1000);

// Median time of a synchronous redraw (map.redraw + gl.finish) with the given layers shown.
async function frameMs(setup, frames = 15) {
  return page.evaluate(
    async ({ setup, frames }) => {
      const w = window.zel.weather;
      const map = window.zel.map;
      const gl = map.painter.context.gl;
      const L = w.layers;
      for (const l of [L.wind, L.particles, L.isobars]) l.visible = false;
      L.glyphs.mode = 'off';
      L.particles.forceActive = null;
      new Function('L', setup)(L);
      const times = [];
      for (let i = 0; i < frames + 3; i++) {
        const t0 = performance.now();
        map.redraw();
        gl.finish();
        if (i >= 3) times.push(performance.now() - t0);
        await new Promise((r) => setTimeout(r, 0));
      }
      times.sort((a, b) => a - b);
      return times[times.length >> 1];
    },
    { setup, frames },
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
console.log(`frame time at 1920 × 1080 (software GPU, machine shared), median of 15 redraws:`);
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

const upload = await step('grid upload', () => page.evaluate(async () => {
  const gl = window.zel.map.painter.context.gl;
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
      gl.finish();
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
}));
if (upload) console.log(`a global 0.25° grid (1440 × 721) to a texture: values R32F ${upload.r32.toFixed(1)} ms, RGB image ${upload.rgb.toFixed(1)} ms`);

const mask = await step('land mask redraw', () => page.evaluate(async () => {
  const map = window.zel.map;
  const gl = map.painter.context.gl;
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
      gl.finish();
      out.push(performance.now() - t0);
    }
    out.sort((a, b) => a - b);
    return out[4];
  };
  return { kept: run(false), redrawn: run(true), level: m.lastLevel };
}));
if (mask) console.log(`land mask (${mask.level}) redraw: +${(mask.redrawn - mask.kept).toFixed(1)} ms a frame when the view changed (${mask.kept.toFixed(1)} ms frame with the mask kept)`);

const MB = (b) => (b / 1e6).toFixed(1);
const cell = 1440 * 721;
console.log(`GPU memory of one cache at 0.25°, 16 textures: values (R32F) ${MB(16 * cell * 4)} MB, images (RGB8, stored as RGBA by most drivers) ${MB(16 * cell * 3)}–${MB(16 * cell * 4)} MB; five caches at most ≈ ${MB(2 * 16 * cell * 4 + 3 * 16 * cell * 4)} MB`);
const trail = 1920 * 1080 * 4;
console.log(`particles at 1920 × 1080: two trail textures ${MB(2 * trail)} MB, two particle buffers ${MB(2 * 262_144 * 16)} MB; land mask texture ${MB(1920 * 1080)} MB`);
await browser.close().catch(() => {});
await server.close();

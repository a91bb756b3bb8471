// Benchmarks of the page's hot paths (a small main, run with `npm run bench`; the navigation to the
// first toolbar render and to the first complete map draw are measured by bench/gpu.mjs in Chromium):
//   ZELG decode of a global 0.25° field (1440 × 721), aligned and odd header
//   a HashState write (encode the state and hand it to the writer)
//   the page's script, gzipped, without the map library (needs `npm run build` first)
//   the map's CPU work: the 1:10m detail collections, the land mask triangulation (110m, 50m,
//   10m: time, vertices, bytes), the land test's index of the 1:10m land and a point tested
//   against it, the isobar labels' land raster, tracing 100,000 label cells,
//   decimating a 0.25° pressure grid
//   the polar chart's drawing: seven sails × 181 degrees, the envelope, foils and keep bands, as SVG markup
//   (React's production build, as the page runs it), and the speeds table (37 × 41 cells) in its views
// The GPU work (particles, colour fields, isobars, glyphs, textures, mask) is measured in
// Chromium by bench/gpu.mjs.
import { gzipSync } from 'node:zlib';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { decodeZelg } from '../src/api/zelg';
import { encodeHash, HashWriter } from '../src/state/hash';
import { DEFAULT_SETUP } from '../src/state/setup';
import { DEFAULT_ROUTER_VIEW, DEFAULT_VIEW } from '../src/state/view';
import { feature } from 'topojson-client';
import { createRequire } from 'node:module';
import { buildDetail } from '../src/map/detail-protocol';
import { landPolygons } from '../src/map/land';
import { LEVEL_LIMIT, triangulate } from '../src/map/mask-geometry';
import { buildLandIndex, landAt } from '../src/map/land-index';
import { landRaster, traceIsobars } from '../src/weather/isobars';
import { decimate } from '../src/weather/grid';
import { createElement } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { PolarDrawing } from '../src/boat/PolarChart';
import type { PolarAnswer } from '../src/boat/polar';
import { SpeedsDrawing, SpeedsNumbers } from '../src/boat/Speeds';
import type { SpeedTable } from '../src/boat/speeds';
import { time } from './timing';


function zelgBody(headerPad: number): ArrayBuffer {
  const nx = 1440;
  const ny = 721;
  const json = new TextEncoder().encode(JSON.stringify({ nx, ny, lo1: 0, la1: 90, dx: 0.25, dy: 0.25, globalGrid: true, scale: 0.01, offset: 1000, pad: 'x'.repeat(headerPad) }));
  const buf = new ArrayBuffer(8 + json.length + nx * ny * 2);
  const v = new DataView(buf);
  new Uint8Array(buf).set([0x5a, 0x45, 0x4c, 0x47]);
  v.setUint32(4, json.length, true);
  new Uint8Array(buf).set(json, 8);
  for (let i = 0; i < nx * ny; i++) v.setInt16(8 + json.length + 2 * i, (i % 4000) - 2000, true);
  return buf;
}

for (const pad of [0, 1]) {
  const body = zelgBody(pad);
  const odd = (new DataView(body).getUint32(4, true) + 8) % 2 === 1;
  time(`ZELG decode 1440 × 721 (${odd ? 'odd' : 'even'} header)`, 60, () => decodeZelg(body, 'pressure'));
}
console.log(`ZELG decode memory: body ${(zelgBody(0).byteLength / 1e6).toFixed(1)} MB, values ${((1440 * 721 * 4) / 1e6).toFixed(1)} MB (Float32Array), plus a ${((1440 * 721 * 2) / 1e6).toFixed(1)} MB aligned copy when the header is odd`);

const target = { text: '', current: () => target.text, replace: (t: string) => (target.text = t), remember: () => {} };
const writer = new HashWriter(target, () => 0);
const view = { ...DEFAULT_VIEW };
const setup = { ...DEFAULT_SETUP, via: [{ lat: 40, lon: -20 }, { lat: -10, lon: -30, gate: 2 }], from: { lat: 46.5, lon: -1.8 }, dest: { lat: -34, lon: 18 } };
time('HashState write', 20000, (i) => writer.schedule(encodeHash({ view: { ...view, center: [i % 360, 10, 3] }, setup, router: DEFAULT_ROUTER_VIEW, startIsGameFix: false })), 'µs');
writer.dispose();

const assets = new URL('../dist/assets/', import.meta.url);
if (existsSync(assets)) {
  const scripts = readdirSync(assets).filter((f) => f.endsWith('.js'));
  let raw = 0;
  let gz = 0;
  for (const f of scripts) {
    const bytes = readFileSync(new URL(f, assets));
    raw += bytes.length;
    gz += gzipSync(bytes, { level: 9 }).length;
  }
  console.log(`page script without the map library: ${(raw / 1000).toFixed(0)} kB, ${(gz / 1000).toFixed(0)} kB gzipped (${scripts.join(', ')})`);
} else console.log('page script: build the page first (npm run build)');

// The map's CPU work.
const require = createRequire(import.meta.url);
const land10 = new URL('../dist/data/land-10m.json', import.meta.url);
if (existsSync(land10)) {
  const topo = JSON.parse(readFileSync(land10, 'utf8'));
  for (const name of ['land', 'coast', 'borders'] as const) time(`1:10m detail, ${name} collection`, 3, () => buildDetail(topo, name));
  const polys10 = landPolygons(feature(topo, topo.objects.land) as never);
  let mesh = triangulate(polys10, LEVEL_LIMIT['10m']);
  time('land mask 10m: polygons + earcut + subdivision', 3, () => (mesh = triangulate(landPolygons(feature(topo, topo.objects.land) as never), LEVEL_LIMIT['10m'])));
  console.log(`land mask 10m: ${mesh.triangles} triangles, ${mesh.vertices.length / 2} vertices, ${(mesh.vertices.byteLength / 1e6).toFixed(1)} MB`);
  // The land test's index (its worker's work after the fetch), and a point tested against it.
  let index = buildLandIndex(polys10);
  time('land test: 1:10m polygons + index by bands', 3, () => (index = buildLandIndex(landPolygons(feature(topo, topo.objects.land) as never))));
  console.log(`land test index: ${index.offsets[index.offsets.length - 1]} edges, ${((index.edges.byteLength + index.offsets.byteLength) / 1e6).toFixed(1)} MB`);
  const points = Array.from({ length: 1000 }, (_, i) => [-180 + ((i * 137.508) % 360), -80 + ((i * 61.8) % 160)]);
  time('land test: a point (1,000 over the globe)', 200, (i) => landAt(index, points[i % 1000][0], points[i % 1000][1]), 'µs');
}
for (const level of ['110m', '50m'] as const) {
  const topo = JSON.parse(readFileSync(require.resolve(`world-atlas/countries-${level}.json`), 'utf8'));
  const polys = landPolygons(feature(topo, topo.objects.land) as never);
  let mesh = triangulate(polys, LEVEL_LIMIT[level]);
  time(`land mask ${level}: earcut + subdivision`, 5, () => (mesh = triangulate(polys, LEVEL_LIMIT[level])));
  console.log(`land mask ${level}: ${mesh.triangles} triangles, ${(mesh.vertices.byteLength / 1e6).toFixed(2)} MB`);
  if (level === '50m') time('isobar labels land raster (2,880 × 1,440 from 1:50m)', 3, () => landRaster(polys));
}

// A global 0.25° pressure field with lows and highs, decimated, traced over a wide view.
const nx = 1440;
const ny = 721;
const values = new Float32Array(nx * ny);
for (let j = 0; j < ny; j++) for (let i = 0; i < nx; i++) values[j * nx + i] = 1012 + 25 * Math.sin(i / 40) * Math.cos(j / 30) + 6 * Math.sin(i / 7 + j / 11);
const header = { nx, ny, lo1: 0, la1: 90, dx: 0.25, dy: 0.25, globalGrid: true };
let grid = decimate(values, header);
time('decimate a 0.25° grid (1440 × 721)', 30, () => (grid = decimate(values, header)));
let lines = 0;
time('trace isobar labels, whole world (≈100,000 cells)', 10, () => (lines = traceIsobars(grid, grid, 0.3, { west: -180, east: 180, south: -80, north: 80 }, null).length));
console.log(`isobar labels: ${lines} lines over the world`);

// The polar chart's drawing with all seven sails, foils and autosail keep bands: the first drawing
// of an answer (its paths built), then the TWA marker moving over a drawn answer.
const polar = JSON.parse(readFileSync(new URL('../test/fixtures/api/polar-imoca-lhrfp.json', import.meta.url), 'utf8')) as PolarAnswer;
const drawPolar = (p: PolarAnswer, twa: number) => renderToStaticMarkup(createElement('svg', null, createElement(PolarDrawing, { polar: p, all: p, mode: 'all', twa, sail: 'jib', autosail: true, unit: 'kt' }))).length;
const fresh = Array.from({ length: 70 }, () => structuredClone(polar));
time('polar chart, first drawing of an answer (7 sails × 181°, SVG markup)', 50, (i) => drawPolar(fresh[i], 60));
let markup = 0;
time('polar chart, the TWA marker moved (7 sails × 181°, SVG markup)', 200, (i) => (markup = drawPolar(polar, i % 181)));
console.log(`polar chart: ${(markup / 1024).toFixed(0)} KiB of SVG`);

// The speeds tab's table, 37 TWA rows × 41 TWS columns, in each of its three views.
const table = JSON.parse(readFileSync(new URL('../test/fixtures/api/table-imoca.json', import.meta.url), 'utf8')) as SpeedTable;
const mark = { row: 12, col: 12 };
for (const view of ['sail', 'speed'] as const) {
  time(`speeds table, "${view}" view (37 × 41 cells, SVG markup)`, 50, () => (markup = renderToStaticMarkup(createElement('svg', null, createElement(SpeedsDrawing, { table, view, mark }))).length));
  console.log(`speeds table "${view}": ${(markup / 1024).toFixed(0)} KiB of SVG`);
}
time('speeds table, "table" view (37 × 21 numbers, HTML markup)', 50, () => (markup = renderToStaticMarkup(createElement(SpeedsNumbers, { table, unit: 'kt', mark })).length));

await import('./route');
await import('./planning');
await import('./races-lab');
await import('./readout');

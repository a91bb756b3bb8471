// A small coast archive for the browser flows, written at test time: the 1:50m land (layer `land`)
// and its coast lines (layer `coast`) cut into vector tiles by geojson-vt, encoded by vt-pbf, in a
// PMTiles v3 file (127-byte header, one root directory, no compression), zooms 0 to 8 over a box.
import { writeFileSync, renameSync } from 'node:fs';
import { createRequire } from 'node:module';
import GeoJSONVT from 'geojson-vt';
import vtpbf from 'vt-pbf';
import { feature, mesh } from 'topojson-client';
import { zxyToTileId } from 'pmtiles';

const require = createRequire(import.meta.url);

function varint(out, n) {
  let v = n;
  while (v >= 0x80) {
    out.push((v % 0x80) | 0x80);
    v = Math.floor(v / 0x80);
  }
  out.push(v);
}

// The directory: count, tile id deltas, run lengths, lengths, offsets (0 when contiguous).
export function encodeDirectory(entries) {
  const out = [];
  varint(out, entries.length);
  let last = 0;
  for (const e of entries) {
    varint(out, e.tileId - last);
    last = e.tileId;
  }
  for (const e of entries) varint(out, e.runLength);
  for (const e of entries) varint(out, e.length);
  entries.forEach((e, i) => varint(out, i > 0 && e.offset === entries[i - 1].offset + entries[i - 1].length ? 0 : e.offset + 1));
  return Buffer.from(out);
}

function u64(buf, at, v) {
  buf.writeBigUInt64LE(BigInt(v), at);
}

export function writePmtiles(file, tiles, { minZoom, maxZoom, bounds, metadata }) {
  const sorted = [...tiles].sort((a, b) => a.tileId - b.tileId);
  const entries = [];
  let offset = 0;
  for (const t of sorted) {
    entries.push({ tileId: t.tileId, offset, length: t.data.length, runLength: 1 });
    offset += t.data.length;
  }
  const dir = encodeDirectory(entries);
  const meta = Buffer.from(JSON.stringify(metadata));
  const h = Buffer.alloc(127);
  h.write('PMTiles', 0, 'ascii');
  h[7] = 3;
  const dirAt = 127;
  const metaAt = dirAt + dir.length;
  const dataAt = metaAt + meta.length;
  u64(h, 8, dirAt);
  u64(h, 16, dir.length);
  u64(h, 24, metaAt);
  u64(h, 32, meta.length);
  u64(h, 40, dataAt);
  u64(h, 48, 0);
  u64(h, 56, dataAt);
  u64(h, 64, offset);
  u64(h, 72, entries.length);
  u64(h, 80, entries.length);
  u64(h, 88, entries.length);
  h[96] = 1; // clustered
  h[97] = 1; // internal compression: none
  h[98] = 1; // tile compression: none
  h[99] = 1; // vector tiles
  h[100] = minZoom;
  h[101] = maxZoom;
  h.writeInt32LE(Math.round(bounds[0] * 1e7), 102);
  h.writeInt32LE(Math.round(bounds[1] * 1e7), 106);
  h.writeInt32LE(Math.round(bounds[2] * 1e7), 110);
  h.writeInt32LE(Math.round(bounds[3] * 1e7), 114);
  h[118] = minZoom;
  h.writeInt32LE(Math.round(((bounds[0] + bounds[2]) / 2) * 1e7), 119);
  h.writeInt32LE(Math.round(((bounds[1] + bounds[3]) / 2) * 1e7), 123);
  const bytes = Buffer.concat([h, dir, meta, ...sorted.map((t) => t.data)]);
  writeFileSync(`${file}.part`, bytes);
  renameSync(`${file}.part`, file);
  return { tiles: entries.length, bytes: bytes.length };
}

// A ring clipped to a box [west, south, east, north] (Sutherland–Hodgman, one edge at a time).
function clipRing(ring, [w, s, e, n]) {
  let pts = ring.slice(0, -1);
  const edges = [
    [(p) => p[0] >= w, (a, b) => [w, a[1] + ((b[1] - a[1]) * (w - a[0])) / (b[0] - a[0])]],
    [(p) => p[0] <= e, (a, b) => [e, a[1] + ((b[1] - a[1]) * (e - a[0])) / (b[0] - a[0])]],
    [(p) => p[1] >= s, (a, b) => [a[0] + ((b[0] - a[0]) * (s - a[1])) / (b[1] - a[1]), s]],
    [(p) => p[1] <= n, (a, b) => [a[0] + ((b[0] - a[0]) * (n - a[1])) / (b[1] - a[1]), n]],
  ];
  for (const [inside, cross] of edges) {
    const out = [];
    for (let i = 0; i < pts.length; i++) {
      const a = pts[i];
      const b = pts[(i + 1) % pts.length];
      if (inside(a)) out.push(a);
      if (inside(a) !== inside(b)) out.push(cross(a, b));
    }
    pts = out;
    if (!pts.length) return [];
  }
  return [...pts, pts[0]];
}

const tileX = (lon, z) => Math.floor(((lon + 180) / 360) * 2 ** z);
const tileY = (lat, z) => Math.floor(((1 - Math.log(Math.tan(Math.PI / 4 + (lat * Math.PI) / 360)) / Math.PI) / 2) * 2 ** z);

// The fixture archive: 1:50m land within `bounds` [west, south, east, north], zooms 0–8.
export function writeCoastFixture(file, bounds = [-12, 42, 6, 53], maxZoom = 8) {
  const topo = JSON.parse(require('node:fs').readFileSync(require.resolve('world-atlas/land-50m.json'), 'utf8'));
  const land = feature(topo, topo.objects.land);
  // Every ring clipped to the box (plus a margin): what crosses ±180 lies far outside it.
  const box = [bounds[0] - 1, bounds[1] - 1, bounds[2] + 1, bounds[3] + 1];
  const parts = [];
  for (const f of land.features) {
    const polys = f.geometry.type === 'Polygon' ? [f.geometry.coordinates] : f.geometry.coordinates;
    for (const p of polys) {
      const rings = p.map((r) => clipRing(r, box)).filter((r) => r.length >= 4);
      if (rings.length && clipRing(p[0], box).length >= 4) parts.push({ type: 'Feature', properties: {}, geometry: { type: 'Polygon', coordinates: rings } });
    }
  }
  const inBox = ([x, y]) => x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3];
  const coastLines = [];
  for (const l of mesh(topo, topo.objects.land).coordinates) {
    let cur = [];
    for (const q of l) {
      if (inBox(q)) cur.push(q);
      else {
        if (cur.length >= 2) coastLines.push(cur);
        cur = [];
      }
    }
    if (cur.length >= 2) coastLines.push(cur);
  }
  const opts = { maxZoom, indexMaxZoom: 4, indexMaxPoints: 0, tolerance: 3, buffer: 64, extent: 4096 };
  const landIndex = new GeoJSONVT({ type: 'FeatureCollection', features: parts }, opts);
  const coastIndex = new GeoJSONVT({ type: 'FeatureCollection', features: [{ type: 'Feature', properties: {}, geometry: { type: 'MultiLineString', coordinates: coastLines } }] }, opts);
  const tiles = [];
  for (let z = 0; z <= maxZoom; z++) {
    for (let x = tileX(bounds[0], z); x <= tileX(bounds[2], z); x++) {
      for (let y = tileY(bounds[3], z); y <= tileY(bounds[1], z); y++) {
        const layers = {};
        const l = landIndex.getTile(z, x, y);
        const c = coastIndex.getTile(z, x, y);
        if (l) layers.land = l;
        if (c) layers.coast = c;
        if (!l && !c) continue;
        tiles.push({ tileId: zxyToTileId(z, x, y), data: Buffer.from(vtpbf.fromGeojsonVt(layers, { version: 2 })) });
      }
    }
  }
  return writePmtiles(file, tiles, {
    minZoom: 0,
    maxZoom,
    bounds,
    metadata: { name: 'coast fixture', vector_layers: [{ id: 'land', fields: {} }, { id: 'coast', fields: {} }] },
  });
}

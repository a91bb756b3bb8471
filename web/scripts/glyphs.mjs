// The map's label glyphs: signed distance fields of Noto Sans Regular (Debian's fonts-noto-core) in
// the map library's glyph protobuf, one file per range of 256 code points. Glyphs are drawn at
// 24 px with a 3 px border; a byte is 255 − 255 × (d / 8 + 0.25), d the distance in pixels to the
// outline (negative inside), so the outline sits at 191.
import { readFileSync } from 'node:fs';
import opentype from 'opentype.js';

export const FONT_NAME = 'Noto Sans Regular';
export const FONT_FILE = '/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf';

const SIZE = 24;
const BORDER = 3;
const RADIUS = 8;
const CUTOFF = 0.25;
const CURVE_STEPS = 8;

export function loadFont(file = FONT_FILE) {
  const bytes = readFileSync(file);
  return opentype.parse(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
}

// The outline as closed polylines in pixels, y pointing up from the baseline.
function outline(glyph) {
  const rings = [];
  let ring = null;
  let x = 0;
  let y = 0;
  const close = () => {
    if (ring && ring.length > 2) rings.push(ring);
    ring = null;
  };
  for (const c of glyph.getPath(0, 0, SIZE).commands) {
    if (c.type === 'M') {
      close();
      ring = [[c.x, -c.y]];
    } else if (c.type === 'L') {
      ring.push([c.x, -c.y]);
    } else if (c.type === 'Q' || c.type === 'C') {
      for (let s = 1; s <= CURVE_STEPS; s++) {
        const t = s / CURVE_STEPS;
        const u = 1 - t;
        if (c.type === 'Q') {
          ring.push([u * u * x + 2 * u * t * c.x1 + t * t * c.x, -(u * u * -y + 2 * u * t * c.y1 + t * t * c.y)]);
        } else {
          ring.push([
            u * u * u * x + 3 * u * u * t * c.x1 + 3 * u * t * t * c.x2 + t * t * t * c.x,
            -(u * u * u * -y + 3 * u * u * t * c.y1 + 3 * u * t * t * c.y2 + t * t * t * c.y),
          ]);
        }
      }
    } else if (c.type === 'Z') {
      close();
      continue;
    }
    const last = ring[ring.length - 1];
    x = last[0];
    y = last[1];
  }
  close();
  return rings;
}

// Distance field of one glyph: metrics and the (width + 6) × (height + 6) bytes.
// The em comes from the font: an empty outline (the space) carries none, and a NaN advance would
// be written as 0, running the words of every label together.
export function renderGlyph(glyph, ascender, unitsPerEm) {
  const advance = Math.round(((glyph.advanceWidth ?? 0) * SIZE) / unitsPerEm);
  const rings = outline(glyph);
  if (rings.length === 0) return { width: 0, height: 0, left: 0, top: 0, advance, bitmap: null };
  let xmin = Infinity;
  let ymin = Infinity;
  let xmax = -Infinity;
  let ymax = -Infinity;
  const segs = [];
  for (const r of rings) {
    for (let i = 0; i < r.length; i++) {
      const [ax, ay] = r[i];
      const [bx, by] = r[(i + 1) % r.length];
      xmin = Math.min(xmin, ax);
      xmax = Math.max(xmax, ax);
      ymin = Math.min(ymin, ay);
      ymax = Math.max(ymax, ay);
      if (ax !== bx || ay !== by) segs.push(ax, ay, bx, by);
    }
  }
  const left = Math.floor(xmin);
  const bottom = Math.floor(ymin);
  const topPx = Math.ceil(ymax);
  const width = Math.ceil(xmax) - left;
  const height = topPx - bottom;
  const w = width + 2 * BORDER;
  const h = height + 2 * BORDER;
  const bitmap = new Uint8Array(w * h);
  for (let j = 0; j < h; j++) {
    const py = topPx + BORDER - j - 0.5;
    for (let i = 0; i < w; i++) {
      const px = left - BORDER + i + 0.5;
      let best = Infinity;
      let winding = 0;
      for (let s = 0; s < segs.length; s += 4) {
        const ax = segs[s];
        const ay = segs[s + 1];
        const bx = segs[s + 2];
        const by = segs[s + 3];
        const dx = bx - ax;
        const dy = by - ay;
        let t = ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy);
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        const ex = ax + t * dx - px;
        const ey = ay + t * dy - py;
        const d2 = ex * ex + ey * ey;
        if (d2 < best) best = d2;
        // Non-zero winding: count crossings of the ray going right from the pixel.
        if ((ay <= py) !== (by <= py)) {
          const xc = ax + ((py - ay) / dy) * dx;
          if (xc > px) winding += by > ay ? 1 : -1;
        }
      }
      const d = winding !== 0 ? -Math.sqrt(best) : Math.sqrt(best);
      const v = Math.round(255 - 255 * (d / RADIUS + CUTOFF));
      bitmap[j * w + i] = v < 0 ? 0 : v > 255 ? 255 : v;
    }
  }
  return { width, height, left, top: topPx - ascender, advance, bitmap };
}

// Protocol buffer writing, just what the glyph format needs.
class Writer {
  constructor() {
    this.parts = [];
  }
  varint(n) {
    const out = [];
    let v = n >>> 0;
    while (v > 0x7f) {
      out.push((v & 0x7f) | 0x80);
      v >>>= 7;
    }
    out.push(v);
    this.parts.push(Uint8Array.from(out));
  }
  key(field, type) {
    this.varint((field << 3) | type);
  }
  uint(field, n) {
    this.key(field, 0);
    this.varint(n);
  }
  sint(field, n) {
    this.key(field, 0);
    this.varint(n >= 0 ? n * 2 : -n * 2 - 1);
  }
  bytes(field, b) {
    this.key(field, 2);
    this.varint(b.length);
    this.parts.push(b);
  }
  string(field, s) {
    this.bytes(field, new TextEncoder().encode(s));
  }
  finish() {
    const size = this.parts.reduce((a, p) => a + p.length, 0);
    const out = new Uint8Array(size);
    let at = 0;
    for (const p of this.parts) {
      out.set(p, at);
      at += p.length;
    }
    return out;
  }
}

export function encodeRange(name, start, glyphs) {
  const stack = new Writer();
  stack.string(1, name);
  stack.string(2, `${start}-${start + 255}`);
  for (const g of glyphs) {
    const m = new Writer();
    m.uint(1, g.id);
    if (g.bitmap) m.bytes(2, g.bitmap);
    m.uint(3, g.width);
    m.uint(4, g.height);
    m.sint(5, g.left);
    m.sint(6, g.top);
    m.uint(7, g.advance);
    stack.bytes(3, m.finish());
  }
  const top = new Writer();
  top.bytes(1, stack.finish());
  return top.finish();
}

// Every range of the Basic Multilingual Plane, those the font does not cover empty, so that the
// map never meets a missing range. Yields [file name, bytes].
export function* glyphRanges(font = loadFont()) {
  const ascender = Math.round((font.ascender * SIZE) / font.unitsPerEm);
  const map = font.tables.cmap.glyphIndexMap;
  const byRange = new Map();
  for (const key of Object.keys(map)) {
    const cp = Number(key);
    if (cp > 0xffff) continue;
    const r = cp >> 8;
    if (!byRange.has(r)) byRange.set(r, []);
    byRange.get(r).push(cp);
  }
  for (let r = 0; r < 256; r++) {
    const cps = (byRange.get(r) ?? []).sort((a, b) => a - b);
    const glyphs = cps.map((cp) => ({ id: cp, ...renderGlyph(font.glyphs.get(map[cp]), ascender, font.unitsPerEm) }));
    yield [`${r * 256}-${r * 256 + 255}.pbf`, encodeRange(FONT_NAME, r * 256, glyphs)];
  }
}

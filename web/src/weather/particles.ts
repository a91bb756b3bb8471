// Wind particles: the arithmetic of a frame (capacity, elapsed reference frames, sub-steps, step
// factor, spawn box and share, counts), kept apart from the GL layer so it can be tested.
export const SMALL_CAPACITY = 65_536;
export const LARGE_CAPACITY = 262_144;
export const MIN_PARTICLES = 2_048;
export const FADE = 0.985;
export const REFERENCE_S = 1 / 120;
export const MAX_FRAMES = 8;
export const MAX_SUBSTEPS = 16;
export const PER_PX2 = 0.03;
export const POINT_PX = 1.4;
export const BRIGHTEST_MS = 25;

export const capacityFor = (cssWidth: number) => (cssWidth < 700 ? SMALL_CAPACITY : LARGE_CAPACITY);

// Reference frames since the last move, held within 0.1 and 8 (1 at the first frame).
export function elapsedFrames(seconds: number | null): number {
  if (seconds === null) return 1;
  return Math.max(0.1, Math.min(MAX_FRAMES, seconds / REFERENCE_S));
}

export const subSteps = (r: number) => Math.min(MAX_SUBSTEPS, Math.ceil(2 * r));

// f = 0.01 × velocity × 2^(0.25 (zoom − 2)) × dpr × r / (512 × 2^zoom)
export const stepFactor = (velocity: number, zoom: number, dpr: number, r: number) => (0.01 * velocity * Math.pow(2, 0.25 * (zoom - 2)) * dpr * r) / (512 * Math.pow(2, zoom));

export const respawnChance = (normSpeed: number, r: number) => 1 - Math.pow(1 - Math.min(1, 0.01 + 0.02 * normSpeed), r);

// The trail fade of one frame, each channel then floored to a whole 1/255 so trails reach zero.
export function fadeByte(byte: number, r: number): number {
  return Math.floor(((byte / 255) * Math.pow(FADE, r)) * 255 + 1e-6);
}

export interface Box {
  west: number;
  east: number;
  south: number;
  north: number;
}

export interface SpawnBox extends Box {
  share: number;
}

// The box new particles are placed in, and the share of the view the model covers. Written into
// `out` (the frame loop passes its own, so a frame makes no objects here).
const SHIFTS = [0, -360, 360] as const;
const sinDeg = (d: number) => Math.sin((d * Math.PI) / 180);
const boxArea = (w: number, e: number, s: number, n: number) => Math.max(0, e - w) * Math.max(0, sinDeg(n) - sinDeg(s));

export function spawnBox(zoom: number, view: Box, grid: Box | null, out: SpawnBox = { west: 0, east: 0, south: 0, north: 0, share: 0 }): SpawnBox {
  const span = view.east - view.west;
  let w = -180;
  let e = 180;
  let s = -80;
  let n = 80;
  if (!(zoom < 3 || !(span < 300) || !Number.isFinite(span))) {
    const wx = span * 0.15;
    const wy = (view.north - view.south) * 0.15;
    w = view.west - wx;
    e = view.east + wx;
    s = Math.max(-80, view.south - wy);
    n = Math.min(80, view.north + wy);
  }
  out.west = w;
  out.east = e;
  out.south = s;
  out.north = n;
  out.share = 1;
  if (!grid) return out;
  let best = -1;
  for (const shift of SHIFTS) {
    const iw = Math.max(w, grid.west + shift);
    const ie = Math.min(e, grid.east + shift);
    const is = Math.max(s, grid.south);
    const inn = Math.min(n, grid.north);
    if (!(ie > iw && inn > is)) continue;
    const a = boxArea(iw, ie, is, inn);
    if (best < 0 || a > best) {
      best = a;
      out.west = iw;
      out.east = ie;
      out.south = is;
      out.north = inn;
    }
  }
  if (best < 0) {
    out.west = grid.west;
    out.east = grid.east;
    out.south = grid.south;
    out.north = grid.north;
    out.share = 0;
  } else out.share = best / boxArea(w, e, s, n);
  return out;
}

// The particles wanted for the visible area, then the active count with the model's share.
export interface CountInputs {
  zoom: number;
  dpr: number;
  globe: boolean;
  bufferWidth: number;
  bufferHeight: number;
  density: number;
  capacity: number;
  share: number;
}

const clampCount = (v: number, capacity: number) => Math.max(MIN_PARTICLES, Math.min(capacity, Math.round(v)));

export function particleCounts(o: CountInputs, out: { target: number; active: number } = { target: 0, active: 0 }): { target: number; active: number } {
  let area: number;
  if (o.zoom < 3) {
    const w = 512 * Math.pow(2, o.zoom) * o.dpr;
    area = o.globe ? (w * w) / (2 * Math.PI) : (w * w) / Math.PI;
  } else area = o.bufferWidth * o.bufferHeight * 1.69;
  const target = clampCount((area * PER_PX2 * o.density) / (o.dpr * o.dpr), o.capacity);
  out.target = target;
  out.active = clampCount(target * o.share, o.capacity);
  return out;
}

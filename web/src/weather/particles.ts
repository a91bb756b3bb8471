// Wind particles: the arithmetic of a frame (capacity, elapsed reference frames, sub-steps, step
// factor, spawn box and share, counts, the spread anew when the box changed), kept apart from the
// GL layer so it can be tested.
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

// ---- a new spawn box ----------------------------------------------------------------------------
// The particles are spread evenly over their spawn box (longitude uniform, sine of latitude
// uniform). When the box or the count changes (the map moved, zoomed, or the view's share of a
// regional model changed), the particles of the last box are not where the new one wants them: a
// zoom out left them all in the area viewed close in, a denser patch with a hard edge until they
// happened to drop, and a count that grew woke particles left where an older view had them. So on
// such a frame the particles are spread anew at once, each as if it had dropped only where it must:
// those outside the new box, those the old box holds more densely than the new one wants (kept with
// the ratio of the two densities), and those not active in the last frame; the others stay. The
// ones placed anew go to the part of the new box that the old one did not cover, and to the common
// part only by what its density lacks, so that the new box is evenly filled the frame after.

// A box in longitude (degrees, the east end may pass 180) and in the sine of latitude.
export interface SinBox {
  west: number;
  east: number;
  sinS: number;
  sinN: number;
}

export const RESEED_BOXES = 5;

export interface ReseedPlan {
  reseed: boolean; // the box or the count changed: the rule below applies this frame
  prev: SinBox; // the last frame's box, turned by a whole turn to lie over the new one
  keep: number; // the chance that a particle in both boxes stays
  fresh: number; // particles from this index on were not active: all placed anew
  boxes: SinBox[]; // where those placed anew go: box k by the cumulative weights
  weights: number[]; // cumulative, the last 1
}

export const WORLD_SIN: Readonly<SinBox> = { west: -180, east: 180, sinS: -1, sinN: 1 };

export function sinBox(b: Box, out: SinBox = { west: 0, east: 0, sinS: 0, sinN: 0 }): SinBox {
  out.west = b.west;
  out.east = b.east;
  out.sinS = sinDeg(b.south);
  out.sinN = sinDeg(b.north);
  return out;
}

const sinArea = (b: SinBox) => Math.max(0, b.east - b.west) * Math.max(0, b.sinN - b.sinS);
const setBox = (o: SinBox, west: number, east: number, sinS: number, sinN: number) => {
  o.west = west;
  o.east = east;
  o.sinS = sinS;
  o.sinN = sinN;
};

export function newReseedPlan(): ReseedPlan {
  const box = () => ({ west: 0, east: 0, sinS: 0, sinN: 0 });
  return { reseed: false, prev: box(), keep: 1, fresh: 0, boxes: Array.from({ length: RESEED_BOXES }, box), weights: new Array<number>(RESEED_BOXES).fill(1) };
}

// The plan of a frame whose box is `box` with `count` active particles, after a frame that had
// `prevBox` with `prevCount`. Written into `out` (the frame loop passes its own).
export function reseedPlan(prevBox: Readonly<SinBox>, prevCount: number, box: Readonly<SinBox>, count: number, out: ReseedPlan = newReseedPlan()): ReseedPlan {
  const s0 = out.boxes[0];
  const s1 = out.boxes[1];
  const s2 = out.boxes[2];
  const s3 = out.boxes[3];
  const s4 = out.boxes[4];
  const w = out.weights;
  setBox(s0, box.west, box.east, box.sinS, box.sinN);
  w.fill(1);
  out.keep = 1;
  out.fresh = count;
  out.reseed = !(prevCount === count && prevBox.west === box.west && prevBox.east === box.east && prevBox.sinS === box.sinS && prevBox.sinN === box.sinN);
  // the last box a whole turn round where it overlaps the new one most
  let shift = 0;
  let overlap = -1;
  for (const k of SHIFTS) {
    const o = Math.min(box.east, prevBox.east + k) - Math.max(box.west, prevBox.west + k);
    if (o > overlap) [overlap, shift] = [o, k];
  }
  setBox(out.prev, prevBox.west + shift, prevBox.east + shift, prevBox.sinS, prevBox.sinN);
  if (!out.reseed) return out;
  const p = out.prev;
  const old = Math.min(prevCount, count);
  const prevArea = sinArea(p);
  const area = sinArea(box);
  const d0 = prevArea > 0 ? old / prevArea : 0;
  const d1 = area > 0 ? count / area : 0;
  out.keep = d0 > 0 ? Math.min(1, d1 / d0) : 1;
  out.fresh = prevCount;
  const iw = Math.max(box.west, p.west);
  const ie = Math.min(box.east, p.east);
  const is = Math.max(box.sinS, p.sinS);
  const inn = Math.min(box.sinN, p.sinN);
  if (!(ie > iw && inn > is)) return out;
  // the new box less the common part, in four pieces, then the common part
  setBox(s0, box.west, box.east, box.sinS, is);
  setBox(s1, box.west, box.east, inn, box.sinN);
  setBox(s2, box.west, iw, is, inn);
  setBox(s3, ie, box.east, is, inn);
  setBox(s4, iw, ie, is, inn);
  // the outer pieces at the new density, the common part at what it lacks
  let total = 0;
  for (let k = 0; k < RESEED_BOXES; k++) w[k] = total += sinArea(out.boxes[k]) * (k === RESEED_BOXES - 1 ? Math.max(0, d1 - d0) : d1);
  if (!(total > 0)) {
    setBox(s0, box.west, box.east, box.sinS, box.sinN);
    w.fill(1);
    return out;
  }
  for (let k = 0; k < RESEED_BOXES; k++) w[k] = k === RESEED_BOXES - 1 ? 1 : w[k] / total;
  return out;
}

// Whether a place (longitude in degrees, sine of latitude) lies in a box, longitudes a turn apart
// being the same place (the shader's `inBox`).
export function inSinBox(lon: number, sinLat: number, b: Readonly<SinBox>): boolean {
  const span = b.east - b.west;
  let d = lon - b.west;
  d -= 360 * Math.floor(d / 360);
  return (span >= 360 || d <= span) && sinLat >= b.sinS && sinLat <= b.sinN;
}

// What the move pass does with one particle on a frame of `plan` (the shader's rule, for the
// tests): its new place, or null when it stays. `random` gives numbers in [0, 1).
export function reseedParticle(plan: Readonly<ReseedPlan>, spawn: Readonly<SinBox>, index: number, lon: number, sinLat: number, random: () => number): [number, number] | null {
  if (!plan.reseed) return null;
  const anew = index >= plan.fresh || !inSinBox(lon, sinLat, spawn) || (inSinBox(lon, sinLat, plan.prev) && random() >= plan.keep);
  if (!anew) return null;
  const pick = random();
  let b = plan.boxes[RESEED_BOXES - 1];
  for (let k = RESEED_BOXES - 2; k >= 0; k--) if (pick < plan.weights[k]) b = plan.boxes[k];
  const west = b.west + (b.east - b.west) * random();
  return [west - 360 * Math.floor((west + 180) / 360), b.sinS + (b.sinN - b.sinS) * random()];
}

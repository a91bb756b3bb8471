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

const boxArea = (b: Box) => Math.max(0, b.east - b.west) * Math.max(0, Math.sin((b.north * Math.PI) / 180) - Math.sin((b.south * Math.PI) / 180));

export interface SpawnBox extends Box {
  share: number;
}

// The box new particles are placed in, and the share of the view the model covers.
export function spawnBox(zoom: number, view: Box, grid: Box | null): SpawnBox {
  let box: Box;
  const span = view.east - view.west;
  if (zoom < 3 || !(span < 300) || !Number.isFinite(span)) box = { west: -180, east: 180, south: -80, north: 80 };
  else {
    const wx = span * 0.15;
    const wy = (view.north - view.south) * 0.15;
    box = { west: view.west - wx, east: view.east + wx, south: Math.max(-80, view.south - wy), north: Math.min(80, view.north + wy) };
  }
  if (!grid) return { ...box, share: 1 };
  let best: Box | null = null;
  for (const shift of [0, -360, 360]) {
    const g = { west: grid.west + shift, east: grid.east + shift, south: grid.south, north: grid.north };
    const i = { west: Math.max(box.west, g.west), east: Math.min(box.east, g.east), south: Math.max(box.south, g.south), north: Math.min(box.north, g.north) };
    if (i.east > i.west && i.north > i.south && (!best || boxArea(i) > boxArea(best))) best = i;
  }
  if (!best) return { ...grid, share: 0 };
  return { ...best, share: boxArea(best) / boxArea(box) };
}

// The particles wanted for the visible area, then the active count with the model's share.
export function particleCounts(o: { zoom: number; dpr: number; globe: boolean; bufferWidth: number; bufferHeight: number; density: number; capacity: number; share: number }): { target: number; active: number } {
  let area: number;
  if (o.zoom < 3) {
    const w = 512 * Math.pow(2, o.zoom) * o.dpr;
    area = o.globe ? (w * w) / (2 * Math.PI) : (w * w) / Math.PI;
  } else area = o.bufferWidth * o.bufferHeight * 1.69;
  const clamp = (v: number) => Math.max(MIN_PARTICLES, Math.min(o.capacity, Math.round(v)));
  const target = clamp((area * PER_PX2 * o.density) / (o.dpr * o.dpr));
  return { target, active: clamp(target * o.share) };
}

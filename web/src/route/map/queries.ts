// What the open route answers about itself on the map: the alternative way to a point of an
// isochrone (/near), the best ways at the hour marks (/best) and the projections of fixed courses
// from the boat (/api/projections): the features drawn, the popover's texts and where it goes.
import { sailByNumber, type Tack } from '../../state/setup';
import { convertDistance, formatNumber, UNIT_LABELS, type Units } from '../../state/units';

export type LonLat = [number, number];

export interface NearAnswer {
  t: string;
  hours: number;
  lat: number;
  lon: number;
  heading: number;
  twa: number;
  tack: 'port' | 'starboard';
  sail: number;
  speed: number;
  twd: number;
  tws: number;
  stamina: number;
  penalty: number;
  toGo: number | null;
  left: number | null;
  away: number | null;
  path: LonLat[];
  sails: number[];
}

export interface BestPoint {
  lat: number;
  lon: number;
  left: number | null;
  away: number | null;
  path: LonLat[];
  sails: number[];
}

export interface BestMark {
  hours: number;
  t: string;
  route: { lat: number; lon: number; left: number | null; away: number | null };
  nearest: BestPoint;
  farthest: BestPoint | null;
}

// A path cut into runs of one sail, each coloured by it; a sail list that does not fit the path
// (one sail per leg) leaves the whole path white.
export function pathRuns(path: readonly LonLat[], sails: readonly number[]): { coords: LonLat[]; colour: string }[] {
  if (path.length < 2) return [];
  if (sails.length !== path.length - 1) return [{ coords: [...path], colour: '#ffffff' }];
  const runs: { coords: LonLat[]; colour: string }[] = [];
  let from = 0;
  for (let i = 1; i <= sails.length; i++) {
    if (i === sails.length || sails[i] !== sails[from]) {
      runs.push({ coords: path.slice(from, i + 1), colour: sailByNumber(sails[from]).colour });
      from = i;
    }
  }
  return runs;
}

export const BEST_COLOURS = { nearest: '#18c7e0', farthest: '#ff3fa4' } as const;

// A distance in the unit, whole, thousands apart by thin spaces.
export const wholeDistance = (nm: number, unit: Units['distance']) => `${formatNumber(convertDistance(nm, unit), 0).replace(/ /g, '\u2009')} ${UNIT_LABELS.distance[unit]}`;

export interface BestWay {
  kind: 'nearest' | 'farthest';
  colour: string;
  hours: number;
  t: string;
  gain: number; // nm
  label: string;
  point: BestPoint;
}

// The ways worth drawing: at least 2 nm better than the route at that hour, on a path of two points
// or more. "Nearest" gains on the distance left, "farthest" on the distance made from the start.
export function bestWays(marks: readonly BestMark[], unit: Units['distance']): BestWay[] {
  const out: BestWay[] = [];
  for (const m of marks) {
    const ways: [BestWay['kind'], BestPoint | null, number][] = [
      ['nearest', m.nearest, m.route.left !== null && m.nearest?.left !== null && m.nearest ? m.route.left - (m.nearest.left as number) : NaN],
      ['farthest', m.farthest, m.farthest && m.farthest.away !== null ? m.farthest.away - (m.route.away ?? 0) : NaN],
    ];
    for (const [kind, point, gain] of ways) {
      if (!point || !(gain >= 2) || !(point.path?.length >= 2)) continue;
      const word = kind === 'nearest' ? 'closer' : 'farther';
      out.push({ kind, colour: BEST_COLOURS[kind], hours: m.hours, t: m.t, gain, point, label: `+${m.hours} h · ${wholeDistance(gain, unit)} ${word}` });
    }
  }
  return out;
}

// ---- Projections ------------------------------------------------------------------------------

// Where the projections leave from: the open route's state at the shown time, or the router's start.
export interface ProjectionStart {
  from: { lat: number; lon: number };
  time: number | null; // ms
  boat: string;
  options: string;
  sail: string; // a sail number in decimal, or a sail key, or "auto"
  tack: Tack;
  stamina: number;
  noStamina: boolean;
  model: string;
  windStep: number;
}

export function projectionBody(s: ProjectionStart, to: { lat: number; lon: number }): Record<string, unknown> {
  const body: Record<string, unknown> = { boat: s.boat, options: s.options, sail: s.sail };
  if (s.tack !== 'auto') body.tack = s.tack;
  body.stamina = Math.round(s.stamina * 10) / 10;
  if (s.noStamina) body.noStamina = true;
  body.from = { lat: s.from.lat, lon: s.from.lon };
  body.to = { lat: to.lat, lon: to.lon };
  if (s.time !== null) body.time = new Date(s.time).toISOString();
  if (s.model !== 'gfs') body.model = s.model;
  if (s.windStep !== 3) body.windStep = s.windStep;
  return body;
}

export interface ProjectionLine {
  kind: 'heading' | 'twa' | 'greatCircle';
  end: string;
  hours: number;
  distance: number;
  off: number;
  nearest: number;
  points: LonLat[];
}

export interface ProjectionsAnswer {
  heading: number;
  twa: number;
  lines: ProjectionLine[];
}

const LINE_NAMES = { heading: 'heading held', twa: 'TWA held', greatCircle: 'great circle' } as const;

// "{h} h" or "{h} h {m}", from hours rounded to the minute.
export function hoursText(hours: number): string {
  const minutes = Math.max(0, Math.round(hours * 60));
  const h = Math.floor(minutes / 60);
  const m = minutes % 60;
  return m ? `${h} h ${String(m).padStart(2, '0')}` : `${h} h`;
}

// The popover's three rows: name, order, time, distance and how the line ends.
export function projectionRows(a: ProjectionsAnswer, unit: Units['distance']): { name: string; order: string; time: string; distance: string; end: string }[] {
  return a.lines.map((l) => {
    const order = l.kind === 'heading' ? `HDG ${String(Math.round(a.heading)).padStart(3, '0')}°` : l.kind === 'twa' ? `TWA ${a.twa > 0 ? '+' : ''}${Math.round(a.twa)}°` : 'to here';
    let end = '';
    if (l.end === 'land') end = 'ashore';
    else if (l.end === 'wind') end = 'run ends';
    else if (l.end !== 'length' && l.off >= 1) end = `${wholeDistance(l.off, unit)} off`;
    return { name: LINE_NAMES[l.kind], order, time: hoursText(l.hours), distance: wholeDistance(l.distance, unit), end };
  });
}

export interface Rect {
  x: number;
  y: number;
  w: number;
  h: number;
}

const overlap = (a: Rect, b: Rect) => Math.max(0, Math.min(a.x + a.w, b.x + b.w) - Math.max(a.x, b.x)) * Math.max(0, Math.min(a.y + a.h, b.y + b.h) - Math.max(a.y, b.y));

// Samples along screen polylines, every 6 px, at most 40 per segment.
export function lineSamples(lines: readonly (readonly { x: number; y: number }[])[]): { x: number; y: number }[] {
  const out: { x: number; y: number }[] = [];
  for (const l of lines)
    for (let i = 1; i < l.length; i++) {
      const a = l[i - 1];
      const b = l[i];
      const n = Math.min(40, Math.max(1, Math.ceil(Math.hypot(b.x - a.x, b.y - a.y) / 6)));
      for (let k = 0; k <= n; k++) out.push({ x: a.x + ((b.x - a.x) * k) / n, y: a.y + ((b.y - a.y) * k) / n });
    }
  return out;
}

// The popover's place near the pointer: offsets of 16, 48 and 96 px in eight directions, the one of
// least cost: the panels it covers, its part outside the map × its height, the line samples under it
// (6 px margin) × 10 % of its area each, and the offset itself.
export function placePopover(pointer: { x: number; y: number }, size: { w: number; h: number }, map: { w: number; h: number }, panels: readonly Rect[], samples: readonly { x: number; y: number }[]): { x: number; y: number } {
  let best = { x: pointer.x + 16, y: pointer.y + 16 };
  let bestCost = Infinity;
  for (const d of [16, 48, 96])
    for (let k = 0; k < 8; k++) {
      const a = (k * Math.PI) / 4;
      const dx = Math.round(Math.cos(a) * d);
      const dy = Math.round(Math.sin(a) * d);
      // the box hangs off the pointer on the side of its direction
      const x = pointer.x + dx - (dx < 0 ? size.w : dx === 0 ? size.w / 2 : 0);
      const y = pointer.y + dy - (dy < 0 ? size.h : dy === 0 ? size.h / 2 : 0);
      const box = { x, y, w: size.w, h: size.h };
      let cost = d;
      for (const p of panels) cost += overlap(box, p);
      const inside = overlap(box, { x: 0, y: 0, w: map.w, h: map.h });
      cost += ((size.w * size.h - inside) / Math.max(1, size.w)) * size.h;
      let under = 0;
      for (const s of samples) if (s.x >= x - 6 && s.x <= x + size.w + 6 && s.y >= y - 6 && s.y <= y + size.h + 6) under++;
      cost += under * 0.1 * size.w * size.h;
      if (cost < bestCost) {
        bestCost = cost;
        best = { x, y };
      }
    }
  return best;
}

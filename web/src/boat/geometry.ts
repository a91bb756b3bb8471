// The polar chart's drawing as path strings, built once per polar answer and scale and kept with
// the answer: moving the TWA marker redraws only the marker. Runs of one look (the foils' shade,
// one sail of the envelope) are one path each, so the chart stays a few dozen nodes.
import { SAILS } from '../state/setup';
import { convertSpeed, type Units } from '../state/units';
import { ringSteps, sailRuns, toXY, VIEW, type PolarAnswer, type PolarSail } from './polar';

const f1 = (v: number) => (Math.round(v * 10) / 10).toString();
const pt = (xy: [number, number]) => `${f1(xy[0])},${f1(xy[1])}`;

export interface Label {
  x: number;
  y: number;
  text: string;
}

export interface EnvelopeRun {
  from: number;
  sail: number;
  d: string;
  label: Label | null;
}

export interface Geometry {
  full: number; // the outer ring in knots
  k: number; // knots to the speed unit
  sectors: [string, string];
  rings: string; // every ring in one path
  ringLabels: Label[];
  radials: string; // the 19 radial lines in one path
  angleLabels: Label[];
  foil: { opacity: number; d: string }[]; // the rim, one path per shade
  max: { d: string; label: Label } | null;
  envelope: EnvelopeRun[];
  vmg: [number, number][]; // the ends of the best VMG lines
  top: [number, number];
  curves: Map<PolarAnswer, { key: string; id: number; d: string }[]>;
  keeps: Map<number, string>; // a sail's keep bands, by sail id
}

// A path through the speeds of one curve, from degree `a` to degree `b`.
export function curveRange(speeds: readonly number[], a: number, b: number, full: number): string {
  let d = '';
  for (let i = a; i <= b; i++) d += (i === a ? 'M' : 'L') + pt(toXY(i, speeds[i], full));
  return d;
}

// The arc of radius r (knots) from TWA a0 to a1; with `sector` closed through the centre.
function arc(r: number, a0: number, a1: number, full: number, sector: boolean): string {
  const rr = f1((r / full) * VIEW.r);
  const start = pt(toXY(a0, r, full));
  const end = pt(toXY(a1, r, full));
  return sector ? `M${VIEW.cx},${VIEW.cy}L${start}A${rr},${rr} 0 0 1 ${end}Z` : `M${start}A${rr},${rr} 0 0 1 ${end}`;
}

const SHADES = 10;

function build(polar: PolarAnswer, unit: Units['speed']): Geometry {
  const k = convertSpeed(1, unit);
  const { step, rings } = ringSteps(polar.top.speed * k);
  const full = (step * rings) / k;
  const rimR = (px: number) => (px / VIEW.r) * full;
  let ringPath = '';
  const ringLabels: Label[] = [];
  for (let i = 1; i <= rings; i++) {
    const r = (i * step) / k;
    ringPath += arc(r, 0, 180, full, false);
    ringLabels.push({ x: VIEW.cx - 4, y: VIEW.cy - (r / full) * VIEW.r + 3, text: String(i * step) });
  }
  let radials = '';
  const angleLabels: Label[] = [];
  for (let a = 0; a <= 180; a += 10) {
    radials += `M${VIEW.cx},${VIEW.cy}L${pt(toXY(a, full, full))}`;
    if (a % 30 === 0) {
      const [x, y] = toXY(a, full * 1.07, full);
      angleLabels.push({ x, y: y + 3, text: `${a}°` });
    }
  }
  // The rim from radius 151 to 155, each degree shaded by the share of the foils' gain there.
  const shades: string[] = Array.from({ length: SHADES }, () => '');
  const foil = polar.foil;
  if (foil && foil.ratio > 1) {
    for (let a = 0; a < 180; a++) {
      const g = (foil.factor[a] - 1) / (foil.ratio - 1);
      if (!(g > 0.005)) continue;
      const s = Math.min(SHADES, Math.max(1, Math.ceil(g * SHADES))) - 1;
      shades[s] += `M${pt(toXY(a, rimR(151), full))}L${pt(toXY(a + 1, rimR(155), full))}`;
    }
  }
  const max = polar.maxSpeed;
  const env = polar.envelope;
  const envelope = sailRuns(env.sails).map(([a, b, sail]) => {
    // Each run reaches to the next one's first degree, so that the envelope stays unbroken.
    const end = Math.min(env.speeds.length - 1, b + 1);
    const mid = Math.round((a + b) / 2);
    const [lx, ly] = toXY(mid, env.speeds[mid] * 1.08, full);
    return { from: a, sail, d: curveRange(env.speeds, a, end, full), label: b - a + 1 >= 12 ? { x: lx, y: ly, text: SAILS[sail - 1]?.short ?? String(sail) } : null };
  });
  return {
    full,
    k,
    sectors: [arc(full, 0, polar.bestVmg.upwind.twa, full, true), arc(full, polar.bestVmg.downwind.twa, 180, full, true)],
    rings: ringPath,
    ringLabels,
    radials,
    angleLabels,
    foil: shades.map((d, i) => ({ opacity: (i + 1) / SHADES, d })).filter((s) => s.d),
    max: max !== null && max <= full && polar.top.speed >= 0.9 * max ? { d: arc(max, 0, 180, full, false), label: { x: VIEW.cx + 4, y: VIEW.cy - (max / full) * VIEW.r - 2, text: (max * k).toFixed(1) } } : null,
    envelope,
    vmg: (['upwind', 'downwind'] as const).map((w) => {
      const b = polar.bestVmg[w];
      return toXY(b.twa, env.speeds[Math.round(b.twa)] ?? 0, full);
    }),
    top: toXY(polar.top.twa, polar.top.speed, full),
    curves: new Map(),
    keeps: new Map(),
  };
}

const cache = new WeakMap<PolarAnswer, Map<string, Geometry>>();

// The drawing of a polar in a speed unit, made once and kept while the answer lives.
export function geometry(polar: PolarAnswer, unit: Units['speed']): Geometry {
  let byUnit = cache.get(polar);
  if (!byUnit) cache.set(polar, (byUnit = new Map()));
  let g = byUnit.get(unit);
  if (!g) byUnit.set(unit, (g = build(polar, unit)));
  return g;
}

// The sails' curves of `source` (the polar itself, or the "all" mode's second answer) on this scale.
export function curves(g: Geometry, source: PolarAnswer): { key: string; id: number; d: string }[] {
  let c = g.curves.get(source);
  if (!c) g.curves.set(source, (c = source.sails.map((s) => ({ key: s.key, id: s.id, d: curveRange(s.speeds, 0, s.speeds.length - 1, g.full) }))));
  return c;
}

// A sail's keep bands as one path, just inside the rim.
export function keepPath(g: Geometry, sail: PolarSail): string {
  let d = g.keeps.get(sail.id);
  if (d === undefined) {
    const inner = (146 / VIEW.r) * g.full;
    d = '';
    for (const [a, b] of sail.keep) for (let i = a; i <= b; i++) d += (i === a ? 'M' : 'L') + pt(toXY(i, inner, g.full));
    g.keeps.set(sail.id, d);
  }
  return d;
}

// The speeds tab: the table of speeds (GET /api/boats/{id}/table) drawn as cells, by best sail,
// by speed on a blue ramp, or as numbers. Cells of one colour are one path, so the drawing stays a
// few dozen nodes whatever the table's size.
import { getSpeedTable } from '../api/boats';
import { readRaw } from '../state/storage';

export interface SpeedTable {
  twa: number[];
  tws: number[];
  speed: number[][]; // rows by TWA, columns by TWS
  sail: number[][];
  max: number;
}

export type HeatView = 'sail' | 'speed' | 'table';

// The stored view; an older "numbers" reads as the table.
export function readHeat(): HeatView {
  const v = readRaw('zel.polar.heat');
  if (v === 'numbers') return 'table';
  return v === 'speed' || v === 'table' ? v : 'sail';
}

export const CELL = { w: 6, h: 7.5 } as const;

const hex = (c: string) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
const toHex = (rgb: number[]) => `#${rgb.map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;

// Thirteen steps from dark to light, interpolated between the two ends.
export const RAMP: readonly string[] = (() => {
  const a = hex('#0d366b');
  const b = hex('#cde2fb');
  return Array.from({ length: 13 }, (_, i) => toHex(a.map((v, k) => v + ((b[k] - v) * i) / 12)));
})();

// The ramp's step for a speed, the table's max the lightest.
export function rampStep(speed: number, max: number): number {
  if (!(max > 0) || !(speed > 0)) return 0;
  return Math.min(12, Math.max(0, Math.round((speed / max) * 12)));
}

// Black or white text, whichever stands out more on the colour (relative luminance, WCAG).
export function textOn(colour: string): '#000' | '#fff' {
  const [r, g, b] = hex(colour).map((v) => {
    const c = v / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  const l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? '#000' : '#fff';
}

const RAMP_TEXT = RAMP.map(textOn);

// The cells grouped by a key (a sail number or a ramp step): one path of rectangles per key.
export function cellPaths(table: SpeedTable, keyOf: (row: number, col: number) => number, x0: number, y0: number): Map<number, string> {
  const out = new Map<number, string>();
  for (let i = 0; i < table.twa.length; i++) {
    const y = y0 + i * CELL.h;
    let j = 0;
    while (j < table.tws.length) {
      // A run of one key along the row is one rectangle.
      const k = keyOf(i, j);
      let e = j + 1;
      while (e < table.tws.length && keyOf(i, e) === k) e++;
      out.set(k, (out.get(k) ?? '') + `M${x0 + j * CELL.w},${y}h${(e - j) * CELL.w}v${CELL.h}h${-(e - j) * CELL.w}z`);
      j = e;
    }
  }
  return out;
}

// The speeds written on the "speed" view: per row and text colour one text whose characters are
// placed one by one (an SVG x list), centred in their cells, so that 1,500 numbers are 80 nodes.
export const DIGIT_W = 1.4;

export function speedTexts(table: SpeedTable, x0: number, y0: number): { x: string; y: number; fill: string; text: string }[] {
  const out: { x: string; y: number; fill: string; text: string }[] = [];
  for (let i = 0; i < table.twa.length; i++) {
    const parts: Record<string, { x: string[]; text: string }> = {};
    table.speed[i].forEach((v, j) => {
      const fill = RAMP_TEXT[rampStep(v, table.max)];
      const digits = String(Math.round(v));
      const p = (parts[fill] ??= { x: [], text: '' });
      const mid = x0 + (j + 0.5) * CELL.w;
      for (let k = 0; k < digits.length; k++) p.x.push(String(Math.round((mid + (k - (digits.length - 1) / 2) * DIGIT_W) * 100) / 100));
      p.text += digits;
    });
    for (const [fill, p] of Object.entries(parts)) out.push({ x: p.x.join(' '), y: y0 + (i + 0.7) * CELL.h, fill, text: p.text });
  }
  return out;
}

// The index nearest to v on an axis (ascending).
export function nearest(axis: readonly number[], v: number): number {
  let best = 0;
  for (let i = 1; i < axis.length; i++) if (Math.abs(axis[i] - v) < Math.abs(axis[best] - v)) best = i;
  return best;
}

// The columns the "table" view shows: even wind speeds only.
export const evenColumns = (tws: readonly number[]) => tws.map((v, j) => (Math.abs(v / 2 - Math.round(v / 2)) < 1e-6 ? j : -1)).filter((j) => j >= 0);

// Wind speed ticks, in knots: every 10 kt, or every 20 km/h in km/h.
export function twsTicks(maxKt: number, unit: 'kt' | 'kmh' | 'mph'): { kt: number; label: number }[] {
  const step = unit === 'kmh' ? 20 : 10;
  const per = unit === 'kmh' ? 1.852 : unit === 'mph' ? 1.150779 : 1;
  const out: { kt: number; label: number }[] = [];
  for (let v = 0; v / per <= maxKt + 1e-9; v += step) out.push({ kt: v / per, label: v });
  return out;
}

// The sails found in the table, in their numbers' order.
export function tableSails(table: SpeedTable): number[] {
  const seen = new Set<number>();
  for (const row of table.sail) for (const s of row) seen.add(s);
  return [...seen].sort((a, b) => a - b);
}

// One request per boat and letters, kept for the page's life; a failure is not kept.
const asked = new Map<string, Promise<SpeedTable>>();

export function speedTable(boat: string, letters: string, get: typeof getSpeedTable = getSpeedTable): Promise<SpeedTable> {
  const key = `${boat}\n${letters}`;
  let p = asked.get(key);
  if (!p) {
    p = get(boat, letters) as Promise<SpeedTable>;
    asked.set(key, p);
    p.catch(() => asked.delete(key));
  }
  return p;
}

// Coordinate texts typed into the start and destination fields: hemisphere letters before or after
// each value, degrees with optional minutes and seconds, a decimal comma, or two plain numbers.
import type { Position } from '../../state/setup';
import { normaliseLon } from '../../state/units';

const MARKS = /[°′″'’"]/g;

// One value: degrees, minutes and seconds (each below 60), a leading minus allowed.
function dms(text: string): number | null {
  const parts = text.replace(MARKS, ' ').trim().split(/\s+/);
  if (parts.length < 1 || parts.length > 3 || parts[0] === '') return null;
  let negative = false;
  if (parts[0].startsWith('-')) {
    negative = true;
    parts[0] = parts[0].slice(1);
  }
  const values: number[] = [];
  for (const p of parts) {
    if (!/^\d+(?:[.,]\d+)?$/.test(p)) return null;
    values.push(Number(p.replace(',', '.')));
  }
  if (values.slice(1).some((v) => v >= 60)) return null;
  const v = values[0] + (values[1] ?? 0) / 60 + (values[2] ?? 0) / 3600;
  return negative ? -v : v;
}

function checked(lat: number | null, lon: number | null): Position | null {
  if (lat === null || lon === null || !Number.isFinite(lat) || !Number.isFinite(lon)) return null;
  if (Math.abs(lat) > 90 || Math.abs(lon) > 360) return null;
  return { lat, lon: normaliseLon(lon) };
}

// A side with its hemisphere letter at either end: the signed value, or null.
function lettered(text: string, positive: string, negative: string): number | null {
  let s = text.trim().replace(/^[,;]|[,;]$/g, '').trim();
  let sign = 0;
  const first = s[0];
  const last = s[s.length - 1];
  if (first === positive || first === negative) {
    sign = first === positive ? 1 : -1;
    s = s.slice(1);
  } else if (last === positive || last === negative) {
    sign = last === positive ? 1 : -1;
    s = s.slice(0, -1);
  } else return null;
  if (/[NSEW]/.test(s) || s.trim().startsWith('-')) return null;
  const v = dms(s);
  return v === null ? null : sign * v;
}

function withLetters(s: string): Position | null {
  const lat = /[NS]/.exec(s);
  const lon = /[EW]/.exec(s);
  if (!lat || !lon || lat.index > lon.index || /[NS]/.test(s.slice(lat.index + 1)) || /[EW]/.test(s.slice(lon.index + 1))) return null;
  const digitsBefore = /\d/.test(s.slice(0, lat.index));
  // The split: after a trailing latitude letter, before a leading longitude letter, else at a
  // comma, a semicolon or any blank where both sides read.
  const cuts: number[] = [];
  if (digitsBefore) cuts.push(lat.index + 1);
  else if (/\d/.test(s.slice(lon.index + 1))) cuts.push(lon.index);
  for (let i = lat.index + 1; i < lon.index + 1; i++) if (/[,;\s]/.test(s[i])) cuts.push(i);
  for (const c of cuts) {
    const p = checked(lettered(s.slice(0, c), 'N', 'S'), lettered(s.slice(c), 'E', 'W'));
    if (p) return p;
  }
  return null;
}

const plain = (t: string) => (/^-?\d+(?:[.,]\d+)?$/.test(t) ? Number(t.replace(',', '.')) : null);

export function parsePosition(text: string): Position | null {
  const s = text.trim().toUpperCase();
  if (s === '') return null;
  if (/[NSEW]/.test(s)) return withLetters(s);
  const semi = s.split(';');
  if (semi.length === 2) return checked(dms(semi[0]), dms(semi[1]));
  if (semi.length > 2) return null;
  // A comma and blanks between the two values, else a lone comma between two groups, else two
  // numbers between blanks (each may carry a decimal comma).
  const spaced = s.split(/,\s+/);
  if (spaced.length === 2) {
    const p = checked(dms(spaced[0]), dms(spaced[1]));
    if (p) return p;
  }
  const commas = s.split(',');
  if (commas.length === 2) {
    const p = checked(dms(commas[0]), dms(commas[1]));
    if (p) return p;
  }
  const words = s.split(/\s+/);
  if (words.length === 2) return checked(plain(words[0]), plain(words[1]));
  return null;
}

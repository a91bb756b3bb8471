// Units of the shown values: speed, distance, position, time zone, temperature, pressure. Values
// arrive in knots, nautical miles, degrees, °C and hPa; these turn them into the user's choice.

export interface Units {
  speed: 'kt' | 'kmh' | 'mph';
  distance: 'nm' | 'mi' | 'km';
  position: 'deg' | 'dms';
  time: 'local' | 'utc';
  temp: 'c' | 'f';
  pressure: 'hpa' | 'inhg' | 'atm' | 'bar';
}

export const UNIT_CHOICES: { [K in keyof Units]: readonly Units[K][] } = {
  speed: ['kt', 'kmh', 'mph'],
  distance: ['nm', 'mi', 'km'],
  position: ['deg', 'dms'],
  time: ['local', 'utc'],
  temp: ['c', 'f'],
  pressure: ['hpa', 'inhg', 'atm', 'bar'],
};

export const DEFAULT_UNITS: Units = { speed: 'kt', distance: 'nm', position: 'deg', time: 'local', temp: 'c', pressure: 'hpa' };

export function isUnit<K extends keyof Units>(kind: K, v: unknown): v is Units[K] {
  return (UNIT_CHOICES[kind] as readonly unknown[]).includes(v);
}

// The units object from anything (stored JSON): each unknown or missing member takes its default.
export function readUnits(v: unknown): Units {
  const o = (v && typeof v === 'object' ? v : {}) as Record<string, unknown>;
  const out = { ...DEFAULT_UNITS } as Record<keyof Units, string>;
  for (const k of Object.keys(DEFAULT_UNITS) as (keyof Units)[]) if (isUnit(k, o[k])) out[k] = o[k] as string;
  return out as Units;
}

export const UNIT_LABELS: { [K in keyof Units]: Record<Units[K], string> } = {
  speed: { kt: 'kt', kmh: 'km/h', mph: 'mph' },
  distance: { nm: 'nm', mi: 'mi', km: 'km' },
  position: { deg: '12.34° N', dms: '12°20′24″ N' },
  time: { local: 'local', utc: 'UTC' },
  temp: { c: '°C', f: '°F' },
  pressure: { hpa: 'hPa', inhg: 'inHg', atm: 'atm', bar: 'bar' },
};

const SPEED_FACTOR: Record<Units['speed'], number> = { kt: 1, kmh: 1.852, mph: 1.852 / 1.609344 };
const DISTANCE_METRES: Record<Units['distance'], number> = { nm: 1852, mi: 1609.344, km: 1000 };

// Whole part grouped by thousands with a blank ("12 345.6"); a minus sign stays in front.
export function groupThousands(text: string): string {
  const m = /^(-?)(\d+)(.*)$/.exec(text);
  if (!m) return text;
  return m[1] + m[2].replace(/\B(?=(\d{3})+(?!\d))/g, ' ') + m[3];
}

export function formatNumber(v: number, decimals: number): string {
  const s = v.toFixed(decimals);
  return groupThousands(/^-0(\.0+)?$/.test(s) ? s.slice(1) : s);
}

export function convertSpeed(kt: number, unit: Units['speed']): number {
  return kt * SPEED_FACTOR[unit];
}

export function formatSpeed(kt: number, unit: Units['speed'], decimals = 1): string {
  return `${formatNumber(convertSpeed(kt, unit), decimals)} ${UNIT_LABELS.speed[unit]}`;
}

export function convertDistance(nm: number, unit: Units['distance']): number {
  return (nm * 1852) / DISTANCE_METRES[unit];
}

export function formatDistance(nm: number, unit: Units['distance'], decimals = 0): string {
  return `${formatNumber(convertDistance(nm, unit), decimals)} ${UNIT_LABELS.distance[unit]}`;
}

export function convertTemp(c: number, unit: Units['temp']): number {
  return unit === 'f' ? (c * 9) / 5 + 32 : c;
}

export function formatTemp(c: number, unit: Units['temp']): string {
  return `${formatNumber(convertTemp(c, unit), 0)} ${UNIT_LABELS.temp[unit]}`;
}

const PRESSURE: Record<Units['pressure'], [number, number]> = { hpa: [1, 0], inhg: [33.8639, 2], atm: [1013.25, 3], bar: [1000, 3] };

export function formatPressure(hpa: number, unit: Units['pressure']): string {
  const [div, dec] = PRESSURE[unit];
  return `${formatNumber(hpa / div, dec)} ${UNIT_LABELS.pressure[unit]}`;
}

function dms(v: number): string {
  let total = Math.round(Math.abs(v) * 3600);
  const d = Math.floor(total / 3600);
  total -= d * 3600;
  const m = Math.floor(total / 60);
  const s = total - m * 60;
  return `${d}°${String(m).padStart(2, '0')}′${String(s).padStart(2, '0')}″`;
}

export function formatLatitude(lat: number, unit: Units['position']): string {
  const h = lat < 0 ? 'S' : 'N';
  return unit === 'dms' ? `${dms(lat)} ${h}` : `${Math.abs(lat).toFixed(2)}° ${h}`;
}

export function formatLongitude(lon: number, unit: Units['position']): string {
  const w = ((((lon + 180) % 360) + 360) % 360) - 180;
  const h = w < 0 ? 'W' : 'E';
  return unit === 'dms' ? `${dms(w)} ${h}` : `${Math.abs(w).toFixed(2)}° ${h}`;
}

// Longitudes are kept in [−180, 180).
export const normaliseLon = (lon: number) => ((((lon + 180) % 360) + 360) % 360) - 180;

// A direction in three whole degrees, 000° to 359°.
export const formatBearing = (deg: number) => `${String(Math.round(((deg % 360) + 360) % 360) % 360).padStart(3, '0')}°`;

export function formatPosition(p: { lat: number; lon: number }, unit: Units['position']): string {
  return `${formatLatitude(p.lat, unit)} ${formatLongitude(p.lon, unit)}`;
}

// The great-circle distance in nautical miles between two [lon, lat] points: an import's length,
// the readout's nearness to the game's boat.
const EARTH_NM = 3440.065;

export function haversine(a: [number, number], b: [number, number]): number {
  const rad = Math.PI / 180;
  const dLat = (b[1] - a[1]) * rad;
  const dLon = (b[0] - a[0]) * rad;
  const h = Math.sin(dLat / 2) ** 2 + Math.cos(a[1] * rad) * Math.cos(b[1] * rad) * Math.sin(dLon / 2) ** 2;
  return 2 * EARTH_NM * Math.asin(Math.min(1, Math.sqrt(h)));
}

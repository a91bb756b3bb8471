// Lines read from files to draw beside the routes: GPX, KML, KMZ, GeoJSON, CSV and the game's own
// track JSON. Every reader gives lines of [lon, lat]; a file that gives none is an error of its own.
import { unwrapLons } from './exports';
import { kmzText } from './zip';
import { haversine } from '../../state/units';
import { ROUTE_COLOURS, newId } from '../kept/records';
import { dbAll, dbDelete, dbPut } from '../../state/db';
import type { ImportRecord, Line } from '../../state/routing';

export interface ReadLines {
  lines: Line[];
  kind: 'track' | 'route';
  name: string | null;
}

export class ImportError extends Error {}

const point = (lon: unknown, lat: unknown): [number, number] | null => {
  const x = typeof lon === 'string' ? Number(lon) : lon;
  const y = typeof lat === 'string' ? Number(lat) : lat;
  return typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y) && Math.abs(y) <= 90 && Math.abs(x) <= 360 ? [x, y] : null;
};
const taken = (pts: ([number, number] | null)[]) => pts.filter((p): p is [number, number] => p !== null);

function parseXml(text: string): Document {
  const doc = new DOMParser().parseFromString(text, 'application/xml');
  if (doc.getElementsByTagName('parsererror').length) throw new ImportError('the file is not well-formed XML');
  return doc;
}

// Elements by local name in any namespace.
const byName = (root: Document | Element, name: string) => [...root.getElementsByTagName('*')].filter((e) => e.localName === name);
const child = (e: Element | undefined, name: string) => (e ? [...e.children].find((c) => c.localName === name) : undefined);

export function readGpx(text: string): ReadLines {
  const doc = parseXml(text);
  const pts = (els: Element[]) => taken(els.map((e) => point(e.getAttribute('lon'), e.getAttribute('lat'))));
  let lines = byName(doc, 'trkseg').map((seg) => pts(byName(seg, 'trkpt')));
  let kind: ReadLines['kind'] = 'track';
  if (!lines.some((l) => l.length >= 2)) {
    kind = 'route';
    const rtes = byName(doc, 'rte');
    lines = rtes.length ? rtes.map((r) => pts(byName(r, 'rtept'))) : [pts(byName(doc, 'wpt'))];
  }
  const name = child(byName(doc, 'metadata')[0], 'name') ?? child(byName(doc, 'trk')[0], 'name') ?? child(byName(doc, 'rte')[0], 'name');
  return { lines, kind, name: name?.textContent?.trim() || null };
}

export function readKml(text: string): ReadLines {
  const doc = parseXml(text);
  const tracks = byName(doc, 'Track').map((t) => taken(byName(t, 'coord').map((c) => {
    const [lon, lat] = (c.textContent ?? '').trim().split(/\s+/);
    return point(lon, lat);
  })));
  const tuples = (s: string) => taken(s.trim().split(/\s+/).filter(Boolean).map((tu) => {
    const [lon, lat] = tu.split(',');
    return point(lon, lat);
  }));
  let lines = [...tracks, ...byName(doc, 'LineString').map((l) => tuples(child(l, 'coordinates')?.textContent ?? ''))];
  let kind: ReadLines['kind'] = tracks.length ? 'track' : 'route';
  if (!lines.some((l) => l.length >= 2)) {
    lines = [byName(doc, 'Point').flatMap((p) => tuples(child(p, 'coordinates')?.textContent ?? ''))];
    kind = 'route';
  }
  const name = child(byName(doc, 'Document')[0], 'name');
  return { lines, kind, name: name?.textContent?.trim() || null };
}

const GEO_TYPES = new Set(['FeatureCollection', 'Feature', 'LineString', 'MultiLineString', 'Point', 'Polygon', 'GeometryCollection']);

function readGeojson(j: Record<string, unknown>): ReadLines {
  const lines: Line[] = [];
  const points: Line = [];
  const pos = (c: unknown) => (Array.isArray(c) ? point(c[0], c[1]) : null);
  const walk = (g: unknown, depth: number): void => {
    if (!g || typeof g !== 'object' || depth > 16) return;
    const o = g as { type?: string; coordinates?: unknown; geometries?: unknown[]; features?: unknown[]; geometry?: unknown };
    const arr = (x: unknown) => (Array.isArray(x) ? x : []);
    switch (o.type) {
      case 'FeatureCollection':
        return arr(o.features).forEach((f) => walk(f, depth + 1));
      case 'Feature':
        return walk(o.geometry, depth + 1);
      case 'GeometryCollection':
        return arr(o.geometries).forEach((x) => walk(x, depth + 1));
      case 'LineString':
        lines.push(taken(arr(o.coordinates).map(pos)));
        return;
      case 'MultiLineString':
      case 'Polygon':
        arr(o.coordinates).forEach((l) => lines.push(taken(arr(l).map(pos))));
        return;
      case 'MultiPolygon':
        arr(o.coordinates).forEach((poly) => arr(poly).forEach((l) => lines.push(taken(arr(l).map(pos)))));
        return;
      case 'Point': {
        const p = pos(o.coordinates);
        if (p) points.push(p);
        return;
      }
      case 'MultiPoint':
        points.push(...taken(arr(o.coordinates).map(pos)));
    }
  };
  walk(j, 0);
  const first = Array.isArray(j.features) ? (j.features[0] as { properties?: { name?: unknown } } | undefined) : undefined;
  const name = typeof j.name === 'string' ? j.name : typeof first?.properties?.name === 'string' ? first.properties.name : null;
  return { lines: lines.some((l) => l.length >= 2) ? lines : [points], kind: 'route', name };
}

// The game's track: the first array (depth first, 8 levels) mostly of objects with a lat and a lon.
function readTrack(j: unknown): ReadLines {
  const seen = new Set<unknown>();
  const fits = (a: unknown[]) => {
    const n = a.filter((x) => x && typeof x === 'object' && typeof (x as { lat?: unknown }).lat === 'number' && typeof (x as { lon?: unknown }).lon === 'number').length;
    return n >= 2 && n * 2 >= a.length;
  };
  const find = (v: unknown, depth: number): unknown[] | null => {
    if (!v || typeof v !== 'object' || depth > 8 || seen.has(v)) return null;
    seen.add(v);
    if (Array.isArray(v)) {
      if (fits(v)) return v;
      for (const x of v) {
        const r = find(x, depth + 1);
        if (r) return r;
      }
      return null;
    }
    for (const x of Object.values(v)) {
      const r = find(x, depth + 1);
      if (r) return r;
    }
    return null;
  };
  const arr = find(j, 1) ?? [];
  let items = arr.filter((x): x is { lat: number; lon: number; ts?: unknown } => !!x && typeof x === 'object' && typeof (x as { lat?: unknown }).lat === 'number' && typeof (x as { lon?: unknown }).lon === 'number');
  if (items.length && items.every((x) => typeof x.ts === 'number')) items = [...items].sort((a, b) => (a.ts as number) - (b.ts as number));
  return { lines: [taken(items.map((x) => point(x.lon, x.lat)))], kind: 'track', name: null };
}

export function readCsv(text: string): ReadLines {
  const rows = text.replace(/^\ufeff/, '').split(/\r?\n/).filter((l) => l.trim() !== '');
  if (rows.length < 2) throw new ImportError('not a GPX, KML, KMZ, GeoJSON or CSV file');
  const sep = [',', ';', '\t'].reduce((best, s) => (rows[0].split(s).length > rows[0].split(best).length ? s : best), ',');
  const fields = (l: string) => l.split(sep).map((f) => f.trim().replace(/^"(.*)"$/, '$1'));
  const headers = fields(rows[0]).map((h) => h.toLowerCase());
  const lat = headers.findIndex((h) => /^(lat|latitude)\b/.test(h));
  const lon = headers.findIndex((h) => /^(lon|lng|long|longitude)\b/.test(h));
  if (lat < 0 || lon < 0) throw new ImportError('the CSV has no lat and lon columns');
  const num = (s: string | undefined) => (s === undefined || s === '' ? NaN : Number(s.replace(',', '.')));
  const line = taken(rows.slice(1).map((r) => {
    const f = fields(r);
    return point(num(f[lon]), num(f[lat]));
  }));
  return { lines: [line], kind: headers.some((h) => h.startsWith('time')) ? 'track' : 'route', name: null };
}

const extension = (name: string) => /\.([^./\\]+)$/.exec(name)?.[1].toLowerCase() ?? '';
const baseName = (name: string) => name.replace(/^.*[/\\]/, '').replace(/\.[^.]*$/, '');

// One file's lines, cleaned: points checked, lines unwrapped, lines under 2 points dropped.
export async function readFile(name: string, bytes: Uint8Array): Promise<ReadLines> {
  const ext = extension(name);
  let r: ReadLines;
  if (ext === 'kmz') r = readKml(await kmzText(bytes));
  else {
    const text = new TextDecoder().decode(bytes);
    const lead = text.replace(/^\ufeff/, '').trimStart();
    if (ext === 'gpx' || (lead.startsWith('<') && /<gpx[\s>]/.test(text))) r = readGpx(text);
    else if (ext === 'kml' || (lead.startsWith('<') && /<kml[\s>]/.test(text))) r = readKml(text);
    else if (lead.startsWith('{') || lead.startsWith('[')) {
      let j: unknown;
      try {
        j = JSON.parse(lead);
      } catch {
        throw new ImportError('the file is not JSON');
      }
      const type = j && typeof j === 'object' && !Array.isArray(j) ? (j as { type?: unknown }).type : undefined;
      r = typeof type === 'string' && GEO_TYPES.has(type) ? readGeojson(j as Record<string, unknown>) : readTrack(j);
    } else r = readCsv(text);
  }
  const lines = r.lines.map(unwrapLons).filter((l) => l.length >= 2);
  if (!lines.length) throw new ImportError(`${name}: no line or points found`);
  return { ...r, lines, name: r.name ?? baseName(name) };
}

// The reverse palette's first colour none of the seven newest imports uses. `imports` is newest first.
export function importColour(imports: readonly Pick<ImportRecord, 'color'>[]): string {
  const used = new Set(imports.slice(0, 7).map((r) => r.color));
  return [...ROUTE_COLOURS].reverse().find((c) => !used.has(c)) ?? ROUTE_COLOURS[imports.length % ROUTE_COLOURS.length];
}

export function importRecord(r: ReadLines, existing: readonly ImportRecord[], now: number): ImportRecord {
  let distance = 0;
  for (const l of r.lines) for (let i = 1; i < l.length; i++) distance += haversine(l[i - 1], l[i]);
  return { id: newId(), name: r.name ?? '', kind: r.kind, created: now, color: importColour(existing), drawn: true, lines: r.lines, points: r.lines.reduce((n, l) => n + l.length, 0), distance };
}

export const loadImports = () => dbAll<ImportRecord>('imports').then((a) => a.sort((x, y) => y.created - x.created)).catch(() => []);
export const putImport = (r: ImportRecord) => dbPut('imports', r).catch(() => {});
export const deleteImport = (id: string) => dbDelete('imports', id).catch(() => {});

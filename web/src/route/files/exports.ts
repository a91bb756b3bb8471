// A route written to files for other tools: CSV, an Excel workbook, GPX, KML and GeoJSON, and every
// kept route as one JSON file.
import { formatBearing, normaliseLon } from '../../state/units';
import { sailByNumber } from '../../state/setup';
import type { RoutePoint, RouteAnswer } from '../search/answer';
import { zipStored } from './zip';

export type ExportFormat = 'csv' | 'xlsx' | 'gpx' | 'kml' | 'geojson';

export const EXPORT_FORMATS: Record<ExportFormat, { label: string; title: string; mime: string }> = {
  csv: { label: 'CSV', title: 'comma-separated values, for a spreadsheet or a script', mime: 'text/csv;charset=utf-8' },
  xlsx: { label: 'Excel', title: 'an Excel workbook (.xlsx): numbers stay numbers whatever the locale', mime: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet' },
  gpx: { label: 'GPX', title: 'a GPX route, for OpenCPN, Navionics and chart plotters', mime: 'application/gpx+xml' },
  kml: { label: 'KML', title: 'a KML file, for Google Earth', mime: 'application/vnd.google-earth.kml+xml' },
  geojson: { label: 'GeoJSON', title: 'GeoJSON, for web maps and QGIS', mime: 'application/geo+json' },
};

// Rounded to d decimals, as a number (its text is then the shortest one).
export const round = (x: number, d: number) => Math.round(x * 10 ** d) / 10 ** d;
// A longitude as the files write it: rounded first, then normalised, so that one a hair west of 180
// (179.9999996) is written -180, never 180, which GPX refuses (−180 ≤ lon < 180); the second
// rounding only takes off what the shift by 360 leaves in the binary digits.
export const fileLon = (lon: number, d: number) => round(normaliseLon(round(lon, d)), d);
const two = (n: number) => String(n).padStart(2, '0');
export const utcText = (ms: number) => new Date(Math.round(ms / 1000) * 1000).toISOString().replace(/\.\d{3}Z$/, 'Z');
export function localText(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())} ${two(d.getHours())}:${two(d.getMinutes())}`;
}
const xml = (s: string) => (!/[&<>"]/.test(s) ? s : s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;'));

export function stepDescription(p: RoutePoint): string {
  const twa = round(p.twa, 1);
  let s = `HDG ${formatBearing(p.heading)} · TWA ${twa > 0 ? '+' : ''}${twa.toFixed(1)}° · ${sailByNumber(p.sail).label} ${p.speed.toFixed(1)} kt · TWS ${p.tws.toFixed(1)} kt from ${formatBearing(p.twd)} · stamina ${Math.round(p.stamina)} %`;
  if (p.maneuvers?.length) s += ` · ${p.maneuvers.join(', ')}`;
  return s;
}

export interface ExportInput {
  answer: RouteAnswer;
  name: string; // the record's name, may be empty
  modelLabel: string;
  now: number;
}

export const displayName = (e: ExportInput) => e.name || `route of ${localText(Date.parse(e.answer.start))}`;

export function slug(name: string): string {
  return name
    .normalize('NFKD')
    .replace(/[^\p{L}\p{N}_\s-]/gu, '')
    .trim()
    .replace(/\s+/g, '-')
    .toLowerCase()
    .slice(0, 40);
}

export function fileName(start: number, model: string, name: string, format: ExportFormat): string {
  const d = new Date(start);
  let s = `zel-route-${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}-${two(d.getHours())}${two(d.getMinutes())}`;
  if (model !== 'gfs') s += `-${model}`;
  const tail = slug(name);
  if (tail) s += `-${tail}`;
  return `${s}.${format}`;
}

const HEADERS = ['time (UTC)', 'local time', 'hours', 'lat', 'lon', 'heading', 'TWA', 'tack', 'sail', 'speed (kt)', 'TWS (kt)', 'TWD', 'stamina (%)', 'penalty left (s)', 'penalty added (s)', 'maneuvers'];

export function tableRows(answer: RouteAnswer): (string | number)[][] {
  const t0 = Date.parse(answer.start);
  return answer.points.map((p) => {
    const t = Date.parse(p.t);
    return [utcText(t), localText(t), round((t - t0) / 3600_000, 3), round(p.lat, 5), fileLon(p.lon, 5), round(p.heading, 1), round(p.twa, 1), p.tack, sailByNumber(p.sail).label, round(p.speed, 2), round(p.tws, 2), round(p.twd, 1), round(p.stamina, 1), Math.round(p.penalty), Math.round(p.charged), (p.maneuvers ?? []).join(' ')];
  });
}

const csvField = (v: string | number) => {
  const s = String(v);
  return /[",\r\n]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s;
};

export function csv(answer: RouteAnswer): string {
  return '\ufeff' + [HEADERS, ...tableRows(answer)].map((r) => r.map(csvField).join(',') + '\r\n').join('');
}

const DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

export function columnName(n: number): string {
  return n < 26 ? String.fromCharCode(65 + n) : String.fromCharCode(64 + Math.floor(n / 26)) + String.fromCharCode(65 + (n % 26));
}

export function xlsx(answer: RouteAnswer): Uint8Array {
  const rows = [HEADERS, ...tableRows(answer)];
  const columns = HEADERS.map((_, c) => columnName(c));
  const cell = (v: string | number, c: number, r: number) => {
    const ref = `${columns[c]}${r}`;
    return typeof v === 'number' && Number.isFinite(v) ? `<c r="${ref}"><v>${v}</v></c>` : `<c r="${ref}" t="inlineStr"><is><t>${xml(String(v))}</t></is></c>`;
  };
  const data = rows.map((row, i) => `<row r="${i + 1}">${row.map((v, c) => cell(v, c, i + 1)).join('')}</row>`).join('');
  const enc = new TextEncoder();
  const parts: [string, string][] = [
    [
      '[Content_Types].xml',
      '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
    ],
    ['_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>'],
    ['xl/workbook.xml', '<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="route" sheetId="1" r:id="rId1"/></sheets></workbook>'],
    ['xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>'],
    [
      'xl/worksheets/sheet1.xml',
      `<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetViews><sheetView workbookViewId="0"><pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/></sheetView></sheetViews><cols><col min="1" max="2" width="20" customWidth="1"/></cols><sheetData>${data}</sheetData></worksheet>`,
    ],
  ];
  return zipStored(parts.map(([name, text]) => ({ name, data: enc.encode(DECL + text) })));
}

const coord = (p: { lat: number; lon: number }) => ({ lat: round(p.lat, 5), lon: fileLon(p.lon, 5) });
const monthDay = (ms: number) => localText(ms).slice(5);
const runText = (e: ExportInput) => `${e.answer.boat} · ${e.modelLabel}${e.answer.run?.cycle ? ` ${utcText(Date.parse(e.answer.run.cycle))}` : ''}`;

export function gpx(e: ExportInput): string {
  const name = xml(displayName(e));
  const pts = e.answer.points.map((p) => {
    const c = coord(p);
    const t = Date.parse(p.t);
    return `    <rtept lat="${c.lat}" lon="${c.lon}">\n      <time>${utcText(t)}</time>\n      <name>${monthDay(t)}</name>\n      <desc>${xml(stepDescription(p))}</desc>\n    </rtept>\n`;
  });
  return `<?xml version="1.0" encoding="UTF-8"?>\n<gpx version="1.1" creator="orvane" xmlns="http://www.topografix.com/GPX/1/1">\n  <metadata>\n    <name>${name}</name>\n    <desc>${xml(runText(e))}</desc>\n    <time>${utcText(e.now)}</time>\n  </metadata>\n  <rte>\n    <name>${name}</name>\n${pts.join('')}  </rte>\n</gpx>\n`;
}

export function kml(e: ExportInput): string {
  const name = xml(displayName(e));
  const line = e.answer.points.map((p) => {
    const c = coord(p);
    return `${c.lon},${c.lat},0`;
  });
  const steps = e.answer.points.map((p) => {
    const c = coord(p);
    const t = Date.parse(p.t);
    return `      <Placemark>\n        <name>${monthDay(t)}</name>\n        <description>${xml(stepDescription(p))}</description>\n        <TimeStamp><when>${utcText(t)}</when></TimeStamp>\n        <styleUrl>#${p.maneuvers?.length ? 'change' : 'step'}</styleUrl>\n        <Point><coordinates>${c.lon},${c.lat},0</coordinates></Point>\n      </Placemark>\n`;
  });
  return `<?xml version="1.0" encoding="UTF-8"?>\n<kml xmlns="http://www.opengis.net/kml/2.2">\n  <Document>\n    <name>${name}</name>\n    <description>${xml(runText(e))}</description>\n    <Style id="line"><LineStyle><color>ff3aff3a</color><width>3</width></LineStyle></Style>\n    <Style id="step"><IconStyle><scale>0.5</scale></IconStyle></Style>\n    <Style id="change"><IconStyle><color>ff19b2fa</color><scale>0.8</scale></IconStyle></Style>\n    <Placemark>\n      <name>${name}</name>\n      <styleUrl>#line</styleUrl>\n      <LineString><tessellate>1</tessellate><coordinates>${line.join(' ')}</coordinates></LineString>\n    </Placemark>\n    <Folder>\n      <name>steps</name>\n${steps.join('')}    </Folder>\n  </Document>\n</kml>\n`;
}

// The line's parts between crossings of ±180, from raw (unwrapped) longitudes; each crossing ends a
// part at ±180 and starts the next at ∓180 at the interpolated latitude.
export function splitAtAntimeridian(points: [number, number][]): [number, number][][] {
  const band = (lon: number) => Math.floor((lon + 180) / 360);
  const parts: [number, number][][] = [];
  let part: [number, number][] = [];
  const put = (lon: number, lat: number) => part.push([round(normaliseLon(lon), 5), round(lat, 5)]);
  for (let i = 0; i < points.length; i++) {
    const [lon, lat] = points[i];
    if (i > 0) {
      const [alon, alat] = points[i - 1];
      if (band(alon) !== band(lon)) {
        const east = lon > alon;
        const edge = 360 * Math.max(band(alon), band(lon)) - 180;
        const f = (edge - alon) / (lon - alon);
        const y = round(alat + (lat - alat) * f, 5);
        part.push([east ? 180 : -180, y]);
        parts.push(part);
        part = [[east ? -180 : 180, y]];
      }
    }
    put(lon, lat);
  }
  parts.push(part);
  return parts;
}

// Longitudes moved by whole turns to lie nearest the previous point's.
export function unwrapLons(points: [number, number][]): [number, number][] {
  const out: [number, number][] = [];
  for (const [lon, lat] of points) {
    if (!out.length) out.push([lon, lat]);
    else {
      const prev = out[out.length - 1][0];
      out.push([lon - 360 * Math.round((lon - prev) / 360), lat]);
    }
  }
  return out;
}

export function geojson(e: ExportInput): string {
  const a = e.answer;
  const parts = splitAtAntimeridian(unwrapLons(a.points.map((p) => [p.lon, p.lat])));
  const geometry = parts.length > 1 ? { type: 'MultiLineString', coordinates: parts } : { type: 'LineString', coordinates: parts[0] };
  const features: unknown[] = [
    {
      type: 'Feature',
      properties: { name: displayName(e), boat: a.boat, options: a.options, start: utcText(Date.parse(a.start)), end: utcText(Date.parse(a.end)), status: a.status, model: a.run?.model ?? 'gfs', run: a.run?.cycle ? utcText(Date.parse(a.run.cycle)) : null },
      geometry,
    },
    ...a.points.map((p) => {
      const c = coord(p);
      return {
        type: 'Feature',
        properties: { time: utcText(Date.parse(p.t)), heading: round(p.heading, 1), twa: round(p.twa, 1), tack: p.tack, sail: sailByNumber(p.sail).label, speedKt: round(p.speed, 2), twsKt: round(p.tws, 2), twd: round(p.twd, 1), stamina: round(p.stamina, 1), penaltySeconds: Math.round(p.penalty), maneuvers: p.maneuvers ?? [] },
        geometry: { type: 'Point', coordinates: [c.lon, c.lat] },
      };
    }),
  ];
  return JSON.stringify({ type: 'FeatureCollection', features }, null, 1) + '\n';
}

export function exportRoute(format: ExportFormat, e: ExportInput): { name: string; mime: string; data: string | Uint8Array } {
  const data = format === 'csv' ? csv(e.answer) : format === 'xlsx' ? xlsx(e.answer) : format === 'gpx' ? gpx(e) : format === 'kml' ? kml(e) : geojson(e);
  return { name: fileName(Date.parse(e.answer.start), e.answer.run?.model ?? 'gfs', e.name, format), mime: EXPORT_FORMATS[format].mime, data };
}

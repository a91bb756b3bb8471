// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateRawSync } from 'node:zlib';
import { columnName, csv, fileName, geojson, gpx, kml, slug, splitAtAntimeridian, unwrapLons, xlsx, type ExportInput } from './exports';
import { importColour, importRecord, readFile } from './imports';
import { haversine } from '../../state/units';
import { crc32, zipEntries, zipStored } from './zip';
import { ROUTE_COLOURS } from '../kept/records';
import type { RouteAnswer, RoutePoint } from '../search/answer';

const pt = (t: string, lat: number, lon: number, over: Partial<RoutePoint> = {}): RoutePoint => ({ t, lat, lon, heading: 45.2, twa: 95.04, steer: 'twa', tack: 'starboard', sail: 5, speed: 12.345, foils: 0, twd: 300, tws: 14.5, maneuvers: [], charged: 0, penalty: 0, stamina: 99.96, ...over });
const answer = (points: RoutePoint[]): RouteAnswer =>
  ({ id: 'r', status: 'arrived', start: points[0].t, end: points[points.length - 1].t, hours: 2, toGo: 0, from: {}, to: { lat: 0, lon: 0 }, via: [], boat: 'imoca', options: 'fp', run: { model: 'gfs', cycle: '2026-09-29T06:00:00Z' }, summary: {} as RouteAnswer['summary'], points, isochrones: [] }) as RouteAnswer;
const crossing = answer([pt('2026-09-29T12:00:00Z', 10, 179), pt('2026-09-29T13:00:00Z', 11, 179.5), pt('2026-09-29T14:00:00Z', 12, -179.5, { maneuvers: ['gybe', 'sailChange'], twa: -120.5, sail: 1 })]);
const input = (a: RouteAnswer, name = ''): ExportInput => ({ answer: a, name, modelLabel: 'GFS 0.25°', now: Date.parse('2026-09-29T15:00:00Z') });

describe('route exports', () => {
  it('CSV: the byte order mark, quoting, CR LF after every line', () => {
    const text = csv(answer([pt('2026-09-29T12:00:00Z', 46.123456, -361 + 360, { tack: 'a,"b"' as RoutePoint['tack'] }), pt('2026-09-29T13:30:00Z', 46.2, -2)]));
    expect(text.startsWith('\ufefftime (UTC),local time,hours,lat,lon,heading,TWA,tack,sail,speed (kt),TWS (kt),TWD,stamina (%),penalty left (s),penalty added (s),maneuvers\r\n')).toBe(true);
    const lines = text.split('\r\n');
    expect(lines).toHaveLength(4);
    expect(lines[3]).toBe('');
    expect(lines[1]).toBe('2026-09-29T12:00:00Z,2026-09-29 12:00,0,46.12346,-1,45.2,95,"a,""b""",Code 0,12.35,14.5,300,100,0,0,');
    expect(lines[2].split(',')[2]).toBe('1.5');
  });

  it('GPX and KML: the step description and the points', () => {
    const g = gpx(input(crossing, 'Fastnet & back'));
    expect(g).toContain('<gpx version="1.1" creator="orvane" xmlns="http://www.topografix.com/GPX/1/1">');
    expect(g).toContain('    <name>Fastnet &amp; back</name>\n    <desc>imoca · GFS 0.25° 2026-09-29T06:00:00Z</desc>\n    <time>2026-09-29T15:00:00Z</time>');
    expect(g).toContain('    <rtept lat="12" lon="-179.5">\n      <time>2026-09-29T14:00:00Z</time>\n      <name>09-29 14:00</name>\n      <desc>HDG 045° · TWA -120.5° · Jib 12.3 kt · TWS 14.5 kt from 300° · stamina 100 % · gybe, sailChange</desc>\n    </rtept>\n');
    expect(g).toContain('<desc>HDG 045° · TWA +95.0° · Code 0');
    expect(g.endsWith('</gpx>\n')).toBe(true);
    const k = kml(input(crossing));
    expect(k).toContain('<name>route of 2026-09-29 12:00</name>');
    expect(k).toContain('<coordinates>179,10,0 179.5,11,0 -179.5,12,0</coordinates>');
    expect(k.match(/<styleUrl>#change<\/styleUrl>/g)).toHaveLength(1);
    expect(k.match(/<styleUrl>#step<\/styleUrl>/g)).toHaveLength(2);
  });

  // GPX 1.1 takes −180 ≤ lon < 180: a longitude that rounds to 180 is written −180.
  it.each([
    [179.9999996, -180],
    [-180.0000004, -180],
    [180, -180],
    [-179.9999996, -180],
    [179.999994, 179.99999],
    [539.9999996, -180],
    [-2.123456, -2.12346],
  ])('a point at longitude %d is written at %d', (lon, want) => {
    const a = answer([pt('2026-09-29T12:00:00Z', 10, lon), pt('2026-09-29T13:00:00Z', 11, lon)]);
    expect(gpx(input(a))).toContain(`<rtept lat="10" lon="${want}">`);
    expect(kml(input(a))).toContain(`<Point><coordinates>${want},10,0</coordinates></Point>`);
    expect(csv(a).split('\r\n')[1].split(',')[4]).toBe(String(want));
    expect(JSON.parse(geojson(input(a))).features[1].geometry.coordinates).toEqual([want, 10]);
  });

  it('GeoJSON: split into a MultiLineString at ±180, from normalised points too', () => {
    const j = JSON.parse(geojson(input(crossing)));
    expect(j.features[0].geometry).toEqual({
      type: 'MultiLineString',
      coordinates: [
        [[179, 10], [179.5, 11], [180, 11.5]],
        [[-180, 11.5], [-179.5, 12]],
      ],
    });
    expect(j.features[0].properties).toEqual({ name: 'route of 2026-09-29 12:00', boat: 'imoca', options: 'fp', start: '2026-09-29T12:00:00Z', end: '2026-09-29T14:00:00Z', status: 'arrived', model: 'gfs', run: '2026-09-29T06:00:00Z' });
    expect(j.features[3].properties).toMatchObject({ twa: -120.5, sail: 'Jib', speedKt: 12.35, maneuvers: ['gybe', 'sailChange'] });
    expect(geojson(input(crossing)).split('\n')[1]).toBe(' "type": "FeatureCollection",');
    // going west
    expect(splitAtAntimeridian(unwrapLons([[-179, 0], [179, 2]]))).toEqual([[[-179, 0], [-180, 1]], [[180, 1], [179, 2]]]);
    const straight = JSON.parse(geojson(input(answer([pt('2026-09-29T12:00:00Z', 0, 10), pt('2026-09-29T13:00:00Z', 1, 11)]))));
    expect(straight.features[0].geometry.type).toBe('LineString');
  });

  it.each([
    ['', 'gfs', 'zel-route-2026-09-29-1540.gpx'],
    ['', 'ecmwf-ifs', 'zel-route-2026-09-29-1540-ecmwf-ifs.gpx'],
    ['Île d’Yeu — Açores!', 'gfs', 'zel-route-2026-09-29-1540-ile-dyeu-acores'],
  ])('file name of %j on %s', (name, model, want) => {
    const f = fileName(new Date(2026, 8, 29, 15, 40).getTime(), model, name, 'gpx');
    expect(want.endsWith('.gpx') ? f : f.replace(/\.gpx$/, '')).toBe(want);
  });

  it('slugs keep to 40 characters', () => {
    expect(slug('a'.repeat(50))).toHaveLength(40);
  });

  it('workbook: a zip our reader and unzip both read, numbers as values, the rest inline strings', () => {
    const bytes = xlsx(crossing);
    const entries = zipEntries(bytes);
    expect(entries.map((e) => e.name)).toEqual(['[Content_Types].xml', '_rels/.rels', 'xl/workbook.xml', 'xl/_rels/workbook.xml.rels', 'xl/worksheets/sheet1.xml']);
    const sheet = new TextDecoder().decode(entries[4].data);
    expect(sheet.startsWith('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n')).toBe(true);
    expect(sheet).toContain('<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>');
    expect(sheet).toContain('<c r="C3"><v>1</v></c>');
    expect(sheet).toContain('<c r="I2" t="inlineStr"><is><t>Code 0</t></is></c>');
    const v = new DataView(bytes.buffer);
    expect([v.getUint32(0, true), v.getUint16(6, true), v.getUint16(12, true)]).toEqual([0x04034b50, 0x0800, 0x0021]);
    const dir = mkdtempSync(join(tmpdir(), 'xlsx-'));
    try {
      writeFileSync(join(dir, 'r.xlsx'), bytes);
      expect(execFileSync('unzip', ['-t', join(dir, 'r.xlsx')]).toString()).toContain('No errors detected');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
    expect(['A', 'Z', 'AA', 'AB', 'BA'].map((_, i) => columnName([0, 25, 26, 27, 52][i]))).toEqual(['A', 'Z', 'AA', 'AB', 'BA']);
    expect(crc32(new TextEncoder().encode('123456789'))).toBe(0xcbf43926);
  });
});

const enc = (s: string) => new TextEncoder().encode(s);
const read = (name: string, text: string | Uint8Array) => readFile(name, typeof text === 'string' ? enc(text) : text);

// A zip of one entry written by hand with the given method and data.
function kmz(name: string, method: number, data: Uint8Array): Uint8Array {
  const z = zipStored([{ name, data }]);
  const v = new DataView(z.buffer);
  v.setUint16(8, method, true);
  const dir = v.getUint32(z.length - 6, true);
  v.setUint16(dir + 10, method, true);
  return z;
}

const KML = '<kml xmlns="http://www.opengis.net/kml/2.2"><Document><name>Bay</name><Placemark><LineString><coordinates>-4,46,0 -5,45.5 -6,45</coordinates></LineString></Placemark></Document></kml>';

describe('imports', () => {
  it.each([
    ['a track', 'a.gpx', '<gpx xmlns="http://www.topografix.com/GPX/1/1"><trk><name>T</name><trkseg><trkpt lat="46" lon="-4"/><trkpt lat="45" lon="-5"/></trkseg></trk></gpx>', 'track', 'T', [[[-4, 46], [-5, 45]]]],
    ['a route', 'b.xml', '<?xml version="1.0"?>\n<gpx version="1.1"><metadata><name>M</name></metadata><rte><rtept lat="1" lon="179"/><rtept lat="2" lon="-179"/></rte></gpx>', 'route', 'M', [[[179, 1], [181, 2]]]],
    ['waypoints', 'c.gpx', '<gpx><wpt lat="1" lon="2"/><wpt lat="3" lon="4"/><wpt lat="95" lon="4"/></gpx>', 'route', 'c', [[[2, 1], [4, 3]]]],
    ['a KML LineString', 'd.kml', KML, 'route', 'Bay', [[[-4, 46], [-5, 45.5], [-6, 45]]]],
    ['a KML Track', 'e.kml', '<kml xmlns:gx="http://www.google.com/kml/ext/2.2"><Document><gx:Track><gx:coord>-4 46 0</gx:coord><gx:coord>-5 45 0</gx:coord></gx:Track></Document></kml>', 'track', 'e', [[[-4, 46], [-5, 45]]]],
    ['GeoJSON points', 'f.geojson', '{"type":"FeatureCollection","features":[{"type":"Feature","properties":{"name":"P"},"geometry":{"type":"Point","coordinates":[1,2]}},{"type":"Feature","geometry":{"type":"Point","coordinates":[3,4]}}]}', 'route', 'P', [[[1, 2], [3, 4]]]],
    ['the game track by ts', 'g.json', '{"on":true,"race":"x","points":[{"ts":3,"lat":3,"lon":3},{"ts":1,"lat":1,"lon":1},{"ts":2,"lat":2,"lon":2}]}', 'track', 'g', [[[1, 1], [2, 2], [3, 3]]]],
    ['a semicolon CSV', 'h.txt', '\ufeffTime;Latitude;Longitude\r\n2026-09-29 12:00;46,5;-4,25\r\n\r\n2026-09-29 13:00;"46,0";-5\r\n', 'track', 'h', [[[-4.25, 46.5], [-5, 46]]]],
    ['a comma CSV without time', 'i.csv', 'lat,lon,name\n1,2,a\n3,4,b\n', 'route', 'i', [[[2, 1], [4, 3]]]],
  ])('%s', async (_, name, text, kind, title, lines) => {
    const r = await read(name, text);
    expect([r.kind, r.name, r.lines]).toEqual([kind, title, lines]);
  });

  it.each([
    ['one waypoint', 'w.gpx', '<gpx><wpt lat="1" lon="2"/></gpx>', 'w.gpx: no line or points found'],
    ['broken XML', 'x.gpx', '<gpx><trk>', 'the file is not well-formed XML'],
    ['a CSV of one line', 'y.csv', 'lat,lon\n', 'not a GPX, KML, KMZ, GeoJSON or CSV file'],
    ['a CSV without positions', 'z.csv', 'a,b\n1,2\n', 'the CSV has no lat and lon columns'],
  ])('%s is refused', async (_, name, text, message) => {
    await expect(read(name, text)).rejects.toThrow(message);
  });

  it('KMZ stored, deflated, in another method, and cut short', async () => {
    expect((await read('a.kmz', kmz('files/DOC.KML', 0, enc(KML)))).name).toBe('Bay');
    expect((await read('b.kmz', kmz('doc.kml', 8, deflateRawSync(enc(KML))))).lines[0]).toHaveLength(3);
    await expect(read('c.kmz', kmz('doc.kml', 12, enc(KML)))).rejects.toThrow('method 12');
    const whole = kmz('doc.kml', 0, enc(KML));
    await expect(read('d.kmz', whole.subarray(0, whole.length - 30))).rejects.toThrow('the KMZ is not a zip');
    // a directory pointing past the end: the entry is skipped, not read out of bounds
    const bad = kmz('doc.kml', 0, enc(KML));
    new DataView(bad.buffer).setUint32(bad.length - 22 - 46 - 7 + 42, 1 << 30, true);
    await expect(read('e.kmz', bad)).rejects.toThrow('the KMZ holds no KML file');
    await expect(read('f.kmz', new Uint8Array(10))).rejects.toThrow('the KMZ is not a zip');
  });

  it('records: reverse palette colours and haversine distances', async () => {
    expect(importColour([])).toBe(ROUTE_COLOURS[7]);
    expect(importColour([{ color: ROUTE_COLOURS[7] }])).toBe(ROUTE_COLOURS[6]);
    expect(haversine([0, 0], [0, 1])).toBeCloseTo((Math.PI / 180) * 3440.065, 6);
    const r = importRecord(await read('a.csv', 'lat,lon\n0,0\n1,0\n2,0\n'), [], 5);
    expect(r).toMatchObject({ kind: 'route', points: 3, drawn: true, created: 5, name: 'a' });
    expect(r.distance).toBeCloseTo(2 * (Math.PI / 180) * 3440.065, 6);
  });
});

// Grid answers made at test time for the browser flows and the benchmarks: a uniform 10 m/s wind
// from the west as the PNG of /api/grid, a pressure field with a low and a high as the "i16" ZELG
// body (its header an odd number of bytes long, so the values start at an odd offset), a scalar
// field image, and the centres of that pressure field.
import { deflateSync } from 'node:zlib';

const CRC = new Int32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c;
});
function crc32(buf) {
  let c = -1;
  for (const b of buf) c = CRC[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ -1) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, 'ascii');
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}

// An 8-bit RGB PNG (colour type 2) from rows of RGB bytes.
export function encodePng(width, height, rgb) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0;
    raw.set(rgb.subarray(y * width * 3, (y + 1) * width * 3), y * (width * 3 + 1) + 1);
  }
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(raw)), chunk('IEND', Buffer.alloc(0))]);
}

const GLOBAL = { nx: 360, ny: 161, lo1: 0, la1: 80, dx: 1, dy: 1, globalGrid: true };
const lonAt = (i) => ((GLOBAL.lo1 + i * GLOBAL.dx + 180) % 360) - 180;
const latAt = (j) => GLOBAL.la1 - j * GLOBAL.dy;

function header(extra, cycle, lead) {
  return { model: 'gfs', cycle, refTime: cycle, leadHours: lead, ...GLOBAL, ...extra };
}

// The wind: u = 10 m/s everywhere, v = 0 (min = max, so every byte is 0 and reads as the minimum).
export function windGrid(cycle, lead) {
  const h = header({ variables: ['u', 'v'], units: 'm/s', min: [10, 0], max: [10, 0], format: 'png', speedMin: 10, speedMax: 10 }, cycle, lead);
  return { header: h, png: encodePng(GLOBAL.nx, GLOBAL.ny, Buffer.alloc(GLOBAL.nx * GLOBAL.ny * 3)) };
}

export const LOW = { lon: -30, lat: 50, depth: 32 };
export const HIGH = { lon: -40, lat: 30, rise: 20 };

export function pressureAt(lon, lat) {
  const d = (c) => {
    let dl = lon - c.lon;
    if (dl > 180) dl -= 360;
    if (dl < -180) dl += 360;
    return (dl * Math.cos((lat * Math.PI) / 180)) ** 2 + (lat - c.lat) ** 2;
  };
  return 1012 - LOW.depth * Math.exp(-d(LOW) / 200) + HIGH.rise * Math.exp(-d(HIGH) / 300);
}

// The ZELG "i16" body; the header text is padded to an odd length on purpose.
export function pressureZelg(cycle, lead) {
  const h = header({ variables: ['pressure'], units: 'hPa', format: 'i16', scale: 0.01, offset: 1000 }, cycle, lead);
  let text = JSON.stringify(h);
  if (text.length % 2 === 0) text = JSON.stringify({ ...h, note: 'x' });
  if (text.length % 2 === 0) text = JSON.stringify({ ...h, note: 'xx' });
  const json = Buffer.from(text, 'utf8');
  const out = Buffer.alloc(8 + json.length + GLOBAL.nx * GLOBAL.ny * 2);
  out.write('ZELG', 0, 'ascii');
  out.writeUInt32LE(json.length, 4);
  json.copy(out, 8);
  let o = 8 + json.length;
  for (let j = 0; j < GLOBAL.ny; j++) {
    for (let i = 0; i < GLOBAL.nx; i++) {
      out.writeInt16LE(Math.round((pressureAt(lonAt(i), latAt(j)) - 1000) / 0.01), o);
      o += 2;
    }
  }
  return { header: h, body: out, headerLength: json.length };
}

// A scalar image: clouds 60 %, rain 2 mm/h, temperature 15 °C, by their transfers.
const SCALARS = {
  clouds: { transfer: 'linear', min: 0, max: 100, value: 60 },
  temp: { transfer: 'linear', min: -50, max: 50, value: 15 },
  rain: { transfer: 'log', min: 0.05, max: 50, value: 2 },
  'wind-diff': { transfer: 'signed', min: -15, max: 15, value: 6 },
};
export function scalarGrid(variable, cycle, lead) {
  const s = SCALARS[variable];
  if (!s) return null;
  const byte =
    s.transfer === 'linear'
      ? Math.round(((s.value - s.min) / (s.max - s.min)) * 255)
      : s.transfer === 'log'
        ? Math.round((Math.log(s.value / s.min) / Math.log(s.max / s.min)) * 254) + 1
        : Math.round(((s.value - s.min) / (s.max - s.min)) * 254) + 1;
  const rgb = Buffer.alloc(GLOBAL.nx * GLOBAL.ny * 3, byte);
  return { header: header({ variables: [variable], format: 'png', png: { transfer: s.transfer, min: s.min, max: s.max } }, cycle, lead), png: encodePng(GLOBAL.nx, GLOBAL.ny, rgb) };
}

export function centres(cycle, lead) {
  return {
    model: 'gfs',
    cycle,
    leadHours: lead,
    centres: [
      { kind: 'L', lat: LOW.lat, lon: LOW.lon, hpa: Math.round((1012 - LOW.depth) * 10) / 10, persistence: 12.5 },
      { kind: 'H', lat: HIGH.lat, lon: HIGH.lon, hpa: Math.round((1012 + HIGH.rise) * 10) / 10, persistence: 9 },
    ],
  };
}

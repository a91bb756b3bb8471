// The "i16" grid body: "ZELG", a little-endian u32 header length L, L bytes of JSON header, then
// nx × ny little-endian i16 values from byte 8 + L. L is the JSON text's length, so the values may
// start at an odd offset, where an Int16Array view cannot be made: they are read through a
// DataView. Each value is i × scale + offset (1 and 0 when the header has none).
import type { GridHeader } from './types';

export interface GridValues {
  header: GridHeader;
  values: Float32Array;
}

export class ZelgError extends Error {}

const LITTLE_ENDIAN = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;

export function decodeZelg(buf: ArrayBuffer, variable: string): GridValues {
  const bytes = new Uint8Array(buf);
  if (bytes.length < 8 || bytes[0] !== 0x5a || bytes[1] !== 0x45 || bytes[2] !== 0x4c || bytes[3] !== 0x47) {
    throw new ZelgError(`grid ${variable}: not a ZELG answer`);
  }
  const view = new DataView(buf);
  const length = view.getUint32(4, true);
  if (8 + length > bytes.length) throw new ZelgError(`grid ${variable}: the header runs past the answer`);
  let header: GridHeader;
  try {
    header = JSON.parse(new TextDecoder().decode(bytes.subarray(8, 8 + length))) as GridHeader;
  } catch {
    throw new ZelgError(`grid ${variable}: the header is not JSON`);
  }
  const count = header.nx * header.ny;
  const start = 8 + length;
  if (!Number.isSafeInteger(count) || count < 0 || start + count * 2 > bytes.length) {
    throw new ZelgError(`grid ${variable}: ${header.nx} × ${header.ny} values do not fit the answer`);
  }
  const scale = typeof header.scale === 'number' ? header.scale : 1;
  const offset = typeof header.offset === 'number' ? header.offset : 0;
  const values = new Float32Array(count);
  if (LITTLE_ENDIAN) {
    // An aligned start is viewed in place; an odd one is copied to an aligned buffer first.
    const ints = start % 2 === 0 ? new Int16Array(buf, start, count) : new Int16Array(buf.slice(start, start + count * 2));
    for (let i = 0; i < count; i++) values[i] = ints[i] * scale + offset;
  } else {
    for (let i = 0; i < count; i++) values[i] = view.getInt16(start + 2 * i, true) * scale + offset;
  }
  return { header, values };
}

import { describe, expect, it } from 'vitest';
import { decodeZelg } from './zelg';

export function zelg(header: object, values: number[], magic = 'ZELG'): ArrayBuffer {
  const json = new TextEncoder().encode(JSON.stringify(header));
  const buf = new ArrayBuffer(8 + json.length + values.length * 2);
  const v = new DataView(buf);
  new Uint8Array(buf).set(new TextEncoder().encode(magic), 0);
  v.setUint32(4, json.length, true);
  new Uint8Array(buf).set(json, 8);
  values.forEach((x, i) => v.setInt16(8 + json.length + 2 * i, x, true));
  return buf;
}

describe('ZELG bodies', () => {
  it.each([
    ['an odd header length', { nx: 2, ny: 2, scale: 0.1, offset: 1000 }],
    ['an even header length', { nx: 2, ny: 2, scale: 0.1, offset: 1000, x: 1 }],
  ])('decodes with %s', (_, header) => {
    const buf = zelg(header, [0, -32768, 32767, 125]);
    const { values } = decodeZelg(buf, 'pressure');
    expect(Array.from(values).map((x) => Math.round(x * 10) / 10)).toEqual([1000, -2276.8, 4276.7, 1012.5]);
  });

  it('without scale and offset the integers are the values', () => {
    expect(Array.from(decodeZelg(zelg({ nx: 3, ny: 1 }, [-1, 0, 7]), 'temp').values)).toEqual([-1, 0, 7]);
  });

  it.each([
    ['a bad magic', () => zelg({ nx: 1, ny: 1 }, [1], 'PNG!'), 'grid pressure: not a ZELG answer'],
    ['no header at all', () => new ArrayBuffer(3), 'grid pressure: not a ZELG answer'],
    ['too few values', () => zelg({ nx: 4, ny: 4 }, [1, 2]), 'grid pressure: 4 × 4 values do not fit the answer'],
  ])('refuses %s', (_, body, message) => {
    expect(() => decodeZelg(body(), 'pressure')).toThrow(message);
  });
});

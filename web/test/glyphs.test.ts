// The label glyphs: every character the labels meet moves the pen on, blank ones included.
import { describe, expect, it } from 'vitest';
import { loadFont, renderGlyph } from '../scripts/glyphs.mjs';

const font = loadFont();
const glyph = (c: string) => renderGlyph(font.charToGlyph(c), 0, font.unitsPerEm);

describe('label glyphs', () => {
  it.each([
    ['space', ' ', false],
    ['no-break space', '\u00a0', false],
    ['letter', 'W', true],
    ['narrow letter', 'i', true],
  ])('%s advances by a whole positive number of pixels', (_, c, drawn) => {
    const g = glyph(c);
    expect(Number.isInteger(g.advance)).toBe(true);
    expect(g.advance).toBeGreaterThan(0);
    expect(g.bitmap !== null).toBe(drawn);
  });
  it('gives a space about a quarter of the em and a W more than an i', () => {
    expect(glyph(' ').advance).toBeGreaterThanOrEqual(4);
    expect(glyph(' ').advance).toBeLessThanOrEqual(9);
    expect(glyph('W').advance).toBeGreaterThan(glyph('i').advance);
  });
});

// Types of the glyph builder, for the tests that read it.
export interface RenderedGlyph {
  width: number;
  height: number;
  left: number;
  top: number;
  advance: number;
  bitmap: Uint8Array | null;
}
export interface Font {
  unitsPerEm: number;
  ascender: number;
  charToGlyph(c: string): unknown;
}
export const FONT_NAME: string;
export const FONT_FILE: string;
export function loadFont(file?: string): Font;
export function renderGlyph(glyph: unknown, ascender: number, unitsPerEm: number): RenderedGlyph;
export function encodeRange(name: string, start: number, glyphs: (RenderedGlyph & { id: number })[]): Uint8Array;
export function glyphRanges(font?: Font): Generator<[string, Uint8Array]>;

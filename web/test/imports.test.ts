// Imports go one way: a folder of the page imports only folders below it in this order, so that
// no two folders import each other and a lower folder never reaches into the features above it.
// A piece a lower folder needs goes down (a type, a pure function) or behind a registry
// (state/registries.ts).
import { describe, expect, it } from 'vitest';
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join, normalize, relative, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const ORDER = ['messages', 'api', 'state', 'ui', 'map', 'weather', 'boat', 'readout', 'route', 'races', 'game', 'lab', 'panels', 'dialogs', 'app'];

const src = join(dirname(fileURLToPath(import.meta.url)), '..', 'src');
const files = (dir: string): string[] =>
  readdirSync(dir, { withFileTypes: true }).flatMap((e) => (e.isDirectory() ? files(join(dir, e.name)) : /\.tsx?$/.test(e.name) && !/\.test\./.test(e.name) ? [join(dir, e.name)] : []));
const folderOf = (path: string) => {
  const parts = relative(src, path).split(sep);
  return parts.length > 1 ? parts[0] : null;
};
const IMPORT = /(?:\bfrom\s*|\bimport\s*\(\s*|^import\s+)['"](\.{1,2}\/[^'"]+)['"]/gm;

describe('the page folders', () => {
  const edges = files(src).flatMap((file) => {
    const from = folderOf(file);
    return [...readFileSync(file, 'utf8').matchAll(IMPORT)].map((m) => ({ file: relative(src, file), from, to: folderOf(normalize(join(dirname(file), m[1]))), spec: m[1] }));
  });
  const crossing = edges.filter((e) => e.from && e.to && e.from !== e.to);

  it('are all in the order', () => {
    const folders = new Set(files(src).map(folderOf).filter((f) => f !== null));
    expect([...folders].filter((f) => !ORDER.includes(f!))).toEqual([]);
  });
  it('import only folders below them', () => {
    const upward = crossing.filter((e) => ORDER.indexOf(e.to!) > ORDER.indexOf(e.from!)).map((e) => `${e.file} imports ${e.spec}`);
    expect(upward).toEqual([]);
  });
  it('are read by the check (it sees the imports it judges)', () => {
    expect(crossing.length).toBeGreaterThan(100);
    expect(crossing.some((e) => e.from === 'route' && e.to === 'state')).toBe(true);
  });
});

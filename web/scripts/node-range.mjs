// Whether a Node.js fits the page's tools: the range is package.json's engines.node (alternatives
// joined by "||", each "^X.Y.Z", ">=X.Y.Z" or "X.Y.Z"). node-fits.mjs runs it with whatever `node` a
// machine has, Debian's older ones included, so it keeps to syntax and modules those run.
import { readFileSync } from 'fs';

export const PACKAGE_FILE = new URL('../package.json', import.meta.url);

export function engineRange(file = PACKAGE_FILE) {
  const pkg = JSON.parse(readFileSync(file, 'utf8'));
  const range = pkg.engines && pkg.engines.node;
  if (typeof range !== 'string') throw new Error('package.json names no engines.node');
  return range;
}

function parse(text) {
  const m = /^(\d+)\.(\d+)\.(\d+)$/.exec(text);
  if (!m) throw new Error(`not a version: "${text}"`);
  return [Number(m[1]), Number(m[2]), Number(m[3])];
}

function compare(a, b) {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

export function fits(versionText, range) {
  const version = parse(versionText);
  const alternatives = range.split('||').map((alternative) => {
    const m = /^(\^|>=)?(\d+\.\d+\.\d+)$/.exec(alternative.trim());
    if (!m) throw new Error(`engines.node: unsupported form "${alternative.trim()}"`);
    return { op: m[1], floor: parse(m[2]) };
  });
  return alternatives.some(({ op, floor }) => {
    if (op === '>=') return compare(version, floor) >= 0;
    if (op === '^') return version[0] === floor[0] && compare(version, floor) >= 0;
    return compare(version, floor) === 0;
  });
}

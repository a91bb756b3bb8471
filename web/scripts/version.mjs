// The application's version, read from its one place: the project's version in CMakeLists.txt,
// which the program and its update checks take too. The page carries it as __ORVANE_VERSION__.
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

export const VERSION_FILE = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'CMakeLists.txt');

export function appVersion(file = VERSION_FILE) {
  const m = /^project\(\s*orvane\s+VERSION\s+(\d+\.\d+\.\d+)\b/m.exec(readFileSync(file, 'utf8'));
  if (!m) throw new Error(`${file} names no project version`);
  return m[1];
}

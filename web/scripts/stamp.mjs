// The build's entry from CMake: builds the page only when its sources changed since the last build,
// whichever build folder asks (one stamp, .cache/dist.stamp, for every preset). Installs the npm
// packages first when they are missing or older than the lock file.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync, renameSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { appVersion } from './version.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const INPUTS = ['src', 'scripts', 'index.html', 'package.json', 'package-lock.json', 'vite.config.ts', 'tsconfig.json'];

function files(path) {
  const full = join(root, path);
  if (!existsSync(full)) return [];
  if (!statSync(full).isDirectory()) return [full];
  return readdirSync(full).sort().flatMap((f) => files(join(path, f)));
}

const h = createHash('sha256');
// The version lives outside the page's folder: a new one builds the page again.
h.update(appVersion());
for (const f of INPUTS.flatMap(files)) {
  if (/\.test\.tsx?$/.test(f)) continue;
  h.update(relative(root, f));
  h.update(readFileSync(f));
}
for (const k of Object.keys(process.env).filter((k) => k.startsWith('ORVANE_') && /PAGE|FRAME|SERVICE/.test(k)).sort()) h.update(`${k}=${process.env[k]}`);
const key = h.digest('hex');
const stamp = join(root, '.cache', 'dist.stamp');
if (existsSync(stamp) && readFileSync(stamp, 'utf8') === key && existsSync(join(root, 'dist', 'index.html'))) process.exit(0);

const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
const installed = join(root, 'node_modules', '.package-lock.json');
if (!existsSync(installed) || statSync(installed).mtimeMs < statSync(join(root, 'package-lock.json')).mtimeMs) {
  execFileSync(npm, ['ci', '--no-audit', '--no-fund', '--loglevel=error'], { cwd: root, stdio: 'inherit' });
}
execFileSync(process.execPath, [join(root, 'scripts', 'build.mjs')], { cwd: root, stdio: 'inherit' });
mkdirSync(dirname(stamp), { recursive: true });
writeFileSync(`${stamp}.part`, key);
renameSync(`${stamp}.part`, stamp);

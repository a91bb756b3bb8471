// licences/packages.json: every package the page ships (the runtime dependencies and theirs), with
// its version, licence and licence text (null when the package has no licence file of its own).
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

function packageDir(root, name) {
  return join(root, 'node_modules', name);
}

function licenceText(dir) {
  const file = readdirSync(dir).find((f) => /^(licen[cs]e|copying)(\.(md|txt))?$/i.test(f) || /^licen[cs]e[-.]/i.test(f));
  return file ? readFileSync(join(dir, file), 'utf8') : null;
}

export function packageLicences(root) {
  const top = JSON.parse(readFileSync(join(root, 'package.json'), 'utf8'));
  const seen = new Map();
  const walk = (name) => {
    if (seen.has(name)) return;
    const dir = packageDir(root, name);
    if (!existsSync(join(dir, 'package.json'))) return;
    const pkg = JSON.parse(readFileSync(join(dir, 'package.json'), 'utf8'));
    const licence = typeof pkg.license === 'string' ? pkg.license : (pkg.license?.type ?? 'unknown');
    seen.set(name, { name, version: pkg.version, licence, text: licenceText(dir) });
    for (const dep of Object.keys(pkg.dependencies ?? {})) walk(dep);
  };
  for (const name of Object.keys(top.dependencies ?? {})) walk(name);
  const packages = [...seen.values()].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  return { packages };
}

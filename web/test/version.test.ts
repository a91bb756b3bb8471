// The page carries the application's version as its build read it from CMakeLists.txt, the one
// place it is set (the program and its update checks read it there too); the page's package sets
// none of its own.
import { describe, expect, it } from 'vitest';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { VERSION } from '../src/state/config';
import { appVersion } from '../scripts/version.mjs';

describe('the version', () => {
  it('is the project version of CMakeLists.txt', () => {
    const cmake = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8');
    const project = /^project\(orvane VERSION ([0-9.]+) /m.exec(cmake);
    expect(project?.[1]).toMatch(/^\d+\.\d+\.\d+$/);
    expect(VERSION).toBe(project?.[1]);
  });

  it('is not set again in package.json', () => {
    const pkg = JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8')) as Record<string, unknown>;
    expect(pkg.version).toBeUndefined();
  });

  it('is refused from a CMakeLists.txt that names none', () => {
    const dir = mkdtempSync(join(tmpdir(), 'orvane-version-'));
    try {
      const file = join(dir, 'CMakeLists.txt');
      writeFileSync(file, 'cmake_minimum_required(VERSION 3.25)\nproject(orvane LANGUAGES C CXX)\n');
      expect(() => appVersion(file)).toThrow(`${file} names no project version`);
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
});

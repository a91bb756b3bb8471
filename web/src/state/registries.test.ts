import { afterEach, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { escapeChain, hasKeyAction, mapClicks, onKeyAction, runKeyAction } from './registries';

const stops: (() => void)[] = [];
afterEach(() => stops.splice(0).forEach((f) => f()));

describe('the registries', () => {
  // Any folder writes here; a run-time import would pull React (or a panel) into every one of them.
  it('import nothing at run time', () => {
    const source = readFileSync(new URL('./registries.ts', import.meta.url), 'utf8').replace(/\/\/.*$/gm, '');
    const imports = source.match(/^\s*import\b[^;]*;/gm) ?? [];
    expect(imports.length).toBeGreaterThan(0);
    for (const i of imports) expect(i).toMatch(/^\s*import type /);
  });

  it('run a chain highest priority first until a handler takes it, a handler that leaves mid-run aside', () => {
    const seen: string[] = [];
    const add = (name: string, priority: number, takes: boolean) =>
      stops.push(
        escapeChain.add(priority, () => {
          seen.push(name);
          return takes;
        }),
      );
    add('low', 10, true);
    add('high', 100, false);
    add('middle', 50, true);
    expect(escapeChain.run()).toBe(true);
    expect(seen).toEqual(['high', 'middle']);

    // A handler that removes the one after it while the chain runs: the run goes on over the
    // handlers it started with.
    seen.length = 0;
    let offMiddle = () => {};
    stops.push(escapeChain.add(200, () => (offMiddle(), false)));
    offMiddle = stops[2];
    expect(escapeChain.run()).toBe(true);
    expect(seen).toEqual(['high', 'middle']);
    seen.length = 0;
    expect(escapeChain.run()).toBe(true);
    expect(seen).toEqual(['high', 'low']);
  });

  it('answer false for a click no handler takes, and pass the click on', () => {
    const clicks: number[] = [];
    stops.push(mapClicks.add(60, (c) => (clicks.push(c.lat), false)));
    expect(mapClicks.run({ lat: 45, lon: -3, point: { x: 1, y: 2 } })).toBe(false);
    expect(clicks).toEqual([45]);
  });

  it('keep a key action registered again when the earlier owner stops', () => {
    const ran: string[] = [];
    const stopFirst = onKeyAction('races', () => ran.push('first'));
    stops.push(onKeyAction('races', () => ran.push('second')));
    stopFirst();
    expect(hasKeyAction('races')).toBe(true);
    runKeyAction('races');
    expect(ran).toEqual(['second']);
    stops.splice(0).forEach((f) => f());
    expect(hasKeyAction('races')).toBe(false);
    runKeyAction('races');
    expect(ran).toEqual(['second']);
  });
});

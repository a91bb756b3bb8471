// The five languages agree: the same keys, the same placeholders per key, every plural as a
// ".one"/".other" pair.
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { en } from '../src/messages/en';

const placeholders = (s: string) => [...s.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

describe.each(['fr', 'de', 'es', 'it'])('%s', (lang) => {
  const messages = JSON.parse(readFileSync(new URL(`../src/messages/${lang}.json`, import.meta.url), 'utf8')) as Record<string, string>;
  it('has the English keys, no more', () => {
    expect(Object.keys(messages).sort()).toEqual(Object.keys(en).sort());
  });
  it('has the placeholders of each English text', () => {
    const differ = Object.keys(en).filter((k) => k in messages && placeholders(en[k]).join() !== placeholders(messages[k]).join());
    expect(differ).toEqual([]);
  });
  it('has no empty text', () => {
    expect(Object.keys(messages).filter((k) => !messages[k].trim())).toEqual([]);
  });
});

describe('plurals', () => {
  it('come in pairs', () => {
    const keys = Object.keys(en);
    const bad = keys.filter((k) => (k.endsWith('.one') && !keys.includes(k.replace(/\.one$/, '.other'))) || (k.endsWith('.other') && !keys.includes(k.replace(/\.other$/, '.one'))));
    expect(bad).toEqual([]);
  });
});

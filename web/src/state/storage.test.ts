import { beforeEach, describe, expect, it } from 'vitest';
import { prefs, readBool, readChoice, setStorage, writeRaw, type KeyValueStore } from './storage';

class MemoryStore implements KeyValueStore {
  data = new Map<string, string>();
  getItem(k: string) {
    return this.data.get(k) ?? null;
  }
  setItem(k: string, v: string) {
    this.data.set(k, v);
  }
  removeItem(k: string) {
    this.data.delete(k);
  }
}

let mem: MemoryStore;
beforeEach(() => {
  mem = new MemoryStore();
  setStorage(mem);
});

describe('storage guards', () => {
  it.each([
    ['zel.theme', 'dark', () => prefs.theme(), 'dark'],
    ['zel.theme', 'purple', () => prefs.theme(), 'auto'],
    ['zel.mode', 'vr', () => prefs.mode(), 'vr'],
    ['zel.mode', 'game', () => prefs.mode(), null],
    ['zel.model', 'ICON-EU', () => prefs.model(), 'gfs'],
    ['zel.units', '{"speed":"mph","temp":"kelvin"}', () => prefs.units(), { speed: 'mph', distance: 'nm', position: 'deg', time: 'local', temp: 'c', pressure: 'hpa' }],
    ['zel.units', 'not json', () => prefs.units().speed, 'kt'],
    ['zel.boat', '{"boat":"class40","opt":"fl","stamina":120}', () => prefs.boat(), { boat: 'class40', opt: 'lf', sail: 'auto', tack: 'auto', stamina: 100 }],
    ['zel.boat', '{"opt":"lxz"}', () => prefs.boat().opt, 'lhrfpwmjca'],
    ['zel.router', '{"steps":"5m","box":0,"night":{"from":1380,"to":420,"orders":"any"}}', () => prefs.router(), { steps: '5m', substep: 60, windStep: 3, box: 20, resolution: 'l', staminaOff: false, night: { from: 1380, to: 420, orders: 'any' } }],
    ['zel.side.width', '100', () => prefs.sideWidth(), 420],
    ['zel.race', '', () => prefs.race(), null],
  ])('%s = %s', (key, value, read, want) => {
    mem.setItem(key, value);
    expect(read()).toEqual(want);
  });

  it('booleans are "1" and "0", anything else the default', () => {
    mem.setItem('a', '1');
    mem.setItem('b', '0');
    mem.setItem('c', 'true');
    expect([readBool('a', false), readBool('b', true), readBool('c', false), readBool('missing', true)]).toEqual([true, false, false, true]);
    expect(readChoice('zel.fps', ['30', '60', 'max'], 'max')).toBe('max');
  });

  it.each([
    [{ 'zel.polar.open': '1' }, () => prefs.sideOpen(), true],
    [{ 'zel.polar.open': '1', 'zel.side.open': '0' }, () => prefs.sideOpen(), false],
    [{ 'zel.polar.tab': 'table' }, () => prefs.sideTab(), 'speeds'],
    [{ 'zel.polar.tab': 'polar' }, () => prefs.sideTab(), 'polar'],
    [{ 'zel.polar.tab': 'table', 'zel.side.tab': 'day' }, () => prefs.sideTab(), 'day'],
    [{ 'zel.hud.tab': 'race' }, () => prefs.hudTab(), 'router'],
    [{ 'zel.hud.tab': 'boat' }, () => prefs.hudTab(), 'router'],
    [{ 'zel.hud.tab': 'player' }, () => prefs.hudTab(), 'weather'],
    [{ 'zel.details.mode': 'changes' }, () => prefs.detailsMode(), 'orders'],
    [{ 'zel.polar.heat': 'numbers' }, () => prefs.polarHeat(), 'table'],
  ])('legacy %o', (values, read, want) => {
    for (const [k, v] of Object.entries(values)) mem.setItem(k, v);
    expect(read()).toEqual(want);
  });

  it('unwritable or missing storage is ignored', () => {
    setStorage({ getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); }, removeItem: () => {} });
    expect(() => writeRaw('zel.theme', 'dark')).not.toThrow();
    expect(prefs.theme()).toBe('auto');
    setStorage(null);
    expect(prefs.mode()).toBeNull();
  });
});

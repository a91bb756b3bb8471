import { afterEach, describe, expect, it, vi } from 'vitest';
import { applyHash, decodeHash, encodeHash, HashWriter, restoredFragment, type PageHashState } from './hash';
import { DEFAULT_BOAT, DEFAULT_ROUTER, DEFAULT_SETUP } from './setup';
import { DEFAULT_ROUTER_VIEW, DEFAULT_VIEW } from './view';

const base: PageHashState = { view: DEFAULT_VIEW, setup: DEFAULT_SETUP, router: DEFAULT_ROUTER_VIEW };
const stored = { boat: { ...DEFAULT_BOAT, boat: 'class40', stamina: 80 }, race: 'vendee', router: { ...DEFAULT_ROUTER, box: 40 } };
const encode = (s: PageHashState, startIsGameFix = false) => encodeHash({ ...s, startIsGameFix });
const start = (text: string) => applyHash(decodeHash(text), base, stored, false);

describe('HashState writing', () => {
  it('writes only the always-written keys at the defaults, in order', () => {
    expect(encode(base)).toBe('proj=globe&c=-30.00,35.00,1.60&t=now&boat=imoca');
  });

  it('writes every key in the fixed order with , : @ unescaped', () => {
    const s: PageHashState = {
      view: { ...DEFAULT_VIEW, time: Date.parse('2026-09-27T21:14:59Z'), overlay: 'clouds-rain', model: 'icon-eu', cmp: 'gfs', isobars: true, particles: false, pv: 2, glyphs: 'barbs', buoy: { lat: 45.12345, lon: -3.5 }, units: { ...DEFAULT_VIEW.units, speed: 'kmh', time: 'utc' }, fps: '30', coast: 'gshhg' },
      setup: { ...DEFAULT_SETUP, opt: 'lhf', sail: 'code0', tack: 'port', stamina: 70, race: 'vg-2026', from: { lat: 46.5, lon: -1.8 }, dest: { lat: 46.5, lon: -1.8 }, via: [{ lat: 40, lon: -20 }, { lat: -10, lon: -30, gate: 2 }], days: 'max', steps: '10m@2h,30m', substep: 20, windStep: 1, box: 180, resolution: 'xl', staminaOff: true, destAfter: 1, night: { from: 23 * 60, to: 7 * 60 + 30, orders: 'any' } },
      router: { iso: 'all', follow: true, alt: true, best: true, projections: true, ptws: 12.25 },
    };
    expect(encode(s)).toBe(
      'proj=globe&c=-30.00,35.00,1.60&t=2026-09-27T21:14Z&overlay=clouds-rain&model=icon-eu&cmp=gfs&isobars=1&particles=0&pv=2.00&glyphs=barbs&buoy=-3.500,45.123' +
        '&boat=imoca&opt=lhf&sail=code0&tack=p&stam=70&ptws=12.3&race=vg-2026&spd=kmh&tz=utc&fps=30&coast=gshhg&from=-1.8000,46.5000&dest=-1.8000,46.5000' +
        '&via=-20.0000,40.0000,g2,-30.0000,-10.0000&days=max&iso=all&steps=10m@2h,30m&substep=20m&wstep=1&box=none&res=xl&stamina=off&destat=1&night=2300-0730&nightn=any&follow=game&alt=on&best=on&projections=on',
    );
  });

  it('leaves the start and departure out while they are the game fix', () => {
    const s = { ...base, setup: { ...DEFAULT_SETUP, from: { lat: 1, lon: 2 }, dep: Date.parse('2026-09-27T10:00Z') } };
    expect(encode(s, true)).not.toMatch(/from=|dep=/);
    expect(encode(s, false)).toMatch(/from=2.0000,1.0000.*dep=2026-09-27T10:00Z/);
  });

  it('reads back what it wrote', () => {
    const s: PageHashState = {
      view: { ...DEFAULT_VIEW, overlayOn: false, time: Date.parse('2026-09-27T21:14Z'), center: [170.25, -40.5, 3.25] },
      setup: { ...DEFAULT_SETUP, opt: '', via: [{ lat: 1, lon: 2, gate: 3 }], night: { from: 0, to: 60, orders: 4 } },
      router: DEFAULT_ROUTER_VIEW,
    };
    const back = start(encode(s));
    expect(encode(back)).toBe(encode(s));
    expect(back.view.overlayOn).toBe(false);
  });
});

describe('HashState reading', () => {
  it.each([
    ['days=17', (s: PageHashState) => s.setup.days, 5],
    ['days=0', (s: PageHashState) => s.setup.days, 5],
    ['days=max', (s: PageHashState) => s.setup.days, 'max'],
    ['destat=65', (s: PageHashState) => s.setup.destAfter, null],
    ['destat=64', (s: PageHashState) => s.setup.destAfter, 64],
    ['box=181', (s: PageHashState) => s.setup.box, 40],
    ['box=none', (s: PageHashState) => s.setup.box, 180],
    ['proj=flat', (s: PageHashState) => s.view.proj, 'globe'],
    ['c=1,2', (s: PageHashState) => s.view.center, DEFAULT_VIEW.center],
    ['c=1,2,x', (s: PageHashState) => s.view.center, DEFAULT_VIEW.center],
    ['model=ICON', (s: PageHashState) => s.view.model, 'gfs'],
    ['pv=-1', (s: PageHashState) => s.view.pv, 1.5],
    ['buoy=10,91', (s: PageHashState) => s.view.buoy, null],
    ['overlay=snow', (s: PageHashState) => s.view.overlay, 'wind'],
    ['substep=1h', (s: PageHashState) => s.setup.substep, 60],
    ['substep=20', (s: PageHashState) => s.setup.substep, 20],
    ['steps=7m', (s: PageHashState) => s.setup.steps, 'progressive'],
    ['steps=10m@6h,20m@24h,1h', (s: PageHashState) => s.setup.steps, 'progressive'],
    ['particles=0', (s: PageHashState) => s.view.particles, false],
    ['particles=yes', (s: PageHashState) => s.view.particles, true],
    ['spd=knots', (s: PageHashState) => s.view.units.speed, 'kt'],
    ['night=2300-2300', (s: PageHashState) => s.setup.night, null],
    ['night=23:00-07:00', (s: PageHashState) => s.setup.night, { from: 1380, to: 420, orders: 0 }],
    ['night=2300-0700&nightn=16', (s: PageHashState) => s.setup.night, null],
    ['night=2300-0700&nightn=3', (s: PageHashState) => s.setup.night, { from: 1380, to: 420, orders: 3 }],
    ['via=1,2,g4,3,4,5,95', (s: PageHashState) => s.setup.via, [{ lon: 1, lat: 2 }, { lon: 3, lat: 4, gate: 4 }]],
    ['via=1,2,3', (s: PageHashState) => s.setup.via, []],
  ])('%s', (text, get, want) => {
    expect(get(start(`#${text}`))).toEqual(want);
  });

  it('a fragment with only boat is a shared setup: defaults, no race', () => {
    const s = start('#boat=class40');
    expect(s.setup).toMatchObject({ boat: 'class40', opt: 'lhrfpwmjca', sail: 'auto', tack: 'auto', stamina: 100, race: null, box: 20 });
  });

  it('without a shared setup the boat, race and router settings come from storage', () => {
    const s = start('#days=3&substep=20m');
    expect(s.setup).toMatchObject({ boat: 'class40', stamina: 80, race: 'vendee', box: 40, substep: 20, days: 3 });
  });

  it('a shared setup on hashchange resets what it does not say', () => {
    const current: PageHashState = {
      view: { ...DEFAULT_VIEW, cmp: 'ecmwf-ifs' },
      setup: { ...DEFAULT_SETUP, via: [{ lat: 1, lon: 1 }], destAfter: 1, dep: 5, staminaOff: true, box: 40, dest: { lat: 3, lon: 3 } },
      router: { ...DEFAULT_ROUTER_VIEW, alt: true, follow: true },
    };
    const s = applyHash(decodeHash('#boat=imoca&c=10,20,3'), current, stored, true);
    expect(s.setup).toMatchObject({ via: [], destAfter: null, dep: null, staminaOff: false, box: 20, dest: { lat: 3, lon: 3 } });
    expect(s.router).toMatchObject({ alt: false, follow: false });
    expect(s.view.cmp).toBeNull();
    expect(s.view.center).toEqual([10, 20, 3]);
  });

  it('the stored fragment comes back with the time following the clock', () => {
    expect(restoredFragment('#proj=globe&c=1.00,2.00,3.00&t=2026-09-27T21:14Z&boat=imoca')).toBe('proj=globe&c=1.00,2.00,3.00&t=now&boat=imoca');
    expect(restoredFragment('proj=globe')).toBeNull();
    expect(restoredFragment(null)).toBeNull();
  });
});

describe('HashWriter', () => {
  afterEach(() => vi.useRealTimers());

  function writer() {
    vi.useFakeTimers();
    let fragment = '';
    const writes: [number, string][] = [];
    const remembered: string[] = [];
    const w = new HashWriter({ current: () => fragment, replace: (t) => { fragment = t; writes.push([Date.now(), t]); }, remember: (t) => remembered.push(t) });
    return { w, writes, remembered, t0: Date.now() };
  }

  it('two changes 200 ms apart: one write now, the latest a second after it', () => {
    const { w, writes, remembered, t0 } = writer();
    w.schedule('a=1');
    vi.advanceTimersByTime(200);
    w.schedule('a=2');
    vi.advanceTimersByTime(700);
    w.schedule('a=3');
    expect(writes).toEqual([[t0, 'a=1']]);
    vi.advanceTimersByTime(100);
    expect(writes).toEqual([[t0, 'a=1'], [t0 + 1000, 'a=3']]);
    expect(remembered).toEqual(['a=1', 'a=3']);
  });

  it('a change back to the fragment within the second drops the in-between text waiting', () => {
    const { w, writes, remembered, t0 } = writer();
    w.schedule('c=1');
    vi.advanceTimersByTime(100);
    w.schedule('c=2');
    vi.advanceTimersByTime(100);
    w.schedule('c=1');
    vi.advanceTimersByTime(2000);
    expect(writes).toEqual([[t0, 'c=1']]);
    expect(remembered[remembered.length - 1]).toBe('c=1');
  });

  it('a text equal to the fragment is not written; hiding the page flushes a pending one', () => {
    const { w, writes } = writer();
    w.schedule('a=1');
    w.schedule('a=1');
    w.schedule('a=2');
    expect(writes.length).toBe(1);
    w.flush();
    expect(writes.map((x) => x[1])).toEqual(['a=1', 'a=2']);
    vi.advanceTimersByTime(2000);
    expect(writes.length).toBe(2);
  });
});

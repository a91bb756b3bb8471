// @vitest-environment happy-dom
// Who takes a click or an Escape on the map when several of the open route's handlers could: the
// route's questions started on a stand-in map that projects lon/lat onto a flat screen.
import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { escapeChain, ESCAPE, mapClicks, type MapClick } from '../../state/registries';
import { mapLoaded } from '../../map/overlays';
import { initialState, page } from '../../state/page';
import { readout, setReadoutFollows } from '../../readout/state';
import type { RouteAnswer, RoutePoint } from '../search/answer';
import { answers } from '../search/controller';
import type { RouteRecord } from '../../state/routing';
import { startAim, stopAim } from '../panel/waypoints';
import { startMapQueries } from './MapQueries';

const H = 3600_000;
const T0 = Date.parse('2026-09-29T12:00:00Z');

// 50 px a degree, the equator at y = 300: the open route runs along it from 0° to 10° E, one
// point an hour; the other drawn route lies 2° north of it.
const screen = (lon: number, lat: number) => ({ x: 100 + lon * 50, y: 300 - lat * 50 });
const at = (x: number, y: number) => ({ lon: (x - 100) / 50, lat: (300 - y) / 50 });
const click = (x: number, y: number): MapClick => ({ ...at(x, y), point: { x, y } });

const point = (i: number, lat: number): RoutePoint => ({ t: new Date(T0 + i * H).toISOString(), lat, lon: i, heading: 90, twa: 60, steer: 'twa', tack: 'port', sail: 1, speed: 10, foils: 0, twd: 0, tws: 12, maneuvers: [], charged: 0, penalty: 0, stamina: 100 });
const answer = (id: string, lat: number): RouteAnswer =>
  ({ id, status: 'done', start: new Date(T0).toISOString(), end: new Date(T0 + 10 * H).toISOString(), hours: 10, toGo: 0, from: { lat, lon: 0 }, to: { lat, lon: 10 }, via: [], boat: 'imoca', options: '', run: null, summary: {} as RouteAnswer['summary'], points: Array.from({ length: 11 }, (_, i) => point(i, lat)), isochrones: [] }) as RouteAnswer;
const record = (id: string, color: string): RouteRecord => ({ id, created: 0, name: id, color, setup: { ...initialState.setup, departure: null, model: 'gfs' }, start: '', end: '', hours: 10, status: 'done', toGo: 0, distance: 0, boat: 'imoca', cycle: null, model: 'gfs', marked: false });

// What the stand-in map has drawn where: the other route's hull, when a case puts it on the line.
let hulls: { x: number; y: number; id: string }[] = [];
const handlers = new Map<string, ((e: unknown) => void)[]>();
const container = document.createElement('div');
const canvas = document.createElement('div');
canvas.getBoundingClientRect = () => ({ left: 0, top: 0, right: 800, bottom: 600, width: 800, height: 600, x: 0, y: 0, toJSON: () => ({}) });
const layers = new Set<string>();
const fakeMap = {
  project: ([lon, lat]: [number, number]) => screen(lon, lat),
  unproject: ([x, y]: [number, number]) => ({ lng: at(x, y).lon, lat: at(x, y).lat }),
  on: (type: string, f: (e: unknown) => void) => void handlers.set(type, [...(handlers.get(type) ?? []), f]),
  getContainer: () => container,
  getCanvasContainer: () => canvas,
  getCanvas: () => canvas,
  addLayer: (l: { id: string }) => void layers.add(l.id),
  getLayer: (id: string) => (layers.has(id) ? { id } : undefined),
  getLayersOrder: () => [...layers],
  getSource: () => ({ setData: () => {} }),
  hasImage: () => true,
  addImage: () => {},
  queryRenderedFeatures: (box: [[number, number], [number, number]], o: { layers: string[] }) =>
    o.layers.includes('route-other-boats') ? hulls.filter((h) => h.x >= box[0][0] && h.x <= box[1][0] && h.y >= box[0][1] && h.y <= box[1][1]).map((h) => ({ properties: { id: h.id } })) : [],
};
const fire = (type: string, e: unknown) => handlers.get(type)?.forEach((f) => f(e));
const rightClick = (x: number, y: number) => fire('contextmenu', { point: { x, y }, lngLat: { lng: at(x, y).lon, lat: at(x, y).lat }, preventDefault: () => {}, originalEvent: {} });
const menuOpen = () => (window as unknown as { zel: { queries: () => { view: { menu: unknown } } } }).zel.queries().view.menu !== null;
const pointer = (type: string, x: number, y: number) => new PointerEvent(type, { pointerId: 1, isPrimary: true, button: 0, clientX: x, clientY: y, pointerType: 'mouse', bubbles: true });
const frame = () => new Promise((r) => requestAnimationFrame(() => r(null)));

beforeAll(async () => {
  (window as unknown as { zel: object }).zel = {};
  answers.set('open', answer('open', 0));
  answers.set('other', answer('other', 2));
  startMapQueries();
  mapLoaded(fakeMap as never);
  await new Promise((r) => setTimeout(r, 0));
  await new Promise((r) => setTimeout(r, 0));
});

// The boat at 5 h, at (350, 300); the line's other points free of it.
beforeEach(() => {
  hulls = [];
  stopAim();
  setReadoutFollows(false);
  page.update({
    mode: 'vr',
    setup: { ...initialState.setup, from: { lat: 0, lon: 0 }, dest: { lat: 0, lon: 10 }, via: [] },
    routing: { ...initialState.routing, routes: [record('open', '#ff0000'), record('other', '#00ff00')], open: 'open', drawn: ['open', 'other'] },
    view: { ...page.getState().view, time: T0 + 5 * H },
  });
  if (menuOpen()) mapClicks.run(click(5, 5));
});

describe('a click on the map', () => {
  it.each([
    [
      'on the boat, which lies on the line: the readout lets the boat go, the time stays',
      () => {
        setReadoutFollows(true);
        return click(350, 300);
      },
      { open: 'open', time: T0 + 5 * H, follows: false },
    ],
    ['on the line away from the boat: the shown time goes there, the readout follows', () => click(200, 300), { open: 'open', time: T0 + 2 * H, follows: true }],
    [
      "on another route's hull lying on the line: that route opens",
      () => {
        hulls = [{ ...screen(2, 0), id: 'other' }];
        return click(200, 300);
      },
      { open: 'other', time: T0 + 5 * H, follows: true },
    ],
  ])('%s', (_, make, want) => {
    expect(mapClicks.run(make())).toBe(true);
    const s = page.getState();
    expect({ open: s.routing.open, time: s.view.time, follows: readout.getState().follows }).toEqual(want);
  });

  it('with the menu open only closes the menu, on the boat as anywhere', () => {
    rightClick(200, 300);
    expect(menuOpen()).toBe(true);
    expect(mapClicks.run(click(350, 300))).toBe(true);
    expect([menuOpen(), readout.getState().follows, page.getState().view.time]).toEqual([false, false, T0 + 5 * H]);
  });

  it('an armed aim takes it before the boat and the line', () => {
    startAim('from');
    expect(mapClicks.run(click(350, 300))).toBe(true);
    expect([page.getState().setup.from, readout.getState().follows]).toEqual([{ lat: 0, lon: 5 }, false]);
  });

  it("off the route goes on to the handlers after the route's (a gate registered later at the same priority, the buoy)", () => {
    const seen: string[] = [];
    const offs = [mapClicks.add(50, () => (seen.push('gate'), false)), mapClicks.add(ESCAPE.buoy, () => (seen.push('buoy'), false))];
    expect(mapClicks.run(click(350, 250))).toBe(false);
    expect(mapClicks.run(click(350, 300))).toBe(true);
    offs.forEach((off) => off());
    expect(seen).toEqual(['gate', 'buoy']);
  });
});

describe('Escape', () => {
  // stand-ins for the page's other steps: an open dialog, and the readout letting the boat go
  const steps = (seen: string[], dialog: boolean) => [
    escapeChain.add(ESCAPE.dialog, () => dialog && (seen.push('dialog'), true)),
    escapeChain.add(ESCAPE.readout, () => readout.getState().follows && (seen.push('readout'), setReadoutFollows(false), true)),
  ];

  it('closes the menu before the readout lets the boat go', () => {
    const seen: string[] = [];
    const offs = steps(seen, false);
    setReadoutFollows(true);
    rightClick(200, 300);
    expect(escapeChain.run()).toBe(true);
    expect([menuOpen(), readout.getState().follows]).toEqual([false, true]);
    expect(escapeChain.run()).toBe(true);
    expect(escapeChain.run()).toBe(false);
    offs.forEach((off) => off());
    expect(seen).toEqual(['readout']);
  });

  it('takes a waypoint dragged off the line out before a dialog closes; a press not yet a drag leaves Escape to the dialog', async () => {
    const seen: string[] = [];
    const offs = steps(seen, true);
    canvas.dispatchEvent(pointer('pointerdown', 200, 300));
    expect(escapeChain.run()).toBe(true);
    expect(seen).toEqual(['dialog']);
    window.dispatchEvent(pointer('pointermove', 230, 340));
    await frame();
    expect(page.getState().setup.via).toHaveLength(1);
    expect(escapeChain.run()).toBe(true);
    expect([page.getState().setup.via, seen]).toEqual([[], ['dialog']]);
    window.dispatchEvent(pointer('pointerup', 240, 350));
    expect(escapeChain.run()).toBe(true);
    offs.forEach((off) => off());
    expect([page.getState().setup.via, seen]).toEqual([[], ['dialog', 'dialog']]);
  });
});

import { describe, expect, it } from 'vitest';
import { LineDrag, type DragSetup } from './line-drag';
import type { PlacedRoute } from '../panel/placement';
import type { AnswerVia } from '../search/answer';

const P = (lat: number, lon: number) => ({ lat, lon });

// A route along the equator from 0° to 20° through vias at 5° and 10°, one point an hour every
// 2.5°, and the setup it was computed with, its destination reached after the second via (destAfter 1).
const via: AnswerVia[] = [
  { lat: 0, lon: 5, t: '2026-09-29T14:00:00Z', point: 2 },
  { lat: 0, lon: 10, t: '2026-09-29T16:00:00Z', point: 4 },
];
const points = [0, 2.5, 5, 7.5, 10, 12.5, 15].map((lon, i) => ({ lat: 0, lon, t: new Date(Date.parse('2026-09-29T12:00:00Z') + i * 3600_000).toISOString() }));
const route: PlacedRoute = { via, points, sameVia: true };

function gesture(pressAt = P(0.2, 7.3), placed: PlacedRoute | null = route) {
  const host = {
    state: { from: P(0, 0), dest: P(0, 20), via: [P(0, 5), P(0, 10)], destAfter: 1 } as DragSetup,
    changes: 0,
    clicks: 0,
    setup: () => host.state,
    route: () => placed,
    change: (c: Pick<DragSetup, 'via' | 'destAfter'>) => {
      host.changes++;
      host.state = { ...host.state, ...c };
    },
    click: () => void host.clicks++,
  };
  return { host, drag: new LineDrag(host, { x: 100, y: 100 }, pressAt) };
}

describe('a press on the route line', () => {
  it.each([
    ['still', { x: 100, y: 100 }],
    ['moved 4 px', { x: 104, y: 100 }],
    ['moved exactly 5 px', { x: 103, y: 104 }],
  ])('released %s is a click and changes nothing', (_, end) => {
    const { host, drag } = gesture();
    drag.move(end, P(3, 3));
    drag.release(end, P(3, 3));
    expect([host.clicks, host.changes]).toEqual([1, 0]);
    expect(drag.dragging).toBe(false);
  });

  it('past 5 px puts a waypoint where the route point nearest the press gives, not the pointer', () => {
    // the press lies nearest the point at 7.5° (one via passed); the pointer has gone on towards 12.5°
    const { host, drag } = gesture(P(0.2, 7.3));
    drag.move({ x: 106, y: 100 }, P(1, 12.4));
    expect(drag.dragging).toBe(true);
    expect(host.state.via).toEqual([P(0, 5), P(1, 12.4), P(0, 10)]);
    // the destination still comes after the via it came after
    expect(host.state.destAfter).toBe(2);
  });

  it('the waypoint follows the pointer and stays where it is released, with no click', () => {
    const { host, drag } = gesture(P(-0.1, 1));
    drag.move({ x: 110, y: 100 }, P(2, 2));
    drag.move({ x: 140, y: 120 }, P(3, 4));
    drag.release({ x: 150, y: 130 }, P(3.5, 4.5));
    expect(host.state.via).toEqual([P(3.5, 4.5), P(0, 5), P(0, 10)]);
    expect(host.state.destAfter).toBe(2);
    expect(host.clicks).toBe(0);
    // nothing reaches the setup after the release
    drag.move({ x: 300, y: 300 }, P(9, 9));
    expect(drag.cancel()).toBe(false);
    expect(host.state.via[0]).toEqual(P(3.5, 4.5));
  });

  it('a release far from the press with no move between drags the waypoint there', () => {
    const { host, drag } = gesture(P(0, 14));
    drag.release({ x: 180, y: 100 }, P(2, 14.5));
    expect(host.state.via).toEqual([P(0, 5), P(0, 10), P(2, 14.5)]);
    expect([host.clicks, host.state.destAfter]).toEqual([0, 1]);
  });

  it('Escape during the drag gives back the setup as it was, destAfter included', () => {
    const { host, drag } = gesture(P(0.2, 7.3));
    const before = host.state;
    drag.move({ x: 120, y: 100 }, P(1, 8));
    drag.move({ x: 130, y: 100 }, P(1, 9));
    expect(drag.cancel()).toBe(true);
    expect({ via: host.state.via, destAfter: host.state.destAfter }).toEqual({ via: before.via, destAfter: before.destAfter });
    drag.release({ x: 140, y: 100 }, P(1, 9.5));
    expect([host.clicks, host.state.via.length]).toEqual([0, 2]);
  });

  it('Escape before the pointer has gone 5 px leaves the press alone', () => {
    const { host, drag } = gesture();
    expect(drag.cancel()).toBe(false);
    expect(host.changes).toBe(0);
  });

  it('with an open route of another via list, the waypoint goes on the leg it adds least to', () => {
    // as no route: the press at 12° lies on the leg 10° → 20° (after both vias), whatever the route's points say
    const { host, drag } = gesture(P(0.1, 12), { ...route, sameVia: false });
    drag.move({ x: 100, y: 110 }, P(1, 12));
    expect(host.state.via).toEqual([P(0, 5), P(0, 10), P(1, 12)]);
    expect(host.state.destAfter).toBe(1);
  });
});

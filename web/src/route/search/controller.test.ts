import 'fake-indexeddb/auto';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LiveRoute } from '../../api/routing';
import type { RouteAnswer } from './answer';

// The route request and its live poller together, over a fake API.

const liveAnswer = (from: number, hours: number[]): LiveRoute => ({
  search: 1,
  from,
  isochrones: hours.map((h) => ({ t: '', hours: h, lines: [[[0, 0], [1, h]]] })),
  path: [[0, 0], [1, 1]],
  hours: hours[hours.length - 1] ?? 0,
  toGo: 100,
  phase: 'route',
});

const answer = (n: number): RouteAnswer =>
  ({
    id: 'x',
    status: 'arrived',
    start: '2026-09-29T12:00:00Z',
    end: '2026-09-29T13:00:00Z',
    hours: 1,
    toGo: 0,
    boat: 'imoca',
    run: { model: 'gfs', cycle: '2026-09-29T06:00:00Z' },
    summary: { distance: 10 },
    via: [],
    points: Array.from({ length: n }, (_, i) => ({ t: '', lat: 46, lon: -2 - i, sail: 1 })),
    isochrones: [],
  }) as unknown as RouteAnswer;

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('route()', () => {
  it('route() stops polling as soon as the answer\u2019s head is in, before its body is read and kept', async () => {
    vi.useFakeTimers();
    const { route } = await import('./controller');
    const { page } = await import('../../state/page');
    const events: string[] = [];
    let head: (r: Response) => void = () => {};
    let body: ReadableStreamDefaultController<Uint8Array> | null = null;
    vi.stubGlobal('fetch', (url: string, init?: RequestInit) => {
      const path = String(url).replace(/^.*\/api/, '/api').split('?')[0];
      if (init?.method === 'POST' && path === '/api/route') {
        events.push('post');
        return new Promise<Response>((resolve) => (head = resolve));
      }
      events.push(path.startsWith('/api/routing/') ? 'poll' : path);
      return Promise.resolve(new Response(JSON.stringify(liveAnswer(0, [1])), { status: 200 }));
    });
    page.update((s) => ({ setup: { ...s.setup, from: { lat: 46, lon: -5 }, dest: { lat: 43, lon: -12 } } }));
    const done = route();
    await vi.advanceTimersByTimeAsync(600);
    expect(events.filter((e) => e === 'poll').length).toBe(2);
    const stream = new ReadableStream<Uint8Array>({ start: (c) => void (body = c) });
    head(new Response(stream, { status: 200, headers: { 'Content-Type': 'application/json' } }));
    events.push('head');
    await vi.advanceTimersByTimeAsync(2000);
    body!.enqueue(new TextEncoder().encode(JSON.stringify(answer(3))));
    body!.close();
    events.push('body');
    await vi.advanceTimersByTimeAsync(1000);
    await done;
    expect(events.slice(events.indexOf('head'))).toEqual(['head', 'body']);
    expect(page.getState().routing.live).toBeNull();
  });

  it('says a destination the API refuses for land in the player\u2019s language and units', async () => {
    const { route } = await import('./controller');
    const { page } = await import('../../state/page');
    const { setMessages } = await import('../../state/messages');
    const fr = (await import('../../messages/fr.json')).default as Record<string, string>;
    vi.stubGlobal('fetch', (url: string, init?: RequestInit) => {
      const path = String(url).replace(/^.*\/api/, '/api').split('?')[0];
      if (init?.method === 'POST' && path === '/api/route') return Promise.resolve(new Response(JSON.stringify({ error: 'the destination 45.0000, -5.6430 is on land with no water within 60 NM (land-f)' }), { status: 400 }));
      return Promise.resolve(new Response('', { status: 404 }));
    });
    page.update((s) => ({ setup: { ...s.setup, from: { lat: 45, lon: -10 }, dest: { lat: 45, lon: -5.643 } }, view: { ...s.view, units: { ...s.view.units, distance: 'km', position: 'deg' } } }));
    const kept = page.getState().routing.routes.length;
    setMessages('fr', fr);
    try {
      await route();
    } finally {
      setMessages('en', {});
    }
    const said = 'la destination 45.00° N 5.64° W est à terre, sans eau à moins de 111 km où finir une route : placez-la sur l’eau';
    expect(page.getState().routing.error).toBe(said);
    expect(page.getState().notes.route).toBe(`route: ${said}`);
    expect(page.getState().routing.routes.length).toBe(kept);
  });
});

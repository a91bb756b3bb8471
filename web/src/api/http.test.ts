import { afterEach, describe, expect, it } from 'vitest';
import { cycleText, isoTime, query, requestCycle, setFetch, type Fetch } from './http';
import { postRoute, getLiveRoute } from './routing';
import { getRuns, getFetchStatus, getGridImage, getGridValues } from './status';
import { getGameBoat, getFleet } from './game';
import { getAppInfo, isWebLink } from './app';

const answer = (status: number, body: string, statusText = '') => (async () => new Response(body, { status, statusText })) as Fetch;
afterEach(() => setFetch((i, init) => fetch(i, init)));

describe('route errors', () => {
  it.each([
    [404, 'Not Found', 'Not Found', 'plain', 'this zel-api is older than the page: restart it (./zel dev or ./zel prod)'],
    [405, 'Method Not Allowed', '', 'plain', 'this zel-api is older than the page: restart it (./zel dev or ./zel prod)'],
    [400, 'Bad Request', '{"error":"unknown field `destAfter`, expected one of `from`, `to` at line 1 column 12"}', 'plain', 'this zel-api is older than the page and does not know "destAfter": restart it (./zel dev or ./zel prod)'],
    [404, 'Not Found', '{"error":"route r1 is no longer held"}', 'gone', 'route r1 is no longer held'],
    [404, 'Not Found', '{"error":"cycle 2026092706 is not loaded"}', 'plain', 'cycle 2026092706 is not loaded'],
    [503, 'Service Unavailable', '{"error":"no run is loaded"}', 'plain', 'no run is loaded'],
    [500, 'Internal Server Error', '{"error":""}', 'plain', '500 Internal Server Error'],
  ])('%d %s %s', async (status, statusText, body, kind, message) => {
    setFetch(answer(status, body, statusText));
    await expect(postRoute({})).rejects.toMatchObject({ kind, message, status });
  });

  it('a live route answering 404 is nothing yet', async () => {
    setFetch(answer(404, ''));
    expect(await getLiveRoute('a', 0, null)).toBeNull();
  });
});

describe('plain calls', () => {
  it('the JSON error replaces the status line', async () => {
    setFetch(answer(400, '{"error":"unknown model foo (gfs, ecmwf-ifs)"}', 'Bad Request'));
    await expect(getRuns('foo')).rejects.toThrow('unknown model foo (gfs, ecmwf-ifs)');
    setFetch(answer(502, '<html>', 'Bad Gateway'));
    await expect(getRuns('gfs')).rejects.toThrow('502 Bad Gateway');
  });

  it('a failing fetch status gives the empty status', async () => {
    setFetch(answer(500, ''));
    expect(await getFetchStatus()).toEqual({ passes: [], errors: [], land: null, landPending: false });
  });

  it.each([
    [404, 'Not Found'],
    [200, '<html>not json</html>'],
  ])('the game boat answering %d reads as no boat', async (status, body) => {
    setFetch(answer(status, body));
    expect(await getGameBoat()).toEqual({ on: false, why: 'none', since: null });
    expect(await getFleet()).toEqual({ on: false, boats: [] });
  });

  it('GET /api/app answering 404 is a plain browser', async () => {
    setFetch(answer(404, ''));
    expect(await getAppInfo()).toBeNull();
  });

  it.each([
    [500, '{"error":"settings lock"}', 'settings lock'],
    // the key came, from somewhere the window's page is not
    [403, '{"error":"only the application\'s own page may use this route"}', "only the application's own page may use this route"],
  ])('GET /api/app answering %d is an error, not a plain browser', async (status, body, message) => {
    setFetch(answer(status, body));
    await expect(getAppInfo()).rejects.toThrow(message);
  });

  it('an aborted call rejects as aborted, for the caller to drop', async () => {
    const ctl = new AbortController();
    setFetch((_, init) => new Promise((_r, reject) => init?.signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))));
    const p = getRuns('gfs', ctl.signal);
    ctl.abort();
    await expect(p).rejects.toMatchObject({ message: 'aborted' });
  });
});

describe('grids', () => {
  const g = { cycle: Date.parse('2026-09-27T06:00Z'), lead: 12, model: 'gfs', variable: 'pressure' };
  it('an image answer without its header fails', async () => {
    setFetch(answer(200, 'png bytes'));
    await expect(getGridImage(g)).rejects.toThrow('grid response without X-ZEL-Grid header');
  });
  it.each([
    ['gfs', 'grid pressure 2026092706 +12 h: 404'],
    ['icon-eu', 'grid pressure 2026092706 +12 h of icon-eu: 404'],
  ])('a failed grid of %s names it', async (model, message) => {
    setFetch(answer(404, ''));
    await expect(getGridValues({ ...g, model })).rejects.toThrow(message);
  });
});

describe('query texts', () => {
  it('keeps the order, leaves out absent values and gfs', () => {
    expect(query([['a', 1], ['model', undefined], ['b', 'x y'], ['c', null]])).toBe('?a=1&b=x+y');
    expect(isoTime(Date.parse('2026-09-27T06:00:00Z'))).toBe('2026-09-27T06:00:00.000Z');
    expect(cycleText(Date.parse('2026-09-07T06:00:00Z'))).toBe('2026090706');
  });

  it('sends a cycle read from an answer as its ten digits', () => {
    expect(['2026-09-29T18:00:00Z', '2026-09-29T18:00:00.000Z', '2026092918'].map(requestCycle)).toEqual(['2026092918', '2026092918', '2026092918']);
  });

  it('opens web links only', () => {
    expect(['https://x.org/a', 'http://x', 'file:///etc/passwd', 'javascript:alert(1)', 'zel:run', 'not a url'].map(isWebLink)).toEqual([true, true, false, false, false, false]);
  });
});

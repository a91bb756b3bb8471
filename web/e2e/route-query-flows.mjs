// The open route's questions in the browser: the programme, an alternative over the isochrones, the
// best ways, the projections, the boat's popover and the map's menu; the route tab's export and the
// other drawn routes' boats; on our own API's routing over a generated run (run.mjs --routing).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

export function routeQueryFlows({ withPage, check, openMap, idle, state }) {
  const typePosition = async (page, label, text) => {
    const field = page.getByRole('textbox', { name: label, exact: true });
    await field.fill(text);
    await field.press('Enter');
  };
  const routed = async (page, server) => {
    await openMap(page, server, '#proj=mercator&c=-8,44.5,5.2&particles=0');
    await page.keyboard.press('3');
    await page.locator('.router').waitFor();
    await typePosition(page, 'boat at', '46°10′N 4°30′W');
    await typePosition(page, 'to', '43, -12');
    await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
    await page.keyboard.press('r');
    await page.waitForFunction(() => window.zel.page.getState().routing.routes.length === 1 && !window.zel.page.getState().routing.live, null, { timeout: 300_000 });
    await idle(page);
  };
  // A screen point of the open route (fraction f along it) or of one of its isochrones.
  const routePoint = (page, f) =>
    page.evaluate((f) => {
      const s = window.zel.page.getState();
      const pts = window.zel.routeAnswer(s.routing.open).points;
      const p = pts[Math.round(f * (pts.length - 1))];
      const q = window.zel.map.project([p.lon, p.lat]);
      return { x: q.x, y: q.y };
    }, f);
  // A point of an isochrone on the open map (no panel over it), well away from the route's line.
  const isochronePoint = (page) =>
    page.evaluate(() => {
      const map = window.zel.map;
      const canvas = map.getCanvas();
      const box = canvas.getBoundingClientRect();
      const s = window.zel.page.getState();
      const route = window.zel.routeAnswer(s.routing.open).points.map((p) => map.project([p.lon, p.lat]));
      const { width, height } = map.getContainer().getBoundingClientRect();
      for (const f of map.queryRenderedFeatures({ layers: ['isochrones'] }))
        for (const c of f.geometry.type === 'LineString' ? f.geometry.coordinates : f.geometry.coordinates.flat()) {
          const q = map.project(c);
          if (q.x < 40 || q.y < 60 || q.x > width - 40 || q.y > height - 80) continue;
          if ([-8, 8].some((dx) => [-8, 8].some((dy) => document.elementFromPoint(box.left + q.x + dx, box.top + q.y + dy) !== canvas))) continue;
          if (route.every((r) => Math.hypot(r.x - q.x, r.y - q.y) > 50)) return { x: q.x, y: q.y, t: f.properties.t };
        }
      return null;
    });
  const toggle = async (page, name) => {
    await page.keyboard.press('t');
    await page.locator('.route-queries').getByRole('button', { name }).click();
    await page.locator('.side button.close').click();
    // The map takes the panel's room at its next resize (late on a busy machine): until then a point
    // projected on it is not where the pointer will find it drawn.
    await page.locator('.side').waitFor({ state: 'detached' });
    await page.waitForFunction(() => window.zel.map.getCanvas().clientWidth === window.zel.map.getContainer().clientWidth);
  };
  const count = (server, re) => server.calls.filter((c) => re.test(c)).length;

  return {
    async 'route queried: programme, alternatives, best ways, projections, popover and menu'() {
      // the forgotten route's query answers 404, which the browser logs
      await withPage({ mode: 'vr', quiet: true, routing: true, expectErrors: [/status of 404/] }, async ({ page, server, shot }) => {
        await routed(page, server);
        // the programme from the route's start: no `from`. The shown time follows the clock, which on a
        // slow machine is past the start by more than the minute the page allows: hold it at the start.
        const pin = (at) => page.evaluate((at) => {
          const s = window.zel.page.getState();
          const start = Math.floor(Date.parse(window.zel.routeAnswer(s.routing.open).points[0].t) / 60_000) * 60_000;
          window.zel.page.update((p) => ({ view: { ...p.view, time: at === 'start' ? start : at } }));
        }, at);
        await pin('start');
        await page.keyboard.press('t');
        await page.locator('.route-details .modes').getByRole('button', { name: 'programme' }).click();
        await page.locator('.route-details table.programme tbody tr').first().waitFor({ timeout: 10_000 });
        const rows = await page.locator('.route-details table.programme tbody tr').allInnerTexts();
        check(server.router.programs.length === 1 && !('from' in server.router.programs[0]) && server.router.programs[0].points === 15 && server.router.programs[0].hours === 24, `the programme was asked ${JSON.stringify(server.router.programs)}`);
        check(rows.length >= 2 && rows.length <= 16 && /set at the start/.test(rows[0]) && rows.every((r) => /\t(TWA -?|HDG )\d+°\t/.test(r)), `the programme's rows read ${JSON.stringify(rows)}`);
        await page.locator('.programme .modes').getByRole('button', { name: '9 points' }).click();
        await page.waitForFunction(() => document.querySelectorAll('.route-details table.programme tbody tr').length > 0 && localStorage.getItem('zel.program.pack') === '9', null, { timeout: 10_000 });
        check(server.router.programs.length === 2 && server.router.programs[1].points === 9, `the pack of 9 was asked ${JSON.stringify(server.router.programs[1])}`);
        const nine = await page.locator('.route-details table.programme tbody tr').count();
        check(nine >= 1 && nine <= 10, `the pack of 9 reads ${nine} rows (at most 10 orders)`);
        await shot('route-programme');
        await pin('now');
        // one /near for a rest on an isochrone, the alternative drawn dashed
        await page.locator('.route-queries').getByRole('button', { name: 'alternatives' }).click();
        await page.locator('.side button.close').click();
        await page.locator('.hud .panel-head button').last().click();
        await idle(page);
        const iso = await isochronePoint(page);
        check(iso !== null, 'no isochrone on the open map');
        const before = count(server, /\/near\?/);
        await page.mouse.move(iso.x, iso.y);
        await page.waitForFunction(() => window.zel.queries().alternative !== null, null, { timeout: 10_000 });
        await idle(page);
        check(count(server, /\/near\?/) - before === 1, `a rest on an isochrone asked /near ${count(server, /\/near\?/) - before} times`);
        const near = server.calls.find((c) => /\/near\?/.test(c));
        check(near.includes(`t=${encodeURIComponent(new Date(iso.t).toISOString().replace('.000Z', 'Z'))}`), `the near query ${near} lacks the isochrone's time`);
        const alt = await page.evaluate(() => window.zel.map.querySourceFeatures('projections').filter((f) => f.properties.kind === 'alternative').length);
        check(alt >= 2, `the alternative drew ${alt} features`);
        await shot('route-alternative');
        // leaving the isochrones clears it after 150 ms
        await page.mouse.move(5, 300);
        await page.waitForFunction(() => window.zel.queries().alternative === null, null, { timeout: 5000 });
        // "no longer held": the route is routed again once, and the point asked again
        const routes = count(server, /^POST \/api\/route$/);
        await server.router.forget();
        await page.mouse.move(iso.x, iso.y);
        await page.waitForFunction(() => window.zel.queries().alternative !== null, null, { timeout: 300_000 });
        check(count(server, /^POST \/api\/route$/) - routes === 1, `the forgotten route was routed again ${count(server, /^POST \/api\/route$/) - routes} times`);
        check(server.router.bodies[server.router.bodies.length - 1].isochrones === 'none', 'the route sent again asked for isochrones');
        await page.mouse.move(5, 300);
        await toggle(page, 'alternatives');
        // best ways: one /best
        await toggle(page, 'best');
        await page.waitForFunction(() => window.zel.queries().best.length > 0, null, { timeout: 10_000 });
        const ways = await page.evaluate(() => window.zel.queries().best.map((w) => w.label));
        check(count(server, /\/best$/) === 1, `best was asked ${count(server, /\/best$/)} times`);
        // each way labelled with its hours and gain, in hours' order, none under 2 nm of gain
        const read = ways.map((w) => /^\+(\d+) h · (\d+) nm (closer|farther)$/.exec(w));
        check(ways.length > 0 && read.every((m, i) => m && Number(m[2]) >= 2 && (i === 0 || Number(m[1]) >= Number(read[i - 1][1]))), `the best ways read ${JSON.stringify(ways)}`);
        await idle(page);
        await shot('route-best');
        await toggle(page, 'best');
        // projections from the boat at the shown time
        await toggle(page, 'projections');
        const far = await routePoint(page, 0.6);
        await page.mouse.move(far.x + 60, far.y - 80);
        await page.locator('.route-projection table tr').first().waitFor({ timeout: 10_000 });
        const lines = await page.locator('.route-projection table tr').allInnerTexts();
        const posted = server.calls.filter((c) => c === 'POST /api/projections').length;
        check(lines.length === 3 && /^heading held\tHDG \d+°\t/.test(lines[0]) && /^TWA held\tTWA [+-]\d+°\t/.test(lines[1]) && /^great circle\t/.test(lines[2]), `the projections read ${JSON.stringify(lines)}`);
        check(posted >= 1, 'no projections posted');
        await idle(page);
        await shot('route-projections');
        await toggle(page, 'projections');
        // the state on the route's line in the popover, then the menu on it
        const mid = await routePoint(page, 0.5);
        await page.mouse.move(mid.x + 3, mid.y + 2);
        await page.locator('.route-popover').waitFor({ timeout: 5000 });
        const pop = await page.locator('.route-popover').innerText();
        check(/Code 0|Jib|Spi|Genoa|Stay/.test(pop) && /from \d+°/.test(pop), `the popover reads ${JSON.stringify(pop)}`);
        await shot('route-popover');
        await page.mouse.click(mid.x + 3, mid.y + 2, { button: 'right' });
        await page.locator('.route-menu').waitFor({ timeout: 5000 });
        const entries = await page.locator('.route-menu button').allInnerTexts();
        check(entries[0].startsWith('route from here') && entries.includes('hide this route') && /when the route is there/.test(await page.locator('.route-menu .head').innerText()), `the menu reads ${JSON.stringify(entries)}`);
        await shot('route-menu');
        await page.keyboard.press('Escape');
        check((await page.locator('.route-menu').count()) === 0, 'Escape left the menu open');
        // a click on the line sets the shown time there and has the readout follow the boat, while
        // the router goes on from its own start
        await page.mouse.click(mid.x + 3, mid.y + 2);
        const s = await state(page);
        const follows = await page.evaluate(() => window.zel.readout().follows);
        check(typeof s.view.time === 'number' && s.view.time % 60_000 === 0 && follows && !s.router.follow, `a click on the line left the time at ${s.view.time}, the readout following ${follows}, the router following the game ${s.router.follow}`);
        await page.locator('.readout .readout-head[title^="the route\'s boat"]').waitFor({ timeout: 5000 });
        // the day chart's rows at that time
        await page.keyboard.press('j');
        await page.locator('.day-chart svg path.wind').waitFor({ state: 'attached', timeout: 5000 });
        const chart = await page.evaluate(() => ['wind', 'speed', 'twa', 'stamina'].map((c) => document.querySelector(`.day-chart svg path.${c}`)?.getAttribute('d')?.length ?? 0));
        check(chart.every((n) => n > 10), `the day chart's lines are ${chart}`);
        await shot('route-day-rows');
        // the weather along the open route, in the game mode's side panel
        const posts = server.calls.filter((c) => c === 'POST /api/weather').length;
        await page.locator('.side').getByRole('tab', { name: 'weather' }).click();
        const table = page.locator('.weather-table');
        await table.locator('.heading', { hasText: "along the boat's route, its place at each lead" }).waitFor({ timeout: 5000 });
        await page.waitForFunction(() => document.querySelectorAll('.weather-table tbody tr:not(.day)').length > 2 && document.querySelector('.weather-table td:nth-child(2)')?.textContent?.includes('kt'), null, { timeout: 10_000 });
        check(server.calls.filter((c) => c === 'POST /api/weather').length - posts === 1, 'the route\'s table was not posted once');
        await shot('route-weather-table');
      });
    },

    async "route tab: the summary's export of every step, the other routes' boats as hulls"() {
      await withPage({ mode: 'vr', quiet: true, routing: true }, async ({ page, server, shot, folder }) => {
        await routed(page, server);
        // the summary's export menu: every point of the open route as CSV
        await page.keyboard.press('t');
        const menu = page.locator('.route-details').getByRole('combobox', { name: 'every step as…' });
        check((await menu.locator('option[value=xlsx]').getAttribute('title')) === 'an Excel workbook (.xlsx): numbers stay numbers whatever the locale', "the workbook entry's title");
        const download = page.waitForEvent('download');
        await menu.selectOption('csv');
        const file = await download;
        check(/^zel-route-\d{4}-\d{2}-\d{2}-\d{4}\.csv$/.test(file.suggestedFilename()), `the CSV is named ${file.suggestedFilename()}`);
        const saved = join(folder('orvane-csv-'), file.suggestedFilename());
        await file.saveAs(saved);
        const lines = readFileSync(saved, 'utf8').split('\r\n');
        const first = await page.evaluate(() => {
          const s = window.zel.page.getState();
          const a = window.zel.routeAnswer(s.routing.open);
          return { id: s.routing.open, n: a.points.length, start: a.start, t: a.points[0].t, lat: a.points[0].lat };
        });
        check(lines[0] === '\uFEFFtime (UTC),local time,hours,lat,lon,heading,TWA,tack,sail,speed (kt),TWS (kt),TWD,stamina (%),penalty left (s),penalty added (s),maneuvers', `the CSV's header: ${lines[0]}`);
        const row = lines[1].split(',');
        check(lines.length === first.n + 2 && lines.at(-1) === '' && Math.abs(Date.parse(row[0]) - Date.parse(first.t)) <= 500 && row[2] === '0' && Number(row[3]) === Math.round(first.lat * 1e5) / 1e5, `the CSV has ${lines.length} lines for ${first.n} points, its first row ${lines[1]} for ${first.t}`);
        await shot('route-tab-export');
        await page.locator('.side button.close').click();
        // a second route, to the north-west: the first one's boat is drawn as a hull in its colour
        if (!(await page.getByRole('textbox', { name: 'to', exact: true }).isVisible())) await page.keyboard.press('3');
        await typePosition(page, 'to', '47.5, -9');
        await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
        await page.keyboard.press('r');
        await page.waitForFunction(() => window.zel.page.getState().routing.routes.length === 2 && !window.zel.page.getState().routing.live, null, { timeout: 300_000 });
        await page.locator('.hud .panel-head button').last().click();
        const second = (await state(page)).routing.open;
        check(second !== first.id && (await state(page)).routing.drawn.includes(first.id), 'the first route is not drawn beside the second');
        // the shown time 8 h after the start, where the two routes lie apart
        await page.evaluate((start) => window.zel.page.update((s) => ({ view: { ...s.view, time: Date.parse(start) + 8 * 3600_000 } })), first.start);
        const drawnAs = (id) => page.waitForFunction((id) => window.zel.map.queryRenderedFeatures({ layers: ['route-other-boats'] }).some((f) => f.properties.id === id), id, { timeout: 10_000 });
        await drawnAs(first.id);
        await idle(page);
        const hullOf = (page) =>
          page.evaluate(() => {
            const map = window.zel.map;
            const s = window.zel.page.getState();
            return map.queryRenderedFeatures({ layers: ['route-other-boats'] }).map((f) => {
              const id = f.properties.id;
              const a = window.zel.routeAnswer(id);
              const t = s.view.time;
              const i = a.points.findLastIndex((p) => Date.parse(p.t) <= t);
              const [p, q] = [a.points[i], a.points[i + 1]];
              const k = (t - Date.parse(p.t)) / (Date.parse(q.t) - Date.parse(p.t));
              const [lon, lat] = f.geometry.coordinates;
              const at = map.project([lon, lat]);
              return {
                id,
                tinted: f.properties.colour === s.routing.routes.find((r) => r.id === id).color && map.hasImage(`hull:${f.properties.colour}`),
                heading: f.properties.heading === p.heading,
                off: Math.hypot(lon - (p.lon + (q.lon - p.lon) * k), lat - (p.lat + (q.lat - p.lat) * k)),
                x: at.x,
                y: at.y,
                clear: document.elementFromPoint(map.getCanvas().getBoundingClientRect().left + at.x, map.getCanvas().getBoundingClientRect().top + at.y) === map.getCanvas(),
              };
            });
          });
        const hulls = await hullOf(page);
        check((await page.evaluate(() => window.zel.map.getLayer('route-other-boats').type)) === 'symbol', 'the other boats are not a symbol layer');
        check(hulls.length === 1 && hulls[0].id === first.id && hulls[0].tinted && hulls[0].heading && hulls[0].off < 1e-3 && hulls[0].clear, `the other boats drawn: ${JSON.stringify(hulls)}`);
        const canvas = await page.locator('.maplibregl-canvas').boundingBox();
        await shot('route-other-boat-close', { x: canvas.x + hulls[0].x - 60, y: canvas.y + hulls[0].y - 60, width: 120, height: 120 });
        await shot('route-other-boats');
        // a click on the hull opens its route, the readout following its boat; the other is now the hull
        await page.mouse.click(canvas.x + hulls[0].x, canvas.y + hulls[0].y);
        await page.waitForFunction((id) => window.zel.page.getState().routing.open === id, first.id, { timeout: 5000 });
        check(await page.evaluate(() => window.zel.readout().follows), 'the readout does not follow the opened route\'s boat');
        await drawnAs(second);
        await idle(page);
        const now = await hullOf(page);
        check(now.length === 1 && now[0].id === second && now[0].tinted && now[0].off < 1e-3, `after the click the other boats are ${JSON.stringify(now)}`);
        await shot('route-other-boat-opened');
      });
    },
  };
}

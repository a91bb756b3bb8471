import { join } from 'node:path';

// The router's browser flows: a route planned, followed live, kept and drawn, a reload, a stop. The
// routes are searched by our own API's routing on a generated run (run.mjs --routing).
export function routeFlows({ withPage, check, openMap, idle, state, figures }) {
  const blur = (page) => page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
  const typePosition = async (page, label, text) => {
    const field = page.getByRole('textbox', { name: label, exact: true });
    await field.fill(text);
    await field.press('Enter');
  };
  const plan = async (page, server, to) => {
    await openMap(page, server, '#proj=mercator&c=-16,43,3.6&particles=0');
    await page.keyboard.press('3');
    await page.locator('.router').waitFor();
    await typePosition(page, 'boat at', '46°10′N 4°30′W');
    await typePosition(page, 'to', to.join(', '));
    // the destination's land test waits for its index the first time
    await page.waitForFunction(() => window.zel.page.getState().setup.dest !== null);
    const s = await state(page);
    check(s.setup.from && Math.abs(s.setup.from.lat - 46.1667) < 1e-3 && Math.abs(s.setup.from.lon + 4.5) < 1e-9, `the start typed reads ${JSON.stringify(s.setup.from)}`);
    check(s.setup.dest && s.setup.dest.lat === to[0] && s.setup.dest.lon === to[1], `the destination typed reads ${JSON.stringify(s.setup.dest)}`);
    await blur(page);
  };
  // Our routing held to 4 hours of route time a second: on any machine the live fronts grow between
  // polls and a stop lands long before the four days of the second flow. The first flow watches its
  // search of some 30 hours grow across a screenshot, which a loaded machine can stretch past the
  // 7 s that search took at that pace (it ended, and its live fronts with it, before they grew): it
  // goes at an hour a second.
  const routing = { pace: 4 };
  const watched = { pace: 1 };
  const isoCount = (page) => page.evaluate(() => window.zel.map.querySourceFeatures('isochrones').length);

  return {
    async 'route planned and followed live'() {
      await withPage({ mode: 'vr', quiet: true, routing: watched }, async ({ page, server, shot, folder }) => {
        await plan(page, server, [43, -12]);
        await shot('router-tab');
        await page.keyboard.press('r');
        await page.getByText(/^routing…/).waitFor({ timeout: 5000 });
        const body = server.router.bodies[0];
        check(body && typeof body.live === 'string' && /^[0-9a-f-]{36}$/.test(body.live), `the request's live id is ${body?.live}`);
        check(JSON.stringify(Object.keys(body)) === '["boat","options","from","to","live"]', `the request's keys are ${Object.keys(body)}`);
        const fronts = () => page.evaluate(() => window.zel.page.getState().routing.live?.isochrones.length ?? 0);
        await page.waitForFunction(() => (window.zel.page.getState().routing.live?.isochrones.length ?? 0) >= 4, null, { timeout: 30_000 });
        await idle(page);
        const early = await isoCount(page);
        const seen = await fronts();
        await shot('route-live-early');
        await page.waitForFunction((n) => (window.zel.page.getState().routing.live?.isochrones.length ?? 0) >= n, seen + 6, { timeout: 30_000 });
        await idle(page);
        const later = await isoCount(page);
        check(later > early && early > 0, `the live isochrones drawn did not grow (${early} then ${later})`);
        await shot('route-live-later');
        await page.waitForFunction(() => window.zel.page.getState().routing.routes.length === 1 && !window.zel.page.getState().routing.live, null, { timeout: 300_000 });
        await idle(page);
        const drawnAt = Date.now();
        // the line split by sail: the sails drawn are the answer's
        const { lines, sails } = await page.evaluate(() => {
          const s = window.zel.page.getState();
          return {
            lines: [...new Set(window.zel.map.queryRenderedFeatures({ layers: ['route-lines'] }).map((f) => f.properties.sail))],
            sails: [...new Set(window.zel.routeAnswer(s.routing.open).points.map((p) => p.sail))],
          };
        });
        check(lines.length > 0 && lines.every((x) => sails.includes(x)) && lines.length >= Math.min(2, sails.length), `the route's line is drawn in sails ${lines}, the answer sails ${sails}`);
        // the pins, and a bar across the line every 6 h after the route's cycle plus the game's delay (6.5 h in GET /api/runs)
        const marks = await page.evaluate(() => {
          const s = window.zel.page.getState();
          const a = window.zel.routeAnswer(s.routing.open);
          const want = [];
          for (let t = Date.parse(a.run.cycle) + 6 * 3600_000 + 6.5 * 3600_000; t <= Date.parse(a.end); t += 6 * 3600_000) if (t > Date.parse(a.start)) want.push(t);
          const got = [...new Set(window.zel.map.queryRenderedFeatures({ layers: ['route-weather'] }).map((f) => f.properties.t))].sort((x, y) => x - y);
          const pins = [...new Set(window.zel.map.queryRenderedFeatures({ layers: ['route-pins'] }).map((f) => f.properties.kind))].sort();
          return { want, got, pins };
        });
        check(marks.want.length >= 2 && JSON.stringify(marks.got) === JSON.stringify(marks.want), `the new-weather marks are at ${marks.got}, not ${marks.want}`);
        check(JSON.stringify(marks.pins) === '["dest","from"]', `the pins drawn are ${marks.pins}`);
        figures['route: answer drawn and queried'] = `${Date.now() - drawnAt} ms`;
        await shot('route-answer');
        await page.keyboard.press('t');
        await page.locator('.route-details table.steps tbody tr').first().waitFor({ timeout: 5000 });
        const stepRows = await page.locator('.route-details table.steps tbody tr:not(.note)').count();
        await page.locator('.route-details .modes').getByRole('button', { name: 'orders' }).click();
        const orderRows = await page.locator('.route-details table.steps tbody tr:not(.note)').count();
        check(stepRows > 50 && orderRows >= 2 && orderRows < stepRows, `the steps table has ${stepRows} rows, the orders table ${orderRows}`);
        // a foils column exactly when the foils lift the boat somewhere on the route
        const foils = await page.evaluate(() => {
          const a = window.zel.routeAnswer(window.zel.page.getState().routing.open);
          const heads = [...document.querySelectorAll('.route-details table.steps thead th')].map((e) => e.textContent);
          const cells = [...document.querySelectorAll('.route-details table.steps tbody tr:not(.note)')].map((r) => r.children[heads.indexOf('foils')]?.textContent ?? '');
          return { lifted: a.points.some((p) => p.foils >= 0.01), heads, cells: cells.filter((c) => c !== '') };
        });
        check(foils.heads.includes('foils') === foils.lifted && foils.heads.length === (foils.lifted ? 10 : 9) && foils.cells.every((c) => /^\d+ %$/.test(c)), `the table's columns ${foils.heads} (foils lift the boat: ${foils.lifted}, cells ${foils.cells.slice(0, 3)})`);
        const picked = await page.getByRole('combobox', { name: 'drawn routes' }).evaluate((e) => e.selectedOptions[0]?.textContent ?? '');
        check(/^\w{3} \d+\/\d+ \d\d:\d\d · 1 d \d+ h( \d\d min)?$/.test(picked), `the picker reads ${picked}`);
        const settings = await page.locator('.route-details .settings-line').innerText();
        check(settings === 'steps 10 min → 1 h · search box 20° · resolution L (6000 sectors) · stamina on · boat config auto / auto', `the settings line reads ${settings}`);
        await shot('route-orders');
        await page.keyboard.press('j');
        await page.locator('.day-chart svg path.speed').waitFor({ state: 'attached', timeout: 5000 });
        // the cross-hair over the chart: the time and the state there; a click sets the shown time
        const chart = await page.locator('.day-chart svg').boundingBox();
        await page.mouse.move(chart.x + chart.width * 0.5, chart.y + chart.height * 0.4);
        await page.locator('.day-chart .cross-hair text').first().waitFor({ timeout: 5000 });
        const hover = await page.locator('.day-chart .cross-hair text').allTextContents();
        check(hover.length >= 4 && /^wind .* from \d{3}°$/.test(hover.find((l) => l.startsWith('wind')) ?? '') && hover.some((l) => /^TWA [+-]\d+° (port|stbd) · /.test(l)), `the cross-hair reads ${JSON.stringify(hover)}`);
        await shot('route-day-chart');
        const before = (await state(page)).view.time;
        await page.mouse.click(chart.x + chart.width * 0.5, chart.y + chart.height * 0.4);
        const after = (await state(page)).view.time;
        check(typeof after === 'number' && after % 60_000 === 0 && after !== before, `a click on the chart left the time at ${after}`);
        await page.mouse.move(5, 5);
        const hash = await page.evaluate(() => location.hash);
        check(/from=/.test(hash) && /dest=/.test(hash), `the fragment ${hash} lacks from or dest`);
        await page.reload();
        await page.waitForFunction(() => window.zel?.map?.isStyleLoaded() && window.zel.page.getState().routing.routes.length === 1, null, { timeout: 30_000 });
        await page.waitForFunction(() => window.zel.map.queryRenderedFeatures({ layers: ['route-lines'] }).length > 0, null, { timeout: 10_000 });
        const s = await state(page);
        check(s.routing.drawn.length === 1 && s.routing.open === s.routing.routes[0].id, 'the route is not drawn and open after a reload');
        // the day chart open before the reload shows the route read back, not "no open route"
        await page.locator('.day-chart svg path.speed').waitFor({ state: 'attached', timeout: 10_000 });
        await page.keyboard.press('4');
        await page.locator('.routes-list tr').first().waitFor();
        const download = page.waitForEvent('download');
        await page.getByRole('combobox', { name: 'every step as…' }).selectOption('gpx');
        const file = await download;
        check(/^zel-route-\d{4}-\d{2}-\d{2}-\d{4}\.gpx$/.test(file.suggestedFilename()), `the GPX is named ${file.suggestedFilename()}`);
        const saved = join(folder('orvane-gpx-'), file.suggestedFilename());
        await file.saveAs(saved);
        await page.locator('input[type=file]').setInputFiles(saved);
        await page.locator('.imports-list tr').first().waitFor({ timeout: 5000 });
        await page.waitForFunction(() => window.zel.map.querySourceFeatures('imports').length > 0, null, { timeout: 10_000 });
        const imported = (await state(page)).routing.imports[0];
        check(imported.kind === 'route' && imported.points > 50, `the GPX came back as ${imported.kind} of ${imported.points} points`);
        await idle(page);
        await shot('routes-gpx-imported');
      });
    },

    async 'route to a destination on land'() {
      // The routing's made-up lands, which the page's own polygons do not have: a typed destination
      // on them is taken, and the API says what it makes of it.
      await withPage({ mode: 'vr', quiet: true, routing: { pace: 48, land: true }, expectErrors: [/status of 400/] }, async ({ page, server, shot }) => {
        // the middle of an island: the route ends in the water nearest it, which the summary says
        await plan(page, server, [45.125, -8.1875]);
        await page.keyboard.press('r');
        await page.waitForFunction(() => window.zel.page.getState().routing.routes.length === 1 && !window.zel.page.getState().routing.live, null, { timeout: 300_000 });
        const a = await page.evaluate(() => window.zel.routeAnswer(window.zel.page.getState().routing.open));
        check(a.status === 'arrived' && a.destOnLand === true && a.destStandIn && a.destStandInDistance > 3 && a.destStandInDistance < 6, `the route to the island is ${a.status}, on land ${a.destOnLand}, aimed at ${JSON.stringify(a.destStandIn)} ${a.destStandInDistance} NM off`);
        await page.keyboard.press('t');
        const standIn = page.locator('.route-details .stand-in');
        await standIn.waitFor({ timeout: 5000 });
        const said = await standIn.innerText();
        check(/^the destination is on land: the route ends in the nearest water, 45\.\d\d° N 8\.\d\d° W, \d\.\d nm from it$/.test(said), `the summary says ${said}`);
        await idle(page);
        await shot('route-stand-in');
        // the middle of the large land: refused at once, in the page's language; nothing is routed
        const refused = async (text) => {
          await page.keyboard.press('r');
          await page.waitForFunction(() => window.zel.page.getState().routing.error !== null && !window.zel.page.getState().routing.live, null, { timeout: 30_000 });
          const s = await state(page);
          check(s.routing.error === text && s.routing.routes.length === 1, `the refusal reads ${s.routing.error} (${s.routing.routes.length} routes)`);
          const shown = await page.locator('.route-bar .error').innerText();
          check(shown === text, `beside the button: ${shown}`);
        };
        const routerTab = async () => {
          if (!(await page.locator('.router').isVisible())) await page.keyboard.press('3');
          await page.locator('.router').waitFor();
        };
        await routerTab();
        await typePosition(page, 'to', '48, -14');
        await page.waitForFunction(() => window.zel.page.getState().setup.dest?.lat === 48);
        await blur(page);
        await refused('the destination 48.00° N 14.00° W is on land, with no water within 60 nm to end a route in: move it to the water');
        await page.evaluate(() => localStorage.setItem('zel.language', 'fr'));
        await page.reload();
        await page.waitForFunction(() => window.zel?.map?.isStyleLoaded() && window.zel.page.getState().routing.routes.length === 1, null, { timeout: 90_000 });
        await page.evaluate(() => window.zel.page.update({ gettingWeatherDone: true }));
        await routerTab();
        await refused('la destination 48.00° N 14.00° W est à terre, sans eau à moins de 60 nm où finir une route : placez-la sur l’eau');
        await idle(page);
        await shot('route-dest-no-water-fr');
      });
    },

    async 'route stopped mid-search keeps what was found'() {
      await withPage({ mode: 'vr', quiet: true, routing }, async ({ page, server, shot }) => {
        // four days and more of sailing: the search is stopped long before it arrives
        await plan(page, server, [38.5, -24.5]);
        await page.keyboard.press('r');
        await page.waitForFunction(() => (window.zel.page.getState().routing.live?.isochrones.length ?? 0) >= 6, null, { timeout: 30_000 });
        const found = await page.evaluate(() => window.zel.page.getState().routing.live.isochrones.at(-1).hours);
        await page.getByRole('button', { name: 'stop' }).click();
        await page.waitForFunction(() => window.zel.page.getState().routing.routes.length === 1, null, { timeout: 30_000 });
        const r = (await state(page)).routing.routes[0];
        check(r.status === 'stopped' && r.hours >= found && r.hours < 96, `the stopped route is ${r.status} after ${r.hours} h (${found} h found when stopped)`);
        check(server.calls.some((c) => /^POST \/api\/routing\/[0-9a-f-]{36}\/stop$/.test(c)), 'no stop posted');
        await idle(page);
        await page.keyboard.press('4');
        await page.getByText(/^stopped at/).waitFor();
        await shot('route-stopped');
      });
    },
  };
}

// What a player meets in the page, in the browser: a destination refused on land by the coastline
// itself at the ocean's view and close in, a refused entry that holds the route and leaves no pin
// where the setup's last destination was, the router following a quiet game saying why it cannot
// route, the steps table of a long route in the side panel, the space around the globe that reads
// no place, a long download address in the weather card, a short run routed on and a departure
// past its end said in the page. The routes here are the stand-in's (e2e/routing.mjs).
export function playerFlows({ withPage, check, openMap, idle, state }) {
  const HOUR = 3600_000;
  const typeInto = async (page, label, text) => {
    const field = page.getByRole('textbox', { name: label, exact: true });
    await field.fill(text);
    await field.press('Enter');
  };
  const blur = (page) => page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());

  // The runs answer with the loaded runs given: each [cycle in ms, last lead], hourly leads.
  const serveRuns = async (page, server, runs) => {
    const answer = await (await fetch(`${server.origin}/api/runs`)).json();
    answer.loaded = runs.map(([cycle, last]) => ({ ...answer.loaded[0], cycle: new Date(cycle).toISOString().replace('.000Z', 'Z'), leads: Array.from({ length: last + 1 }, (_, i) => i) }));
    await page.route(/\/api\/runs(\?|$)/, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }));
  };

  // From the router's tab, a route from 46.2, -4.5 to `dest` asked with r, waited for until it is in
  // or refused.
  const routeTo = async (page, dest) => {
    await page.keyboard.press('3');
    await page.locator('.router').waitFor();
    await typeInto(page, 'boat at', '46.2, -4.5');
    await typeInto(page, 'to', dest);
    await blur(page);
    await page.keyboard.press('r');
    await page.waitForFunction(() => ((r) => !r.live && (r.routes.length === 1 || r.error !== null))(window.zel.page.getState().routing), null, { timeout: 300_000 });
  };

  const field = (page, label) => page.getByRole('textbox', { name: label, exact: true });
  const routeButton = (page) => page.locator('.route-bar .route-button');
  const near = (p, lat, lon) => p && Math.abs(p.lat - lat) < 1e-6 && Math.abs(p.lon - lon) < 1e-6;
  // The water 10 km south of Le Croisic, and Belle-Île.
  const WATER = [47.2, -2.52];
  const ISLAND = [47.33, -3.18];
  const ON_LAND = 'the destination is on land: move it to the water';

  return {
    async 'a destination is refused on land and taken on water by the coastline, at zoom 1.6 as at 9; a refused entry holds the route and has no pin'() {
      await withPage({ mode: 'vr', quiet: true }, async ({ page, server, shot }) => {
        await page.setViewportSize({ width: 1440, height: 900 });
        await openMap(page, server, '#proj=globe&c=-30,45,1.6&particles=0');
        await idle(page);
        // the map's coarse land covers the water point at this zoom, and not the island
        const drawn = await page.evaluate(([w, i]) => [window.zel.isLand(w[1], w[0]), window.zel.isLand(i[1], i[0])], [WATER, ISLAND]);
        check(drawn[0] && !drawn[1], `at zoom 1.6 the map draws land at the water point: ${drawn[0]}, at the island: ${drawn[1]}`);
        await page.keyboard.press('3');
        await page.locator('.router').waitFor();
        await typeInto(page, 'boat at', '46.2, -4.5');
        const to = field(page, 'to');
        for (const zoom of [1.6, 9]) {
          if (zoom === 9) {
            await page.evaluate(() => window.zel.map.jumpTo({ center: [-3, 47.27], zoom: 9 }));
            await idle(page);
          }
          await typeInto(page, 'to', WATER.join(', '));
          // taken, or refused
          await page.waitForFunction((w) => ((d) => d && Math.abs(d.lat - w[0]) < 1e-6 && Math.abs(d.lon - w[1]) < 1e-6)(window.zel.page.getState().setup.dest) || document.querySelector('.router input.pos.bad[aria-label="to"]'), WATER);
          check(!(await to.evaluate((e) => e.classList.contains('bad'))), `at zoom ${zoom} the water south of Le Croisic was refused: ${await to.getAttribute('title')}`);
          await typeInto(page, 'to', ISLAND.join(', '));
          await page.locator('.router input.pos.bad[aria-label="to"]').waitFor();
          check((await to.getAttribute('title')) === ON_LAND, `at zoom ${zoom} Belle-Île's refusal reads ${await to.getAttribute('title')}`);
          check(near((await state(page)).setup.dest, ...WATER), `at zoom ${zoom} a refused destination changed the setup: ${JSON.stringify((await state(page)).setup.dest)}`);
          // The setup's destination is the water's still, but the field shows the island: no pin.
          await page.waitForFunction(() => !window.zel.map.getSource('pins').serialize().data.features.some((f) => f.properties.kind === 'dest'));
          await blur(page);
          await shot(`destination-refused-zoom-${zoom}`);

          // The refused entry holds the button and r, the button's title names the field.
          const title = `route: first mend “to”: ${ON_LAND}`;
          check((await routeButton(page).isDisabled()) && (await routeButton(page).getAttribute('title')) === title, `with "to" refused the route button is ${(await routeButton(page).isDisabled()) ? 'disabled' : 'enabled'}, titled ${await routeButton(page).getAttribute('title')}`);
          await blur(page);
          await page.keyboard.press('r');
          await page.locator('.note', { hasText: title }).waitFor();
          check(server.router.bodies.length === 0 && (await state(page)).routing.live === null, `r routed with "to" refused: ${JSON.stringify(server.router.bodies)}`);
          // Escape gives the destination before it back: the route may go
          await to.focus();
          await to.press('Escape');
          check((await to.getAttribute('aria-invalid')) === null && !(await routeButton(page).isDisabled()), 'Escape did not mend the field');
          await page.waitForFunction((w) => window.zel.map.getSource('pins').serialize().data.features.some((f) => f.properties.kind === 'dest' && Math.abs(f.geometry.coordinates[1] - w[0]) < 1e-6), WATER);
          await page.locator('.note', { hasText: title }).waitFor({ state: 'detached' });
          await blur(page);
        }

        // At zoom 9, aimed on the map: a click on the island does nothing and the aim stays; one on
        // the water takes it.
        await typeInto(page, 'to', '47.5, -4');
        const canvas = await page.locator('.maplibregl-canvas').boundingBox();
        const click = async ([lat, lon]) => {
          const p = await page.evaluate(([la, lo]) => window.zel.map.project([lo, la]), [lat, lon]);
          await page.mouse.click(canvas.x + p.x, canvas.y + p.y);
        };
        await page.locator('.router .row', { has: field(page, 'to') }).locator('button.aim').click();
        await click(ISLAND);
        await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
        let s = await state(page);
        check(near(s.setup.dest, 47.5, -4) && (await page.locator('button.aim.on').count()) === 1, `a click on Belle-Île took it or ended the aim: ${JSON.stringify(s.setup.dest)}`);
        await click(WATER);
        await page.waitForFunction(() => window.zel.page.getState().setup.dest?.lat < 47.3);
        s = await state(page);
        check(Math.abs(s.setup.dest.lat - WATER[0]) < 0.01 && Math.abs(s.setup.dest.lon - WATER[1]) < 0.01, `the click on the water set ${JSON.stringify(s.setup.dest)}`);

        // A departure that does not read holds the route too, named in the title.
        await typeInto(page, 'departure', 'the day after tomorrow');
        await page.locator('.router input.bad[aria-label="departure"]').waitFor();
        check(((await routeButton(page).getAttribute('title')) ?? '').startsWith('route: first mend “departure”: '), `with the departure refused the button reads ${await routeButton(page).getAttribute('title')}`);
        await blur(page);
        await page.keyboard.press('r');
        check(server.router.bodies.length === 0, 'r routed with the departure refused');
      });
    },

    async 'following a quiet game, the route button and r say that the start comes from the game'() {
      await withPage({ mode: 'vr', quiet: true }, async ({ page, server, shot }) => {
        // The router follows the game (a reload keeps the switch, not the start), and the extension
        // has been quiet for five minutes.
        const quietSince = new Date(Date.now() - 5 * 60_000).toISOString();
        const extension = { seen: true, heardAt: quietSince, state: { version: '2.1.0', gameOpen: true, account: 'a', boat: 'b', why: null, player: 'Skipper Zed' }, upSeconds: 5400 };
        const quiet = (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ on: false, why: 'quiet', since: quietSince, extension }) });
        await page.route(/\/api\/game\/boat$/, quiet);
        await openMap(page, server, '#proj=mercator&c=-8,46,4&particles=0&follow=game');
        await page.keyboard.press('3');
        await page.locator('.router').waitFor();
        await typeInto(page, 'to', '44, -9');
        await blur(page);
        check((await field(page, 'boat at').inputValue()) === '', `the start is ${await field(page, 'boat at').inputValue()}`);
        const why = "nothing from the extension for 2½ minutes: Chrome closed, the Mac asleep or the extension off";
        const said = (text) => text?.startsWith('route: the start comes from the game, which is quiet since ') && text.endsWith(`: ${why}`);
        const title = await routeButton(page).getAttribute('title');
        check((await routeButton(page).isDisabled()) && said(title), `following the quiet game the route button is ${(await routeButton(page).isDisabled()) ? 'disabled' : 'enabled'}, titled ${title}`);
        await page.keyboard.press('r');
        const note = page.locator('.note', { hasText: 'route: the start comes from the game, which is quiet since ' });
        await note.waitFor();
        check(said(await note.textContent()) && server.router.bodies.length === 0, `r: the note reads ${await note.textContent()}, routes asked ${server.router.bodies.length}`);
        await shot('following-a-quiet-game');
        // The game speaks again: the start is its boat's, the note goes and r routes.
        await page.unroute(/\/api\/game\/boat$/, quiet);
        const boat = { calcTime: new Date(Date.now() - 60_000).toISOString(), lat: 46.2, lon: -4.5, heading: 235, speed: 13.4, twa: -62, tws: 14.2, sail: 5, autosail: false, options: ['light', 'heavy', 'reach', 'foil', 'hull'], stamina: 91.4, race: null, name: 'Skipper Zed' };
        const post = (path, body) => fetch(server.origin + path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.status);
        const posted = [await post('/api/game/fleet', { boats: [] }), await post('/api/game/boat', boat)];
        check(posted.every((status) => status === 200), `the posts were answered ${posted}`);
        await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
        await page.waitForFunction(() => window.zel.page.getState().setup.from?.lat === 46.2);
        await note.waitFor({ state: 'detached' });
        check(!(await routeButton(page).isDisabled()), `with the game's boat in, the route button is titled ${await routeButton(page).getAttribute('title')}`);
        await page.keyboard.press('r');
        await page.waitForFunction(() => ((r) => !r.live && r.routes.length === 1)(window.zel.page.getState().routing), null, { timeout: 300_000 });
        check(server.router.bodies.length === 1, `${server.router.bodies.length} routes asked`);
      });
    },

    async 'the steps table of a ten-day route fits its panel at the default width'() {
      await withPage({ mode: 'vr', quiet: true }, async ({ page, server, shot }) => {
        await page.setViewportSize({ width: 1440, height: 900 });
        await openMap(page, server, '#proj=mercator&c=-30,35,3&particles=0');
        // across the Atlantic: ten days at sea, elapsed times of days and hours
        await routeTo(page, '18, -63');
        await page.keyboard.press('3');
        await page.keyboard.press('t');
        const frame = page.locator('.side .route-details .table-frame');
        await frame.locator('table.steps tbody tr').first().waitFor();
        for (const mode of ['steps', 'orders']) {
          await page.locator('.route-details .modes').getByRole('button', { name: mode, exact: true }).click();
          const m = await frame.evaluate((f) => {
            const side = document.querySelector('.side-body').getBoundingClientRect();
            const table = f.querySelector('table').getBoundingClientRect();
            const last = f.querySelector('thead th:last-child').getBoundingClientRect();
            const r = f.getBoundingClientRect();
            return { frame: [r.left, r.right], table: table.width, side: [side.left, side.right], scrolls: f.scrollWidth > f.clientWidth, sta: last.right, heads: [...f.querySelectorAll('thead th')].map((th) => th.textContent) };
          });
          check(m.heads.at(-1) === 'sta', `the ${mode} table's columns are ${m.heads}`);
          // The whole table inside the panel: the frame's own scroll bar would lie under the last of
          // hundreds of rows, out of sight.
          check(m.frame[1] <= m.side[1] + 0.5 && m.sta <= m.frame[1] + 0.5 && !m.scrolls, `the ${mode} table (${m.table} px) runs past the side panel: frame ${m.frame}, panel ${m.side}, stamina column to ${m.sta}`);
          await shot(`long-route-${mode}-table`);
        }
      });
    },

    async 'off the globe the pointer reads nothing and a click drops no buoy'() {
      await withPage({ mode: 'weather', quiet: true }, async ({ page, server, shot }) => {
        await openMap(page, server, '#proj=globe&c=-30,35,1.6&particles=0');
        await idle(page);
        const box = await page.locator('.maplibregl-canvas').boundingBox();
        const at = (lon, lat) => page.evaluate(([lo, la]) => window.zel.map.project([lo, la]), [lon, lat]);
        const sea = await at(-35, 30);
        await page.mouse.move(box.x + sea.x, box.y + sea.y, { steps: 2 });
        const over = await page.evaluate(() => window.zel.readout().pointer);
        check(over && Math.abs(over.lat - 30) < 0.5 && Math.abs(over.lon + 35) < 0.5, `the pointer over the sea reads ${JSON.stringify(over)}`);
        await page.locator('.readout .readout-wind', { hasText: ' from ' }).waitFor();
        // the space right of the globe, above the zoom control: no map there
        const space = { x: box.x + box.width - 40, y: box.y + box.height * 0.3 };
        const free = await page.evaluate(([x, y]) => document.elementFromPoint(x, y)?.className, [space.x, space.y]);
        check(free === 'maplibregl-canvas', `the space beside the globe lies under ${free}`);
        await page.mouse.move(space.x, space.y, { steps: 2 });
        const off = await page.evaluate(() => window.zel.readout().pointer);
        check(off === null, `the pointer off the globe reads ${JSON.stringify(off)}`);
        await page.locator('.readout.idle').waitFor();
        await page.mouse.click(space.x, space.y);
        check((await state(page)).view.buoy === null, `a click off the globe dropped the buoy at ${JSON.stringify((await state(page)).view.buoy)}`);
        await shot('pointer-off-the-globe');
      });
    },

    async 'the weather card keeps a long download address inside it'() {
      await withPage({ mode: 'weather', quiet: true }, async ({ page, server, shot }) => {
        // Nothing in yet, and both downloads failing on a long address.
        // (no hyphen or blank in it: nothing to break the line at)
        const url = 'https://nomads.ncep.noaa.gov/pub/data/nccf/com/gfs/prod/gfs.20260927/06/atmos/gfs.t06z.pgrb2.0p25.f000.idx?token=0123456789abcdef0123456789abcdef';
        const status = { passes: [], errors: [{ model: 'land', error: `${url}&part=land: connection reset` }, { model: 'gfs', error: `${url}: 503 Service Unavailable` }], land: null, landPending: true };
        await page.route(/\/api\/fetch$/, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(status) }));
        const runs = await (await fetch(`${server.origin}/api/runs`)).json();
        await page.route(/\/api\/runs(\?|$)/, (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify({ ...runs, loaded: [] }) }));
        await page.goto(server.origin + '/');
        const card = page.getByRole('dialog', { name: 'Getting the weather' });
        for (const size of [{ width: 1600, height: 1000 }, { width: 1024, height: 700 }]) {
          await page.setViewportSize(size);
          await card.getByText('503 Service Unavailable; trying again').waitFor();
          // what runs past the box, or holds more than it shows, in the card and in the dock's strip
          const past = (box) =>
            box.evaluate((c) => {
              const edge = c.getBoundingClientRect();
              return [...c.querySelectorAll('*')].filter((e) => e.getBoundingClientRect().right > edge.right + 0.5 || e.scrollWidth > e.clientWidth + 1).map((e) => `${e.tagName.toLowerCase()}.${e.className} (${Math.round(e.getBoundingClientRect().right - edge.right)} px from the right edge)`);
            });
          const inCard = await past(card);
          const inStrip = await past(page.locator('.dock .strip'));
          await shot(`weather-card-long-address-${size.width}`);
          check(inCard.length === 0, `at ${size.width} × ${size.height} the card's text runs past it: ${inCard.join(', ')}`);
          check(inStrip.length === 0, `at ${size.width} × ${size.height} the strip's text runs past it: ${inStrip.join(', ')}`);
        }
      });
    },

    async 'a run of 41 hourly leads is routed on; a departure past its end is said in the page, not sent'() {
      await withPage({ mode: 'vr', quiet: true }, async ({ page, server, shot }) => {
        // The newest cycle with its leads 0 to 40, and a long run of days ago that has ended, as a
        // data folder of an earlier week may still hold.
        const cycle = Math.floor(Date.now() / (6 * HOUR)) * 6 * HOUR - 6 * HOUR;
        await serveRuns(page, server, [[cycle - 96 * HOUR, 64], [cycle, 40]]);
        await openMap(page, server, '#proj=mercator&c=-8,45,4&particles=0');
        await routeTo(page, '44, -9');
        const s = await state(page);
        check(s.routing.error === null, `the route was refused: ${s.routing.error}`);
        const body = server.router.bodies[0];
        const left = (cycle + 40 * HOUR - Date.now()) / (24 * HOUR);
        check(body && body.days > 0 && Math.abs(body.days - left) < 0.05, `the route asked ${body?.days} days of the ${left.toFixed(3)} there are`);
        await idle(page);
        await shot('short-run-routed');

        // A departure a day after the run's end: the page says so and sends nothing.
        await typeInto(page, 'departure', new Date(cycle + 64 * HOUR).toISOString().slice(0, 16).replace('T', ' '));
        await blur(page);
        await page.keyboard.press('r');
        const said = page.locator('.route-bar .error', { hasText: 'no loaded run covers the start ' });
        await said.waitFor();
        check(server.router.bodies.length === 1, `a route past the weather was sent: ${JSON.stringify(server.router.bodies.slice(1))}`);
        check((await page.locator('.note', { hasText: 'route: no loaded run covers the start ' }).count()) === 1, 'the note line does not say why nothing was routed');
        await shot('short-run-past-the-weather');
      });
    },
  };
}

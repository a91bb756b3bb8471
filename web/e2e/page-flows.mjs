// The page's frame and dialogs in the browser: the page in a plain browser told so by our own
// shell's routes, the warning of a data folder open to others, the weather models dialog, the
// first-run weather card with the races, the router beside the side panel (its tables, the toolbar, the legend and
// the scale bar), and an armed aim taking the map's click over a drawn route, the game's boat and
// the buoy, the route's polls ending with its answer. Routes are searched by our own API's routing
// on a generated run (run.mjs --routing).
import { chmodSync } from 'node:fs';

export function pageFlows({ withPage, check, openMap, idle, state }) {
  // The application's window at its first start.
  const WINDOW = { width: 1440, height: 900 };
  const post = (server, path, body) => fetch(server.origin + path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.status);
  const typePosition = async (page, label, text) => {
    const field = page.getByRole('textbox', { name: label, exact: true });
    await field.fill(text);
    await field.press('Enter');
  };
  const blur = (page) => page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
  const aim = (page, field) => page.locator('.router .row', { has: page.getByRole('textbox', { name: field, exact: true }) }).locator('button.aim');
  const rect = (locator) => locator.evaluate((e) => e.getBoundingClientRect().toJSON());
  const overlap = (a, b) => a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;

  // The page's own calls in order, from inside it: each fetch as it is made, and the moment the
  // route's answer came in (its head), so that what was asked after it is known without timing.
  const recordCalls = (page) =>
    page.addInitScript(() => {
      const calls = [];
      window.__calls = calls;
      const own = window.fetch.bind(window);
      window.fetch = (input, init) => {
        const url = new URL(typeof input === 'string' ? input : input.url, location.href);
        const name = `${init?.method ?? 'GET'} ${url.pathname}`;
        calls.push(name);
        const p = own(input, init);
        if (name === 'POST /api/route') p.then((r) => calls.push(`answered ${r.status}`), () => calls.push('failed'));
        return p;
      };
    });

  // A route from the Bay of Biscay to the south-west, searched at the smallest resolution.
  const routeOne = async (page, server, from = '46°10′N 4°30′W', to = '43, -12') => {
    await page.keyboard.press('3');
    await page.locator('.router').waitFor();
    await typePosition(page, 'boat at', from);
    await typePosition(page, 'to', to);
    await page.locator('.router .section-head', { hasText: 'search' }).click();
    await page.locator('.router .row', { hasText: 'resolution' }).getByRole('button', { name: 'S', exact: true }).click();
    await page.locator('.router .section-head', { hasText: 'search' }).click();
    await blur(page);
    await page.keyboard.press('r');
    await page.waitForFunction(() => window.zel.page.getState().routing.routes.length === 1 && !window.zel.page.getState().routing.live, null, { timeout: 300_000 });
  };

  return {
    async 'the page opened in a browser learns from the program\u2019s own shell that it is no window'() {
      await withPage({ mode: 'weather', quiet: true, shell: true }, async ({ page, server, consoleLines, shell }) => {
        const answered = [];
        page.on('response', (r) => new URL(r.url()).pathname === '/api/app' && answered.push(r.status()));
        await openMap(page, server, '#proj=mercator&c=-20,40,3&particles=0');
        await page.waitForFunction(() => window.zel.page.getState().app === null);
        const own = consoleLines.filter((l) => l.startsWith('zel: the app'));
        check(answered.join() === '404' && own.length === 0, `a plain browser was answered ${answered} and said ${own.join(' | ') || 'nothing'}`);
        check(!server.calls.some((c) => c.startsWith('GET /api/settings')), 'a plain browser asked for the settings');
        // The window's own page (its cookie holds the key of this start) is answered.
        await page.context().addCookies([{ name: 'orvane-page', value: shell.key, domain: '127.0.0.1', path: '/', httpOnly: true, sameSite: 'Strict' }]);
        await page.reload();
        await page.waitForFunction(() => window.zel?.page.getState().app?.platform === 'linux' && window.zel.page.getState().settings !== null);
        check(answered.join() === '404,200', `the window's page was answered ${answered.slice(1)}`);
      });
    },

    async 'the settings and the welcome warn of a data folder other accounts may write in, as the folder is'() {
      await withPage({ mode: 'weather', quiet: true, shell: true }, async ({ page, server, shell, shot }) => {
        // A folder every account may write in, as /tmp is: our own shell's routes tell the page.
        chmodSync(shell.folder, 0o1777);
        await page.context().addCookies([{ name: 'orvane-page', value: shell.key, domain: '127.0.0.1', path: '/', httpOnly: true, sameSite: 'Strict' }]);
        await openMap(page, server, '#proj=mercator&c=-20,40,3&particles=0');
        await page.waitForFunction(() => window.zel.page.getState().app?.platform === 'linux' && window.zel.page.getState().settings !== null);
        const text = `other accounts on this computer can write in the data folder in use, ${shell.folder}: Orvane uses it as it is and keeps what it puts there to you alone, but a folder only you can write in is safer`;
        const warning = (scope) => scope.locator('p.warning', { hasText: text });
        const openSettings = async () => {
          await page.evaluate(() => window.dispatchEvent(new CustomEvent('zel:app', { detail: { open: 'settings' } })));
          const dialog = page.getByRole('dialog', { name: 'Settings' });
          await dialog.getByText('data folder', { exact: true }).waitFor();
          return dialog;
        };
        const settings = await openSettings();
        await warning(settings).waitFor();
        await shot('settings-data-folder-open-to-others');
        await page.keyboard.press('Escape');
        // The welcome, which names the folder the weather goes in, warns too.
        await page.evaluate(() => window.zel.page.update({ inApp: true, welcomed: false }));
        const welcome = page.getByRole('dialog', { name: 'Welcome' });
        await warning(welcome).waitFor();
        await page.evaluate(() => window.zel.page.update({ welcomed: true }));
        await welcome.waitFor({ state: 'detached' });

        // Closed to others, the folder is warned of no more once the page asks again.
        chmodSync(shell.folder, 0o700);
        await page.reload();
        await page.waitForFunction(() => window.zel?.page.getState().app?.dataDirWritableByOthers === false && window.zel.page.getState().settings !== null);
        const again = await openSettings();
        check((await warning(again).count()) === 0, 'the settings still warn of a folder closed to others');
      });
    },

    async 'weather models dialog'() {
      await withPage({ mode: 'weather', quiet: true }, async ({ page, server, shot }) => {
        await page.setViewportSize(WINDOW);
        await openMap(page, server, '#proj=mercator&c=-16,43,3&particles=0');
        await page.keyboard.press('1');
        await page.getByRole('button', { name: 'weather models…' }).click();
        const dialog = page.getByRole('dialog', { name: 'Weather models' });
        await dialog.waitFor();
        const row = async (id) => (await dialog.locator(`tr[data-model="${id}"] td`).allInnerTexts()).map((x) => x.replace(/\n+/g, ' | '));
        const gfs = await row('gfs');
        check(gfs[1] === '0.25° · 28 km | global', `the GFS grid reads ${gfs[1]}`);
        check(gfs[3] === '10 days (240 h), hourly to 120 h, every 3 h to 240 h', `the GFS forecast reads ${gfs[3]}`);
        check(/^3 h 30 to 5 h after \| (\d\dZ coming out, until \d\d:\d\d|next: \d\dZ from \d\d:\d\d)$/.test(gfs[4]), `when a GFS run is out reads ${gfs[4]}`);
        check(/^\d\d\/\d\d \d\dZ, to 36 h \| downloaded as it comes out$/.test(gfs[6]), `what is here of GFS reads ${gfs[6]}`);
        const icon = await row('icon-eu');
        check(icon[1] === '0.0625° · 7.0 km | Europe: 29.5°N to 70.5°N, 23.5°W to 62.5°E', `the ICON-EU grid reads ${icon[1]}`);
        check(icon[2] === '4 a day: 00, 06, 12, 18 UTC | skipped: 03, 09, 15, 21 UTC, published but not downloaded', `the ICON-EU runs read ${icon[2]}`);
        check(icon[6] === 'not downloaded', `what is here of ICON-EU reads ${icon[6]}`);
        const box = await rect(dialog);
        check(box.right <= WINDOW.width && box.bottom <= WINDOW.height, `the dialog runs off the window: ${JSON.stringify(box)}`);
        await shot('weather-models-dialog');
      });
    },

    async 'router with the side panel open: the tables, the toolbar and the map\'s corner fit'() {
      await withPage({ mode: 'vr', quiet: true, routing: true }, async ({ page, server, shot }) => {
        await page.setViewportSize(WINDOW);
        await openMap(page, server, '#proj=mercator&c=-9,45.5,5.4&particles=0');
        // across the wind, where the foils lift: the table has every column
        await routeOne(page, server, '47, -7', '44.2, -7.5');
        await page.keyboard.press('3');
        await page.keyboard.press('t');
        await page.locator('.side .route-details table.steps').waitFor();
        await idle(page);
        const measure = () =>
          page.evaluate(() => {
            const frame = document.querySelector('.side .route-details .table-frame');
            const heads = [...frame.querySelectorAll('thead th')].map((th) => th.textContent);
            // the toolbar's items by their middles: one row when they all share it
            const tops = [...document.querySelectorAll('.toolbar > *')].filter((e) => e.getBoundingClientRect().width > 0).map((e) => Math.round((e.getBoundingClientRect().top + e.getBoundingClientRect().height / 2) / 8));
            const box = (q) => document.querySelector(q)?.getBoundingClientRect().toJSON() ?? null;
            return { heads, over: frame.scrollWidth - frame.clientWidth, right: frame.getBoundingClientRect().right, side: box('.side').right, rows: new Set(tops).size, tops };
          });
        const foils = await page.evaluate(() => window.zel.routeAnswer(window.zel.page.getState().routing.open).points.some((p) => p.foils >= 0.01));
        check(foils, 'the foils never lift on this route: the table lacks its widest form');
        for (const mode of ['steps', 'orders']) {
          await page.locator('.route-details .modes').getByRole('button', { name: mode, exact: true }).click();
          const m = await measure();
          check(m.heads.join() === 'time,since start,HDG,TWA,sail,kt,foils,TWS,TWD,sta', `the ${mode} table's columns are ${m.heads}`);
          check(m.over <= 0 && m.right <= m.side, `the ${mode} table runs ${m.over} px past the side panel`);
          check(m.rows === 1, `with the side panel open the toolbar takes ${m.rows} rows (${m.tops})`);
        }
        await shot('router-side-open');
        // The corner's texts with the larger letters of a browser's minimum font size: still apart.
        await page.addStyleTag({ content: '.legend, .legend .unit, .scale-bar { font-size: 16px !important; }' });
        const corner = await page.evaluate(() => ['.legend .unit', '.scale-bar'].map((q) => document.querySelector(q)?.getBoundingClientRect().toJSON() ?? null));
        check(corner[0] && corner[1], `the legend's unit or the scale bar is missing: ${JSON.stringify(corner)}`);
        check(!overlap(corner[0], corner[1]), `the legend's unit and the scale bar overlap: ${JSON.stringify(corner)}`);
        await shot('router-side-corner', { x: WINDOW.width - 420 - 320, y: WINDOW.height - 90, width: 320, height: 90 });
      });
    },

    async 'an armed aim takes the click beside a drawn route, on the game\'s boat and on the buoy; the polls end with the answer'() {
      await withPage({ mode: 'vr', quiet: true, routing: { pace: 2 } }, async ({ page, server, shot }) => {
        await recordCalls(page);
        await page.setViewportSize(WINDOW);
        await openMap(page, server, '#proj=mercator&c=-9,45.5,5.4&particles=0');
        await routeOne(page, server, '47, -7', '44.2, -7.5');
        // no poll of the search once its answer is in (a poll then is only told the search is over)
        const calls = await page.evaluate(() => window.__calls);
        const answered = calls.indexOf('answered 200');
        const after = calls.slice(answered + 1).filter((c) => c.startsWith('GET /api/routing/'));
        // (a page busy drawing may not have polled before a quick search answered: only what comes after counts)
        check(answered > 0, `the route's answer is not among the calls: ${calls.join(', ')}`);
        check(after.length === 0, `${after.length} polls of the search after its answer`);
        await idle(page);
        const at = (lat, lon) =>
          page.evaluate(([la, lo]) => {
            const r = window.zel.map.getCanvas().getBoundingClientRect();
            const q = window.zel.map.project([lo, la]);
            return { x: r.left + q.x, y: r.top + q.y };
          }, [lat, lon]);
        const lngLat = (p) =>
          page.evaluate(({ x, y }) => {
            const r = window.zel.map.getCanvas().getBoundingClientRect();
            const l = window.zel.map.unproject([x - r.left, y - r.top]);
            return { lat: l.lat, lon: l.lng };
          }, p);
        const near = (a, b) => Math.abs(a.lat - b.lat) < 0.02 && Math.abs(a.lon - b.lon) < 0.02;

        // a start 3 px beside the route's line, halfway along it
        const answer = await page.evaluate(() => window.zel.routeAnswer(window.zel.page.getState().routing.open));
        const mid = answer.points[Math.floor(answer.points.length / 2)];
        const onLine = await at(mid.lat, mid.lon);
        const beside = { x: onLine.x + 3, y: onLine.y };
        check(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y) === window.zel.map.getCanvas(), beside), 'the place beside the line lies under a panel');
        const before = await state(page);
        await aim(page, 'boat at').click();
        await page.mouse.click(beside.x, beside.y);
        let s = await state(page);
        const wanted = await lngLat(beside);
        check(s.setup.from && near(s.setup.from, wanted), `the start aimed beside the route is ${JSON.stringify(s.setup.from)}, not ${JSON.stringify(wanted)}`);
        check(s.view.time === before.view.time && s.setup.via.length === 0, 'the click beside the route went to the route (its time or a waypoint)');
        await shot('aim-beside-route');

        // the game's boat, posted as the extension does: a destination aimed on it
        const boat = { calcTime: new Date(Date.now() - 60_000).toISOString(), lat: 45.8, lon: -10.5, heading: 200, speed: 12, twa: 80, tws: 15, sail: 5, autosail: true, options: [], stamina: 100, race: null, name: 'Skipper Zed' };
        check((await post(server, '/api/game/boat', boat)) === 200, 'the game boat was not taken');
        await page.waitForFunction(() => window.zel.map.queryRenderedFeatures({ layers: ['game-boat'] }).length > 0, null, { timeout: 20_000 });
        await idle(page);
        const hull = await at(boat.lat, boat.lon);
        await aim(page, 'to').click();
        await page.mouse.click(hull.x, hull.y);
        s = await state(page);
        check(s.setup.dest && near(s.setup.dest, await lngLat(hull)), `the destination aimed on the game's boat is ${JSON.stringify(s.setup.dest)}`);
        check(!s.game.trackShown, 'the click on the game boat showed its track');

        // the buoy: a waypoint aimed on it goes in, the buoy stays
        const buoy = { lat: 46.2, lon: -9.2 };
        await page.evaluate((b) => window.zel.page.update((x) => ({ view: { ...x.view, buoy: b } })), buoy);
        await idle(page);
        const icon = await at(buoy.lat, buoy.lon);
        await page.getByRole('button', { name: '+ waypoint' }).click();
        await page.mouse.click(icon.x, icon.y - 12);
        s = await state(page);
        check(s.setup.via.length === 1 && near(s.setup.via[0], await lngLat({ x: icon.x, y: icon.y - 12 })), `the waypoint aimed on the buoy is ${JSON.stringify(s.setup.via)}`);
        check(s.view.buoy && s.view.buoy.lat === buoy.lat, 'the click aimed on the buoy took the buoy away');
      });
    },

    async 'the weather card: one modal at a time, and "Continue without" holds across loads'() {
      // First start in the game mode with the land pending: the races dialog waits for the card.
      await withPage({ races: 'races-gates.json', quiet: true }, async ({ page, server, shot }) => {
        await page.addInitScript(() => localStorage.getItem('zel.mode') || localStorage.setItem('zel.mode', 'vr'));
        await page.goto(server.origin + '/');
        const card = page.getByRole('dialog', { name: 'Getting the weather' });
        await card.waitFor({ timeout: 30_000 });
        // the races have come: their dialog would open by itself but for the card
        await page.waitForFunction(() => window.zel.page.getState().races !== null, null, { timeout: 20_000 });
        check((await page.getByRole('dialog').count()) === 1, `${await page.getByRole('dialog').count()} modals at once over the card`);
        await shot('weather-card-first-start');
        await card.getByRole('button', { name: 'Continue without' }).click();
        await card.waitFor({ state: 'detached' });
        const races = page.locator('.race-card');
        await races.first().waitFor({ timeout: 15_000 });
        check((await page.getByRole('dialog').count()) === 1, 'the races dialog is not alone once the card went');
        await page.keyboard.press('Escape');
        // the same window loaded again, the land still pending: no card
        for (let i = 0; i < 2; i++) {
          await page.reload();
          await page.waitForFunction(() => window.zel?.page && window.zel.page.getState().runsAsked && window.zel.page.getState().fetchStatusAsked, null, { timeout: 30_000 });
          await page.locator('.toolbar').waitFor();
          check((await card.count()) === 0, `the weather card came back at load ${i + 1} after "Continue without"`);
          check((await state(page)).fetchStatus.landPending, 'the land is no longer pending: the reload proves nothing');
        }
      });
    },
  };
}

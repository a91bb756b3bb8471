import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));

// The game mode's flows: a race picked from a fixture list, a race list that reaches the program
// after the page loaded, the game's boat posted as the extension does (a wrong sail rings the alarm,
// f follows it), the fleet found with Ctrl+F, and a lab plug-in.
export function gameFlows({ withPage, check, openMap, idle, state }) {
  const post = (server, path, body) => fetch(server.origin + path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) }).then((r) => r.status);
  const boat = {
    calcTime: new Date(Date.now() - 60_000).toISOString(),
    lat: 49.2,
    lon: -6.4,
    heading: 235,
    speed: 13.4,
    twa: -62,
    tws: 14.2,
    sail: 5,
    autosail: false,
    options: ['light', 'heavy', 'reach', 'foil', 'hull'],
    stamina: 91.4,
    race: '779_1',
    name: 'Skipper Zed',
    gateGroupCounters: [1, 0, 0],
    sailCheck: { wrong: true, sail: 5, best: 3, lossPct: 3.26, twa: -62, tws: 14.2, since: new Date(Date.now() - 300_000).toISOString(), gameFlag: true },
  };
  const fleet = {
    boats: [
      { userId: 'u1', name: 'Élodie Marin', lat: 49.5, lon: -6.9, heading: 240, speed: 12.1, rank: 14, kind: 'normal', track: [{ ts: Date.now() - 3600_000, lat: 49.8, lon: -6.4 }] },
      { userId: 'u2', name: 'Marina Bay', lat: 49.0, lon: -6.0, heading: 230, speed: 11.2, rank: 3, kind: 'top' },
      { userId: 'u3', name: 'Outremer', lat: 48.8, lon: -6.6, heading: 250, speed: 10.5, rank: 40, kind: 'real' },
    ],
  };

  return {
    async 'races picked and the game followed'() {
      await withPage({ mode: 'vr', quiet: true, races: 'races-gates.json' }, async ({ page, server, shot }) => {
        await openMap(page, server, '#proj=mercator&c=-30,35,2&particles=0');
        // No race picked and none never chosen: the dialog opens by itself; e toggles it too.
        const cards = page.locator('.race-card');
        await cards.first().waitFor({ timeout: 15_000 });
        await page.keyboard.press('e');
        await cards.first().waitFor({ state: 'detached', timeout: 5000 });
        await page.keyboard.press('e');
        await cards.first().waitFor({ timeout: 5000 });
        check((await cards.count()) === 3, `the dialog shows ${await cards.count()} cards`);
        await shot('races-dialog');
        await page.locator('.race-card', { hasText: 'Défi Azimut' }).click();
        await page.waitForFunction(() => !window.zel.map.isMoving(), null, { timeout: 10_000 });
        let s = await state(page);
        check(s.setup.race === '779_1' && JSON.stringify(s.setup.dest) === '{"lat":47.6,"lon":-3.45}', `the race set ${s.setup.race} and ${JSON.stringify(s.setup.dest)}`);
        check(JSON.stringify(s.setup.via.map((v) => v.gate)) === '[1,2,3]', `the via list holds ${JSON.stringify(s.setup.via)}`);
        const [lon, lat, zoom] = s.view.center;
        check(lon > -10 && lon < -3 && lat > 46 && lat < 52 && zoom > 3 && zoom <= 8, `the map eased to ${s.view.center}`);
        check((await page.evaluate(() => localStorage.getItem('zel.race'))) === '779_1', 'zel.race is not stored');
        await page.keyboard.press('3');
        const chips = page.locator('.gate-chip');
        await chips.first().waitFor({ timeout: 5000 });
        check((await chips.allTextContents()).join('|') === 'Ouessant|Fastnet|gate 3', `the gate chips read ${await chips.allTextContents()}`);
        await idle(page);
        const drawn = await page.evaluate(() => window.zel.map.querySourceFeatures('race').map((f) => f.properties.kind));
        check(drawn.includes('gate') && drawn.includes('zone') && drawn.includes('course'), `the race draws ${[...new Set(drawn)]}`);
        await shot('race-picked');
        await chips.nth(1).click();
        check((await state(page)).setup.via[1].passed === true, 'a click on the chip did not pass the gate');

        // The extension posts a boat on the wrong sail, and its fleet.
        check((await post(server, '/api/game/fleet', fleet)) === 200, 'the fleet post was refused');
        check((await post(server, '/api/game/boat', boat)) === 200, 'the boat post was refused');
        const track = { race: '779_1', userId: 'me', points: [{ ts: Date.now() - 7200_000, lat: 49.6, lon: -5.9, tag: 'twa' }, { ts: Date.now() - 3600_000, lat: 49.4, lon: -6.1 }, { ts: Date.now() - 60_000, lat: 49.2, lon: -6.4 }] };
        check((await post(server, '/api/game/track', track)) === 200, 'the track post was refused');
        await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
        await page.locator('.alarm-border').waitFor({ timeout: 15_000 });
        const chip = page.locator('.alarm-chip');
        check((await chip.textContent()) === '⚠ Code 0 −3.3 %', `the chip reads ${await chip.textContent()}`);
        check((await state(page)).setup.via.map((v) => !!v.passed).join() === 'true,false,false', 'the game\'s counts did not set the passed gates');
        await shot('alarm-ringing');
        await page.getByRole('button', { name: 'Snooze 15 min' }).click();
        await page.locator('.alarm-border').waitFor({ state: 'detached', timeout: 5000 });
        check((await chip.getAttribute('title')) === 'Wrong sail, alarm snoozed (15 min left): a click shows the message', `the chip's title is ${await chip.getAttribute('title')}`);

        // f follows the game: the start is the boat's and locked.
        await page.keyboard.press('f');
        await page.waitForFunction(() => window.zel.page.getState().router.follow && window.zel.page.getState().setup.from?.lat === 49.2, null, { timeout: 10_000 });
        s = await state(page);
        check(s.setup.sail === 'code0' && s.setup.tack === 'port' && s.setup.opt === 'lhrfp' && s.setup.stamina === 91, `following set ${s.setup.sail} ${s.setup.tack} ${s.setup.opt} ${s.setup.stamina}`);
        const head = page.locator('.section-head', { hasText: 'router' });
        if ((await head.getAttribute('aria-expanded')) !== 'true') await head.click();
        check(await page.getByRole('textbox', { name: 'boat at', exact: true }).isDisabled(), 'the start is not locked');
        check((await page.getByRole('combobox', { name: 'sail', exact: true }).getAttribute('title')) === "the game's sail while the router follows it: Code 0", 'the sail select lacks the game\'s title');
        await page.waitForFunction(() => window.zel.page.getState().game.fleet.length === 3, null, { timeout: 10_000 });
        await idle(page);
        const boats = await page.evaluate(() => window.zel.map.querySourceFeatures('fleet').map((f) => f.properties.kind));
        check(boats.filter((k) => k === 'fleet').length === 3 && boats.includes('game-boat'), `the fleet source holds ${boats}`);
        await shot('following-the-game');
        // A click on the game's boat shows its track and, the start being the boat, has the readout follow it.
        await page.locator('.hud .panel-head button').last().click();
        await idle(page);
        const hull = await page.evaluate(() => {
          const f = window.zel.page.getState().setup.from;
          const q = window.zel.map.project([f.lon, f.lat]);
          return { x: q.x, y: q.y };
        });
        const canvas = await page.locator('.maplibregl-canvas').boundingBox();
        await page.mouse.click(canvas.x + hull.x, canvas.y + hull.y);
        await page.waitForFunction(() => window.zel.readout().follows && window.zel.page.getState().game.trackShown, null, { timeout: 5000 });
        await page.locator('.readout .readout-head[title^="the route\'s boat"]').waitFor({ timeout: 10_000 });
        await page.waitForFunction(() => window.zel.page.getState().game.track?.points.length === 3, null, { timeout: 10_000 });
        await idle(page);
        await shot('game-boat-followed');
        check((await state(page)).router.follow, 'the click let the game go');

        // Ctrl+F finds a boat by part of its name, accents and case aside.
        await page.keyboard.press('Control+f');
        await page.getByRole('textbox', { name: 'find a boat of the fleet' }).fill('mari');
        const options = await page.locator('.finder-list').getByRole('option').allTextContents();
        check(options.length === 2 && options[0].startsWith('Marina Bay') && options[1].startsWith('Élodie Marin'), `the finder lists ${options}`);
        await shot('fleet-finder');
        await page.keyboard.press('Enter');
        await page.waitForFunction(() => window.zel.page.getState().game.found?.userId === 'u2' && !window.zel.map.isMoving() && window.zel.map.getZoom() >= 8, null, { timeout: 20_000 });
        await idle(page);
        await shot('fleet-found');
      });
    },

    async 'a race list that comes after the page loaded shows without a reload'() {
      await withPage({ mode: 'vr', quiet: true, raceList: true }, async ({ page, server, shot, raceList }) => {
        await openMap(page, server, '#proj=mercator&c=-20,45,3&particles=0');
        // The program started offline: its list is empty.
        await page.waitForFunction(() => window.zel.page.getState().races?.races.length === 0);
        const asked = () => server.calls.filter((c) => c === 'GET /api/races').length;
        // The list comes (the daily download, or a file put in the data folder); the dialog asks again.
        const gates = JSON.parse(readFileSync(join(here, '..', 'test', 'fixtures', 'api', 'races-gates.json'), 'utf8'));
        writeFileSync(raceList, JSON.stringify(gates));
        const before = asked();
        await page.keyboard.press('e');
        const cards = page.locator('.race-card');
        await cards.filter({ hasText: 'Défi Azimut' }).waitFor();
        check(asked() === before + 1 && (await cards.count()) === 3, `the dialog asked the races ${asked() - before} times and shows ${await cards.count()} cards`);
        await shot('races-come-later');
        await page.keyboard.press('e');
        await cards.first().waitFor({ state: 'detached' });
        // A race announced since: the game's boat sails it before the page has seen it in the list.
        const announced = { ...gates.races[0], id: '851_1', name: 'Route du Large', state: 'upcoming' };
        writeFileSync(raceList, JSON.stringify({ ...gates, races: [...gates.races, announced] }));
        check((await post(server, '/api/game/boat', { ...boat, race: '851_1', sailCheck: null })) === 200, 'the boat post was refused');
        await page.evaluate(() => document.dispatchEvent(new Event('visibilitychange')));
        await page.waitForFunction(() => window.zel.page.getState().races.races.some((r) => r.id === '851_1'));
        check((await state(page)).dialog === null, 'the dialog opened to learn the new race');
        await page.keyboard.press('e');
        await cards.filter({ hasText: 'Route du Large' }).waitFor();
        await shot('races-announced-later');
      });
    },

    async 'a lab plug-in adds a tool with its shortcut and dialog'() {
      await withPage({ mode: 'weather', quiet: true, lab: join(here, '..', 'test', 'fixtures', 'lab') }, async ({ page, server, shot, consoleLines }) => {
        await openMap(page, server, '#particles=0');
        const tool = page.locator('.lab-tool');
        // (locator.waitFor on this button never settles on a busy software GPU; a plain query does.)
        await page.waitForFunction(() => document.querySelector('.lab-tool'), null, { timeout: 15_000 });
        check((await tool.getAttribute('title')) === 'Wind notes, from the lab plugin wind-notes (y)', `the tool's tooltip is ${await tool.getAttribute('title')}`);
        check(consoleLines.includes('lab plugin later: needs host 2, this page has 1') && consoleLines.includes('lab plugin wind-notes 0.3 loaded'), `the console said ${consoleLines.filter((l) => l.startsWith('lab'))}`);
        await shot('lab-tool');
        await page.keyboard.press('y');
        await page.locator('.lab-dialog .notes-text').waitFor({ timeout: 5000 });
        const text = await page.locator('.lab-dialog .notes-text').textContent();
        check(/^time \d{4}-\d\d-\d\dT[\d:.]+Z · mode weather$/.test(text), `the dialog reads ${text}`);
        // The page's own keys do not pass the dialog: t would open the side panel.
        await page.keyboard.press('t');
        check(!(await state(page)).side.open, 'a key reached the page through the dialog');
        await shot('lab-dialog');
        await page.keyboard.press('Escape');
        await page.locator('.lab-dialog').waitFor({ state: 'detached', timeout: 5000 });
        check(await page.evaluate(() => window.notesClosed === true), 'the dialog\'s cleanup did not run');
        await tool.click();
        await page.locator('.lab-dialog').waitFor({ timeout: 5000 });
        await page.mouse.click(5, 300);
        await page.locator('.lab-dialog').waitFor({ state: 'detached', timeout: 5000 });
      });
    },
  };
}

// The router's planning in the browser: start, destination and waypoints aimed on the map, the
// custom steps and the night in the request, the stale title, and the routes list's star and delete.
// The route is computed by our own API's routing on a generated run (run.mjs --routing).
export function planningFlows({ withPage, check, openMap, idle, state }) {
  const onMap = async (page, lat, lon) => {
    const p = await page.evaluate(([la, lo]) => {
      const r = window.zel.map.getCanvas().getBoundingClientRect();
      const q = window.zel.map.project([lo, la]);
      return { x: r.left + q.x, y: r.top + q.y };
    }, [lat, lon]);
    await page.mouse.click(p.x, p.y);
  };
  const aim = (page, field) => page.locator('.router .row', { has: page.getByRole('textbox', { name: field, exact: true }) }).locator('button.aim');
  const close = (a, b) => Math.abs(a - b) < 0.15;
  const routeButton = (page) => page.locator('.route-bar .route-button');
  const stored = (page) =>
    page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const open = indexedDB.open('zel');
          open.onerror = () => reject(open.error);
          open.onsuccess = () => {
            const r = open.result.transaction('routes').objectStore('routes').getAll();
            r.onsuccess = () => {
              resolve(r.result);
              open.result.close();
            };
          };
        }),
    );

  const typePosition = async (page, label, text) => {
    const field = page.getByRole('textbox', { name: label, exact: true });
    await field.fill(text);
    await field.press('Enter');
  };
  // A place on the open route's line, on the screen: halfway along the segment from point k, in
  // page coordinates, with the map's centre and whether the map itself lies there.
  const onLine = (page, pick) =>
    page.evaluate((pick) => {
      const m = window.zel.map;
      const a = window.zel.routeAnswer(window.zel.page.getState().routing.open);
      const k = pick === 'before' ? Math.floor(a.via[0].point / 2) : Math.floor((a.via[0].point + a.points.length - 1) / 2);
      const [p, q] = [a.points[k], a.points[k + 1]];
      const [P, Q] = [m.project([p.lon, p.lat]), m.project([q.lon, q.lat])];
      const r = m.getCanvas().getBoundingClientRect();
      const x = r.left + (P.x + Q.x) / 2;
      const y = r.top + (P.y + Q.y) / 2;
      const c = m.getCenter();
      return { x, y, left: r.left, top: r.top, center: [c.lng, c.lat], t: [Date.parse(p.t), Date.parse(q.t)], free: document.elementFromPoint(x, y) === m.getCanvas() };
    }, pick);
  const centre = (page) => page.evaluate(() => [window.zel.map.getCenter().lng, window.zel.map.getCenter().lat]);
  const sameCentre = (a, b) => Math.abs(a[0] - b[0]) < 1e-9 && Math.abs(a[1] - b[1]) < 1e-9;

  return {
    async 'route line dragged: a waypoint goes in and follows the pointer, a short press-move stays a click'() {
      await withPage({ mode: 'vr', quiet: true, routing: true }, async ({ page, server, shot }) => {
        await openMap(page, server, '#proj=mercator&c=-8.6,44.6,5.2&particles=0');
        await page.keyboard.press('3');
        await page.locator('.router').waitFor();
        await typePosition(page, 'boat at', '46°10′N 4°30′W');
        await typePosition(page, 'to', '43, -12');
        await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
        await idle(page);
        await page.getByRole('button', { name: '+ waypoint' }).click();
        await onMap(page, 45.2, -7.5);
        check((await state(page)).setup.via.length === 1, 'the aimed waypoint did not go in');
        await page.keyboard.press('r');
        await page.waitForFunction(() => window.zel.page.getState().routing.routes.length === 1 && !window.zel.page.getState().routing.live, null, { timeout: 300_000 });
        // the panel out of the way of the line
        await page.keyboard.press('3');
        await page.mouse.move(2, 300);
        await idle(page);
        await shot('route-line-before-drag');

        // a press that moves 4 px is a click: the time of that place is shown, the readout follows the boat
        const after = await onLine(page, 'after');
        check(after.free, 'the line after the waypoint lies under a panel');
        await page.mouse.move(after.x, after.y);
        await page.mouse.down();
        await page.mouse.move(after.x + 4, after.y, { steps: 2 });
        await page.mouse.up();
        let s = await state(page);
        check(typeof s.view.time === 'number' && s.view.time >= after.t[0] - 60_000 && s.view.time <= after.t[1], `a short press-move set the time to ${s.view.time}, not within ${after.t}`);
        check(await page.evaluate(() => window.zel.readout().follows), 'after a short press-move the readout does not follow the boat');
        check(s.setup.via.length === 1 && sameCentre(await centre(page), after.center), 'a short press-move changed the vias or moved the map');
        // the boat now sits there: a still click on it lets it go, once (the map's own click and the line's are one)
        await page.mouse.click(after.x, after.y);
        check(!(await page.evaluate(() => window.zel.readout().follows)), 'a click on the boat did not let it go');

        // a drag: a waypoint goes in after the first (the press lies past it on the route) and follows the pointer
        const to = { x: after.x + 40, y: after.y + 70 };
        await page.mouse.move(after.x, after.y);
        await page.mouse.down();
        await page.mouse.move(to.x, to.y, { steps: 12 });
        await page.waitForFunction(
          ([x, y]) => window.zel.map.queryRenderedFeatures([[x - 6, y - 6], [x + 6, y + 6]], { layers: ['route-pins'] }).some((f) => f.properties.kind === 'via' && f.properties.label === '2'),
          [to.x - after.left, to.y - after.top],
          { timeout: 5000 },
        );
        await shot('route-line-dragging');
        await page.mouse.up();
        s = await state(page);
        const want = await page.evaluate(([x, y]) => window.zel.map.unproject([x, y]), [to.x - after.left, to.y - after.top]);
        check(s.setup.via.length === 2 && close(s.setup.via[0].lat, 45.2) && close(s.setup.via[0].lon, -7.5), `after the drag the vias are ${JSON.stringify(s.setup.via)}`);
        check(Math.abs(s.setup.via[1].lat - want.lat) < 0.02 && Math.abs(s.setup.via[1].lon - want.lng) < 0.02, `the dragged waypoint is at ${JSON.stringify(s.setup.via[1])}, released at ${JSON.stringify(want)}`);
        check(sameCentre(await centre(page), after.center), 'the map moved under the drag');

        // Escape during a drag takes its waypoint out again; the release then does nothing
        const before = await onLine(page, 'before');
        check(before.free, 'the line before the waypoint lies under a panel');
        await page.mouse.move(before.x, before.y);
        await page.mouse.down();
        await page.mouse.move(before.x - 30, before.y + 50, { steps: 8 });
        await page.waitForFunction(() => window.zel.page.getState().setup.via.length === 3, null, { timeout: 5000 });
        s = await state(page);
        check(Math.abs(s.setup.via[0].lat - 45.2) > 0.01 || Math.abs(s.setup.via[0].lon + 7.5) > 0.01, `the waypoint dragged from before the first is not first: ${JSON.stringify(s.setup.via)}`);
        await page.keyboard.press('Escape');
        await page.mouse.move(before.x - 60, before.y + 80, { steps: 4 });
        await page.mouse.up();
        s = await state(page);
        check(s.setup.via.length === 2 && close(s.setup.via[0].lat, 45.2) && Math.abs(s.setup.via[1].lat - want.lat) < 0.02, `after Escape the vias are ${JSON.stringify(s.setup.via)}`);
        check(sameCentre(await centre(page), after.center), 'the map moved under the drag given up');

        // the same with a finger
        const cdp = await page.context().newCDPSession(page);
        await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
        const touch = (type, x, y) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: type === 'touchEnd' ? [] : [{ x, y }] });
        await touch('touchStart', before.x, before.y);
        for (let i = 1; i <= 8; i++) await touch('touchMove', before.x - 5 * i, before.y + 8 * i);
        await touch('touchEnd');
        await page.waitForFunction(() => window.zel.page.getState().setup.via.length === 3, null, { timeout: 5000 });
        const fingerAt = await page.evaluate(([x, y]) => window.zel.map.unproject([x, y]), [before.x - 40 - before.left, before.y + 64 - before.top]);
        s = await state(page);
        const finger = s.setup.via.find((v) => Math.abs(v.lat - fingerAt.lat) < 0.02 && Math.abs(v.lon - fingerAt.lng) < 0.02);
        check(finger && s.setup.via.indexOf(finger) === 0, `the waypoint dragged by a finger is not first where it was let go: ${JSON.stringify(s.setup.via)}, let go at ${JSON.stringify(fingerAt)}`);
        check(sameCentre(await centre(page), after.center), 'the map moved under the finger');
        await idle(page);
        await shot('route-line-dragged');

        await page.keyboard.press('3');
        const title = await routeButton(page).getAttribute('title');
        check(/^route again: (an input changed since the open route|a newer run is in|more of the run the route read is in)/.test(title), `after the drag the route button's title reads ${title}`);
      });
    },

    async 'route planned on the map with waypoints, custom steps and the night, then starred and deleted'() {
      await withPage({ mode: 'vr', quiet: true, routing: true }, async ({ page, server, shot }) => {
        await openMap(page, server, '#proj=mercator&c=-26,42,3&particles=0');
        await page.keyboard.press('3');
        await page.locator('.router').waitFor();
        await idle(page);

        await aim(page, 'boat at').click();
        await onMap(page, 45, -10);
        await aim(page, 'to').click();
        await onMap(page, 38, -20);
        await page.getByRole('button', { name: '+ waypoint' }).click();
        await onMap(page, 41.5, -15);
        // nearer the start than the first waypoint: it goes first
        await page.getByRole('button', { name: '+ waypoint' }).click();
        await onMap(page, 44, -11.5);
        // the destination's land test waits for its index the first time
        await page.waitForFunction(() => window.zel.page.getState().setup.dest !== null);
        let s = await state(page);
        check(s.setup.from && close(s.setup.from.lat, 45) && close(s.setup.from.lon, -10), `the aimed start is ${JSON.stringify(s.setup.from)}`);
        check(s.setup.dest && close(s.setup.dest.lat, 38) && close(s.setup.dest.lon, -20), `the aimed destination is ${JSON.stringify(s.setup.dest)}`);
        check(s.setup.via.length === 2 && close(s.setup.via[0].lat, 44) && close(s.setup.via[1].lat, 41.5), `the waypoints are ${JSON.stringify(s.setup.via)}`);
        check((await page.locator('.via-chips .chip').count()) === 2, 'no chip per waypoint');

        await page.locator('.router .section-head', { hasText: 'search' }).click();
        await page.getByRole('button', { name: 'custom' }).click();
        await page.getByRole('button', { name: '+ tier' }).click();
        s = await state(page);
        check(s.setup.steps === '10m@6h,20m@24h,1h@48h,1h', `"+ tier" gave the steps ${s.setup.steps}`);
        await page.getByRole('textbox', { name: 'until 2' }).fill('');
        await page.getByText('each tier but the last needs its end, in hours').waitFor();
        // A search the aims started may still run on a slow machine, and a running search keeps its
        // stop button: the steps problem holds the button back once it has ended.
        await page.waitForFunction(() => document.querySelector('.route-bar .route-button')?.disabled === true);
        await shot('router-custom-steps');
        await page.getByRole('textbox', { name: 'until 2' }).fill('30');
        await page.waitForFunction(() => document.querySelector('.route-bar .route-button')?.disabled === false);
        // the smallest search: our router on a loaded machine
        await page.locator('.router .row', { hasText: 'resolution' }).getByRole('button', { name: 'S', exact: true }).click();
        await page.locator('.controls.night button').click();
        s = await state(page);
        check(JSON.stringify(s.setup.night) === '{"from":1380,"to":420,"orders":0}', `the night starts as ${JSON.stringify(s.setup.night)}`);
        await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
        await page.keyboard.press('r');
        await page.getByText(/^routing…/).waitFor({ timeout: 5000 });
        await page.waitForFunction(() => (window.zel.page.getState().routing.live?.isochrones.length ?? 0) > 0, null, { timeout: 60_000 });
        await idle(page);
        await shot('router-planned-live');
        // a search and its comparison without the night, slow on a loaded machine
        await page.waitForFunction(() => window.zel.page.getState().routing.routes.length === 1 && !window.zel.page.getState().routing.live, null, { timeout: 300_000 });
        const body = server.router.bodies[0];
        check(JSON.stringify(body.settings) === '{"steps":[[6,10],[30,20],[48,60],[null,60]],"maxSectors":1500}', `the steps went as ${JSON.stringify(body.settings)}`);
        check(body.night?.orders === 0 && body.night.windows.length >= 5, `the night went as ${JSON.stringify(body.night)}`);
        check(body.via?.length === 2 && close(body.via[0].lat, 44), `the vias went as ${JSON.stringify(body.via)}`);
        const fresh = await routeButton(page).getAttribute('title');
        check(!/an input changed/.test(fresh), `the fresh route reads as stale: ${fresh}`);
        await page.getByRole('button', { name: 'off' }).first().click();
        const stale = await routeButton(page).getAttribute('title');
        check(/^route again: (an input changed since the open route|a newer run is in|more of the run the route read is in)/.test(stale), `after a change the title reads ${stale}`);
        const kept = await page.evaluate(() => localStorage.getItem('zel.router.custom'));
        check(kept === '{"steps":"10m@6h,20m@30h,1h@48h,1h","substep":60}', `the custom steps are kept as ${kept}`);
        await idle(page);
        await shot('router-planned');

        await page.keyboard.press('4');
        await page.locator('.routes-list tr:not(.heading)').first().waitFor();
        await page.getByRole('button', { name: 'star' }).click();
        await page.waitForFunction(() => window.zel.page.getState().routing.routes[0].marked);
        check((await stored(page))[0]?.marked === true, 'the star was not written to the browser database');
        await page.getByRole('button', { name: 'all races' }).click();
        await page.locator('.routes-list tr.heading.race', { hasText: 'no race' }).waitFor();
        await page.getByRole('button', { name: 'delete', exact: true }).click();
        await page.getByText('it is starred').waitFor();
        await page.getByText('this cannot be undone').waitFor();
        await shot('routes-delete-asked');
        await page.locator('.confirm').getByRole('button', { name: 'delete' }).click();
        await page.waitForFunction(() => window.zel.page.getState().routing.routes.length === 0);
        check((await stored(page)).length === 0, 'the deleted route is still in the browser database');
        await page.getByText(/^No route yet/).waitFor();
      });
    },
  };
}

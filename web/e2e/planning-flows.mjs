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

  return {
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
        check(await routeButton(page).isDisabled(), 'the route button is not held back by the steps problem');
        await shot('router-custom-steps');
        await page.getByRole('textbox', { name: 'until 2' }).fill('30');
        check(!(await routeButton(page).isDisabled()), 'the route button stays held back');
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

// The map's own flows: with the particles off an idle map draws nothing (no frame while nothing
// changes), and the particles keep it drawing while they are on; they are as dense over the area
// viewed close in as elsewhere once the map is back out; a route over a low leaves its letter and
// value drawn.

// Map frames drawn over `frames` animation frames (a count of frames, not a time: a loaded machine
// only makes the window longer). A window in which the page's state changed (a poll's answer, the
// clock's minute) is taken again, at most three times.
async function framesDrawn(page, frames) {
  return page.evaluate(async (n) => {
    const map = window.zel.map;
    for (let tries = 0; ; tries++) {
      let drawn = 0;
      let changed = false;
      const count = () => drawn++;
      const stop = window.zel.page.subscribe(() => (changed = true));
      map.on('render', count);
      for (let i = 0; i < n; i++) await new Promise((r) => requestAnimationFrame(r));
      map.off('render', count);
      stop();
      if (!changed || tries === 2) return drawn;
    }
  }, frames);
}

export function mapFlows({ withPage, check, openMap, idle }) {
  const typeInto = async (page, label, text) => {
    const field = page.getByRole('textbox', { name: label, exact: true });
    await field.fill(text);
    await field.press('Enter');
  };
  // The centres the map has placed (a symbol that lost its place is not among them).
  const placedCentres = (page) => page.evaluate(() => window.zel.map.queryRenderedFeatures({ layers: ['pressure-centres'] }).map((f) => f.properties.kind).sort().join(''));

  return {
    async 'a route over the deep low leaves its letter and value drawn'() {
      await withPage({ mode: 'vr', quiet: true }, async ({ page, server, shot }) => {
        await page.setViewportSize({ width: 1000, height: 700 });
        // The low of the grids (e2e/grids.mjs) at 50 N 30 W, the high at 30 N 40 W.
        await openMap(page, server, '#proj=mercator&c=-30,47,4.2&particles=0&isobars=1');
        await page.waitForFunction(() => window.zel.map.queryRenderedFeatures({ layers: ['pressure-centres'] }).some((f) => f.properties.kind === 'L'), null, { timeout: 120_000 });
        // A route straight through the low's centre, its isochrones labelled across it.
        await page.keyboard.press('3');
        await page.locator('.router').waitFor();
        // Leaving at a whole six hours, the route's first labelled isochrone (six hours out, 72 nm at
        // its 12 kt) crosses the line at the low's centre.
        const six = 6 * 3600_000;
        const departure = Math.ceil((Date.now() + 3600_000) / six) * six;
        await typeInto(page, 'departure', new Date(departure).toISOString().slice(0, 16).replace('T', ' '));
        await typeInto(page, 'boat at', `50, ${(-30 - 72 / (60 * Math.cos((50 * Math.PI) / 180))).toFixed(4)}`);
        await typeInto(page, 'to', '50, -24');
        await page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());
        await page.keyboard.press('3');
        await page.keyboard.press('r');
        await page.waitForFunction(() => ((r) => !r.live && r.routes.length === 1)(window.zel.page.getState().routing), null, { timeout: 300_000 });
        await page.waitForFunction(() => window.zel.map.querySourceFeatures('isochrones').length > 0, null, { timeout: 60_000 });
        await idle(page);
        await shot('route-over-the-low');
        const placed = await placedCentres(page);
        check(placed.includes('L'), `with the route over the low the map places the centres ${placed || 'none'}`);
      });
    },

    async 'the particles stay as dense where the map was viewed close in as elsewhere'() {
      await withPage({ mode: 'weather' }, async ({ page, server, shot }) => {
        await openMap(page, server, '#proj=mercator&c=-30,40,2.5');
        await page.waitForFunction(() => window.zel.weather.caches.wind.status() === 'ready', null, { timeout: 60_000 });
        // Frames drawn from now on (each moves the particles once, before the map draws).
        const drawn = (n) => page.evaluate((k) => new Promise((r) => {
          let left = k;
          const count = () => --left <= 0 && (window.zel.map.off('render', count), r());
          window.zel.map.on('render', count);
          window.zel.map.triggerRepaint();
        }), n);
        // The share of the active particles in a box, read back from the buffer they were just
        // moved into; and the box's share of the area they are spread over (even on the sphere).
        const shareIn = (box) => page.evaluate((b) => {
          const layer = window.zel.weather.layers.particles;
          const gl = window.zel.map.painter.context.gl;
          const bound = gl.getParameter(gl.ARRAY_BUFFER_BINDING);
          const data = new Float32Array(layer.active * 4);
          gl.bindBuffer(gl.ARRAY_BUFFER, layer.buffers[layer.current]);
          gl.getBufferSubData(gl.ARRAY_BUFFER, 0, data);
          gl.bindBuffer(gl.ARRAY_BUFFER, bound);
          let inside = 0;
          for (let i = 0; i < layer.active; i++) {
            const lon = data[i * 4] * 360 - 180;
            const lat = (Math.atan(Math.sinh(Math.PI * (1 - 2 * data[i * 4 + 1]))) * 180) / Math.PI;
            if (lon >= b[0] && lon <= b[1] && lat >= b[2] && lat <= b[3]) inside++;
          }
          return { share: inside / layer.active, active: layer.active };
        }, box);
        const areaShare = (b, of) => ((b[1] - b[0]) * (Math.sin((b[3] * Math.PI) / 180) - Math.sin((b[2] * Math.PI) / 180))) / ((of[1] - of[0]) * (Math.sin((of[3] * Math.PI) / 180) - Math.sin((of[2] * Math.PI) / 180)));
        // Close in over the ocean a while, then back out.
        await page.evaluate(() => window.zel.map.jumpTo({ center: [-20, 45], zoom: 6 }));
        await drawn(12);
        const close = await page.evaluate(() => ((b) => [b.getWest(), b.getEast(), b.getSouth(), b.getNorth()])(window.zel.map.getBounds()));
        const before = await shareIn(close);
        check(before.share > 0.3, `close in, only ${(before.share * 100).toFixed(1)} % of the particles lie in the view`);
        await page.evaluate(() => window.zel.map.jumpTo({ center: [-30, 40], zoom: 2.5 }));
        await drawn(2);
        // Below zoom 3 the particles are spread over the whole world within 80° of the equator.
        const { share, active } = await shareIn(close);
        const even = areaShare(close, [-180, 180, -80, 80]);
        check(share < 2 * even, `${(share * 100).toFixed(2)} % of the ${active} particles lie in the area viewed close in, which is ${(even * 100).toFixed(3)} % of the world`);
        await shot('particles-after-a-close-view');
      });
    },

    async 'an idle map draws nothing'() {
      await withPage({ mode: 'weather' }, async ({ page, server }) => {
        await openMap(page, server, '#proj=globe&c=-30,35,1.6&particles=0');
        await page.waitForFunction(() => window.zel.weather.caches.wind.status() === 'ready', null, { timeout: 60_000 });
        await idle(page);
        const still = await framesDrawn(page, 120);
        check(still === 0, `the idle map drew ${still} frames in 120 animation frames`);
        await page.evaluate(() => window.zel.page.update((s) => ({ view: { ...s.view, particles: true } })));
        const moving = await framesDrawn(page, 5);
        check(moving > 0, 'the particles drew no frame in 5 animation frames');
        await page.evaluate(() => window.zel.page.update((s) => ({ view: { ...s.view, particles: false } })));
        await idle(page);
        const again = await framesDrawn(page, 120);
        check(again === 0, `with the particles off again the map drew ${again} frames in 120 animation frames`);
      });
    },
  };
}

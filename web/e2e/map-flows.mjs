// The map's own flows: with the particles off an idle map draws nothing (no frame while nothing
// changes), and the particles keep it drawing while they are on.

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
  return {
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

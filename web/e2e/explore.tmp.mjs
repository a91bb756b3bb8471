import { chromium } from 'playwright-core';
import { startServer } from './server.mjs';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
const here = resolve('e2e');
const server = await startServer({ dist: resolve('dist'), fixtures: resolve('test/fixtures/api') });
const profile = mkdtempSync(join(tmpdir(), 'orvane-x-'));
const ctx = await chromium.launchPersistentContext(profile, { executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu'], viewport: { width: 680, height: 560 }, timezoneId: 'UTC' });
const page = ctx.pages()[0];
await page.addInitScript(() => { localStorage.setItem('zel.mode', 'weather'); localStorage.setItem('zel.hash', '#particles=0'); });
await page.goto(server.origin + '/#proj=globe&c=-30,35,1.6&particles=0');
await page.waitForFunction(() => window.zel?.weather && window.zel.map.isStyleLoaded(), null, { timeout: 90000 });
const r = await page.evaluate(() => {
  const m = window.zel.map;
  const out = [];
  for (const [x, y] of [[5, 5], [340, 280], [20, 500], [660, 20], [100, 280]]) {
    const ll = m.unproject([x, y]);
    const back = m.project(ll);
    const again = m.unproject([back.x, back.y]);
    out.push({ x, y, ll: [ll.lng, ll.lat], back: [back.x, back.y], again: [again.lng, again.lat] });
  }
  return out;
});
console.log(JSON.stringify(r, null, 1));
await page.mouse.move(5, 300);
await page.waitForTimeout(500);
console.log(await page.evaluate(() => JSON.stringify(window.zel.readout().pointer)));
await page.screenshot({ path: '/tmp/page/explore/globe.png' });
await ctx.close(); await server.close(); rmSync(profile, { recursive: true, force: true });

import { defineConfig } from 'vitest/config';
import { appVersion } from './scripts/version.mjs';

// The page's build. The map library is not bundled: the page imports it from its fixed place under
// vendor/, where the build copies it with its worker (scripts/build.mjs), so that the map's worker
// and the detail protocol's module can be named by fixed addresses.
export const MAP_LIBRARY = '/vendor/maplibre/maplibre-gl.mjs';

// Addresses of the maker's pages and the donation frame: build settings, empty by default (the
// support dialog and its badge are then hidden, links to the maker's pages open nothing).
const buildSettings = {
  ZEL_SUPPORT_FRAME: process.env.ORVANE_SUPPORT_FRAME ?? '',
  ZEL_SUPPORT_PAGE: process.env.ORVANE_SUPPORT_PAGE ?? '',
  ZEL_SUPPORT_SERVICE: process.env.ORVANE_SUPPORT_SERVICE ?? '',
  ZEL_FEEDBACK_PAGE: process.env.ORVANE_FEEDBACK_PAGE ?? '',
  ZEL_PRIVACY_PAGE: process.env.ORVANE_PRIVACY_PAGE ?? '',
  ZEL_STORE_PAGE: process.env.ORVANE_STORE_PAGE ?? '',
};

export default defineConfig({
  base: '/',
  define: { __ZEL_BUILD__: JSON.stringify(buildSettings), __ORVANE_VERSION__: JSON.stringify(appVersion()) },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    sourcemap: false,
    target: 'es2022',
    chunkSizeWarningLimit: 1500,
    rollupOptions: {
      external: ['maplibre-gl'],
      output: { paths: { 'maplibre-gl': MAP_LIBRARY } },
    },
  },
  worker: { format: 'es' },
  test: {
    include: ['src/**/*.test.{ts,tsx}', 'test/**/*.test.ts'],
    environment: 'node',
    pool: 'threads',
    // A bound for a test that hangs, not for a slow one: a test's first import of the page's state
    // and controllers alone took over vitest's 5 s on a loaded two-core machine.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});

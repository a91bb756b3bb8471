// Build settings (vite.config.ts): the maker's pages and the donation frame. Empty by default; an
// empty address hides what needs it (the support dialog and its badge; links to the maker's pages).
declare const __ZEL_BUILD__: Record<string, string> | undefined;
declare const __ORVANE_VERSION__: string | undefined;

const settings = typeof __ZEL_BUILD__ === 'object' && __ZEL_BUILD__ ? __ZEL_BUILD__ : {};

export const BUILD = {
  ZEL_SUPPORT_FRAME: settings.ZEL_SUPPORT_FRAME ?? '',
  ZEL_SUPPORT_PAGE: settings.ZEL_SUPPORT_PAGE ?? '',
  ZEL_SUPPORT_SERVICE: settings.ZEL_SUPPORT_SERVICE ?? '',
  ZEL_FEEDBACK_PAGE: settings.ZEL_FEEDBACK_PAGE ?? '',
  ZEL_PRIVACY_PAGE: settings.ZEL_PRIVACY_PAGE ?? '',
  ZEL_STORE_PAGE: settings.ZEL_STORE_PAGE ?? '',
};

// The application's version as the build read it (CMakeLists.txt, scripts/version.mjs).
export const VERSION = typeof __ORVANE_VERSION__ === 'string' ? __ORVANE_VERSION__ : '';

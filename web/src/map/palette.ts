// The map's two palettes. Every layer reads the current one when it is built; a theme switch
// replaces paint colours equal to an old palette colour by the new colour of the same role.
export type Role =
  | 'space'
  | 'sphere'
  | 'land'
  | 'coast'
  | 'graticule'
  | 'equator'
  | 'tropics'
  | 'border'
  | 'country'
  | 'city'
  | 'label'
  | 'halo'
  | 'isochrone'
  | 'horizon'
  | 'contour'
  | 'contourHalo'
  | 'night';

export type Palette = Record<Role, string>;
export type ThemeName = 'dark' | 'light';

export const PALETTES: Record<ThemeName, Palette> = {
  dark: {
    space: '#000005',
    sphere: '#2b2b2b',
    land: '#404040',
    coast: '#ffffff',
    graticule: '#9a9aa4',
    equator: '#d0d0d8',
    tropics: '#b8b8c2',
    border: '#8a8a8a',
    country: '#a0a0a0',
    city: '#d0d0d0',
    label: '#d0d0d0',
    halo: '#000005',
    isochrone: '#e6e6e6',
    horizon: '#1a1a1a',
    contour: 'rgba(255, 255, 255, 0.96)',
    contourHalo: 'rgba(0, 0, 8, 0.92)',
    night: '#9fb0d8',
  },
  light: {
    space: '#dfe5ea',
    sphere: '#b4c0ca',
    land: '#e4e0d6',
    coast: '#3c3c44',
    graticule: '#5e6670',
    equator: '#3e444c',
    tropics: '#4e545c',
    border: '#8c8c90',
    country: '#4a4a50',
    city: '#3a3a40',
    label: '#2a2a30',
    halo: '#f6f7f8',
    isochrone: '#26262c',
    horizon: '#c8d0d8',
    contour: 'rgba(18, 18, 24, 0.96)',
    contourHalo: 'rgba(255, 255, 255, 0.94)',
    night: '#2b3350',
  },
};

// The one shared record every layer reads when it is built.
export const palette: { name: ThemeName; colours: Palette } = { name: 'dark', colours: PALETTES.dark };

// Old colour (lower case) → new colour, for every role.
export function recolourMap(from: Palette, to: Palette): Map<string, string> {
  const m = new Map<string, string>();
  for (const role of Object.keys(from) as Role[]) m.set(from[role].toLowerCase(), to[role]);
  return m;
}

// The new value of a paint property, or null when it is no palette colour.
export function recolour(value: unknown, map: Map<string, string>): string | null {
  if (typeof value !== 'string') return null;
  return map.get(value.toLowerCase()) ?? null;
}

export function sky(p: Palette) {
  return {
    'sky-color': p.space,
    'horizon-color': p.horizon,
    'fog-color': p.space,
    'sky-horizon-blend': 0.9,
    'horizon-fog-blend': 0.3,
    'fog-ground-blend': 0.6,
    'atmosphere-blend': ['interpolate', ['linear'], ['zoom'], 4, 0.6, 7, 0],
  };
}

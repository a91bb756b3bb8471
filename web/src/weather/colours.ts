// The colour fields' colour scales, the extended sinebow of the wind, the drawing rules (colour and
// opacity of a value) and the legend strip; the shaders' GLSL is generated from the same tables.
export type Rgb = [number, number, number]; // 0–255
export type Stop = [number, Rgb];

const log10 = (v: number) => Math.log10(v);

export const SCALES = {
  pressure: [
    [920, [40, 0, 0]],
    [950, [187, 60, 31]],
    [965, [137, 32, 30]],
    [980, [16, 1, 43]],
    [1005, [36, 1, 93]],
    [1013, [241, 254, 18]],
    [1030, [228, 246, 223]],
    [1050, [255, 255, 255]],
  ],
  temp: [
    [-80.15, [37, 4, 42]],
    [-67.15, [41, 10, 130]],
    [-54.15, [81, 40, 40]],
    [-40, [192, 37, 149]],
    [-17.78, [70, 215, 215]],
    [0, [21, 84, 187]],
    [2, [24, 132, 14]],
    [17.85, [247, 251, 59]],
    [24.85, [235, 167, 21]],
    [37.85, [230, 71, 39]],
    [54.85, [88, 27, 67]],
  ],
  rain: [
    [log10(0.1), [130, 190, 255]],
    [log10(0.6), [50, 110, 245]],
    [log10(2.5), [245, 225, 50]],
    [log10(10), [240, 70, 40]],
    [log10(30), [225, 60, 225]],
  ],
  diff: [
    [-15, [33, 102, 172]],
    [-7.5, [103, 169, 207]],
    [-2.5, [209, 229, 240]],
    [0, [247, 247, 247]],
    [2.5, [253, 219, 199]],
    [7.5, [239, 138, 98]],
    [15, [178, 24, 43]],
  ],
} satisfies Record<string, Stop[]>;

export type ScaleName = keyof typeof SCALES;

// Linear between stops, the end colours held beyond the ends; 0–1 RGB.
export function scaleColour(stops: readonly Stop[], v: number): [number, number, number] {
  if (v <= stops[0][0]) return stops[0][1].map((c) => c / 255) as Rgb;
  for (let i = 1; i < stops.length; i++) {
    if (v <= stops[i][0]) {
      const [v0, c0] = stops[i - 1];
      const [v1, c1] = stops[i];
      const t = (v - v0) / (v1 - v0);
      return [0, 1, 2].map((k) => (c0[k] + (c1[k] - c0[k]) * t) / 255) as Rgb;
    }
  }
  return stops[stops.length - 1][1].map((c) => c / 255) as Rgb;
}

export function sinebow(h: number): [number, number, number] {
  const a = h * 2 * Math.PI * (5 / 6) * 0.75;
  return [Math.max(0, -Math.cos(a)), Math.max(Math.sin(a), 0), Math.max(Math.cos(a), 0, -Math.sin(a))];
}

export const SINEBOW_B = 0.45;

// The wind colour of a fraction 0–1 (the speed over 100 m/s).
export function extendedSinebow(i: number): [number, number, number] {
  const f = Math.max(0, Math.min(1, i));
  if (f <= SINEBOW_B) return sinebow(f / SINEBOW_B);
  const e = sinebow(1);
  const t = (f - SINEBOW_B) / (1 - SINEBOW_B);
  return [e[0] + (1 - e[0]) * t, e[1] + (1 - e[1]) * t, e[2] + (1 - e[2]) * t];
}

export const windColour = (speedMs: number) => extendedSinebow(speedMs / 100);

export type FieldKind = 'wind' | 'pressure' | 'clouds' | 'rain' | 'temp' | 'diff';
export const FIELD_KIND_CODE: Record<FieldKind, number> = { wind: 0, pressure: 1, clouds: 2, rain: 3, temp: 4, diff: 5 };

const smoothstep = (e0: number, e1: number, x: number) => {
  const t = Math.max(0, Math.min(1, (x - e0) / (e1 - e0)));
  return t * t * (3 - 2 * t);
};
const clamp01 = (v: number) => Math.max(0, Math.min(1, v));

// Colour (0–1) and opacity of a value by the drawing rules; opacity 0 means nothing is drawn.
export function fieldColour(kind: FieldKind, v: number): { rgb: [number, number, number]; a: number } {
  let rgb: [number, number, number] = [0, 0, 0];
  let a = 0;
  if (!Number.isFinite(v)) return { rgb, a: 0 };
  switch (kind) {
    case 'wind':
      rgb = windColour(v);
      a = 0.4;
      break;
    case 'pressure':
      rgb = scaleColour(SCALES.pressure, v);
      a = 0.4;
      break;
    case 'clouds':
      rgb = [1, 1, 1];
      a = 0.8 * Math.pow(clamp01(v / 100), 1.3);
      break;
    case 'rain':
      if (v <= 0) return { rgb, a: 0 };
      rgb = scaleColour(SCALES.rain, Math.log10(v));
      a = (0.4 + 0.45 * clamp01((Math.log10(v) + 1) / 2.5)) * smoothstep(0.05, 0.1, v);
      break;
    case 'temp':
      rgb = scaleColour(SCALES.temp, v);
      a = 0.4;
      break;
    case 'diff':
      rgb = scaleColour(SCALES.diff, v);
      a = 0.4 * smoothstep(0.5, 4, Math.abs(v));
      break;
  }
  return a <= 0.002 ? { rgb, a: 0 } : { rgb, a };
}

export interface LegendScale {
  from: number;
  to: number;
  log?: boolean;
  ticks: number[];
}

export const LEGEND: Record<Exclude<FieldKind, 'wind'>, LegendScale> = {
  pressure: { from: 960, to: 1040, ticks: [960, 980, 1000, 1020, 1040] },
  clouds: { from: 0, to: 100, ticks: [0, 25, 50, 75, 100] },
  rain: { from: 0.1, to: 100, log: true, ticks: [0.1, 1, 10, 100] },
  temp: { from: -30, to: 40, ticks: [-30, -20, -10, 0, 10, 20, 30, 40] },
  diff: { from: -15, to: 15, ticks: [-15, -10, -5, 0, 5, 10, 15] },
};

// The wind legend's top by the speed unit: 70 kt, 120 km/h or 80 mph, ticks every 10, 20, 10.
export const WIND_LEGEND = { kt: { top: 70, every: 10, ms: 70 * 0.514444 }, kmh: { top: 120, every: 20, ms: 120 / 3.6 }, mph: { top: 80, every: 10, ms: 80 * 0.44704 } } as const;

export const LEGEND_COLOURS = 520;

// The legend strip: 520 RGBA colours (0–255) from the field's scale with its drawing opacities.
export function legendStrip(kind: FieldKind, speedUnit: keyof typeof WIND_LEGEND = 'kt'): Uint8ClampedArray {
  const out = new Uint8ClampedArray(LEGEND_COLOURS * 4);
  for (let i = 0; i < LEGEND_COLOURS; i++) {
    const p = i / (LEGEND_COLOURS - 1);
    let c: { rgb: [number, number, number]; a: number };
    if (kind === 'wind') c = { rgb: extendedSinebow((p * WIND_LEGEND[speedUnit].ms) / 100), a: 0.4 };
    else {
      const s = LEGEND[kind];
      const v = s.log ? s.from * Math.pow(s.to / s.from, p) : s.from + (s.to - s.from) * p;
      c = fieldColour(kind, v);
    }
    out[i * 4] = Math.round(c.rgb[0] * 255);
    out[i * 4 + 1] = Math.round(c.rgb[1] * 255);
    out[i * 4 + 2] = Math.round(c.rgb[2] * 255);
    out[i * 4 + 3] = Math.round(c.a * 255);
  }
  return out;
}

const f = (v: number) => (Number.isInteger(v) ? `${v}.0` : String(v));

// A GLSL function vec3 name(float v) for a stop table.
export function glslScale(name: string, stops: readonly Stop[]): string {
  const c = (rgb: Rgb) => `vec3(${f(rgb[0] / 255)}, ${f(rgb[1] / 255)}, ${f(rgb[2] / 255)})`;
  let body = `  if (v <= ${f(stops[0][0])}) return ${c(stops[0][1])};\n`;
  for (let i = 1; i < stops.length; i++) {
    const [v0, c0] = stops[i - 1];
    const [v1, c1] = stops[i];
    body += `  if (v <= ${f(v1)}) return mix(${c(c0)}, ${c(c1)}, (v - ${f(v0)}) / ${f(v1 - v0)});\n`;
  }
  body += `  return ${c(stops[stops.length - 1][1])};\n`;
  return `vec3 ${name}(float v) {\n${body}}\n`;
}

export const COLOUR_GLSL = `
${glslScale('pressureScale', SCALES.pressure)}
${glslScale('tempScale', SCALES.temp)}
${glslScale('rainScale', SCALES.rain)}
${glslScale('diffScale', SCALES.diff)}
vec3 sinebow(float h) {
  float a = h * 6.283185307179586 * (5.0 / 6.0) * 0.75;
  return vec3(max(0.0, -cos(a)), max(sin(a), 0.0), max(max(cos(a), 0.0), -sin(a)));
}
vec3 extendedSinebow(float i) {
  float f = clamp(i, 0.0, 1.0);
  if (f <= ${f(SINEBOW_B)}) return sinebow(f / ${f(SINEBOW_B)});
  return mix(sinebow(1.0), vec3(1.0), (f - ${f(SINEBOW_B)}) / ${f(1 - SINEBOW_B)});
}
// kind: 0 wind, 1 pressure, 2 clouds, 3 rain, 4 temp, 5 difference.
vec4 fieldColour(int kind, float v) {
  vec3 rgb = vec3(0.0);
  float a = 0.0;
  if (kind == 0) { rgb = extendedSinebow(v / 100.0); a = 0.4; }
  else if (kind == 1) { rgb = pressureScale(v); a = 0.4; }
  else if (kind == 2) { rgb = vec3(1.0); a = 0.8 * pow(clamp(v / 100.0, 0.0, 1.0), 1.3); }
  else if (kind == 3) {
    if (v <= 0.0) return vec4(0.0);
    float l = log(v) / log(10.0);
    rgb = rainScale(l);
    a = (0.4 + 0.45 * clamp((l + 1.0) / 2.5, 0.0, 1.0)) * smoothstep(0.05, 0.1, v);
  }
  else if (kind == 4) { rgb = tempScale(v); a = 0.4; }
  else { rgb = diffScale(v); a = 0.4 * smoothstep(0.5, 4.0, abs(v)); }
  return vec4(rgb, a);
}
`;

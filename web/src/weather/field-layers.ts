// The layers drawn over the colour-field mesh (181 × 101 vertices over Mercator x 0..1, y
// −0.25..1.25), once per world copy in view, premultiplied: the colour fields (`wind-overlay`,
// `field-overlay`, `rain-overlay`) and the isobars (`isobars`, `isobars-compared`).
import type { CustomLayerInterface, Map as MapLibreMap } from 'maplibre-gl';
import { VariantPrograms, fieldMesh, mapCopiesView, meshBuffers, setProjection, worldCopies, type MeshBuffers, type RenderArgs } from '../map/gl';
import { MASK_GLSL, type LandMask } from '../map/mask';
import { COLOUR_GLSL, FIELD_KIND_CODE, type FieldKind } from './colours';
import { GRID_GLSL, MERC_GLSL, SCALAR_GLSL, WIND_GLSL } from './glsl';
import type { FieldFrameCache } from './cache';

const vertex = (prelude: string, define: string) => `#version 300 es
precision highp float;
${prelude}
${define}
layout(location = 0) in vec2 a_pos;
uniform float u_offset;
out vec2 v_merc;
void main() {
  v_merc = a_pos;
  gl_Position = projectTile(vec2(a_pos.x + u_offset, a_pos.y));
}`;

const fieldFragment = `#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;
in vec2 v_merc;
out vec4 colour;
uniform int u_kind;
uniform int u_wind;
${MERC_GLSL}
${GRID_GLSL}
${WIND_GLSL}
${SCALAR_GLSL}
${COLOUR_GLSL}
${MASK_GLSL}
void main() {
  // Land first: one texel read, where the grid read below is eight and the latitude an atan(sinh).
  if (onLand()) discard;
  vec2 ll = mercToLonLat(v_merc);
  float v;
  if (u_wind == 1) {
    vec2 w;
    if (!windAt(ll, w)) discard;
    v = length(w);
  } else if (!scalarAt(ll, v)) discard;
  vec4 c = fieldColour(u_kind, v);
  if (c.a <= 0.002) discard;
  colour = vec4(c.rgb * c.a, c.a);
}`;

const isobarFragment = `#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;
in vec2 v_merc;
out vec4 colour;
uniform vec3 u_colour;
uniform float u_dashed;
uniform float u_dpr;
${MERC_GLSL}
${GRID_GLSL}
${SCALAR_GLSL}
${MASK_GLSL}
void main() {
  vec2 ll = mercToLonLat(v_merc);
  float p;
  if (!scalarAt(ll, p)) discard;
  float f = (p - 1000.0) / 4.0;
  float w = fwidth(f);
  float d = abs(fract(f + 0.5) - 0.5) / max(w, 1e-5);
  bool bold = mod(floor(f + 0.5), 5.0) == 0.0;
  float h = (bold ? 0.85 : 0.5) * u_dpr;
  float a = (1.0 - smoothstep(h - 0.5, h + 0.5, d)) * (1.0 - smoothstep(0.25, 0.5, w));
  if (u_dashed > 0.5) {
    vec2 g = vec2(dFdx(f), dFdy(f));
    float angle = atan(g.x, -g.y);
    float step = 6.283185307179586 / 16.0;
    angle = floor(angle / step + 0.5) * step;
    float s = dot(gl_FragCoord.xy, vec2(cos(angle), sin(angle)));
    if (fract(s / (9.0 * u_dpr)) >= 0.55) discard;
  }
  if (a <= 0.003) discard;
  if (onLand()) discard;
  a *= bold ? 0.9 : 0.65;
  colour = vec4(u_colour * a, a);
}`;

const meshes = new WeakMap<WebGL2RenderingContext, MeshBuffers>();
export function sharedMesh(gl: WebGL2RenderingContext): MeshBuffers {
  let m = meshes.get(gl);
  if (!m) {
    m = meshBuffers(gl, fieldMesh());
    meshes.set(gl, m);
  }
  return m;
}

export interface WeatherContext {
  mask: LandMask;
  dpr(): number;
  repaint(): void;
  lightTheme(): boolean;
}

abstract class MeshLayer implements CustomLayerInterface {
  readonly type = 'custom' as const;
  readonly renderingMode = '2d' as const;
  visible = false;
  protected map: MapLibreMap | null = null;
  protected readonly copies = new Int32Array(8);
  protected abstract readonly programs: VariantPrograms;
  drawMs = 0;

  constructor(
    readonly id: string,
    protected readonly ctx: WeatherContext,
    protected source: FieldFrameCache,
  ) {}

  onAdd(map: MapLibreMap, gl: WebGL2RenderingContext): void {
    this.map = map;
    this.source.attach(gl);
  }

  setSource(source: FieldFrameCache, gl?: WebGL2RenderingContext): void {
    this.source = source;
    if (gl) source.attach(gl);
  }

  protected abstract bind(gl: WebGL2RenderingContext, p: ReturnType<VariantPrograms['get']>): boolean;

  render(gl: WebGL2RenderingContext, args: unknown): void {
    if (!this.visible || !this.map) return;
    const t0 = performance.now();
    const a = args as RenderArgs;
    const p = this.programs.get(gl, a.shaderData);
    this.ctx.mask.bind(gl, p, a, this.map, 4, true);
    if (!this.bind(gl, p)) return;
    setProjection(gl, p, a.defaultProjectionData);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    const mesh = sharedMesh(gl);
    gl.bindVertexArray(mesh.vao);
    const n = worldCopies(mapCopiesView(this.map), this.copies);
    for (let i = 0; i < n; i++) {
      gl.uniform1f(p.u('u_offset'), this.copies[i]);
      gl.drawElements(gl.TRIANGLES, mesh.count, gl.UNSIGNED_INT, 0);
    }
    gl.bindVertexArray(null);
    this.drawMs = performance.now() - t0;
  }

  onRemove(_map: MapLibreMap, gl: WebGL2RenderingContext): void {
    this.programs.dispose(gl);
  }
}

// A colour field: the wind speed (wind images) or a scalar (images or, for the pressure, values).
export class FieldLayer extends MeshLayer {
  protected readonly programs = new VariantPrograms(vertex, fieldFragment);
  kind: FieldKind;

  constructor(id: string, ctx: WeatherContext, source: FieldFrameCache, kind: FieldKind) {
    super(id, ctx, source);
    this.kind = kind;
  }

  protected bind(gl: WebGL2RenderingContext, p: ReturnType<VariantPrograms['get']>): boolean {
    const wind = this.kind === 'wind';
    if (!(wind ? this.source.bindWind(gl, p, 0) : this.source.bindScalar(gl, p, 0))) return false;
    gl.uniform1i(p.u('u_wind'), wind ? 1 : 0);
    gl.uniform1i(p.u('u_kind'), FIELD_KIND_CODE[this.kind]);
    return true;
  }
}

export class IsobarLayer extends MeshLayer {
  protected readonly programs = new VariantPrograms(vertex, isobarFragment);

  constructor(
    id: string,
    ctx: WeatherContext,
    source: FieldFrameCache,
    private readonly dashed: boolean,
  ) {
    super(id, ctx, source);
  }

  protected bind(gl: WebGL2RenderingContext, p: ReturnType<VariantPrograms['get']>): boolean {
    if (!this.source.bindScalar(gl, p, 0)) return false;
    const light = this.ctx.lightTheme();
    const c = this.dashed ? (light ? [0.55, 0.38, 0] : [1, 0.92, 0.55]) : light ? [0.1, 0.1, 0.13] : [1, 1, 1];
    gl.uniform3f(p.u('u_colour'), c[0], c[1], c[2]);
    gl.uniform1f(p.u('u_dashed'), this.dashed ? 1 : 0);
    gl.uniform1f(p.u('u_dpr'), this.ctx.dpr());
    return true;
  }
}

// `wind-glyphs`: arrows or barbs on the anchors, 48 vertices a glyph made in the vertex shader from
// the anchor alone (eight parts of six vertices: strokes as quads, pennants as triangles),
// instanced; a halo pass, then the glyph pass, once per world copy in view.
import type { CustomLayerInterface, Map as MapLibreMap } from 'maplibre-gl';
import { VariantPrograms, glChanged, mapCopiesView, setProjection, worldCopies, type RenderArgs } from '../map/gl';
import { MASK_AT_GLSL } from '../map/mask';
import { COLOUR_GLSL } from './colours';
import { GRID_GLSL, MERC_GLSL, WIND_GLSL } from './glsl';
import type { FieldFrameCache } from './cache';
import type { WeatherContext } from './field-layers';
import { GLYPH, KNOT, placeAnchors, placementKey, type PlacementView } from './glyphs';

const vertex = (prelude: string, define: string) => `#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;
${prelude}
${define}
layout(location = 0) in vec2 a_anchor;
uniform float u_offset;
uniform float u_mode;     // 1 arrows, 2 barbs
uniform float u_len;      // device px
uniform float u_width;    // device px
uniform float u_twoPx;    // 2 device px in Mercator units
uniform vec2 u_viewport;
uniform float u_halo;
uniform float u_plain;
out vec4 v_colour;
${MERC_GLSL}
${GRID_GLSL}
${WIND_GLSL}
${COLOUR_GLSL}
${MASK_AT_GLSL}
vec2 quadCorner(int corner) {
  if (corner == 0) return vec2(0.0, -1.0);
  if (corner == 1) return vec2(1.0, -1.0);
  if (corner == 2) return vec2(0.0, 1.0);
  if (corner == 3) return vec2(0.0, 1.0);
  if (corner == 4) return vec2(1.0, -1.0);
  return vec2(1.0, 1.0);
}
vec2 stroke(vec2 a, vec2 b, int corner, float w) {
  vec2 d = b - a;
  float l = length(d);
  d = l > 0.0 ? d / l : vec2(1.0, 0.0);
  vec2 n = vec2(-d.y, d.x);
  vec2 q = quadCorner(corner);
  vec2 a2 = a - d * w * 0.5;
  vec2 b2 = b + d * w * 0.5;
  return mix(a2, b2, q.x) + n * q.y * w * 0.5;
}
vec2 triangle(vec2 a, vec2 b, vec2 c, int corner, float grow) {
  vec2 m = (a + b + c) / 3.0;
  vec2 p = corner == 0 ? a : corner == 1 ? b : c;
  if (corner > 2) p = c;
  vec2 d = p - m;
  return p + (length(d) > 0.0 ? normalize(d) * grow : vec2(0.0));
}
void main() {
  v_colour = vec4(0.0);
  gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
  int part = gl_VertexID / 6;
  int corner = gl_VertexID - part * 6;
  vec2 ll = mercToLonLat(a_anchor);
  vec2 w;
  if (!windAt(ll, w)) return;
  vec4 c0 = projectTile(vec2(a_anchor.x + u_offset, a_anchor.y));
  if (c0.w <= 0.0) return;
  vec2 s0 = (c0.xy / c0.w * 0.5 + 0.5) * u_viewport;
  if (onLandAt(s0)) return;
  float speed = length(w);
  vec2 dir = vec2(0.0, -1.0);
  if (speed >= 0.01) {
    vec4 c1 = projectTile(vec2(a_anchor.x + u_offset, a_anchor.y) + normalize(vec2(w.x, -w.y)) * u_twoPx);
    vec2 s1 = (c1.xy / c1.w * 0.5 + 0.5) * u_viewport;
    if (length(s1 - s0) > 1e-6) dir = normalize(s1 - s0);
  }
  vec2 left = vec2(-dir.y, dir.x);
  float L = u_len;
  vec2 p;
  bool shown = false;
  if (u_mode < 1.5) {
    vec2 tip = s0 + dir * L * 0.5;
    if (part == 0) { p = stroke(s0 - dir * L * 0.5, tip, corner, u_width); shown = true; }
    else if (part == 1) { p = stroke(tip, tip - dir * L * 0.38 + left * L * 0.24, corner, u_width); shown = true; }
    else if (part == 2) { p = stroke(tip, tip - dir * L * 0.38 - left * L * 0.24, corner, u_width); shown = true; }
  } else {
    float knots = speed / ${KNOT};
    if (knots >= 2.5) {
      float fives = floor(knots / 5.0 + 0.5);
      float pennants = floor(fives / 10.0);
      float rest = fives - pennants * 10.0;
      float longs = floor(rest / 2.0);
      float shorts = rest - longs * 2.0;
      vec2 staffDir = -dir;
      vec2 end = s0 + staffDir * L;
      float side = ll.y >= 0.0 ? 1.0 : -1.0;
      vec2 out_ = normalize(staffDir * 0.5 + left * side * 0.8660254);
      float stepPx = 0.17 * L;
      if (part == 0) { p = stroke(s0, end, corner, u_width); shown = true; }
      else {
        float f = float(part - 1);
        float at = f;
        if (pennants == 0.0 && longs == 0.0 && shorts == 1.0) at = 1.0;
        vec2 base = end - staffDir * stepPx * at;
        if (f < pennants) {
          vec2 next = base - staffDir * stepPx;
          p = triangle(base, next, base + out_ * L * 0.45, corner, u_halo > 0.5 ? u_width * 0.5 : 0.0);
          shown = true;
        } else if (f < pennants + longs) { p = stroke(base, base + out_ * L * 0.5, corner, u_width); shown = true; }
        else if (f < pennants + longs + shorts) { p = stroke(base, base + out_ * L * 0.25, corner, u_width); shown = true; }
      }
    }
  }
  if (!shown) return;
  gl_Position = vec4((p / u_viewport * 2.0 - 1.0) * c0.w, c0.z, c0.w);
  if (u_halo > 0.5) v_colour = vec4(0.0, 0.0, 0.0, 0.55);
  else if (u_plain > 0.5) v_colour = vec4(vec3(0.92), 0.95);
  else v_colour = vec4(extendedSinebow(speed / 100.0), 0.95);
}`;

const fragment = `#version 300 es
precision highp float;
in vec4 v_colour;
out vec4 colour;
void main() {
  if (v_colour.a <= 0.0) discard;
  colour = vec4(v_colour.rgb * v_colour.a, v_colour.a);
}`;

export class GlyphLayer implements CustomLayerInterface {
  readonly id = 'wind-glyphs';
  readonly type = 'custom' as const;
  readonly renderingMode = '2d' as const;
  mode: 'off' | 'arrows' | 'barbs' = 'off';
  plain = false;
  count = 0;
  private map: MapLibreMap | null = null;
  private readonly programs = new VariantPrograms(vertex, fragment);
  private vao: WebGLVertexArrayObject | null = null;
  private buffer: WebGLBuffer | null = null;
  private anchors = new Float32Array(GLYPH.maxAnchors * 2);
  private key = '';
  private readonly copies = new Int32Array(8);
  private readonly view: PlacementView = { zoom: 0, globe: true, centreLat: 0, bounds: { west: 0, east: 0, south: 0, north: 0 } };

  constructor(
    private readonly ctx: WeatherContext,
    private readonly source: FieldFrameCache,
  ) {}

  onAdd(map: MapLibreMap, gl: WebGL2RenderingContext): void {
    this.map = map;
    this.source.attach(gl);
    this.vao = gl.createVertexArray();
    this.buffer = gl.createBuffer();
    if (!this.vao || !this.buffer) throw new Error('quad allocation failed');
    gl.bindVertexArray(this.vao);
    gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
    gl.bufferData(gl.ARRAY_BUFFER, this.anchors.byteLength, gl.DYNAMIC_DRAW);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
    gl.vertexAttribDivisor(0, 1);
    gl.bindVertexArray(null);
    glChanged(map);
  }

  private place(gl: WebGL2RenderingContext, map: MapLibreMap): void {
    const b = map.getBounds();
    const v = this.view;
    v.zoom = map.getZoom();
    v.globe = map.getProjection()?.type === 'globe';
    v.centreLat = map.getCenter().lat;
    v.bounds.west = b.getWest();
    v.bounds.east = b.getEast();
    v.bounds.south = b.getSouth();
    v.bounds.north = b.getNorth();
    const key = placementKey(v);
    if (key === this.key) return;
    this.key = key;
    const { count } = placeAnchors(v, this.anchors);
    this.count = count;
    gl.bindBuffer(gl.ARRAY_BUFFER, this.buffer);
    gl.bufferSubData(gl.ARRAY_BUFFER, 0, this.anchors, 0, count * 2);
    gl.bindBuffer(gl.ARRAY_BUFFER, null);
  }

  render(gl: WebGL2RenderingContext, args: unknown): void {
    if (this.mode === 'off' || !this.map) return;
    const a = args as RenderArgs;
    const map = this.map;
    this.place(gl, map);
    if (!this.count) return;
    const p = this.programs.get(gl, a.shaderData);
    this.ctx.mask.bind(gl, p, a, map, 4, false);
    if (!this.source.bindWind(gl, p, 0)) return;
    setProjection(gl, p, a.defaultProjectionData);
    const dpr = this.ctx.dpr();
    const len = (this.mode === 'barbs' ? GLYPH.barbLength : GLYPH.arrowLength) * dpr;
    gl.uniform1f(p.u('u_mode'), this.mode === 'barbs' ? 2 : 1);
    gl.uniform1f(p.u('u_len'), len);
    gl.uniform1f(p.u('u_twoPx'), 2 / (512 * Math.pow(2, map.getZoom()) * dpr));
    gl.uniform2f(p.u('u_viewport'), gl.drawingBufferWidth, gl.drawingBufferHeight);
    gl.uniform1f(p.u('u_plain'), this.plain ? 1 : 0);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.bindVertexArray(this.vao);
    const n = worldCopies(mapCopiesView(map), this.copies);
    for (let halo = 1; halo >= 0; halo--) {
      gl.uniform1f(p.u('u_halo'), halo);
      gl.uniform1f(p.u('u_width'), (halo ? GLYPH.halo : GLYPH.stroke) * dpr);
      for (let i = 0; i < n; i++) {
        gl.uniform1f(p.u('u_offset'), this.copies[i]);
        gl.drawArraysInstanced(gl.TRIANGLES, 0, 48, this.count);
      }
    }
    gl.bindVertexArray(null);
  }

  onRemove(_map: MapLibreMap, gl: WebGL2RenderingContext): void {
    this.programs.dispose(gl);
    if (this.buffer) gl.deleteBuffer(this.buffer);
  }
}

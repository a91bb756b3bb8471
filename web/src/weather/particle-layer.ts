// `wind-particles`: particles moved on the GPU (transform feedback, ping-pong buffers) through the
// wind pair of the frame cache, drawn as points into ping-pong trail textures that fade each frame;
// the current trail is drawn over the map. The particles keep the map redrawing while shown.
import type { CustomLayerInterface, Map as MapLibreMap } from 'maplibre-gl';
import { VariantPrograms, glChanged, createTexture, linkProgram, mapCopiesView, quadBuffers, setProjection, worldCopies, type MeshBuffers, type Program, type RenderArgs } from '../map/gl';
import { MASK_GLSL } from '../map/mask';
import { GRID_GLSL, MERC_GLSL, WIND_GLSL } from './glsl';
import type { FieldFrameCache } from './cache';
import type { WeatherContext } from './field-layers';
import { BRIGHTEST_MS, FADE, POINT_PX, RESEED_BOXES, WORLD_SIN, capacityFor, elapsedFrames, newReseedPlan, particleCounts, reseedPlan, respawnChance, sinBox, spawnBox, stepFactor, subSteps, type Box, type CountInputs, type SinBox, type SpawnBox } from './particles';

const HASH_GLSL = `
uint pcg(uint v) {
  uint state = v * 747796405u + 2891336453u;
  uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}
float rnd(vec4 s) {
  uint h = pcg(floatBitsToUint(s.x) ^ pcg(floatBitsToUint(s.y) ^ pcg(floatBitsToUint(s.z) ^ pcg(floatBitsToUint(s.w)))));
  return float(h) / 4294967296.0;
}
`;

const updateVertex = `#version 300 es
precision highp float;
precision highp int;
precision highp sampler2D;
layout(location = 0) in vec4 a_particle;
out vec4 v_next;
uniform float u_f;
uniform float u_n;
uniform float u_r;
uniform float u_rand;
uniform vec4 u_spawn; // west, east, sin(south), sin(north)
// A frame whose box or count changed (particles.ts, reseedPlan): the last box, the chance that a
// particle in both stays, the first index that was not active, and where those placed anew go.
uniform float u_reseed;
uniform vec4 u_prev;
uniform float u_keep;
uniform float u_fresh;
uniform vec4 u_boxes[${RESEED_BOXES}];
uniform float u_weights[${RESEED_BOXES}];
${MERC_GLSL}
${GRID_GLSL}
${WIND_GLSL}
${HASH_GLSL}
bool inBox(vec2 ll, vec4 b) {
  float d = ll.x - b.x;
  d -= 360.0 * floor(d / 360.0);
  float s = sin(radians(ll.y));
  return (b.y - b.x >= 360.0 || d <= b.y - b.x) && s >= b.z && s <= b.w;
}
void main() {
  vec2 pos = a_particle.xy;
  float seed = a_particle.w;
  bool ok = true;
  float speed = 0.0;
  vec2 w;
  for (int i = 0; i < 16; i++) {
    if (float(i) >= u_n) break;
    vec2 ll = mercToLonLat(pos);
    if (!windAt(ll, w)) { ok = false; break; }
    float c = max(cos(radians(ll.y)), 0.05);
    pos += vec2(w.x, -w.y) * u_f / (c * u_n);
    pos.x = fract(pos.x);
    speed = length(w);
  }
  float ns = clamp(speed / ${BRIGHTEST_MS.toFixed(1)}, 0.0, 1.0);
  float drop = 1.0 - pow(1.0 - min(1.0, 0.01 + 0.02 * ns), u_r);
  bool anew = false;
  if (u_reseed > 0.5) {
    vec2 at = mercToLonLat(pos);
    anew = float(gl_VertexID) >= u_fresh || !inBox(at, u_spawn) || (inBox(at, u_prev) && rnd(vec4(pos, seed, u_rand + 3.0)) >= u_keep);
  }
  bool gone = anew || !ok || pos.y < 0.0 || pos.y > 1.0 || isnan(speed) || rnd(vec4(pos, seed, u_rand)) < drop;
  float state = ns;
  if (gone) {
    vec4 b = u_spawn;
    if (anew) {
      float pick = rnd(vec4(seed, pos.y, u_rand, 3.0));
      b = u_boxes[${RESEED_BOXES - 1}];
      for (int k = ${RESEED_BOXES - 2}; k >= 0; k--) if (pick < u_weights[k]) b = u_boxes[k];
    }
    float lon = mix(b.x, b.y, rnd(vec4(seed, u_rand, pos.x, 1.0)));
    float s = clamp(mix(b.z, b.w, rnd(vec4(u_rand, seed, pos.y, 2.0))), -0.9999, 0.9999);
    vec2 ll = vec2(lon, degrees(asin(s)));
    vec2 cr;
    state = gridPos(vec2(lon - 360.0 * floor((lon + 180.0) / 360.0), ll.y), cr) ? -1.0 : -2.0;
    pos = lonLatToMerc(ll);
    pos.x = fract(pos.x);
  }
  v_next = vec4(pos, state, seed);
}`;

const discardFragment = `#version 300 es
precision highp float;
out vec4 colour;
void main() { colour = vec4(0.0); }`;

const pointVertex = (prelude: string, define: string) => `#version 300 es
precision highp float;
${prelude}
${define}
layout(location = 0) in vec4 a_prev;
layout(location = 1) in vec4 a_next;
uniform float u_offset;
uniform float u_k;
uniform float u_size;
out float v_grey;
void main() {
  if (a_next.z < 0.0) {
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    gl_PointSize = 0.0;
    v_grey = 0.0;
    return;
  }
  float t = (float(gl_InstanceID) + 1.0) / u_k;
  float dx = a_next.x - a_prev.x;
  if (dx > 0.5) dx -= 1.0;
  else if (dx < -0.5) dx += 1.0;
  vec2 p = vec2(a_prev.x + dx * t, mix(a_prev.y, a_next.y, t));
  gl_Position = projectTile(vec2(p.x + u_offset, p.y));
  gl_PointSize = u_size;
  v_grey = 0.333 + (1.0 - 0.333) * a_next.z;
}`;

const pointFragment = `#version 300 es
precision highp float;
precision highp sampler2D;
in float v_grey;
out vec4 colour;
${MASK_GLSL}
void main() {
  if (onLand()) discard;
  colour = vec4(vec3(v_grey), 1.0);
}`;

const quadVertex = `#version 300 es
precision highp float;
layout(location = 0) in vec2 a_pos;
void main() { gl_Position = vec4(a_pos, 0.0, 1.0); }`;

const fadeFragment = `#version 300 es
precision highp float;
precision highp sampler2D;
uniform sampler2D u_trail;
uniform float u_fade;
out vec4 colour;
void main() {
  vec4 c = texelFetch(u_trail, ivec2(gl_FragCoord.xy), 0) * u_fade;
  colour = floor(c * 255.0 + 1e-4) / 255.0;
}`;

const drawFragment = `#version 300 es
precision highp float;
precision highp sampler2D;
uniform sampler2D u_trail;
out vec4 colour;
// An empty trail pixel changes nothing under this blend: dropped, it costs no blending into the
// map's multisampled buffer (most of the screen, around the globe and over land).
void main() {
  colour = texelFetch(u_trail, ivec2(gl_FragCoord.xy), 0);
  if (colour.a == 0.0) discard;
}`;

export interface ParticleSettings {
  velocity(): number;
  density(): number;
  gridBox(): Box | null; // a regional model's box, null on a global grid
}

interface Trail {
  tex: WebGLTexture;
  fb: WebGLFramebuffer;
}

export class ParticleLayer implements CustomLayerInterface {
  readonly id = 'wind-particles';
  readonly type = 'custom' as const;
  readonly renderingMode = '2d' as const;
  visible = false;
  readonly capacity: number;
  active = 0;
  stepMs = 0;
  forceActive: number | null = null; // the benchmark's fixed count (else the view decides)
  private map: MapLibreMap | null = null;
  private update: Program | null = null;
  private fade: Program | null = null;
  private draw: Program | null = null;
  private readonly points = new VariantPrograms(pointVertex, pointFragment);
  private buffers: WebGLBuffer[] = [];
  private updateVaos: WebGLVertexArrayObject[] = [];
  private pointVaos: WebGLVertexArrayObject[] = [];
  private feedback: WebGLTransformFeedback | null = null;
  private quad: MeshBuffers | null = null;
  private trails: Trail[] = [];
  private current = 0; // buffer read this frame
  private trail = 0; // trail texture holding the latest picture
  private width = 0;
  private height = 0;
  private last: number | null = null;
  private readonly lastView = new Float64Array(17);
  // Reused each frame, so that a frame makes no objects of its own.
  private readonly frameView: Box = { west: 0, east: 0, south: 0, north: 0 };
  private readonly frameSpawn: SpawnBox = { west: 0, east: 0, south: 0, north: 0, share: 0 };
  private readonly frameCountInputs: CountInputs = { zoom: 0, dpr: 1, globe: false, bufferWidth: 0, bufferHeight: 0, density: 1, capacity: 0, share: 0 };
  private readonly frameCounts = { target: 0, active: 0 };
  // The last moved frame's box and count (the initial particles: the whole sphere, every one), and
  // this frame's plan with its uniforms.
  private readonly lastBox: SinBox = { ...WORLD_SIN };
  private lastCount: number;
  private readonly frameBox: SinBox = { west: 0, east: 0, sinS: 0, sinN: 0 };
  private readonly plan = newReseedPlan();
  private readonly boxesUniform = new Float32Array(4 * RESEED_BOXES);
  private readonly weightsUniform = new Float32Array(RESEED_BOXES);
  private moved = false;
  private readonly copies = new Int32Array(8);
  private readonly viewport = new Int32Array(4);
  private drawn = false;

  constructor(
    private readonly ctx: WeatherContext,
    private readonly source: FieldFrameCache,
    private readonly settings: ParticleSettings,
    cssWidth: number,
  ) {
    this.capacity = capacityFor(cssWidth);
    this.lastCount = this.capacity;
  }

  onAdd(map: MapLibreMap, gl: WebGL2RenderingContext): void {
    this.map = map;
    this.source.attach(gl);
    this.update = linkProgram(gl, updateVertex, discardFragment, ['v_next']);
    this.fade = linkProgram(gl, quadVertex, fadeFragment);
    this.draw = linkProgram(gl, quadVertex, drawFragment);
    this.quad = quadBuffers(gl);
    const init = new Float32Array(this.capacity * 4);
    for (let i = 0; i < this.capacity; i++) {
      const lon = Math.random() * 360 - 180;
      const lat = (Math.asin(Math.random() * 2 - 1) * 180) / Math.PI;
      const phi = (Math.max(-89.99, Math.min(89.99, lat)) * Math.PI) / 180;
      init[i * 4] = (lon + 180) / 360;
      init[i * 4 + 1] = 0.5 - Math.log(Math.tan(Math.PI / 4 + phi / 2)) / (2 * Math.PI);
      init[i * 4 + 2] = -1;
      init[i * 4 + 3] = Math.random();
    }
    for (let k = 0; k < 2; k++) {
      const b = gl.createBuffer();
      const uv = gl.createVertexArray();
      if (!b || !uv) throw new Error('quad allocation failed');
      gl.bindBuffer(gl.ARRAY_BUFFER, b);
      gl.bufferData(gl.ARRAY_BUFFER, init, gl.DYNAMIC_COPY);
      gl.bindVertexArray(uv);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 4, gl.FLOAT, false, 0, 0);
      this.buffers.push(b);
      this.updateVaos.push(uv);
    }
    // Points: previous positions from the buffer read, new ones from the buffer written.
    for (let k = 0; k < 2; k++) {
      const v = gl.createVertexArray();
      if (!v) throw new Error('quad allocation failed');
      gl.bindVertexArray(v);
      gl.bindBuffer(gl.ARRAY_BUFFER, this.buffers[k]);
      gl.enableVertexAttribArray(0);
      gl.vertexAttribPointer(0, 4, gl.FLOAT, false, 0, 0);
      gl.bindBuffer(gl.ARRAY_BUFFER, this.buffers[1 - k]);
      gl.enableVertexAttribArray(1);
      gl.vertexAttribPointer(1, 4, gl.FLOAT, false, 0, 0);
      this.pointVaos.push(v);
    }
    gl.bindVertexArray(null);
    gl.bindBuffer(gl.ARRAY_BUFFER, null);
    this.feedback = gl.createTransformFeedback();
    map.on('move', this.onMove);
    glChanged(map);
  }

  private readonly onMove = () => {
    this.moved = true;
  };

  private ensureTrails(gl: WebGL2RenderingContext): boolean {
    const w = gl.drawingBufferWidth;
    const h = gl.drawingBufferHeight;
    if (w === this.width && h === this.height && this.trails.length === 2) return false;
    for (const t of this.trails) {
      gl.deleteTexture(t.tex);
      gl.deleteFramebuffer(t.fb);
    }
    this.trails = [];
    for (let k = 0; k < 2; k++) {
      const tex = createTexture(gl);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA8, w, h, 0, gl.RGBA, gl.UNSIGNED_BYTE, null);
      const fb = gl.createFramebuffer();
      if (!fb) throw new Error('createTexture failed');
      gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, tex, 0);
      gl.clearColor(0, 0, 0, 0);
      gl.clear(gl.COLOR_BUFFER_BIT);
      this.trails.push({ tex, fb });
    }
    this.width = w;
    this.height = h;
    return true;
  }

  prerender(gl: WebGL2RenderingContext, args: unknown): void {
    if (!this.visible || !this.map || !this.update || !this.fade || !this.feedback) {
      this.last = null;
      return;
    }
    const a = args as RenderArgs;
    const now = performance.now();
    const r = elapsedFrames(this.last === null ? null : (now - this.last) / 1000);
    this.last = now;
    const t0 = now;
    const fb = gl.getParameter(gl.FRAMEBUFFER_BINDING) as WebGLFramebuffer | null;
    this.viewport.set(gl.getParameter(gl.VIEWPORT) as Int32Array);
    this.ensureTrails(gl);
    // A new view clears the trails.
    const m = a.defaultProjectionData.mainMatrix;
    let changed = this.moved || this.lastView[16] !== a.defaultProjectionData.projectionTransition;
    for (let i = 0; i < 16; i++) {
      if (this.lastView[i] !== m[i]) changed = true;
      this.lastView[i] = m[i];
    }
    this.lastView[16] = a.defaultProjectionData.projectionTransition;
    this.moved = false;
    gl.disable(gl.BLEND);
    gl.disable(gl.DEPTH_TEST);
    gl.disable(gl.STENCIL_TEST);
    gl.disable(gl.CULL_FACE);
    gl.viewport(0, 0, this.width, this.height);
    if (changed) {
      for (const t of this.trails) {
        gl.bindFramebuffer(gl.FRAMEBUFFER, t.fb);
        gl.clearColor(0, 0, 0, 0);
        gl.clear(gl.COLOR_BUFFER_BIT);
      }
    }
    const map = this.map;
    const zoom = map.getZoom();
    const dpr = this.ctx.dpr();
    const globe = map.getProjection()?.type === 'globe';
    const b = map.getBounds();
    const view = this.frameView;
    view.west = b.getWest();
    view.east = b.getEast();
    view.south = b.getSouth();
    view.north = b.getNorth();
    const spawn = spawnBox(zoom, view, this.settings.gridBox(), this.frameSpawn);
    const ci = this.frameCountInputs;
    ci.zoom = zoom;
    ci.dpr = dpr;
    ci.globe = globe;
    ci.bufferWidth = this.width;
    ci.bufferHeight = this.height;
    ci.density = this.settings.density();
    ci.capacity = this.capacity;
    ci.share = spawn.share;
    const counts = particleCounts(ci, this.frameCounts);
    this.active = this.forceActive === null ? counts.active : Math.min(this.capacity, this.forceActive);
    // Move.
    const u = this.update;
    gl.useProgram(u.program);
    if (!this.source.bindWind(gl, u, 0)) {
      this.restore(gl, fb);
      return;
    }
    gl.uniform1f(u.u('u_f'), stepFactor(this.settings.velocity(), zoom, dpr, r));
    gl.uniform1f(u.u('u_n'), subSteps(r));
    gl.uniform1f(u.u('u_r'), r);
    gl.uniform1f(u.u('u_rand'), Math.random());
    const box = sinBox(spawn, this.frameBox);
    gl.uniform4f(u.u('u_spawn'), box.west, box.east, box.sinS, box.sinN);
    const plan = reseedPlan(this.lastBox, this.lastCount, box, this.active, this.plan);
    Object.assign(this.lastBox, box);
    this.lastCount = this.active;
    gl.uniform1f(u.u('u_reseed'), plan.reseed ? 1 : 0);
    gl.uniform4f(u.u('u_prev'), plan.prev.west, plan.prev.east, plan.prev.sinS, plan.prev.sinN);
    gl.uniform1f(u.u('u_keep'), plan.keep);
    gl.uniform1f(u.u('u_fresh'), plan.fresh);
    for (let k = 0; k < RESEED_BOXES; k++) {
      const b = plan.boxes[k];
      this.boxesUniform[4 * k] = b.west;
      this.boxesUniform[4 * k + 1] = b.east;
      this.boxesUniform[4 * k + 2] = b.sinS;
      this.boxesUniform[4 * k + 3] = b.sinN;
      this.weightsUniform[k] = plan.weights[k];
    }
    gl.uniform4fv(u.u('u_boxes'), this.boxesUniform);
    gl.uniform1fv(u.u('u_weights'), this.weightsUniform);
    const read = this.current;
    const write = 1 - read;
    gl.bindVertexArray(this.updateVaos[read]);
    gl.bindTransformFeedback(gl.TRANSFORM_FEEDBACK, this.feedback);
    gl.bindBufferBase(gl.TRANSFORM_FEEDBACK_BUFFER, 0, this.buffers[write]);
    gl.enable(gl.RASTERIZER_DISCARD);
    gl.beginTransformFeedback(gl.POINTS);
    gl.drawArrays(gl.POINTS, 0, this.active);
    gl.endTransformFeedback();
    gl.disable(gl.RASTERIZER_DISCARD);
    gl.bindBufferBase(gl.TRANSFORM_FEEDBACK_BUFFER, 0, null);
    gl.bindTransformFeedback(gl.TRANSFORM_FEEDBACK, null);
    // Fade the latest trail into the other texture.
    const from = this.trails[this.trail];
    const to = this.trails[1 - this.trail];
    gl.bindFramebuffer(gl.FRAMEBUFFER, to.fb);
    gl.useProgram(this.fade.program);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, from.tex);
    gl.uniform1i(this.fade.u('u_trail'), 0);
    gl.uniform1f(this.fade.u('u_fade'), Math.pow(FADE, r));
    gl.bindVertexArray(this.quad!.vao);
    gl.drawArrays(gl.TRIANGLES, 0, 6);
    // Then the moves, k points each.
    const p = this.points.get(gl, a.shaderData);
    this.ctx.mask.bind(gl, p, a, map, 4, true);
    gl.bindFramebuffer(gl.FRAMEBUFFER, to.fb);
    gl.viewport(0, 0, this.width, this.height);
    gl.disable(gl.BLEND);
    gl.disable(gl.DEPTH_TEST);
    setProjection(gl, p, a.defaultProjectionData);
    gl.uniform1f(p.u('u_k'), Math.max(1, Math.round(r)));
    gl.uniform1f(p.u('u_size'), POINT_PX * dpr);
    gl.bindVertexArray(this.pointVaos[read]);
    const n = worldCopies(mapCopiesView(map), this.copies);
    for (let i = 0; i < n; i++) {
      gl.uniform1f(p.u('u_offset'), this.copies[i]);
      gl.drawArraysInstanced(gl.POINTS, 0, this.active, Math.max(1, Math.round(r)));
    }
    this.current = write;
    this.trail = 1 - this.trail;
    this.drawn = true;
    this.restore(gl, fb);
    this.stepMs = performance.now() - t0;
  }

  private restore(gl: WebGL2RenderingContext, fb: WebGLFramebuffer | null): void {
    gl.bindVertexArray(null);
    gl.bindFramebuffer(gl.FRAMEBUFFER, fb);
    gl.viewport(this.viewport[0], this.viewport[1], this.viewport[2], this.viewport[3]);
  }

  render(gl: WebGL2RenderingContext): void {
    if (!this.visible || !this.draw || !this.drawn || this.trails.length < 2) return;
    gl.useProgram(this.draw.program);
    gl.activeTexture(gl.TEXTURE0);
    gl.bindTexture(gl.TEXTURE_2D, this.trails[this.trail].tex);
    gl.uniform1i(this.draw.u('u_trail'), 0);
    gl.enable(gl.BLEND);
    gl.blendFunc(gl.ONE, gl.ONE_MINUS_SRC_ALPHA);
    gl.disable(gl.DEPTH_TEST);
    gl.bindVertexArray(this.quad!.vao);
    gl.drawArrays(gl.TRIANGLES, 0, 6);
    gl.bindVertexArray(null);
    this.ctx.repaint();
  }

  onRemove(map: MapLibreMap, gl: WebGL2RenderingContext): void {
    map.off('move', this.onMove);
    this.points.dispose(gl);
    for (const b of this.buffers) gl.deleteBuffer(b);
    for (const t of this.trails) {
      gl.deleteTexture(t.tex);
      gl.deleteFramebuffer(t.fb);
    }
  }
}

export { respawnChance };

// The map library clips every tile's fills and lines to that tile with a stencil mask, and draws
// the masks again each time the next layer reads another source: twice per frame and source, as
// the opaque and the translucent passes each do it. On the globe a tile's mask is a mesh of
// thousands of triangles, drawn twice, so with the style's twenty-odd sources the masks took most
// of a frame on a software GPU (a 4-tile globe view: 80 mask passes, three quarters of the frame).
// The page's GeoJSON sources are cut at the tile edges (no buffer, see style.ts), so the masks
// change nothing they draw; the coast archive's tiles do overlap at their edges, but its layers
// are opaque. So no layer is clipped. It has to be all of them: a layer drawn without masks of its
// own would test the stencil against the masks left by the layer before.
interface LayerLike {
  isTileClipped?: () => boolean;
}

interface ClippingMap {
  getLayersOrder(): string[];
  getLayer(id: string): unknown;
  on(type: 'styledata', fn: () => void): unknown;
}

const never = () => false;

export function withoutTileClipping(map: ClippingMap): void {
  const walk = () => {
    for (const id of map.getLayersOrder()) {
      const l = map.getLayer(id) as LayerLike | undefined;
      if (l && typeof l.isTileClipped === 'function' && l.isTileClipped !== never) l.isTileClipped = never;
    }
  };
  walk();
  // Layers added later (weather, overlays) come with a style data event.
  map.on('styledata', walk);
}

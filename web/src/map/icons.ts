// The map's icons, drawn in code at the device pixel ratio, 22 by 32 units: "buoy" (the clicked
// point at sea) and "windmill" (the clicked point on land), anchored at the bottom; and the hull,
// pointing up, filled in the colour its name ends with ("hull:#4cc9f0").
export const ICON_W = 22;
export const ICON_H = 32;

type Draw = (c: CanvasRenderingContext2D) => void;

const buoy: Draw = (c) => {
  c.lineWidth = 1.4;
  c.strokeStyle = '#1b1b1f';
  c.fillStyle = '#ffb020';
  c.beginPath();
  c.moveTo(11, 3);
  c.lineTo(17, 21);
  c.lineTo(5, 21);
  c.closePath();
  c.fill();
  c.stroke();
  c.fillStyle = '#e8452c';
  c.fillRect(7.5, 12, 7, 3.5);
  c.beginPath();
  c.moveTo(11, 21);
  c.lineTo(11, 31);
  c.stroke();
  c.beginPath();
  c.ellipse(11, 29.5, 7, 2, 0, 0, Math.PI * 2);
  c.stroke();
};

const windmill: Draw = (c) => {
  c.lineWidth = 1.4;
  c.strokeStyle = '#1b1b1f';
  c.fillStyle = '#f2efe6';
  c.beginPath();
  c.moveTo(8.5, 31);
  c.lineTo(9.8, 12);
  c.lineTo(12.2, 12);
  c.lineTo(13.5, 31);
  c.closePath();
  c.fill();
  c.stroke();
  c.strokeStyle = '#2f6fd6';
  c.lineWidth = 2;
  for (let k = 0; k < 4; k++) {
    const a = Math.PI / 4 + (k * Math.PI) / 2;
    c.beginPath();
    c.moveTo(11, 11);
    c.lineTo(11 + Math.cos(a) * 9, 11 + Math.sin(a) * 9);
    c.stroke();
  }
  c.fillStyle = '#1b1b1f';
  c.beginPath();
  c.arc(11, 11, 1.6, 0, Math.PI * 2);
  c.fill();
};

export const ICONS: Record<string, Draw> = { buoy, windmill };

export const hull =
  (fill: string): Draw =>
  (c) => {
    c.lineWidth = 1.4;
    c.strokeStyle = '#1b1b1f';
    c.fillStyle = fill;
    c.beginPath();
    c.moveTo(11, 2);
    c.bezierCurveTo(18, 10, 18, 22, 16, 30);
    c.lineTo(6, 30);
    c.bezierCurveTo(4, 22, 4, 10, 11, 2);
    c.closePath();
    c.fill();
    c.stroke();
  };


interface IconMap {
  hasImage(id: string): boolean;
  addImage(id: string, image: { width: number; height: number; data: Uint8Array }, options: { pixelRatio: number }): void;
}

export function registerIcons(map: IconMap, dpr: number, icons: Record<string, Draw> = ICONS): void {
  for (const name of Object.keys(icons)) {
    if (map.hasImage(name)) continue;
    const w = Math.round(ICON_W * dpr);
    const h = Math.round(ICON_H * dpr);
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    const c = canvas.getContext('2d')!;
    c.scale(dpr, dpr);
    icons[name](c);
    map.addImage(name, { width: w, height: h, data: new Uint8Array(c.getImageData(0, 0, w, h).data.buffer) }, { pixelRatio: dpr });
  }
}

export const HULL = 'hull:';

// Hulls filled in these colours, each drawn the first time it is wanted: the drawn routes take
// their colours from the user's records. Added before the features that show them, so that the
// map lays them out with their icons.
export function tintedHulls(map: IconMap, dpr: number, colours: Iterable<string>): void {
  for (const c of colours) if (!map.hasImage(HULL + c)) registerIcons(map, dpr, { [HULL + c]: hull(c) });
}

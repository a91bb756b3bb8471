// The stage: the map under everything, the parts installed on it in order, and what sits on it
// (graticule edge labels, scale bar, credit line, legend). It lives here, above the map and the
// weather, because it is where both are known; map/ keeps the pieces.
import { useEffect, useRef, useState } from 'react';
import { setNote, setView } from '../state/page';
import { mapClicks } from '../state/registries';
import { displayTime } from '../state/clock';
import { onKeyAction } from '../state/registries';
import { t } from '../state/messages';
import { landMask } from '../map/mask';
import { flowHooks, loadStage, makeStage, nothing, type Installer } from '../map/stage';
import { placeAt } from '../map/globe';
import { installBuoy, installCoastSwitch, installDetail, installGroups, installIcons, installMap, installOverlays, installPacer, installTheme, installView } from '../map/installers';
import { EdgeLabels, NO_MARKS, ScaleAndCredit, installMarks, type Marks } from '../map/marks';
import { installWeather, type Weather } from '../weather/weather';
import { landRaster } from '../weather/isobars';
import { Legend } from '../weather/Legend';

// The weather layers, in once the style has loaded; and the first complete draw marked for the
// figures (bench/gpu.mjs): the first time the map goes idle with its style, base data and tiles in
// and the wind of the shown time drawn (the map alone goes idle long before the wind's grids come).
// A page with no run to show marks none.
const installWeatherLayers: Installer = (stage) => {
  const { map } = stage;
  let raster: Uint8Array | null = null;
  let weather: Weather | null = null;
  map.on('load', () => {
    weather = installWeather({
      map,
      mask: landMask,
      cssWidth: window.innerWidth,
      landRaster: () => (raster ??= landRaster(stage.land50)),
      time: displayTime,
      repaint: () => map.triggerRepaint(),
    });
    flowHooks().weather = weather;
  });
  const firstDraw = () => {
    if (weather?.caches.wind.status() !== 'ready') return;
    map.off('idle', firstDraw);
    performance.mark('zel:map');
  };
  map.on('idle', firstDraw);
  return () => {
    map.off('idle', firstDraw);
    weather?.dispose();
  };
};

// A click the parts do not take moves the buoy there. A click off the globe, in the space around
// it, is on no place: the map library would give a point of the rim.
const installClicks: Installer = ({ map }) => {
  map.on('click', (e) => {
    const place = placeAt(map, e.point.x, e.point.y);
    if (!place) return;
    const click = { lat: place.lat, lon: place.lon, point: { x: e.point.x, y: e.point.y } };
    if (!mapClicks.run(click)) setView({ buoy: { lat: click.lat, lon: click.lon } });
  });
  return nothing;
};

const installZoomKeys: Installer = ({ map }) => {
  const stops = [onKeyAction('zoom-in', () => map.zoomIn({ duration: 250 })), onKeyAction('zoom-out', () => map.zoomOut({ duration: 250 }))];
  return () => stops.forEach((s) => s());
};

// In this order: the `load` listeners run as listed (icons before the weather layers, the overlay
// API last).
const installers = (showMarks: (m: Marks) => void): Installer[] => [
  installMap,
  installPacer,
  installView,
  installIcons,
  installWeatherLayers,
  installBuoy,
  installDetail,
  installMarks(showMarks),
  installTheme,
  installClicks,
  installGroups,
  installCoastSwitch,
  installZoomKeys,
  installOverlays,
];

export function Stage() {
  const ref = useRef<HTMLDivElement>(null);
  const [marks, setMarks] = useState<Marks>(NO_MARKS);
  useEffect(() => {
    let disposed = false;
    const stops: (() => void)[] = [];
    (async () => {
      const data = await loadStage();
      if (disposed || !ref.current) return;
      const stage = makeStage(data, ref.current);
      for (const install of installers(setMarks)) stops.push(install(stage));
    })().catch((e: unknown) => setNote('map', t('note.map', { message: e instanceof Error ? e.message : String(e) })));
    return () => {
      disposed = true;
      for (const s of stops) s();
    };
  }, []);
  return (
    <>
      <div className="stage" ref={ref} />
      <EdgeLabels marks={marks} />
      {/* the legend, the scale bar and the credit stacked in one corner: none can run into another */}
      <div className="map-corner">
        <Legend />
        <ScaleAndCredit marks={marks} />
      </div>
    </>
  );
}

// What sits on the map: the graticule's edge labels, the scale bar and the archive's credit line,
// worked out from the map on each move and drawn by the stage.
import { useEffect, useState } from 'react';
import { page } from '../state/page';
import { watch } from '../state/store';
import { t } from '../state/messages';
import { convertDistance, formatNumber, UNIT_LABELS } from '../state/units';
import { ARCHIVE_ZOOM } from './style';
import { edgeLabels, graticuleStep, type EdgeLabel, type LabelView } from './graticule';
import { scaleBar, type ScaleBar } from './scale';
import type { Installer } from './stage';

export interface Marks {
  labels: EdgeLabel[];
  scale: (ScaleBar & { text: string }) | null;
  credit: boolean;
}

export const NO_MARKS: Marks = { labels: [], scale: null, credit: false };

export const installMarks =
  (show: (m: Marks) => void): Installer =>
  (stage) => {
    const { map } = stage;
    const labelView: LabelView = {
      width: 0,
      height: 0,
      unproject(x, y) {
        const p = map.unproject([x, y]);
        const back = map.project(p);
        return Math.hypot(back.x - x, back.y - y) > 2 ? null : { lon: p.lng, lat: p.lat };
      },
      project(lo, la) {
        const p = map.project([lo, la]);
        const back = map.unproject(p);
        let d = Math.abs(back.lng - lo) % 360;
        if (d > 180) d = 360 - d;
        return d > 0.01 || Math.abs(back.lat - la) > 0.01 ? null : { x: p.x, y: p.y };
      },
    };
    const draw = () => {
      const c = map.getCanvas();
      labelView.width = c.clientWidth;
      labelView.height = c.clientHeight;
      const v = page.getState().view;
      const labels = v.graticule ? edgeLabels(labelView, graticuleStep(map.getZoom()), v.units.position) : [];
      const bar = scaleBar(labelView, (km) => convertDistance(km / 1.852, v.units.distance));
      const z = map.getZoom();
      const credit = stage.archive?.name === 'osm' && z >= (stage.reachedArchive ? 5 : ARCHIVE_ZOOM);
      show({ labels, scale: bar ? { ...bar, text: `${formatNumber(bar.value, bar.value < 1 ? 2 : 0)} ${UNIT_LABELS.distance[v.units.distance]}` } : null, credit });
    };
    map.on('move', draw);
    map.on('resize', draw);
    map.on('load', draw);
    return watch(page, (x) => `${x.view.graticule}/${x.view.units.position}/${x.view.units.distance}`, draw);
  };

export function EdgeLabels({ marks }: { marks: Marks }) {
  const graticule = usePageGraticule();
  if (!graticule) return null;
  return marks.labels.map((l, i) => (
    <div key={i} className={`graticule-label ${l.axis}`} style={{ left: l.x, top: l.y }}>
      {l.text}
    </div>
  ));
}

export function ScaleAndCredit({ marks }: { marks: Marks }) {
  return (
    <>
      {marks.scale && (
        <div className="scale-bar">
          <div className="bar" style={{ width: marks.scale.px }} />
          <span>{marks.scale.text}</span>
        </div>
      )}
      {marks.credit && <div className="map-credit">{t('map.credit.osm')}</div>}
    </>
  );
}

function usePageGraticule(): boolean {
  const [on, setOn] = useState(page.getState().view.graticule);
  useEffect(() => watch(page, (s) => s.view.graticule, setOn), []);
  return on;
}

// The side panel's "weather" tab: the weather at every lead of the shown run, at the buoy, at the
// boat or along the open route.
import { useEffect, useRef } from 'react';
import { usePage } from '../state/page';
import { t } from '../state/messages';
import { useSelector } from '../state/store';
import { formatBearing, formatPosition, formatPressure, formatSpeed, formatTemp, formatLatitude, formatLongitude } from '../state/units';
import { formatClock, formatShown } from '../state/time';
import { displayTime, setTime } from '../state/clock';
import { weatherTable } from './weather';
import { rainText, skyIcon, skyOf } from './sky';
import { isNight } from './sun';

export function WeatherTable() {
  const tab = useSelector(weatherTable, (x) => x);
  const units = usePage((s) => s.view.units);
  const shown = usePage(displayTime);
  const marked = useRef<HTMLTableRowElement | null>(null);
  const { rows, values, cmp, source } = tab;
  let current = -1;
  rows.forEach((r, i) => {
    if (r.time <= shown) current = i;
  });
  useEffect(() => {
    marked.current?.scrollIntoView?.({ block: 'nearest' });
  }, [current]);
  if (source === null) {
    return (
      <div className="weather-table empty">
        <div>{t('table.dropBuoy')}</div>
        <div className="muted">{t('table.dropBuoy.more')}</div>
      </div>
    );
  }
  const first = rows[0];
  const heading =
    source === 'buoy' && first ? t('table.atBuoy', { lat: formatLatitude(first.lat, units.position), lon: formatLongitude(first.lon, units.position) })
    : source === 'route' ? t('table.alongRoute')
    : source === 'boat' && first ? t('table.atBoat', { lat: formatLatitude(first.lat, units.position), lon: formatLongitude(first.lon, units.position) })
    : t('table.noBoat');
  const why: string[] = [];
  if (tab.outside && rows.some((r) => !r.inside)) why.push(tab.outside);
  const noFields = values?.some((v) => v && v.cloudPct === null && v.rainMmH === null);
  if (noFields) why.push(t('table.noFields'));
  let lastDay = -1;
  const body: React.ReactNode[] = [];
  rows.forEach((r, i) => {
    // A day line at each new date (the weekday's text made only then: it is costly to format).
    const d = new Date(r.time);
    const dayKey = units.time === 'utc' ? d.getUTCDate() : d.getDate();
    if (dayKey !== lastDay) {
      lastDay = dayKey;
      const day = formatShown(r.time, units.time).slice(0, -6);
      body.push(
        <tr key={`d${r.time}`} className="day">
          <td colSpan={cmp ? 10 : 8}>{day}</td>
        </tr>,
      );
    }
    const v = values?.[i] ?? null;
    const c = cmp?.values?.[i] ?? null;
    const blank = !r.inside ? (tab.outside ?? t('table.noWeather')) : null;
    const sky = v ? skyOf(v.rainMmH, v.snow, v.cloudPct) : null;
    body.push(
      <tr key={r.time} ref={i === current ? marked : undefined} className={i === current ? 'now' : undefined} title={source === 'route' ? formatPosition(r, units.position) : undefined} onClick={() => setTime(r.time)}>
        <td className="time">{formatClock(r.time, units.time)}</td>
        {blank ? (
          <td colSpan={cmp ? 9 : 7} className="blank">
            {blank}
          </td>
        ) : (
          <>
            <td>{v ? formatSpeed(v.speedKt, units.speed) : ''}</td>
            <td>{v ? formatBearing(v.direction) : ''}</td>
            {cmp && <td className="cmp">{c ? formatSpeed(c.speedKt, units.speed) : ''}</td>}
            {cmp && <td className="cmp">{c ? formatBearing(c.direction) : ''}</td>}
            <td>{v?.mslHpa != null ? formatPressure(v.mslHpa, units.pressure) : ''}</td>
            <td>
              {sky && <span title={t(`sky.${sky}`)}>{skyIcon(sky, isNight(r.lat, r.lon, r.time))} </span>}
              {v?.cloudPct != null ? `${Math.round(v.cloudPct)} %` : ''}
            </td>
            <td>{v?.rainMmH != null ? rainText(v.rainMmH, v.snow, t) : ''}</td>
            <td>{v?.tempC != null ? formatTemp(v.tempC, units.temp) : ''}</td>
          </>
        )}
      </tr>,
    );
  });
  return (
    <div className="weather-table">
      <div className="heading">
        {heading}
        {tab.reading ? t('table.reading') : ''}
      </div>
      {tab.error && <div className="error">{tab.error}</div>}
      {cmp?.error && <div className="error">{cmp.error}</div>}
      {rows.length > 0 && (
        <table>
          <thead>
            <tr>
              <th>{t('table.time')}</th>
              <th>{t('table.speed', { unit: formatSpeed(0, units.speed).split(' ')[1] })}</th>
              <th>{t('table.from')}</th>
              {cmp && <th className="cmp">{cmp.name}</th>}
              {cmp && <th className="cmp">{t('table.from')}</th>}
              <th>{t('table.pressure')}</th>
              <th>{t('table.cloud')}</th>
              <th>{t('table.rain')}</th>
              <th>{t('table.air')}</th>
            </tr>
          </thead>
          <tbody>{body}</tbody>
        </table>
      )}
      {why.length > 0 && <div className="muted">{t('table.blank', { why: why.join('; ') })}</div>}
    </div>
  );
}

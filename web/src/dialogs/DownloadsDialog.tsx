// The downloads dialog: each model's fields, what it is fetching now, its next run and what it
// keeps on disk, then the land and the coast; polled while it is open.
import { useEffect, useState } from 'react';
import { pollDownloads } from '../api/polls';
import { messageOf } from '../api/http';
import type { DownloadsAnswer } from '../api/types';
import { usePage } from '../state/page';
import { t } from '../state/messages';
import type { Zone } from '../state/time';
import { Bar } from '../ui/widgets';
import { Dialog } from '../ui/Dialog';
import { downloadsNow, nextRun, onDisk } from './logic';
import { modelInfo, ms } from '../state/runs';
import { passText } from '../panels/downloads';

const FIELD_KEYS = ['wind', 'pressure', 'clouds', 'rain', 'temp', 'snow'];

// A model's row: its fields (on demand starred), what it fetches now with the shares, its next run
// and what it keeps on disk.
function ModelRow({ m, answer, info, now, zone }: { m: DownloadsAnswer['models'][number]; answer: DownloadsAnswer; info: ReturnType<typeof modelInfo>; now: number; zone: Zone }) {
  const seen = m.status?.cycle ? ms(m.status.cycle) : m.disk ? ms(m.disk.newest) : null;
  return (
    <tr>
      <td>{info?.label ?? m.id}</td>
      <td className="fields">
        {FIELD_KEYS.map((f) => {
          const has = info?.fields.includes(f) ?? f === 'wind';
          return (
            <span key={f} title={t(`fields.${f}`)}>
              {has ? '✓' : '—'}
              {has && answer.displayOnDemand && !['wind', 'pressure'].includes(f) ? '*' : ''}
            </span>
          );
        })}
      </td>
      <td>
        {downloadsNow(m, answer, info, now, zone).map((l, i) => (
          <div key={i}>
            {l.text} {l.share !== null && <Bar share={l.share} />}
          </div>
        ))}
      </td>
      <td>{m.fetched ? nextRun(info, seen, now, zone) : ''}</td>
      <td>{onDisk(m)}</td>
    </tr>
  );
}

// The table: a row per model, then the land's pass and source and the coast's archives.
function DownloadsTable({ answer, now }: { answer: DownloadsAnswer; now: number }) {
  const runs = usePage((s) => s.runs);
  const zone = usePage((s) => s.view.units.time);
  const land = answer.land;
  return (
    <table className="downloads">
      <thead>
        <tr>
          <th>{t('downloads.model')}</th>
          <th>{t('downloads.fields')}</th>
          <th>{t('downloads.now')}</th>
          <th>{t('downloads.nextRun')}</th>
          <th>{t('downloads.onDisk')}</th>
        </tr>
      </thead>
      <tbody>
        {answer.models.map((m) => (
          <ModelRow key={m.id} m={m} answer={answer} info={modelInfo(runs, m.id)} now={now} zone={zone} />
        ))}
        <tr>
          <td>{t('strip.land')}</td>
          <td />
          <td>
            {land.status?.pass && <div>{passText(land.status.pass, now)}</div>}
            <div>{land.source ? t('downloads.land.in', { source: land.source }) : land.pending ? t('downloads.land.pending') : t('downloads.land.none')}</div>
            <div>{answer.coast.osm === 'disk' || answer.coast.gshhg === 'disk' ? t('downloads.coast.disk') : answer.coast.osm || answer.coast.gshhg ? t('downloads.coast.storage') : t('downloads.coast.none')}</div>
          </td>
          <td />
          <td />
        </tr>
      </tbody>
    </table>
  );
}

export function DownloadsDialog() {
  const [answer, setAnswer] = useState<DownloadsAnswer | null | undefined>(undefined);
  const [error, setError] = useState<string | null>(null);
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const p = pollDownloads({
      answer: (a) => {
        setAnswer(a);
        setError(null);
        setNow(Date.now());
      },
      failed: (e) => setError(messageOf(e)),
    });
    return () => p.stop();
  }, []);
  let body;
  if (answer === null) body = <p>{t('downloads.older')}</p>;
  else if (answer === undefined) body = <p className="muted">…</p>;
  else body = <DownloadsTable answer={answer} now={now} />;
  const total = answer ? answer.models.reduce((a, m) => a + (m.disk?.bytes ?? 0), 0) : 0;
  return (
    <Dialog title={t('downloads.title')} wide>
      <p>{t('downloads.intro')}</p>
      {body}
      {error && <p className="error">{error}</p>}
      {answer && (
        <ul className="notes-list">
          <li>{t('downloads.note.keep', { days: answer.keepDays, total: (total / 1e9).toFixed(1) })}</li>
          {answer.displayOnDemand && <li>{t('downloads.note.onDemand')}</li>}
          <li>{t('downloads.note.stop')}</li>
        </ul>
      )}
    </Dialog>
  );
}

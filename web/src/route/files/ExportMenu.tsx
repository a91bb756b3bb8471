// The export menu of the open route ("every step as…"): the routes tab and the route tab's summary
// both show it; every point of the route goes to the file, whatever the tables show.
import { useState } from 'react';
import { t } from '../../state/messages';
import { EXPORT_FORMATS, type ExportFormat } from './exports';
import { exportOpen } from './files';

export function ExportMenu() {
  const [saved, setSaved] = useState<string | null>(null);
  return (
    <div className="route-files">
      <select
        aria-label={t('routes.export')}
        value=""
        onChange={(e) => {
          const f = e.target.value as ExportFormat;
          if (f) void exportOpen(f).then(setSaved);
        }}
      >
        <option value="">{t('routes.export')}</option>
        {(Object.keys(EXPORT_FORMATS) as ExportFormat[]).map((f) => (
          <option key={f} value={f} title={EXPORT_FORMATS[f].title}>
            {EXPORT_FORMATS[f].label}
          </option>
        ))}
      </select>
      {saved && <span className="muted">{saved}</span>}
    </div>
  );
}

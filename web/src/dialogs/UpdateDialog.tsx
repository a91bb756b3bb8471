// The update dialog: the version on offer and its notes, and its install with the progress, which
// cannot be closed while it runs.
import { useEffect, useState } from 'react';
import { postInstall } from '../api/app';
import { pollUpdate } from '../api/polls';
import { messageOf } from '../api/http';
import { page, usePage } from '../state/page';
import { t } from '../state/messages';
import { closeDialog, setDialogClosable } from '../state/control';
import { Bar } from '../ui/widgets';
import { Dialog } from '../ui/Dialog';
import { updateProgress } from './logic';

export function UpdateDialog() {
  const update = usePage((s) => s.update);
  const [error, setError] = useState<string | null>(null);
  const installing = !!update?.installing;
  useEffect(() => {
    setDialogClosable(() => !page.getState().update?.installing);
    return () => setDialogClosable(() => true);
  }, []);
  useEffect(() => {
    if (!installing) return;
    const p = pollUpdate({ status: (s) => s && page.update({ update: s }) });
    return () => p.stop();
  }, [installing]);
  if (!update?.available) return <Dialog title={t('update.none')}>{t('update.none')}</Dialog>;
  const progress = updateProgress(update);
  return (
    <Dialog title={t('update.title', { version: update.available.version })} closable={!installing}>
      <p>{t('update.have', { current: update.current, channel: update.channel === 'beta' ? t('update.beta') : '' })}</p>
      {update.available.notes && <pre className="notes-text">{update.available.notes}</pre>}
      <p className="muted">{t('update.explain')}</p>
      {progress && (
        <div>
          {progress} <Bar share={update.installing?.total ? update.installing.got / update.installing.total : 0} />
        </div>
      )}
      {(error || (update.error && !installing)) && <p className="error">{error ?? t('update.failed', { error: update.error ?? '' })}</p>}
      <div className="buttons">
        <button type="button" disabled={installing} onClick={closeDialog}>
          {t('update.later')}
        </button>
        <button
          type="button"
          className="primary"
          disabled={installing}
          onClick={async () => {
            setError(null);
            try {
              await postInstall();
              page.update((s) => ({ update: s.update ? { ...s.update, installing: s.update.installing ?? { got: 0, total: null }, error: null } : s.update }));
            } catch (e) {
              setError(t('update.failed', { error: messageOf(e) }));
            }
          }}
        >
          {t('update.install')}
        </button>
      </div>
    </Dialog>
  );
}

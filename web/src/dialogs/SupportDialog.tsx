// The support dialog: the maker's support page in a sandboxed frame, only when the build names one.
import { useEffect, useState } from 'react';
import { t } from '../state/messages';
import { openLink } from '../state/desktop';
import { BUILD } from '../state/config';
import { Dialog } from '../ui/Dialog';

export function SupportDialog() {
  const [loaded, setLoaded] = useState(false);
  const [late, setLate] = useState(false);
  useEffect(() => {
    const timer = setTimeout(() => setLate(true), 8000);
    return () => clearTimeout(timer);
  }, []);
  if (!BUILD.ZEL_SUPPORT_FRAME) return null;
  return (
    <Dialog title={t('beer.title')}>
      <p className="muted">{t('beer.service', { service: BUILD.ZEL_SUPPORT_SERVICE || new URL(BUILD.ZEL_SUPPORT_FRAME).host })}</p>
      {!loaded && <p className="muted">{late ? t('beer.late') : t('beer.loading')}</p>}
      {/* An outside page: scripts and forms run, but it can never navigate or replace the page. */}
      <iframe
        className="support-frame"
        title={t('beer.title')}
        src={BUILD.ZEL_SUPPORT_FRAME}
        sandbox="allow-scripts allow-forms allow-popups allow-popups-to-escape-sandbox allow-same-origin"
        referrerPolicy="no-referrer"
        onLoad={() => setLoaded(true)}
      />
      {BUILD.ZEL_SUPPORT_PAGE && (
        <div className="buttons">
          <button type="button" onClick={() => openLink(BUILD.ZEL_SUPPORT_PAGE)}>
            {t('beer.open')}
          </button>
        </div>
      )}
    </Dialog>
  );
}

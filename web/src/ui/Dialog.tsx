// A dialog drawn above everything; a click on its backdrop closes it (Escape too, through the
// escape chain in state/control.ts), unless `closable` is false.
import type { ReactNode } from 'react';
import { closeDialog } from '../state/control';

export function Dialog({ title, children, closable = true, onClose = closeDialog, wide }: { title: string; children: ReactNode; closable?: boolean; onClose?: () => void; wide?: boolean }) {
  return (
    <div
      className="backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget && closable) onClose();
      }}
    >
      <div className={`dialog${wide ? ' wide' : ''}`} role="dialog" aria-modal="true" aria-label={title}>
        <div className="dialog-head">
          <h2>{title}</h2>
          {closable && (
            <button type="button" className="tb" aria-label="×" onClick={onClose}>
              ×
            </button>
          )}
        </div>
        <div className="dialog-body">{children}</div>
      </div>
    </div>
  );
}

// The first-run cards: no close button, no Escape, no backdrop click.
export function Card({ children, label }: { children: ReactNode; label: string }) {
  return (
    <div className="backdrop first-run">
      <div className="dialog card" role="dialog" aria-modal="true" aria-label={label}>
        <div className="card-brand">Orvane</div>
        {children}
      </div>
    </div>
  );
}

// A dialog drawn above everything; a click on its backdrop closes it (Escape too, through the
// escape chain in app/control.ts), unless `closable` is false.
import { useState, type ReactNode } from 'react';
import { closeDialog } from '../app/control';
import { nextLayer } from './layer';

export function Dialog({ title, children, closable = true, onClose = closeDialog, wide }: { title: string; children: ReactNode; closable?: boolean; onClose?: () => void; wide?: boolean }) {
  const [layer] = useState(nextLayer);
  return (
    <div
      className="backdrop"
      style={{ zIndex: layer }}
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
  const [layer] = useState(nextLayer);
  return (
    <div className="backdrop first-run" style={{ zIndex: layer }}>
      <div className="dialog card" role="dialog" aria-modal="true" aria-label={label}>
        <div className="card-brand">Orvane</div>
        {children}
      </div>
    </div>
  );
}

// Small shared pieces of the page's markup: rich messages, progress bars, toggle buttons.
import { Fragment, type ReactNode } from 'react';
import { rich, type Params } from '../state/messages';

// A rich message rendered with a renderer per tag (unknown tags show their text).
export function Rich({ k, params, tags = {} }: { k: string; params?: Params; tags?: Record<string, (text: string) => ReactNode> }) {
  return (
    <>
      {rich(k, params).map((p, i) => (
        <Fragment key={i}>{p.tag === null ? p.text : p.closed ? (p.tag === 'br' ? <br /> : (tags[p.tag]?.('') ?? null)) : (tags[p.tag]?.(p.text) ?? (p.tag === 'b' ? <b>{p.text}</b> : p.text))}</Fragment>
      ))}
    </>
  );
}

export function Bar({ share, title }: { share: number; title?: string }) {
  return (
    <span className="bar" title={title}>
      <span style={{ width: `${Math.round(Math.min(1, Math.max(0, share)) * 100)}%` }} />
    </span>
  );
}

export function Toggle({ on, onClick, title, disabled, children, className }: { on: boolean; onClick: () => void; title?: string; disabled?: boolean; children: ReactNode; className?: string }) {
  return (
    <button type="button" className={`tb${on ? ' on' : ''}${className ? ` ${className}` : ''}`} aria-pressed={on} title={title} disabled={disabled} onClick={onClick}>
      {children}
    </button>
  );
}

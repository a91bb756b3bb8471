// The side panel: tabs "route", "24 h", "polar", "speeds" and "weather" (the table along the open
// route, or at the boat's start) in the game mode, "weather" in the weather mode; its divider drags, takes the arrow keys (24 px, 96 px with Shift), Home and a double click
// reset it. Width (or height in the vertical layout) is kept.
import { useRef } from 'react';
import { page, shownSideTab, sideTabs, usePage } from '../state/page';
import { t } from '../state/messages';
import { sideTabContent } from '../state/registries';

export const SIDE_DEFAULT_WIDTH = 420;
export const SIDE_DEFAULT_HEIGHT = 45;

// Width in px: at least 280, at most 70 % of the window; height in % of the window: at least
// 160 px, at most 80 %.
export function clampSide(width: number, height: number, win: { w: number; h: number }): { width: number; height: number } {
  const w = Math.min(Math.max(width, 280), Math.max(280, win.w * 0.7));
  const minH = (160 / Math.max(win.h, 1)) * 100;
  const h = Math.min(Math.max(height, minH), 80);
  return { width: w, height: h };
}

// Divider keys: arrows move by 24 px (96 with Shift), Home resets.
export function dividerKey(key: string, shift: boolean, vertical: boolean, size: { width: number; height: number }, win: { w: number; h: number }): { width: number; height: number } | null {
  const step = shift ? 96 : 24;
  if (key === 'Home') return { width: SIDE_DEFAULT_WIDTH, height: SIDE_DEFAULT_HEIGHT };
  if (!vertical && (key === 'ArrowLeft' || key === 'ArrowRight')) return clampSide(size.width + (key === 'ArrowLeft' ? step : -step), size.height, win);
  if (vertical && (key === 'ArrowUp' || key === 'ArrowDown')) return clampSide(size.width, size.height + ((key === 'ArrowUp' ? step : -step) / win.h) * 100, win);
  return null;
}

export function Side() {
  const side = usePage((s) => s.side);
  const mode = usePage((s) => s.mode);
  const vertical = usePage((s) => s.vertical);
  const drag = useRef<{ x: number; y: number; width: number; height: number } | null>(null);
  const win = () => ({ w: window.innerWidth, h: window.innerHeight });
  const set = (size: { width: number; height: number }) => page.update((s) => ({ side: { ...s.side, ...size } }));
  if (!side.open) {
    if (vertical) return null;
    return (
      <button type="button" className="side-trigger" title={t('side.open')} onClick={() => page.update((s) => ({ side: { ...s.side, open: true } }))}>
        ‹
      </button>
    );
  }
  const tabs = sideTabs(mode);
  const tab = shownSideTab({ mode, side }) ?? tabs[0];
  const style = vertical ? { height: `${side.height}%` } : { width: `${side.width}px` };
  return (
    <aside className="side" style={style}>
      <div
        className="divider"
        role="separator"
        tabIndex={0}
        aria-orientation={vertical ? 'horizontal' : 'vertical'}
        title={t('side.divider')}
        onDoubleClick={() => set({ width: SIDE_DEFAULT_WIDTH, height: SIDE_DEFAULT_HEIGHT })}
        onKeyDown={(e) => {
          const next = dividerKey(e.key, e.shiftKey, vertical, side, win());
          if (next) {
            e.preventDefault();
            e.stopPropagation();
            set(next);
          }
        }}
        onPointerDown={(e) => {
          drag.current = { x: e.clientX, y: e.clientY, width: side.width, height: side.height };
          (e.target as HTMLElement).setPointerCapture(e.pointerId);
        }}
        onPointerMove={(e) => {
          const d = drag.current;
          if (!d) return;
          const w = win();
          set(vertical ? clampSide(d.width, d.height + ((d.y - e.clientY) / w.h) * 100, w) : clampSide(d.width + (d.x - e.clientX), d.height, w));
        }}
        onPointerUp={() => {
          drag.current = null;
        }}
      />
      <div className="tabs" role="tablist">
        {tabs.map((k) => (
          <button type="button" role="tab" key={k} aria-selected={tab === k} className={`tab${tab === k ? ' on' : ''}`} onClick={() => page.update((s) => ({ side: { ...s.side, tab: k } }))}>
            {t(`side.tab.${k}`)}
          </button>
        ))}
        <button type="button" className="tb close" title={t('side.close')} onClick={() => page.update((s) => ({ side: { ...s.side, open: false } }))}>
          ×
        </button>
      </div>
      <div className="side-body">{sideTabContent[tab]?.() ?? <div className="muted">{t('side.later')}</div>}</div>
    </aside>
  );
}

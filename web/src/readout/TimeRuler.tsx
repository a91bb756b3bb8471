// The time ruler in the dock: the shown run from its cycle to its last lead, the displayed time
// filled in, now marked; pressing and dragging sets the time, hovering shows the time there.
import { useLayoutEffect, useRef, useState } from 'react';
import { usePage } from '../state/page';
import { t } from '../state/messages';
import { displayTime, setTime, shownSpan } from '../state/clock';
import { formatShown, zoneName } from '../state/time';
import { firstWidth, popoverLeft, rulerShare, rulerTime } from './ruler';

export function TimeRuler() {
  const cycle = usePage((s) => shownSpan(s)?.cycle ?? null);
  const lastLead = usePage((s) => shownSpan(s)?.lastLead ?? null);
  const shown = usePage(displayTime);
  const now = usePage((s) => s.clock);
  const zone = usePage((s) => s.view.units.time);
  const bar = useRef<HTMLDivElement | null>(null);
  const [width, setWidth] = useState(() => firstWidth(typeof window === 'undefined' ? 496 : window.innerWidth - 32));
  const [hover, setHover] = useState<number | null>(null);
  const dragging = useRef(false);
  const known = cycle !== null;
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const o = new ResizeObserver(() => {
      if (el.clientWidth > 0) setWidth(el.clientWidth);
    });
    o.observe(el);
    return () => o.disconnect();
  }, [known]);
  if (cycle === null || lastLead === null) return null;
  const span = { cycle, lastLead };
  const x = (e: React.PointerEvent) => e.clientX - (bar.current?.getBoundingClientRect().left ?? 0);
  const valueText = `${formatShown(shown, zone)} ${zoneName(zone, shown)} · ${formatShown(shown, 'utc')} UTC`;
  const nowShare = now >= cycle && now <= cycle + lastLead * 3_600_000 ? rulerShare(now, span) : null;
  return (
    <div
      ref={bar}
      className="ruler"
      role="slider"
      tabIndex={0}
      aria-label={t('ruler.label')}
      aria-valuemin={cycle}
      aria-valuemax={cycle + lastLead * 3_600_000}
      aria-valuenow={shown}
      aria-valuetext={valueText}
      onPointerDown={(e) => {
        dragging.current = true;
        e.currentTarget.setPointerCapture?.(e.pointerId);
        setTime(rulerTime(x(e), width, span));
      }}
      onPointerMove={(e) => {
        const at = rulerTime(x(e), width, span);
        setHover(x(e));
        if (dragging.current) setTime(at);
      }}
      onPointerUp={(e) => {
        dragging.current = false;
        e.currentTarget.releasePointerCapture?.(e.pointerId);
      }}
      onPointerLeave={() => setHover(null)}
    >
      <div className="ruler-track">
        <div className="ruler-fill" style={{ width: `${rulerShare(shown, span) * 100}%` }} />
        {nowShare !== null && <div className="ruler-now" style={{ left: `${nowShare * 100}%` }} />}
      </div>
      {hover !== null && (
        <div className="ruler-popover" style={{ left: `${popoverLeft(hover, width)}px` }}>
          {formatShown(rulerTime(hover, width, span), zone)} {zoneName(zone, shown)}
        </div>
      )}
    </div>
  );
}

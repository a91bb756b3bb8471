// The frame: the stage (map) under the HUD (toolbar, forecast bar, main panel), the zoom control,
// the dock, the side panel, and the dialogs above everything.
import { useEffect } from 'react';
import { page, usePage } from '../state/page';
import { t } from '../state/messages';
import { onKeyDown, runAction } from '../state/control';
import { postWindow } from '../api/app';
import { Toolbar } from '../panels/Toolbar';
import { Hud } from '../panels/Hud';
import { Dock, ForecastBarView } from '../panels/Dock';
import { Side } from '../panels/Side';
import { FirstRun } from '../dialogs/FirstRun';
import { AppDialogs } from '../dialogs/AppDialogs';
import { Stage } from './Stage';
import { AlarmBorder, AlarmMessage } from '../game/Alarm';
import { LabDialogs } from '../lab/LabUi';

function ZoomControl() {
  return (
    <div className="zoom">
      <button type="button" className="tb" title={t('map.zoomIn')} onClick={() => runAction('zoom-in')}>
        +
      </button>
      <button type="button" className="tb" title={t('map.zoomOut')} onClick={() => runAction('zoom-out')}>
        −
      </button>
    </div>
  );
}

const NOT_DRAG = 'button, select, input, label, a, textarea';

function TitleBar() {
  return (
    <div
      className="app-titlebar"
      onMouseDown={(e) => {
        if (e.button === 0 && !(e.target as HTMLElement).closest(NOT_DRAG)) void postWindow('drag');
      }}
      onDoubleClick={() => void postWindow('zoom')}
    />
  );
}

export function App() {
  const vertical = usePage((s) => s.vertical);
  const graticule = usePage((s) => s.view.graticule);
  const sideOpen = usePage((s) => s.side.open);
  const macos = usePage((s) => s.inApp && s.app?.platform === 'macos' && !s.fullscreen);
  useEffect(() => {
    const key = (e: KeyboardEvent) => onKeyDown(e, () => e.preventDefault());
    const media = window.matchMedia('(max-width: 640px)');
    const layout = () => page.update({ vertical: media.matches });
    layout();
    media.addEventListener('change', layout);
    window.addEventListener('keydown', key);
    return () => {
      window.removeEventListener('keydown', key);
      media.removeEventListener('change', layout);
    };
  }, []);
  const cls = ['app', vertical && 'vertical', graticule && 'framed', sideOpen && 'side-open', macos && 'app-macos'].filter(Boolean).join(' ');
  return (
    <div className={cls}>
      {macos && <TitleBar />}
      <AlarmBorder />
      <div className="main">
        <Stage />
        <div className="hud">
          <Toolbar />
          <ForecastBarView />
          <Hud />
        </div>
        <ZoomControl />
        <Dock />
        <AlarmMessage />
      </div>
      <Side />
      <AppDialogs />
      <FirstRun />
      <LabDialogs />
    </div>
  );
}

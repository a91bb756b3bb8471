// The help dialog: its tabs' sections (the game's sections only in game mode), the keys, the game
// link's state, and the ways to feedback, settings and acknowledgements.
import { page, usePage } from '../state/page';
import { t } from '../state/messages';
import { formatClock } from '../state/time';
import { openDialog } from '../state/control';
import { openMakerPage } from '../state/desktop';
import { BUILD } from '../state/config';
import { Dialog } from '../ui/Dialog';
import { ms } from '../state/runs';
import { KEY_HELP } from './help';

const HELP_TABS = ['weather', 'map', 'router', 'routes'] as const;
type HelpSection = 'toolbar' | 'onMap' | 'keyboard' | 'panels' | 'followGame' | 'alarm' | 'weather' | 'map' | 'router' | 'routes' | 'side' | 'slow' | 'problem';
const SECTIONS_OF: Record<(typeof HELP_TABS)[number], readonly HelpSection[]> = {
  weather: ['toolbar', 'onMap', 'keyboard', 'weather', 'slow', 'problem'],
  map: ['map', 'onMap', 'keyboard', 'slow'],
  router: ['router', 'panels', 'followGame', 'alarm', 'side', 'keyboard'],
  routes: ['routes', 'side', 'problem'],
};

function GameState() {
  const game = usePage((s) => s.gameBoat);
  const zone = usePage((s) => s.view.units.time);
  if (!game) return <p>{t('help.game.none')}</p>;
  if (game.on) {
    const calc = game.boat?.calcTime;
    return <p>{t('help.game.open', { time: typeof calc === 'string' || typeof calc === 'number' ? formatClock(new Date(calc).getTime(), zone) : '?' })}</p>;
  }
  if (game.why === 'none' && !game.since) return <p>{t('help.game.none')}</p>;
  return <p>{game.since ? t('help.game.closedSince', { why: game.why ?? 'none', since: formatClock(ms(game.since), zone) }) : t('help.game.closed', { why: game.why ?? 'none' })}</p>;
}

export function HelpDialog() {
  const tab = usePage((s) => s.helpTab);
  const mode = usePage((s) => s.mode);
  const inApp = usePage((s) => !!s.app && s.inApp);
  const tabs = mode === 'vr' ? HELP_TABS : HELP_TABS.slice(0, 2);
  const current = tabs.includes(tab) ? tab : 'weather';
  return (
    <Dialog title={t('help.title')} wide>
      <div className="tabs" role="tablist">
        {tabs.map((k) => (
          <button type="button" role="tab" key={k} aria-selected={k === current} className={`tab${k === current ? ' on' : ''}`} onClick={() => page.update({ helpTab: k })}>
            {t(`help.tab.${k}`)}
          </button>
        ))}
      </div>
      {SECTIONS_OF[current]
        .filter((s) => mode === 'vr' || !['followGame', 'alarm', 'router', 'routes', 'side'].includes(s))
        .map((s) => (
          <section key={s}>
            <h3>{t(`help.section.${s}`)}</h3>
            {s === 'keyboard' ? (
              <table className="keys">
                <tbody>
                  {KEY_HELP.filter((k) => mode === 'vr' || !k.game).map((k) => (
                    <tr key={k.keys}>
                      <td>
                        <kbd>{k.keys}</kbd>
                      </td>
                      <td>{t(`help.key.${k.id}`)}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            ) : s === 'followGame' ? (
              <>
                <p>{t('help.text.followGame')}</p>
                <GameState />
              </>
            ) : (
              <p>{t(`help.text.${s}`)}</p>
            )}
          </section>
        ))}
      <div className="buttons">
        {BUILD.ZEL_FEEDBACK_PAGE || inApp ? (
          <button type="button" onClick={() => openMakerPage('feedback', BUILD.ZEL_FEEDBACK_PAGE)}>
            {t('help.feedback')}
          </button>
        ) : null}
        {inApp && (
          <button type="button" onClick={() => openDialog('settings')}>
            {t('help.settings')}
          </button>
        )}
        <button type="button" onClick={() => openDialog('acknowledgements')}>
          {t('help.acknowledgements')}
        </button>
      </div>
    </Dialog>
  );
}

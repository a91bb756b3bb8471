// The router panel's "boat" section: the picker, the option buttons by row, the notes; folded, the
// boat's name and its options on one line.
import { useState } from 'react';
import { page, setSetup, usePage } from '../state/page';
import { t } from '../state/messages';
import { readBool, writeBool } from '../state/storage';
import { useSelector } from '../state/store';
import { Toggle } from '../ui/widgets';
import { routerLocks } from '../state/locks';
import { ownAutosail, setOwnAutosail } from './lock';
import { autosailTitle, boatNotes, foldedLine, letterOf, OPTION_ROWS, optionTitle, pickedRace, picker, toggleOption } from './section';

export function BoatSection() {
  const [open, setOpen] = useState(true);
  const [old, setOld] = useState(() => readBool('zel.boat.superseded', false));
  const boats = usePage((s) => s.boats);
  const chosen = usePage((s) => s.setup.boat);
  const opt = usePage((s) => s.setup.opt);
  const raceId = usePage((s) => s.setup.race);
  const races = usePage((s) => s.races);
  const unit = usePage((s) => s.view.units.speed);
  const locks = usePage(routerLocks);
  const own = useSelector(ownAutosail, (o) => o.on);
  const lock = { boat: locks.locked, options: locks.options, gameAutosail: locks.gameAutosail, ownAutosail: own };
  const list = (boats?.boats ?? []);
  const boat = list.find((b) => b.id === chosen) ?? null;
  const race = pickedRace(races, raceId);
  const summary = foldedLine(boat, chosen, opt, boats);
  const press = (name: (typeof OPTION_ROWS)[number]['options'][number]) => {
    if (lock.options) {
      // Only the autosail moves while the game gives the options, and only when the game's is off.
      if (name !== 'autosail' || lock.gameAutosail) return;
      setOwnAutosail(!lock.ownAutosail);
    }
    const s = page.getState().setup;
    setSetup(toggleOption(s, name, boats));
  };
  const p = boats ? picker(list, chosen, old, race) : null;
  return (
    <div className={`section boat-section${open ? ' open' : ''}`}>
      <button type="button" className="section-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <span>{open ? '▾' : '▸'} {t('boat.section')}</span>
        {!open && <span className="muted summary">{summary}</span>}
      </button>
      {open && (
        <div className="section-body">
          {!p && <div className="muted">{t('boat.loading')}</div>}
          {p && (
            <div className="row">
              <span className="label">{t('boat.picker')}</span>
              <span className="controls">
                <select aria-label={t('boat.picker')} value={chosen} disabled={lock.boat} title={lock.boat ? t('boat.locked') : (p.title ?? undefined)} onChange={(e) => setSetup({ boat: e.target.value })}>
                  {p.missing && <option value={p.missing.id}>{p.missing.text}</option>}
                  {p.current.map((b) => (
                    <option key={b.id} value={b.id}>
                      {b.text}
                    </option>
                  ))}
                  {p.superseded.length > 0 && (
                    <optgroup label={t('boat.superseded')}>
                      {p.superseded.map((b) => (
                        <option key={b.id} value={b.id}>
                          {b.text}
                        </option>
                      ))}
                    </optgroup>
                  )}
                </select>
                {!race && (
                  <Toggle
                    on={old}
                    title={t('boat.old.title')}
                    onClick={() => {
                      writeBool('zel.boat.superseded', !old);
                      setOld(!old);
                    }}
                  >
                    {t('boat.old')}
                  </Toggle>
                )}
              </span>
            </div>
          )}
          {p?.missing && <div className="error">{t('boat.missing', { boat: chosen })}</div>}
          {OPTION_ROWS.map((r) => (
            <div className="row" key={r.row}>
              <span className="label">{t(`boat.row.${r.row}`)}</span>
              <span className="controls">
                {r.options.map((name) => {
                  const title = optionTitle(name, boat, unit);
                  const autosail = name === 'autosail';
                  const on = lock.options && autosail ? lock.gameAutosail || lock.ownAutosail : opt.includes(letterOf(name, boats));
                  const locked = lock.options && !(autosail && !lock.gameAutosail);
                  const shown = lock.options ? (autosail ? autosailTitle(title, lock.gameAutosail, lock.ownAutosail) : title + t('boat.title.locked')) : title;
                  return (
                    <Toggle key={name} on={on} disabled={locked} title={shown} className={autosail && lock.options && !lock.gameAutosail && lock.ownAutosail ? 'own' : undefined} onClick={() => press(name)}>
                      {t(`boat.button.${name}`)}
                    </Toggle>
                  );
                })}
              </span>
            </div>
          ))}
          {boatNotes(boat).map((n) => (
            <div key={n} className="muted boat-note">
              {n}
            </div>
          ))}
        </div>
      )}
    </div>
  );
}

// The colour fields of the toolbar and the weather tab: toggling them and when each is available;
// and the run line beside the displayed time.
import type { LoadedRun } from '../api/types';
import { t } from '../state/messages';
import { cycleHour } from '../state/time';
import type { FieldName } from '../state/view';
import type { GameBlend } from './blend';

export type ToolbarField = 'wind' | 'temp' | 'clouds' | 'rain' | 'pressure';
export const TOOLBAR_FIELDS: readonly ToolbarField[] = ['wind', 'temp', 'clouds', 'rain', 'pressure'];

export interface Overlay {
  overlay: FieldName;
  overlayOn: boolean;
}

// Choosing the field already shown hides the overlay (or, with clouds and rain both shown, keeps
// the other one); clouds while rain is shown (or the reverse) shows both; anything else that field.
export function toggleField(o: Overlay, chosen: FieldName): Overlay {
  if (o.overlayOn) {
    if (o.overlay === chosen) return { overlay: o.overlay, overlayOn: false };
    if (o.overlay === 'clouds-rain' && (chosen === 'clouds' || chosen === 'rain')) {
      return { overlay: chosen === 'clouds' ? 'rain' : 'clouds', overlayOn: true };
    }
    if ((o.overlay === 'clouds' && chosen === 'rain') || (o.overlay === 'rain' && chosen === 'clouds')) {
      return { overlay: 'clouds-rain', overlayOn: true };
    }
  }
  return { overlay: chosen, overlayOn: true };
}

export function fieldShown(o: Overlay, f: FieldName): boolean {
  return o.overlayOn && (o.overlay === f || (o.overlay === 'clouds-rain' && (f === 'clouds' || f === 'rain')));
}

// Wind always; pressure with the run's sea-level pressure; the others when fetched on demand or
// present at every lead; the difference when a compared run exists.
export function fieldAvailable(run: LoadedRun | null, f: FieldName, compared: boolean): boolean {
  if (f === 'wind') return true;
  if (!run) return false;
  if (f === 'pressure') return run.hasMsl;
  if (f === 'diff') return compared;
  const kinds = f === 'clouds-rain' ? (['clouds', 'rain'] as const) : [f];
  return kinds.every((k) => run.onDemand?.includes(k) || (run.fields?.[k] ?? 0) >= run.leads.length);
}

export interface RunLineInput {
  modelLabel: string;
  run: LoadedRun;
  gameMode: boolean;
  gameCycle: number | null; // the game's active cycle (GFS)
  blend: GameBlend | null;
  loading: 'wind' | string | null; // the shown run's wind loading, or another model being loaded
}


export function runLine({ modelLabel, run, gameMode, gameCycle, blend, loading }: RunLineInput): string {
  const cycle = Date.parse(run.cycle);
  let note = '';
  const onGfs = gameMode && run.model === 'gfs';
  if (onGfs && gameCycle !== null && Number.isFinite(gameCycle)) {
    if (gameCycle < cycle) note = t('runLine.gameOlder', { cycle: cycleHour(gameCycle) });
    else if (gameCycle > cycle) note = t('runLine.gameNewer', { cycle: cycleHour(gameCycle) });
  }
  let text = t('runLine.text', { model: modelLabel, cycle: cycleHour(cycle), note });
  if (onGfs && blend && blend.from !== null) {
    text += t('runLine.blend', { to: cycleHour(blend.run), share: Math.round(blend.share * 100), from: cycleHour(blend.from) });
  }
  if (loading) text += ' ' + (loading === 'wind' ? t('runLine.loadingWind') : t('runLine.loadingModel', { model: loading }));
  return text;
}


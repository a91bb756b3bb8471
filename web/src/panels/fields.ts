// The colour fields the toolbar lists, and the run line beside the displayed time.
import type { LoadedRun } from '../api/types';
import { t } from '../state/messages';
import { cycleHour } from '../state/time';
import type { GameBlend } from './blend';

export type ToolbarField = 'wind' | 'temp' | 'clouds' | 'rain' | 'pressure';
export const TOOLBAR_FIELDS: readonly ToolbarField[] = ['wind', 'temp', 'clouds', 'rain', 'pressure'];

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


// The view's colour fields: choosing one (the toolbar, the weather tab and the keys share the
// rules), whether one shows, and whether the shown run has it.
import type { LoadedRun } from '../api/types';
import type { FieldName } from './view';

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

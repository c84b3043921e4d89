// The interface-scale steps and the pure functions around them, shared by the
// layout store and the scale stepper.

export const uiScaleSteps = [0.8, 0.9, 1, 1.1, 1.25, 1.5] as const;
export type UiScale = (typeof uiScaleSteps)[number];
const TIE_EPSILON = 1e-9;

/** The step nearest to `value` (an exact tie keeps the smaller step); 1 for anything not finite. */
export function snapUiScale(value: unknown): UiScale {
  if (typeof value !== 'number' || !Number.isFinite(value)) return 1;
  let best: UiScale = uiScaleSteps[0];
  for (const step of uiScaleSteps) {
    // Halfway values may differ from each side in the last bit; they are ties.
    if (Math.abs(value - step) < Math.abs(value - best) - TIE_EPSILON) best = step;
  }
  return best;
}

/** The step after the snapped value, or the largest step itself. */
export function nextUiScale(value: unknown): UiScale {
  const i = uiScaleSteps.indexOf(snapUiScale(value));
  return uiScaleSteps[Math.min(i + 1, uiScaleSteps.length - 1)];
}

/** The step before the snapped value, or the smallest step itself. */
export function previousUiScale(value: unknown): UiScale {
  const i = uiScaleSteps.indexOf(snapUiScale(value));
  return uiScaleSteps[Math.max(i - 1, 0)];
}

/** "125%" for 1.25. */
export function formatScalePercent(value: number): string {
  return `${Math.round(value * 100)}%`;
}

/** The title alone at 100 %, else "{title} [{percent}]". */
export function windowTitleForScale(title: string, value: unknown): string {
  const scale = snapUiScale(value);
  return scale === 1 ? title : `${title} [${formatScalePercent(scale)}]`;
}

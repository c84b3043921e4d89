// Where the keyboard focus goes inside a modal sheet: Tab wraps among the
// sheet's enabled controls, the arrows move between list rows keeping the
// button's position. Works on elements but decides nothing else.

/** The control Tab or Shift+Tab should move to, or null for the default order. */
export function sheetTabTarget(controls: readonly HTMLElement[], active: Element | null, back: boolean): HTMLElement | null {
  if (controls.length === 0) return null;
  const first = controls[0];
  const last = controls[controls.length - 1];
  const inside = active !== null && controls.includes(active as HTMLElement);
  if (!inside) return back ? last : first;
  if (!back && active === last) return first;
  if (back && active === first) return last;
  return null;
}

export interface ArrowMove {
  target: HTMLElement | null;
  /** Whether the key's own action is to be suppressed. */
  suppress: boolean;
}

export function sheetArrowTarget(options: {
  rows: readonly HTMLElement[];
  buttonsOf: (row: HTMLElement) => HTMLElement[];
  filter: HTMLElement | null;
  active: Element | null;
  down: boolean;
}): ArrowMove {
  const { rows, buttonsOf, filter, active, down } = options;
  if (active !== null && filter !== null && active === filter) {
    if (!down) return { target: null, suppress: false };
    const first = rows[0];
    return { target: first ? (buttonsOf(first)[0] ?? null) : null, suppress: true };
  }
  const from = active === null ? -1 : rows.findIndex((r) => r.contains(active));
  if (from < 0) return { target: null, suppress: false };
  const column = Math.max(0, buttonsOf(rows[from]).indexOf(active as HTMLElement));
  const to = from + (down ? 1 : -1);
  if (to < 0) return { target: filter, suppress: true };
  if (to >= rows.length) return { target: null, suppress: true };
  const buttons = buttonsOf(rows[to]);
  return { target: buttons[Math.min(column, buttons.length - 1)] ?? null, suppress: true };
}

// Desktop habit: a control pressed with the mouse does not keep the keyboard
// focus, so Space goes on playing and pausing instead of pressing the last
// button clicked. Keyboard activation (Tab, then Enter or Space) keeps the
// focus where it is, and :focus-visible still draws the ring.
let installed = false;

const PRESSABLE =
  'button, [role="button"], [role="checkbox"], [role="switch"], [role="tab"], [role="menuitem"], ' +
  'input[type="checkbox"], input[type="radio"], input[type="button"], input[type="submit"], a[href], summary';

/** The control a mouse click on this target activates, if any. */
export function pressedControl(target: EventTarget | null): HTMLElement | null {
  if (!(target instanceof Element)) return null;
  const label = target.closest('label');
  if (label && !target.closest(PRESSABLE) && label.control instanceof HTMLInputElement) {
    return label.control.type === 'checkbox' || label.control.type === 'radio' ? label.control : null;
  }
  return target.closest<HTMLElement>(PRESSABLE);
}

/** Installs the rule on the document, at most once per page; returns the remover. */
export function installMouseFocusRule(doc: Document = document): () => void {
  if (installed) return () => {};
  installed = true;
  let pointerSelect: HTMLSelectElement | null = null;
  // Once the click's own handlers have run: they may have moved the focus on
  // purpose (a picker focusing its field), which stays.
  const release = (el: HTMLElement) =>
    setTimeout(() => {
      if (doc.activeElement === el) el.blur();
    }, 0);
  const onClick = (e: MouseEvent) => {
    // detail is 0 for a click made by the keyboard.
    if (e.detail === 0) return;
    const el = pressedControl(e.target);
    if (el) release(el);
  };
  const onPointerDown = (e: Event) => {
    const t = e.target;
    pointerSelect = t instanceof HTMLSelectElement ? t : t instanceof Element ? t.closest('select') : null;
  };
  const onKeyDown = () => {
    pointerSelect = null;
  };
  // A list box chosen from with the mouse lets go too.
  const onChange = (e: Event) => {
    if (e.target instanceof HTMLSelectElement && e.target === pointerSelect) release(e.target);
  };
  doc.addEventListener('click', onClick, true);
  doc.addEventListener('pointerdown', onPointerDown, true);
  doc.addEventListener('keydown', onKeyDown, true);
  doc.addEventListener('change', onChange, true);
  return () => {
    installed = false;
    doc.removeEventListener('click', onClick, true);
    doc.removeEventListener('pointerdown', onPointerDown, true);
    doc.removeEventListener('keydown', onKeyDown, true);
    doc.removeEventListener('change', onChange, true);
  };
}

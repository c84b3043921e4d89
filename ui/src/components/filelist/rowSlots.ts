// Which element of the list shows which row. A row that stays drawn keeps its
// element; an element whose row left is handed to a row that came in, so a
// scroll step patches a few elements instead of making new ones.

export class RowSlots {
  private slotOf = new Map<number, number>();
  private made = 0;

  /** The number of elements made so far. */
  get size(): number {
    return this.made;
  }

  /**
   * Places the drawn rows (their indices, in any order) and answers the slot
   * of each, in the same order. Rows still drawn keep their slot; new rows
   * take the lowest free slots, then new ones.
   */
  place(indices: readonly number[]): number[] {
    const wanted = new Set(indices);
    const next = new Map<number, number>();
    const free: number[] = [];
    for (const [index, slot] of this.slotOf) {
      if (wanted.has(index)) next.set(index, slot);
      else free.push(slot);
    }
    const used = new Set(next.values());
    for (let s = 0; s < this.made; s++) if (!used.has(s) && !free.includes(s)) free.push(s);
    free.sort((a, b) => a - b);
    let f = 0;
    const out = indices.map((index) => {
      let slot = next.get(index);
      if (slot === undefined) {
        slot = f < free.length ? free[f++] : this.made++;
        next.set(index, slot);
      }
      return slot;
    });
    this.slotOf = next;
    return out;
  }
}

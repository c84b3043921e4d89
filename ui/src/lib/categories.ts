// The 23 categories in the one order every category list of the page uses
// (pickers, the context menu, the filter bar, the sidebar, statistics), with
// their labels, two-letter chip texts and colours.

export interface CategoryOption {
  value: string;
  label: string;
}

export const categoryOptions: readonly CategoryOption[] = Object.freeze([
  { value: 'bd', label: 'Bass Drum' },
  { value: 'sd', label: 'Snare Drum' },
  { value: 'ch', label: 'Closed Hi-hat' },
  { value: 'oh', label: 'Open Hi-hat' },
  { value: 'pr', label: 'Perc' },
  { value: 'cl', label: 'Clap' },
  { value: 'rm', label: 'Rim' },
  { value: 'cy', label: 'Cymbal' },
  { value: 'rd', label: 'Ride' },
  { value: 'tm', label: 'Tom' },
  { value: 'bass', label: 'Bass' },
  { value: 'brass', label: 'Brass' },
  { value: 'keys', label: 'Keys' },
  { value: 'lead', label: 'Lead' },
  { value: 'loop', label: 'Loop' },
  { value: 'pad', label: 'Pad' },
  { value: 'seq', label: 'Sequence' },
  { value: 'strings', label: 'Strings' },
  { value: 'synth', label: 'Synth' },
  { value: 'vox', label: 'Vocal' },
  { value: 'other', label: 'Other' },
  { value: 'fx', label: 'FX' },
  { value: 'none', label: 'No category' },
]);

export const categoryChipLabels: Readonly<Record<string, string>> = Object.freeze({
  bd: 'BD', sd: 'SD', ch: 'CH', oh: 'OH', pr: 'PR', cl: 'CL', rm: 'RM', cy: 'CY', rd: 'RD', tm: 'TM',
  bass: 'BA', brass: 'BR', keys: 'KY', lead: 'LD', loop: 'LP', pad: 'PD', seq: 'SQ', strings: 'ST',
  synth: 'SY', vox: 'VC', other: 'OT', fx: 'FX',
});

export const categoryColors: Readonly<Record<string, string>> = Object.freeze({
  bd: '#e0823c', sd: '#d94f4f', ch: '#b8921f', oh: '#96562a', pr: '#c25a34', cl: '#d9776b', rm: '#7f5340',
  cy: '#8a7a4a', rd: '#c9955a', tm: '#b58239', bass: '#8a63d2', brass: '#e8b52e', keys: '#2f9e9e',
  lead: '#5d5fd6', loop: '#8f9c33', pad: '#a25fd0', seq: '#c25ac0', strings: '#5da24f', synth: '#3a9bdc',
  vox: '#46b07a', other: '#999999', fx: '#d2528a', none: '#6b6b70',
});

const position = new Map(categoryOptions.map((o, i) => [o.value, i]));

/** The code's label, or the code itself when it is not a category. */
export function categoryLabel(code: string): string {
  return categoryOptions[position.get(code) ?? -1]?.label ?? code;
}

/** What a chip shows: the two letters, a code not in the table in capitals, "—" for none. */
export function chipText(code: string | null | undefined): string {
  if (code == null || code === '' || code === 'none') return '\u2014';
  return categoryChipLabels[code] ?? code.toUpperCase();
}

/** The items in table order; unknown codes last; equal positions keep their order. */
export function sortByCategoryOrder<T>(items: readonly T[], codeOf: (item: T) => string): T[] {
  const rank = (item: T) => position.get(codeOf(item)) ?? categoryOptions.length;
  return items
    .map((item, index) => ({ item, index, rank: rank(item) }))
    .sort((a, b) => a.rank - b.rank || a.index - b.index)
    .map((e) => e.item);
}

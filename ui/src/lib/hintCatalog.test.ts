import { describe, expect, it } from 'vitest';
import { hintCatalog, hintEntry } from './hintCatalog';

describe('hintCatalog', () => {
  it('has 73 entries in the eleven areas', () => {
    const areas: Record<string, number> = {};
    for (const id of Object.keys(hintCatalog)) {
      const area = id.slice(0, id.indexOf('.'));
      areas[area] = (areas[area] ?? 0) + 1;
    }
    expect(Object.keys(hintCatalog)).toHaveLength(73);
    expect(areas).toEqual({
      toolbar: 19, sidebar: 7, player: 3, inspector: 6, missing: 1, duplicates: 7, list: 6, markup: 1,
      status: 12, settings: 5, excluded: 6,
    });
  });

  it.each(Object.entries(hintCatalog))('%s is one plain paragraph in this platform\'s words', (_id, entry) => {
    expect(entry.title.trim()).not.toBe('');
    expect(entry.body.length).toBeGreaterThan(20);
    expect(entry.body).not.toMatch(/[<>\n]|Finder|Explorer|Recycle Bin|Cmd/);
    expect(entry.title).not.toMatch(/Finder|Explorer/);
  });

  it('answers nothing for an unknown id or an inherited name', () => {
    expect(hintEntry('toolbar.nothing')).toBeUndefined();
    expect(hintEntry('constructor')).toBeUndefined();
    expect(hintEntry(null)).toBeUndefined();
    expect(hintEntry('status.compact')?.title).toBe('Compact mode');
  });
});

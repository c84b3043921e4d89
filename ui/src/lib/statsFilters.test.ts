import { describe, expect, it } from 'vitest';
import type { CollectionStats } from '../api/records';
import { clearedStatFilters, hasStatFilters, statFilterClick, statSections, type StatFilterFields, type StatsSection } from './statsFilters';

const none = (): StatFilterFields => ({
  durationMin: null, durationMax: null, sizeMin: null, sizeMax: null, bitDepth: null, channels: null, sampleRate: null,
  category: null,
});
const item = (label: string) => ({ label, count: 1 });

describe('a statistics row as a filter switch', () => {
  // Each case: the filter before, the row clicked (section, label), Shift, the filter after and whether the list reloads.
  const cases: [string, Partial<StatFilterFields>, StatsSection, string, boolean, Partial<StatFilterFields>, boolean][] = [
    ['a duration row sets its range', {}, 'duration', '1–3 s', false, { durationMin: 1, durationMax: 3 }, true],
    ['the open-ended duration', {}, 'duration', '≥ 30 s', false, { durationMin: 30 }, true],
    ['the smallest size', {}, 'size', '< 100 KB', false, { sizeMax: 102400 }, true],
    ['a plain click replaces the other sections', { durationMin: 1, durationMax: 3 }, 'sampleRate', '48 kHz', false, { sampleRate: 48000 }, true],
    ['Shift keeps the other sections', { durationMin: 1, durationMax: 3 }, 'sampleRate', '48 kHz', true, { durationMin: 1, durationMax: 3, sampleRate: 48000 }, true],
    ['Shift replaces its own section', { durationMin: 1, durationMax: 3, sampleRate: 48000 }, 'duration', '3–10 s', true, { durationMin: 3, durationMax: 10, sampleRate: 48000 }, true],
    ['an active row clears its section only', { durationMin: 1, durationMax: 3, category: 'bd' }, 'duration', '1–3 s', false, { category: 'bd' }, true],
    ['an active row clears with Shift too', { sampleRate: 44100, channels: 2 }, 'sampleRate', '44.1 kHz', true, { channels: 2 }, true],
    ['24-bit', {}, 'bitDepth', '24-bit', false, { bitDepth: 24 }, true],
    ['an 8-bit depth is no filter', { channels: 1 }, 'bitDepth', '8-bit', false, { channels: 1 }, false],
    ['Unknown is no filter', {}, 'bitDepth', 'Unknown', false, {}, false],
    ['Stereo', {}, 'channels', 'Stereo', false, { channels: 2 }, true],
    ['six channels are no filter', {}, 'channels', '6 ch', false, {}, false],
    ['the lowest rates together are no filter', {}, 'sampleRate', '< 44.1 kHz + Other', false, {}, false],
    ['a category by its code', { sizeMin: 1048576, sizeMax: 10485760 }, 'categories', 'bd', false, { category: 'bd' }, true],
    ['the same category again lifts it', { category: 'bd' }, 'categories', 'bd', false, {}, true],
  ];
  it.each(cases)('%s', (_name, before, section, label, shift, after, reloads) => {
    const f = { ...none(), ...before };
    const change = statFilterClick(f, section, item(label), shift);
    expect(change !== null).toBe(reloads);
    expect({ ...f, ...change }).toEqual({ ...none(), ...after });
  });
});

describe('rows and reset', () => {
  const stats: CollectionStats = {
    duration: [item('< 1 s'), item('1–3 s'), item('3–10 s'), item('10–30 s'), item('≥ 30 s'), item('odd')],
    bitDepth: [item('16-bit'), item('Unknown')],
    channels: [],
    sampleRate: [],
    size: [],
    categories: [{ label: 'loop', count: 3 }, { label: 'zz', count: 1 }, { label: 'bd', count: 2 }],
  };

  it('marks clickable and active rows with their tooltips and colours', () => {
    const [duration, bitDepth] = statSections(stats, 'format', { ...none(), durationMin: 1, durationMax: 3 });
    expect(duration.rows.map((r) => [r.clickable, r.active, r.title, r.color])).toEqual([
      [true, false, 'Filter list by < 1 s · Shift+click to add', '#0a84ff'],
      [true, true, 'Remove filter', '#34c759'],
      [true, false, 'Filter list by 3–10 s · Shift+click to add', '#ff9f0a'],
      [true, false, 'Filter list by 10–30 s · Shift+click to add', '#ff453a'],
      [true, false, 'Filter list by ≥ 30 s · Shift+click to add', '#bf5af2'],
      [false, false, undefined, '#888'],
    ]);
    expect(bitDepth.rows[1]).toMatchObject({ clickable: false, title: undefined });
  });

  it('orders categories by the category table, unknown codes last, with their labels', () => {
    const [section] = statSections(stats, 'categories', { ...none(), category: 'bd' });
    expect(section.rows.map((r) => [r.label, r.active])).toEqual([
      ['Bass Drum', true],
      ['Loop', false],
      ['zz', false],
    ]);
    expect(section.rows[2].color).toBe('#888');
  });

  it('reset touches only the eight statistics fields', () => {
    const before = { ...none(), durationMin: 1, category: 'sd', bpmMin: 120, search: 'kick', tagIds: [3] };
    expect(hasStatFilters(before)).toBe(true);
    const f = { ...before, ...clearedStatFilters() };
    expect(hasStatFilters(f)).toBe(false);
    expect(f).toMatchObject({ bpmMin: 120, search: 'kick', tagIds: [3] });
  });
});

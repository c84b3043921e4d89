import { describe, expect, it } from 'vitest';
import type { FileDto } from '../api/records';
import { fileRow } from '../testing/fileRow';
import { movedMarkup } from './duplicates';

const rows = (list: FileDto[]) => new Map(list.map((r) => [r.id, r]));

describe('the markup a kept copy holds after a removal that moves it', () => {
  it.each([
    {
      name: 'favourite, first non-blank comment as stored, first category, every tag',
      files: [
        fileRow(1),
        fileRow(2, { comment: ' \u00a0\u3000', category: 'none', tags: [5] }),
        fileRow(3, { isFavorite: true, comment: ' punchy ', category: 'bd', tags: [5, 6] }),
        fileRow(4, { comment: 'later', category: 'sd' }),
      ],
      groups: [{ deleteIds: [2, 3, 4], survivorIds: [1] }],
      moved: { 1: { isFavorite: true, comment: ' punchy ', category: 'bd', tags: [5, 6] } },
    },
    {
      name: 'what a kept copy has stays; a comment of spaces is its own',
      files: [fileRow(1, { comment: '  ', category: 'sd', tags: [7] }), fileRow(2, { comment: 'x', category: 'bd', tags: [7, 8] })],
      groups: [{ deleteIds: [2], survivorIds: [1] }],
      moved: { 1: { isFavorite: false, comment: '  ', category: 'sd', tags: [7, 8] } },
    },
    {
      name: 'two kept copies both take it; a missing one takes nothing',
      files: [fileRow(1), fileRow(2), fileRow(3, { isMissing: true }), fileRow(4, { isFavorite: true, comment: 'c' })],
      groups: [{ deleteIds: [4], survivorIds: [1, 2, 3] }],
      moved: {
        1: { isFavorite: true, comment: 'c', category: 'none', tags: [] },
        2: { isFavorite: true, comment: 'c', category: 'none', tags: [] },
      },
    },
    {
      name: 'a group that loses every copy moves nothing',
      files: [fileRow(1, { isFavorite: true })],
      groups: [{ deleteIds: [1], survivorIds: [] }],
      moved: {},
    },
  ])('$name', ({ files, groups, moved }) => {
    const byId = rows(files);
    expect(Object.fromEntries(movedMarkup(groups, (id) => byId.get(id)))).toEqual(moved);
  });
});

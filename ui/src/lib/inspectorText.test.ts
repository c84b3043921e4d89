import { describe, expect, it } from 'vitest';
import { locationCrumbs, sampleRateText, tempoSourceMark } from './inspectorText';

const folders = [
  { id: 1, path: '/home/me/Samples', added_at: 0 },
  { id: 2, path: 'C:\\Packs', added_at: 0 },
];

describe('the inspector texts', () => {
  it.each([
    [{ path: '/home/me/Samples/Drums/Kicks/k.wav', folderId: 1 }, { root: 'Samples', parts: ['Drums', 'Kicks'] }],
    [{ path: '/home/me/Samples/k.wav', folderId: 1 }, { root: 'Samples', parts: [] }],
    [{ path: 'C:\\Packs\\Loops\\l.wav', folderId: 2 }, { root: 'Packs', parts: ['Loops'] }],
    [{ path: '/elsewhere/x/y.wav', folderId: 1 }, { root: 'Samples', parts: ['elsewhere', 'x'] }],
    // Folders whose names are not UTF-8 on disk (bytes escaped) read as Windows-1252.
    [{ path: '/home/me/Samples/Dr\uf7fcms/\uf780/k.wav', folderId: 1 }, { root: 'Samples', parts: ['Drüms', '€'] }],
    [{ path: '/home/me/Samples/k.wav', folderId: 9 }, null],
  ])('locates %o', (file, crumbs) => {
    expect(locationCrumbs(file, folders)).toEqual(crumbs);
  });

  it('marks where a tempo came from and writes rates in kHz', () => {
    expect(['manual', 'audio', 'acid', 'path', null].map(tempoSourceMark)).toEqual(['Manual', 'Audio', 'ACID', 'Name', 'Name']);
    expect([44100, 48000, 0, null].map(sampleRateText)).toEqual(['44.1 kHz', '48.0 kHz', '—', '—']);
  });
});

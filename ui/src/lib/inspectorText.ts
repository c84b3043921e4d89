// What the inspector shows of a file: the breadcrumb of its place in the
// library, the tempo's source mark and the property values. Pure functions.
import type { FileDto, FolderDto } from '../api/records';
import { categoryLabel } from './categories';
import { MISSING, formatKhz } from './format';
import { readableName } from './readableName';

export interface Breadcrumb {
  root: string;
  parts: string[];
}

/** The source folder's name, then the folders down to the file (its own name left out). */
export function locationCrumbs(file: Pick<FileDto, 'path' | 'folderId'>, folders: readonly FolderDto[]): Breadcrumb | null {
  const source = folders.find((f) => f.id === file.folderId);
  if (!source) return null;
  const rootParts = source.path.split(/[\\/]/).filter((p) => p !== '');
  const root = rootParts.length > 0 ? rootParts[rootParts.length - 1] : source.path;
  const rest = file.path.startsWith(source.path) ? file.path.slice(source.path.length).replace(/^[\\/]/, '') : file.path;
  const parts = rest.split(/[\\/]/).filter((p) => p !== '');
  parts.pop();
  return { root: readableName(root), parts: parts.map(readableName) };
}

export function tempoSourceMark(source: string | null): string {
  switch (source) {
    case 'manual':
      return 'Manual';
    case 'audio':
      return 'Audio';
    case 'acid':
      return 'ACID';
    default:
      return 'Name';
  }
}

export function categoryText(code: string | null): string | null {
  return code === null || code === '' || code === 'none' ? null : categoryLabel(code);
}

export function sampleRateText(rate: number | null): string {
  return rate === null || rate === 0 ? MISSING : `${formatKhz(rate)} kHz`;
}

// Path helpers for display and store keys. Paths from the core use the host's
// separator; a path counts as backslash-separated when it holds a backslash
// anywhere, else as slash-separated, so Windows-style paths work too.

function separatorOf(path: string): '\\' | '/' {
  return path.includes('\\') ? '\\' : '/';
}

function trimTrailing(path: string, sep: string): string {
  let end = path.length;
  while (end > 0 && path[end - 1] === sep) end--;
  return path.slice(0, end);
}

const DRIVE_PREFIX = /^[A-Za-z]:/;

/** The folder holding `path`; the input itself when it has no separator; "/" or "C:\" at a root. */
export function parentPath(path: string): string {
  const sep = separatorOf(path);
  const trimmed = trimTrailing(path, sep);
  const idx = trimmed.lastIndexOf(sep);
  if (idx < 0) return path;
  if (idx === 0) return '/';
  if (sep === '\\' && idx === 2 && DRIVE_PREFIX.test(trimmed)) return trimmed.slice(0, 3);
  return trimmed.slice(0, idx);
}

/** The last component of `path`, trailing separators ignored ("" for "/"). */
export function baseName(path: string): string {
  const sep = separatorOf(path);
  const trimmed = trimTrailing(path, sep);
  return trimmed.slice(trimmed.lastIndexOf(sep) + 1);
}

/** The last `count` components joined with "/"; the path itself when none are left. */
export function pathTail(path: string, count = 2): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== '');
  const tail = count > 0 ? parts.slice(Math.max(parts.length - count, 0)) : [];
  return tail.length > 0 ? tail.join('/') : path;
}

/** `name` without one final ".wav" in any letter case. */
export function stripWavExtension(name: string): string {
  return name.replace(/\.wav$/i, '');
}

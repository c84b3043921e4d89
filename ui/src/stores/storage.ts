// The page's one door to local storage: reading and writing its keys and
// carrying a value over from an old key. Storage can be switched off by
// privacy settings: reads then give null and writes are dropped, so the
// defaults apply.

function storage(): Storage | undefined {
  try {
    return typeof localStorage !== 'undefined' ? localStorage : undefined;
  } catch {
    return undefined;
  }
}

export function readLocal(key: string): string | null {
  try {
    return storage()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string): void {
  try {
    storage()?.setItem(key, value);
  } catch {
    // Not kept; the value still applies for this page.
  }
}

/** Moves a value kept under an old key to its new key, once; when both exist, both stay. */
export function moveLegacyKey(legacyKey: string, key: string, within: Storage | undefined = storage()): void {
  try {
    const s = within;
    if (!s) return;
    const legacy = s.getItem(legacyKey);
    if (legacy !== null && s.getItem(key) === null) {
      s.setItem(key, legacy);
      s.removeItem(legacyKey);
    }
  } catch {
    // Storage unavailable: the defaults apply.
  }
}

// The page's only door to the desktop shell. The shell injects
// `window.__TOLVY_IPC__` before this script runs; everything else in the page
// goes through these wrappers so the bridge object is read in one place.

/** What the shell delivers to an event listener. */
export interface IpcEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

/** The bridge object the shell injects. */
export interface TolvyIpc {
  /** Resolves with the JSON answer; rejects with the core's error value (a plain string for command errors). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Resolves with the function that ends the subscription. */
  listen(event: string, handler: (e: IpcEvent) => void): Promise<UnlistenFn>;
  /**
   * Takes down a native tooltip the window shows, if it has any. A message of
   * the window, not a command: it is not queued behind commands.
   */
  hideTooltip(): void;
  /** The asset URL under which the shell serves a local file. */
  convertFileSrc(path: string): string;
}

declare global {
  interface Window {
    __TOLVY_IPC__?: TolvyIpc;
  }
}

/** True when the page runs inside the desktop shell (the bridge object is present). */
export function isDesktopShell(): boolean {
  return typeof window !== 'undefined' && window.__TOLVY_IPC__ != null;
}

function bridge(): TolvyIpc {
  const ipc = typeof window !== 'undefined' ? window.__TOLVY_IPC__ : undefined;
  if (!ipc) throw new Error('The desktop shell is not available');
  return ipc;
}

/**
 * Calls a shell operation or command by name. The promise is the bridge's own:
 * nothing is retried or wrapped. Outside the shell the call rejects.
 */
export function ipcInvoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  let ipc: TolvyIpc;
  try {
    ipc = bridge();
  } catch (e) {
    return Promise.reject(e);
  }
  return ipc.invoke(cmd, args) as Promise<T>;
}

/** Subscribes to a named event; resolves with the unsubscribe function. */
export function ipcListen<T = unknown>(
  event: string,
  handler: (e: IpcEvent<T>) => void,
): Promise<UnlistenFn> {
  let ipc: TolvyIpc;
  try {
    ipc = bridge();
  } catch (e) {
    return Promise.reject(e);
  }
  return ipc.listen(event, handler as (e: IpcEvent) => void);
}

/** Takes down the shell window's native tooltip; nothing to do outside the shell. */
export function ipcHideTooltip(): void {
  if (isDesktopShell()) bridge().hideTooltip();
}

/** The shell's asset URL of a local file; throws outside the shell. */
export function convertFileSrc(path: string): string {
  return bridge().convertFileSrc(path);
}

/**
 * True only in the desktop window, whose page comes from the application's
 * own scheme; the loopback host serves the same bridge to an ordinary
 * browser over http, where nothing can be dragged out of the window.
 */
export function isDesktopWindow(): boolean {
  if (!isDesktopShell()) return false;
  const protocol = window.location.protocol;
  return protocol !== 'http:' && protocol !== 'https:';
}

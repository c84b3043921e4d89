// A stand-in for the desktop shell's bridge in page unit tests: records every
// call, keeps a settings table and a window with a work area, and can be told
// to refuse chosen calls.
import type { TolvyIpc } from '../api/bridge';

export interface FakeWindow {
  x: number;
  y: number;
  width: number;
  height: number;
  maximized: boolean;
  fullscreen: boolean;
  title: string;
  zoom: number;
  alwaysOnTop: boolean;
  minSize: { width: number; height: number } | null;
}

export interface FakeShell {
  calls: [string, Record<string, unknown> | undefined][];
  settings: Map<string, string>;
  window: FakeWindow;
  workArea: { x: number; y: number; width: number; height: number } | null;
  /** Names of calls to refuse, with the text to reject with. */
  refuse: Map<string, string>;
  /** Names of the calls made, in order. */
  names(): string[];
  /** Delivers an event to the page's listeners of that name. */
  emit(event: string, payload: unknown): void;
}

export function installFakeShell(initial: Partial<FakeWindow> = {}): FakeShell {
  const shell: FakeShell = {
    calls: [],
    settings: new Map(),
    window: {
      x: 400, y: 200, width: 1200, height: 700, maximized: false, fullscreen: false, title: 'Tolvy', zoom: 1,
      alwaysOnTop: false, minSize: null, ...initial,
    },
    workArea: { x: 0, y: 0, width: 1920, height: 1040 },
    refuse: new Map(),
    names: () => shell.calls.map((c) => c[0]),
    emit: (event, payload) => {
      for (const [id, handler] of listeners.get(event) ?? []) handler({ event, id, payload });
    },
  };
  const listeners = new Map<string, Map<number, (e: { event: string; id: number; payload: unknown }) => void>>();
  let nextListener = 1;
  const w = shell.window;
  const value = (args: Record<string, unknown> | undefined) => args?.value as never;
  const answer = (cmd: string, args: Record<string, unknown> | undefined): unknown => {
    switch (cmd) {
      case 'get_setting':
        return shell.settings.get(args?.key as string) ?? null;
      case 'set_setting':
        shell.settings.set(args?.key as string, args?.value as string);
        return null;
      case 'set_window_theme':
        return null;
      case 'plugin:webview|set_webview_zoom':
        w.zoom = value(args);
        return null;
      case 'plugin:window|set_min_size':
        w.minSize = (value(args) as { Logical: { width: number; height: number } }).Logical;
        // As the hosts do: a window smaller than its new minimum grows to it.
        if (!w.maximized) {
          w.width = Math.max(w.width, w.minSize.width);
          w.height = Math.max(w.height, w.minSize.height);
        }
        return null;
      case 'plugin:window|set_title':
        w.title = value(args);
        return null;
      case 'plugin:window|is_maximized':
        return w.maximized;
      case 'plugin:window|is_fullscreen':
        return w.fullscreen;
      case 'plugin:window|outer_size':
        return { width: w.width, height: w.height };
      case 'plugin:window|outer_position':
        return { x: w.x, y: w.y };
      case 'plugin:window|current_monitor':
        return shell.workArea
          ? {
              name: 'fake',
              position: { x: 0, y: 0 },
              size: { width: 1920, height: 1080 },
              workArea: {
                position: { x: shell.workArea.x, y: shell.workArea.y },
                size: { width: shell.workArea.width, height: shell.workArea.height },
              },
              scaleFactor: 1,
            }
          : null;
      case 'plugin:window|set_size': {
        const s = (value(args) as { Physical: { width: number; height: number } }).Physical;
        w.maximized = false;
        w.width = s.width;
        w.height = s.height;
        return null;
      }
      case 'plugin:window|set_position': {
        const p = (value(args) as { Physical: { x: number; y: number } }).Physical;
        w.x = p.x;
        w.y = p.y;
        return null;
      }
      case 'plugin:window|set_always_on_top':
        w.alwaysOnTop = value(args);
        return null;
      case 'plugin:window|maximize':
        w.maximized = true;
        return null;
      case 'plugin:window|unmaximize':
        w.maximized = false;
        return null;
      default:
        throw `unexpected call ${cmd}`;
    }
  };
  const ipc: TolvyIpc = {
    invoke: (cmd, args) => {
      shell.calls.push([cmd, args]);
      const refusal = shell.refuse.get(cmd);
      if (refusal !== undefined) return Promise.reject(refusal);
      try {
        return Promise.resolve(answer(cmd, args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen: (event, handler) => {
      const id = nextListener++;
      if (!listeners.has(event)) listeners.set(event, new Map());
      listeners.get(event)!.set(id, handler);
      return Promise.resolve(() => listeners.get(event)!.delete(id));
    },
    hideTooltip: () => {},
    convertFileSrc: (p) => p,
  };
  window.__TOLVY_IPC__ = ipc;
  return shell;
}

// A stand-in for the shell's bridge object, for the page's tests: every call
// waits until the test answers it, so answers can be released in any order;
// events are sent to the page's listeners by the test. Test code only.
import type { IpcEvent, TolvyIpc } from '../api/bridge';

export interface HeldCall {
  cmd: string;
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export interface FakeBridge {
  /** Every call in the order made, answered or not. */
  readonly log: { cmd: string; args: Record<string, unknown> }[];
  /** Commands answered at once with this value (or the function's result). */
  answer(cmd: string, value: unknown): void;
  /** The oldest unanswered call of the command; fails when there is none. */
  take(cmd: string): HeldCall;
  /** Unanswered calls of the command. */
  held(cmd?: string): HeldCall[];
  /** Names the page listens to, in the order it asked. */
  readonly listened: string[];
  emit(event: string, payload: unknown): void;
  remove(): void;
}

export function installFakeBridge(): FakeBridge {
  const log: FakeBridge['log'] = [];
  const heldCalls: HeldCall[] = [];
  const answers = new Map<string, unknown>();
  const handlers = new Map<string, Set<(e: IpcEvent) => void>>();
  const listened: string[] = [];
  let nextId = 1;

  const ipc: TolvyIpc = {
    invoke(cmd, args = {}) {
      log.push({ cmd, args });
      if (answers.has(cmd)) {
        const value = answers.get(cmd);
        try {
          return Promise.resolve(typeof value === 'function' ? value(args) : structuredClone(value));
        } catch (e) {
          return Promise.reject(e);
        }
      }
      return new Promise((resolve, reject) => {
        // An answered call is no longer held.
        const settle = (fn: (v: unknown) => void) => (v: unknown) => {
          const i = heldCalls.indexOf(call);
          if (i >= 0) heldCalls.splice(i, 1);
          fn(v);
        };
        const call: HeldCall = { cmd, args, resolve: settle(resolve), reject: settle(reject) };
        heldCalls.push(call);
      });
    },
    listen(event, handler) {
      listened.push(event);
      const set = handlers.get(event) ?? new Set();
      handlers.set(event, set);
      set.add(handler);
      return Promise.resolve(() => set.delete(handler));
    },
    convertFileSrc: (path) => `asset://${path}`,
  };
  window.__TOLVY_IPC__ = ipc;

  return {
    log,
    listened,
    answer(cmd, value) {
      answers.set(cmd, value);
    },
    take(cmd) {
      const index = heldCalls.findIndex((c) => c.cmd === cmd);
      if (index < 0) throw new Error(`no unanswered call of ${cmd}; made: ${log.map((c) => c.cmd).join(', ')}`);
      return heldCalls.splice(index, 1)[0];
    },
    held(cmd) {
      return heldCalls.filter((c) => cmd === undefined || c.cmd === cmd);
    },
    emit(event, payload) {
      for (const h of [...(handlers.get(event) ?? [])]) h({ event, id: nextId++, payload });
    },
    remove() {
      delete window.__TOLVY_IPC__;
    },
  };
}

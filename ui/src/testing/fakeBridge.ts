// A stand-in for the shell's bridge object, for the page's tests: every call
// waits until the test answers it, so answers can be released in any order;
// events are sent to the page's listeners by the test. Answers to the core's
// commands are typed against the command map, so a test answer that drifted
// from the core's records fails to compile; the shell's own plug-in calls
// ("plugin:…") take any answer. Test code only.
import type { IpcEvent, TolvyIpc } from '../api/bridge';
import type { CommandArgs, CommandName, CommandResult } from '../api/commandMap';

/** A shell plug-in call (window, dialog, app), answered with whatever the test gives. */
type PluginCall = `plugin:${string}`;
type CallName = CommandName | PluginCall;
type ArgsOf<K extends CallName> = K extends CommandName ? CommandArgs<K> : Record<string, unknown>;
type ResultOf<K extends CallName> = K extends CommandName ? CommandResult<K> : unknown;

/** A canned answer: the value, or a function of the call's arguments giving it (or a promise of it). */
export type Answer<K extends CallName> = ResultOf<K> | ((args: ArgsOf<K>) => ResultOf<K> | Promise<ResultOf<K>>);

/** Answers for many calls at once, each typed as `answer` types it. */
export type AnswerTable = { [K in CommandName]?: Answer<K> } & { [K in PluginCall]?: Answer<K> };

export interface HeldCall<K extends CallName = CallName> {
  cmd: string;
  args: Record<string, unknown>;
  resolve(value: ResultOf<K>): void;
  reject(error: unknown): void;
}

export interface FakeBridge {
  /** Every call in the order made, answered or not. */
  readonly log: { cmd: string; args: Record<string, unknown> }[];
  /** Commands answered at once with this value (or the function's result). */
  answer<K extends CallName>(cmd: K, value: Answer<K>): void;
  /** `answer` for every entry of the table. */
  answerAll(table: AnswerTable): void;
  /** The oldest unanswered call of the command; fails when there is none. */
  take<K extends CallName>(cmd: K): HeldCall<K>;
  /** Unanswered calls of the command. */
  held<K extends CallName>(cmd?: K): HeldCall<K>[];
  /** Names the page listens to, in the order it asked. */
  readonly listened: string[];
  /** How many times the page took the window's native tooltip down. */
  readonly tooltipHides: number;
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
  let tooltipHides = 0;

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
        const call: HeldCall = { cmd, args, resolve: settle(resolve as (v: unknown) => void), reject: settle(reject) };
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
    hideTooltip() {
      tooltipHides += 1;
    },
    convertFileSrc: (path) => `asset://${path}`,
  };
  window.__TOLVY_IPC__ = ipc;

  return {
    log,
    listened,
    get tooltipHides() {
      return tooltipHides;
    },
    answer(cmd, value) {
      answers.set(cmd, value);
    },
    answerAll(table) {
      for (const [cmd, value] of Object.entries(table)) answers.set(cmd, value);
    },
    take<K extends CallName>(cmd: K) {
      const index = heldCalls.findIndex((c) => c.cmd === cmd);
      if (index < 0) throw new Error(`no unanswered call of ${cmd}; made: ${log.map((c) => c.cmd).join(', ')}`);
      return heldCalls.splice(index, 1)[0] as HeldCall<K>;
    },
    held<K extends CallName>(cmd?: K) {
      return heldCalls.filter((c) => cmd === undefined || c.cmd === cmd) as HeldCall<K>[];
    },
    emit(event, payload) {
      for (const h of [...(handlers.get(event) ?? [])]) h({ event, id: nextId++, payload });
    },
    remove() {
      delete window.__TOLVY_IPC__;
    },
  };
}

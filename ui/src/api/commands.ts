// The page's one way to call the core: `invokeCommand`, which hands the
// bridge's promise back unchanged inside the shell and answers from the
// canned table in an ordinary browser. The command map lives in commandMap.ts.
import { ipcInvoke, isDesktopShell } from './bridge';
import { commandMocks } from './mocks';
import type { CommandArgs, CommandName, CommandResult } from './commandMap';

export type {
  CollectionStatsAnswer,
  CommandArgs,
  CommandMap,
  CommandName,
  CommandResult,
  FilterOptionsAnswer,
  SidebarCountsAnswer,
} from './commandMap';
export { commandNames } from './commandMap';

/**
 * Calls a core command. Inside the shell: the bridge's promise, unchanged
 * (rejects with the core's error text). Outside: the canned answer, or a
 * rejection "No mock defined for command: {name}".
 */
export function invokeCommand<K extends CommandName>(
  name: K,
  ...rest: keyof CommandArgs<K> extends never ? [args?: CommandArgs<K>] : [args: CommandArgs<K>]
): Promise<CommandResult<K>> {
  const args = (rest[0] ?? {}) as Record<string, unknown>;
  if (isDesktopShell()) return ipcInvoke<CommandResult<K>>(name, args);
  if (Object.prototype.hasOwnProperty.call(commandMocks, name)) {
    // Callers may keep or change what they receive; the table stays intact.
    return Promise.resolve(structuredClone(commandMocks[name as keyof typeof commandMocks]) as CommandResult<K>);
  }
  return Promise.reject(new Error(`No mock defined for command: ${name}`));
}

/** The text of a rejection, for messages such as "Could not …: {error}". */
export function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

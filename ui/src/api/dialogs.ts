// Wrappers of the shell's dialog and opener plug-ins. They call the shell
// without checking for it: outside the shell they reject, so a confirmed
// action does not run and a failed reveal can show its message.
import { ipcInvoke } from './bridge';

export type DialogKind = 'info' | 'warning' | 'error';

export interface ConfirmOptions {
  title?: string;
  kind?: DialogKind;
  okLabel?: string;
  cancelLabel?: string;
}

const DEFAULT_OK_LABEL = 'Ok';
const DEFAULT_CANCEL_LABEL = 'Cancel';

type DialogButtons = 'OkCancel' | { OkCancelCustom: [string, string] };

/**
 * Asks an OK/Cancel question in the native message box; resolves to true
 * exactly when the OK button was pressed.
 */
export async function confirmDialog(
  message: string,
  options?: string | ConfirmOptions,
): Promise<boolean> {
  const opts: ConfirmOptions = typeof options === 'string' ? { title: options } : (options ?? {});
  const custom = opts.okLabel !== undefined || opts.cancelLabel !== undefined;
  const okLabel = opts.okLabel ?? DEFAULT_OK_LABEL;
  const buttons: DialogButtons = custom
    ? { OkCancelCustom: [okLabel, opts.cancelLabel ?? DEFAULT_CANCEL_LABEL] }
    : 'OkCancel';
  const answer = await ipcInvoke<unknown>('plugin:dialog|message', {
    message,
    title: opts.title,
    kind: opts.kind,
    buttons,
  });
  return answer === okLabel;
}

/** Opens a link with the system's default handler. */
export function openExternalUrl(url: string): Promise<void> {
  return ipcInvoke<void>('plugin:opener|open_url', { url });
}

/** Shows one or several paths in the file manager; a single path is sent as a one-element list. */
export function revealInFileManager(paths: string | readonly string[]): Promise<void> {
  const list = typeof paths === 'string' ? [paths] : [...paths];
  return ipcInvoke<void>('plugin:opener|reveal_item_in_dir', { paths: list });
}

/** The application's version as the shell's configuration states it. */
export function appVersion(): Promise<string> {
  return ipcInvoke<string>('plugin:app|version', {});
}

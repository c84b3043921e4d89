import { afterEach, describe, expect, it, vi } from 'vitest';
import { confirmDialog, openExternalUrl, revealInFileManager, type ConfirmOptions } from './dialogs';

function bridgeAnswering(answer: unknown) {
  const invoke = vi.fn((_cmd: string, _args?: Record<string, unknown>) => Promise.resolve(answer));
  window.__TOLVY_IPC__ = {
    invoke,
    listen: () => Promise.resolve(() => {}),
    hideTooltip: () => {},
    convertFileSrc: (p) => p,
  };
  return invoke;
}

afterEach(() => {
  delete window.__TOLVY_IPC__;
});

describe('confirmDialog', () => {
  it.each<[string, string | ConfirmOptions | undefined, unknown, unknown, boolean]>([
    ['title only, OK pressed', 'Delete files', 'Ok', 'OkCancel', true],
    ['title only, Cancel pressed', 'Delete files', 'Cancel', 'OkCancel', false],
    ['warning record, OK pressed', { title: 'Remove', kind: 'warning' }, 'Ok', 'OkCancel', true],
    ['custom OK label pressed', { okLabel: 'Delete' }, 'Delete', { OkCancelCustom: ['Delete', 'Cancel'] }, true],
    ['custom OK label, plain Ok answer', { okLabel: 'Delete' }, 'Ok', { OkCancelCustom: ['Delete', 'Cancel'] }, false],
    ['custom Cancel label only', { cancelLabel: 'Keep' }, 'Ok', { OkCancelCustom: ['Ok', 'Keep'] }, true],
    ['custom Cancel label pressed', { cancelLabel: 'Keep' }, 'Keep', { OkCancelCustom: ['Ok', 'Keep'] }, false],
    ['an answer that is not a label', 'T', true, 'OkCancel', false],
  ])('%s', async (_name, options, answer, buttons, expected) => {
    const invoke = bridgeAnswering(answer);
    await expect(confirmDialog('Really?', options)).resolves.toBe(expected);
    expect(invoke).toHaveBeenCalledTimes(1);
    const [cmd, args] = invoke.mock.calls[0];
    expect(cmd).toBe('plugin:dialog|message');
    expect(args).toMatchObject({ message: 'Really?', buttons });
  });

  it('sends title and kind of the record', async () => {
    const invoke = bridgeAnswering('Ok');
    await confirmDialog('Move 3 files to the trash?', { title: 'Delete', kind: 'warning' });
    expect(invoke.mock.calls[0][1]).toEqual({
      message: 'Move 3 files to the trash?',
      title: 'Delete',
      kind: 'warning',
      buttons: 'OkCancel',
    });
  });

  it('rejects outside the shell', async () => {
    await expect(confirmDialog('Really?', 'T')).rejects.toThrow();
  });
});

describe('revealInFileManager', () => {
  it.each<[string, string | string[], string[]]>([
    ['a single path is wrapped', '/music/kick.wav', ['/music/kick.wav']],
    ['a list is sent as it is', ['/a.wav', '/b.wav'], ['/a.wav', '/b.wav']],
  ])('%s', async (_name, input, paths) => {
    const invoke = bridgeAnswering(null);
    await revealInFileManager(input);
    expect(invoke).toHaveBeenCalledWith('plugin:opener|reveal_item_in_dir', { paths });
  });

  it('rejects outside the shell', async () => {
    await expect(revealInFileManager('/a')).rejects.toThrow();
  });
});

describe('openExternalUrl', () => {
  it('asks the opener for the default handler', async () => {
    const invoke = bridgeAnswering(null);
    await openExternalUrl('https://example.org/');
    expect(invoke).toHaveBeenCalledWith('plugin:opener|open_url', { url: 'https://example.org/' });
  });
});

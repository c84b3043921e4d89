// Finding duplicate copies and removing the checked ones.
import { invokeCommand } from './commands';
import type { DeleteMode, DuplicateDeleteGroup } from './records';

export const getDuplicates = () => invokeCommand('get_duplicates');
export const deleteDuplicates = (groups: DuplicateDeleteGroup[], mode: DeleteMode, transferMarkup: boolean) =>
  invokeCommand('delete_duplicates', { groups, mode, transferMarkup });

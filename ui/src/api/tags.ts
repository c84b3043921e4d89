// Tags in use, and adding and removing them on files.
import { invokeCommand } from './commands';

export const getTags = () => invokeCommand('get_tags');
export const addTagsToFiles = (ids: number[], names: string[]) => invokeCommand('add_tags_to_files', { ids, names });
export const removeTagFromFiles = (ids: number[], tagId: number) =>
  invokeCommand('remove_tag_from_files', { ids, tagId });

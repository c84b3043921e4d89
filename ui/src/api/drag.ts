// Dragging files out of the desktop window, and the resource path of the
// image the drag shows (shell plug-ins; they reject outside the shell).
import { ipcInvoke } from './bridge';

/** The shell's resource directory in its path service. */
const RESOURCE_DIRECTORY = 11;

/** Starts a drag of the files (absolute paths); must run while the mouse button is still held. */
export function startFileDrag(paths: readonly string[], imagePath: string): Promise<null> {
  return ipcInvoke<null>('plugin:drag|start_drag', { item: [...paths], image: imagePath, options: {}, onEvent: null });
}

/** The full path of a file shipped with the application, such as "icons/32x32.png". */
export function resolveResource(relativePath: string): Promise<string> {
  return ipcInvoke<string>('plugin:path|resolve_directory', { directory: RESOURCE_DIRECTORY, path: relativePath });
}

// Settings rows and the native frame's theme.
import { invokeCommand } from './commands';

export const getSetting = (key: string) => invokeCommand('get_setting', { key });
export const setSetting = (key: string, value: string) => invokeCommand('set_setting', { key, value });
export const setWindowTheme = (theme: string) => invokeCommand('set_window_theme', { theme });
export const getDbPath = () => invokeCommand('get_db_path');

// Operations on the main window and its web view (desktop shell only; they
// reject outside it). Sizes and positions the window reports are physical
// pixels; the minimum size is set in logical pixels.
import { ipcHideTooltip, ipcInvoke } from './bridge';

const WINDOW_LABEL = 'main';

export interface PhysicalSize {
  width: number;
  height: number;
}
export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface Monitor {
  name: string;
  position: PhysicalPosition;
  size: PhysicalSize;
  workArea: { position: PhysicalPosition; size: PhysicalSize };
  scaleFactor: number;
}

function op<T>(name: string, value?: unknown): Promise<T> {
  const args: Record<string, unknown> = { label: WINDOW_LABEL };
  if (value !== undefined) args.value = value;
  return ipcInvoke<T>(name, args);
}

export const setWebviewZoom = (zoom: number) => op<null>('plugin:webview|set_webview_zoom', zoom);
export const setMinSize = (size: PhysicalSize) => op<null>('plugin:window|set_min_size', { Logical: size });
export const setTitle = (title: string) => op<null>('plugin:window|set_title', title);
export const isMaximized = () => op<boolean>('plugin:window|is_maximized');
export const isFullscreen = () => op<boolean>('plugin:window|is_fullscreen');
export const outerSize = () => op<PhysicalSize>('plugin:window|outer_size');
export const outerPosition = () => op<PhysicalPosition>('plugin:window|outer_position');
export const currentMonitor = () => op<Monitor | null>('plugin:window|current_monitor');
export const setSize = (size: PhysicalSize) => op<null>('plugin:window|set_size', { Physical: size });
export const setPosition = (pos: PhysicalPosition) => op<null>('plugin:window|set_position', { Physical: pos });
export const setAlwaysOnTop = (on: boolean) => op<null>('plugin:window|set_always_on_top', on);
export const maximize = () => op<null>('plugin:window|maximize');
export const unmaximize = () => op<null>('plugin:window|unmaximize');

/**
 * Takes down the native tooltip the desktop window shows (a `title` the
 * pointer rests on) until the pointer moves: the window updates it only on a
 * move, so a control that changed its label under a still pointer would
 * keep the old one. A browser needs no help: its transport does nothing.
 */
export function hideNativeTooltip(): void {
  ipcHideTooltip();
}

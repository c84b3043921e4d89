// The waveform player's arithmetic: the stored panel height, the waveform's
// height per channel, the time display and when a new active file starts.

export const PANEL_HEIGHT_KEY = 'playerPanelH';
export const DEFAULT_PANEL_HEIGHT = 232;
export const MIN_PANEL_HEIGHT = 80;
export const MAX_PANEL_HEIGHT = 600;
export const TRANSPORT_HEIGHT = 40;
const WAVE_TOP_MARGIN = 6;
const MIN_WAVE_AREA = 24;
const MIN_CHANNEL_HEIGHT = 12;

export const clampPanelHeight = (h: number): number => Math.min(MAX_PANEL_HEIGHT, Math.max(MIN_PANEL_HEIGHT, h));

/**
 * The stored height: a whole decimal number within 80…600. Anything else
 * (absent, not a number, a fraction, out of range) gives 232, so a damaged
 * value never yields a NaN or absurd panel.
 */
export function readPanelHeight(text: string | null): number {
  if (text === null || !/^\s*\d+\s*$/.test(text)) return DEFAULT_PANEL_HEIGHT;
  const value = Number.parseInt(text, 10);
  if (value < MIN_PANEL_HEIGHT || value > MAX_PANEL_HEIGHT) return DEFAULT_PANEL_HEIGHT;
  return value;
}

export const waveAreaHeight = (panelHeight: number): number =>
  Math.max(MIN_WAVE_AREA, panelHeight - TRANSPORT_HEIGHT - WAVE_TOP_MARGIN);

export function channelHeight(panelHeight: number, channels: number): number {
  const count = Number.isFinite(channels) && channels > 0 ? channels : 1;
  return Math.max(MIN_CHANNEL_HEIGHT, Math.floor(waveAreaHeight(panelHeight) / count));
}

const pad2 = (n: number) => String(n).padStart(2, '0');

/** MM:SS.hh; minutes grow past two digits when needed. */
export function formatPlayerTime(t: number): string {
  const s = Number.isFinite(t) && t > 0 ? t : 0;
  const minutes = Math.floor(s / 60);
  const seconds = Math.floor(s % 60);
  const hundredths = Math.floor(Math.round(((s % 1) * 100) * 1e6) / 1e6);
  return `${pad2(minutes)}:${pad2(seconds)}.${pad2(Math.min(hundredths, 99))}`;
}

/**
 * Whether a newly active file starts when ready: only a different record,
 * and only with autoplay on or after the player's own step.
 */
export function startsWhenReady(sameRecord: boolean, autoplay: boolean, stepped: boolean): boolean {
  return !sameRecord && (autoplay || stepped);
}

// The window layout as it is kept in local storage, and the reader that
// takes from a stored record only what has the right form, so a damaged or
// older record never breaks the page. Pure.
import { snapUiScale, type UiScale } from './uiScale';

export const densities = ['compact', 'normal', 'large'] as const;
export type Density = (typeof densities)[number];

export const DEFAULT_SIDEBAR_WIDTH = 234;
export const SIDEBAR_MIN_WIDTH = 160;
export const SIDEBAR_MAX_WIDTH = 480;

/** Physical pixels, as the window reports them. */
export interface WindowGeometry {
  position: { x: number; y: number } | null;
  size: { width: number; height: number } | null;
  maximized: boolean;
}

export interface CompactNormalSnapshot {
  showSidebar: boolean;
  showInspector: boolean;
  density: Density;
  alwaysOnTop: boolean;
}

export interface PersistedLayout {
  sidebarWidth: number;
  showSidebar: boolean;
  showWaveform: boolean;
  showInspector: boolean;
  density: Density;
  alwaysOnTop: boolean;
  compactMode: boolean;
  uiScale: UiScale;
  compactWindow: WindowGeometry;
  compactNormalSnapshot: CompactNormalSnapshot;
  compactNormalWindow: WindowGeometry;
}

export function emptyGeometry(): WindowGeometry {
  return { position: null, size: null, maximized: false };
}

export function defaultSnapshot(): CompactNormalSnapshot {
  return { showSidebar: true, showInspector: true, density: 'normal', alwaysOnTop: false };
}

export function defaultLayout(): PersistedLayout {
  return {
    sidebarWidth: DEFAULT_SIDEBAR_WIDTH,
    showSidebar: true,
    showWaveform: false,
    showInspector: false,
    density: 'normal',
    alwaysOnTop: false,
    compactMode: false,
    uiScale: 1,
    compactWindow: emptyGeometry(),
    compactNormalSnapshot: defaultSnapshot(),
    compactNormalWindow: emptyGeometry(),
  };
}

export function clampSidebarWidth(width: number): number {
  return Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, width));
}

type Loose = Record<string, unknown>;
const isObject = (v: unknown): v is Loose => v !== null && typeof v === 'object' && !Array.isArray(v);
const isBool = (v: unknown): v is boolean => typeof v === 'boolean';
const isDensity = (v: unknown): v is Density => typeof v === 'string' && (densities as readonly string[]).includes(v);

// Any object is taken as it is stored (the page applies it as stored), with
// `maximized` false unless the object has its own.
function readGeometry(v: Loose): WindowGeometry {
  return { ...(v as Partial<WindowGeometry>), maximized: Object.prototype.hasOwnProperty.call(v, 'maximized') ? (v.maximized as boolean) : false } as WindowGeometry;
}

function readSnapshot(v: Loose): CompactNormalSnapshot {
  const d = defaultSnapshot();
  return {
    showSidebar: isBool(v.showSidebar) ? v.showSidebar : d.showSidebar,
    showInspector: isBool(v.showInspector) ? v.showInspector : d.showInspector,
    density: isDensity(v.density) ? v.density : d.density,
    alwaysOnTop: isBool(v.alwaysOnTop) ? v.alwaysOnTop : d.alwaysOnTop,
  };
}

/** The layout a stored text gives: every field of the right form, defaults for the rest. */
export function readPersistedLayout(text: string | null | undefined): PersistedLayout {
  const out = defaultLayout();
  if (text == null) return out;
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return out;
  }
  if (!isObject(parsed)) return out;
  const r = parsed;
  if (typeof r.sidebarWidth === 'number' && Number.isFinite(r.sidebarWidth)) {
    out.sidebarWidth = clampSidebarWidth(r.sidebarWidth);
  }
  for (const key of ['showSidebar', 'showInspector', 'alwaysOnTop', 'compactMode'] as const) {
    const v = r[key];
    if (isBool(v)) out[key] = v;
  }
  if (isBool(r.showWaveform)) {
    out.showWaveform = r.showWaveform;
  } else {
    // Records of older versions called the waveform the player.
    const snap = r.compactNormalSnapshot;
    if (r.compactMode === true && isObject(snap) && isBool(snap.showPlayer)) out.showWaveform = snap.showPlayer;
    else if (isBool(r.showPlayer)) out.showWaveform = r.showPlayer;
  }
  if (isDensity(r.density)) out.density = r.density;
  out.uiScale = snapUiScale(r.uiScale ?? 1);
  if (isObject(r.compactWindow)) out.compactWindow = readGeometry(r.compactWindow);
  if (isObject(r.compactNormalWindow)) out.compactNormalWindow = readGeometry(r.compactNormalWindow);
  if (isObject(r.compactNormalSnapshot)) out.compactNormalSnapshot = readSnapshot(r.compactNormalSnapshot);
  return out;
}

/** A geometry's size only when it holds two finite numbers (a stored one may be anything). */
export function usableSize(g: WindowGeometry): { width: number; height: number } | null {
  const s = g.size as unknown;
  if (!isObject(s) || !Number.isFinite(s.width) || !Number.isFinite(s.height)) return null;
  return { width: s.width as number, height: s.height as number };
}

/** A geometry's position only when it holds two finite numbers. */
export function usablePosition(g: WindowGeometry): { x: number; y: number } | null {
  const p = g.position as unknown;
  if (!isObject(p) || !Number.isFinite(p.x) || !Number.isFinite(p.y)) return null;
  return { x: p.x as number, y: p.y as number };
}

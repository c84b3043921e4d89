// How the main window is laid out, kept in local storage from run to run:
// panels, sidebar width, density, pin, compact mode with its geometry, and
// the interface scale. Drives the window through the shell (zoom, minimum
// size, title, size and place); outside the shell only the values change.
import { defineStore } from 'pinia';
import { computed, ref, watch } from 'vue';
import { isDesktopShell } from '../api/bridge';
import * as win from '../api/window';
import {
  clampSidebarWidth,
  emptyGeometry,
  readPersistedLayout,
  usablePosition,
  usableSize,
  type CompactNormalSnapshot,
  type Density,
  type PersistedLayout,
  type WindowGeometry,
} from '../lib/layoutRecord';
import { nextUiScale, previousUiScale, snapUiScale, windowTitleForScale, type UiScale } from '../lib/uiScale';
import { scaleWindowRect, type Rect, type ScaleStep } from '../lib/windowRect';
import { moveLegacyKey, readLocal, writeLocal } from './storage';

export const LAYOUT_KEY = 'tolvy_layout';
export const LEGACY_LAYOUT_KEY = 'wendrake_layout';
export const WINDOW_TITLE = 'Tolvy';
export const NORMAL_MIN_SIZE = { width: 1120, height: 500 };
export const COMPACT_MIN_SIZE = { width: 220, height: 220 };
const ORIGIN: Rect = { x: 0, y: 0, width: 0, height: 0 };

/**
 * Carries a layout saved under the old product name over to the current key,
 * once; when both exist, both stay and only the current one is read.
 */
export function migrateLegacyLayoutKey(storage?: Storage): void {
  if (storage) moveLegacyKey(LEGACY_LAYOUT_KEY, LAYOUT_KEY, storage);
  else moveLegacyKey(LEGACY_LAYOUT_KEY, LAYOUT_KEY);
}

// Runs as the script is evaluated, before any store exists.
migrateLegacyLayoutKey();

export const useLayoutStore = defineStore('layout', () => {
  const stored = readPersistedLayout(readLocal(LAYOUT_KEY));
  const sidebarWidth = ref(stored.sidebarWidth);
  const showSidebar = ref(stored.showSidebar);
  const showWaveform = ref(stored.showWaveform);
  const showInspector = ref(stored.showInspector);
  const density = ref<Density>(stored.density);
  const alwaysOnTop = ref(stored.alwaysOnTop);
  const compactMode = ref(stored.compactMode);
  const compactWindow = ref<WindowGeometry>(stored.compactWindow);
  const compactNormalSnapshot = ref<CompactNormalSnapshot>(stored.compactNormalSnapshot);
  const uiScale = ref<UiScale>(stored.uiScale);
  let compactNormalWindow: WindowGeometry = stored.compactNormalWindow;
  let appliedUiScale: UiScale | null = null;
  // The last scale step applied to the window, for what must stay in place on
  // screen through it (the scale stepper under the pointer).
  const lastScaleStep = ref<ScaleStep | null>(null);

  const waveformVisible = computed(() => showWaveform.value && !compactMode.value);

  function record(): PersistedLayout {
    return {
      sidebarWidth: sidebarWidth.value,
      showSidebar: showSidebar.value,
      showWaveform: showWaveform.value,
      showInspector: showInspector.value,
      density: density.value,
      alwaysOnTop: alwaysOnTop.value,
      compactMode: compactMode.value,
      uiScale: uiScale.value,
      compactWindow: compactWindow.value,
      compactNormalSnapshot: compactNormalSnapshot.value,
      compactNormalWindow,
    };
  }

  function save() {
    // A full or refused storage keeps the layout for this run only.
    writeLocal(LAYOUT_KEY, JSON.stringify(record()));
  }
  save();
  watch(record, save, { deep: true, flush: 'sync' });

  /** Sets the sidebar width, kept within its bounds. */
  function setSidebarWidth(width: number) {
    if (Number.isFinite(width)) sidebarWidth.value = clampSidebarWidth(width);
  }

  function setUiScale(value: unknown) {
    uiScale.value = snapUiScale(value);
  }
  const zoomIn = () => setUiScale(nextUiScale(uiScale.value));
  const zoomOut = () => setUiScale(previousUiScale(uiScale.value));
  const resetUiScale = () => setUiScale(1);

  /**
   * Where the window goes when the scale changes by `ratio`: around its
   * bottom-right corner, inside the work area. Null when it stays as it is
   * (ratio 1, compact mode, maximized or full screen).
   */
  async function scaledWindowTarget(ratio: number): Promise<{ rect: Rect; from: Rect; pixelRatio: number } | null> {
    if (ratio === 1 || compactMode.value) return null;
    if ((await win.isMaximized()) || (await win.isFullscreen())) return null;
    const size = await win.outerSize();
    const pos = await win.outerPosition();
    const monitor = await win.currentMonitor();
    const area = monitor ? { ...monitor.workArea.position, ...monitor.workArea.size } : null;
    const from = { ...pos, ...size };
    return { rect: scaleWindowRect(from, ratio, area), from, pixelRatio: monitor?.scaleFactor || 1 };
  }

  // Growing moves first so the window never pushes past the screen's edge;
  // shrinking resizes first for the same reason.
  async function moveAndResize(target: { rect: Rect; from: Rect }, grow: boolean) {
    const { rect, from } = target;
    const moved = rect.x !== from.x || rect.y !== from.y;
    if (grow && moved) await win.setPosition({ x: rect.x, y: rect.y });
    await win.setSize({ width: rect.width, height: rect.height });
    if (!grow && moved) await win.setPosition({ x: rect.x, y: rect.y });
  }

  /** Grows or shrinks the window by `ratio` around its bottom-right corner, inside the work area. */
  async function resizeWindowForScale(ratio: number): Promise<void> {
    const target = await scaledWindowTarget(ratio);
    if (target) await moveAndResize(target, ratio > 1);
  }

  /**
   * Applies the scale and compact mode to the web view and the window: zoom,
   * minimum size, size (when the scale changed since the last apply) and
   * title. Never fails: a failing step ends it where it got.
   */
  async function applyUiScale(): Promise<void> {
    if (!isDesktopShell()) return;
    const scale = uiScale.value;
    try {
      await win.setWebviewZoom(scale);
      const previous = appliedUiScale;
      const ratio = previous === null ? 1 : scale / previous;
      // The geometry is read before the new minimum is set: a minimum that
      // grows the window must not be scaled a second time.
      const target = await scaledWindowTarget(ratio);
      await win.setMinSize(
        compactMode.value
          ? COMPACT_MIN_SIZE
          : { width: NORMAL_MIN_SIZE.width * scale, height: NORMAL_MIN_SIZE.height * scale },
      );
      appliedUiScale = scale;
      if (target) await moveAndResize(target, ratio > 1);
      if (previous !== null && ratio !== 1) {
        // A window that did not move (maximized, full screen, compact) keeps its edges.
        const edge = (r: Rect) => ({ right: r.x + r.width, bottom: r.y + r.height });
        const [from, to] = target ? [edge(target.from), edge(target.rect)] : [edge(ORIGIN), edge(ORIGIN)];
        lastScaleStep.value = {
          fromScale: previous,
          toScale: scale,
          dRight: to.right - from.right,
          dBottom: to.bottom - from.bottom,
          pixelRatio: target?.pixelRatio ?? 1,
        };
      }
      await win.setTitle(windowTitleForScale(WINDOW_TITLE, scale));
    } catch {
      // The window keeps whatever was applied so far.
    }
  }

  async function readNormalWindow(): Promise<WindowGeometry> {
    try {
      return { position: await win.outerPosition(), size: await win.outerSize(), maximized: await win.isMaximized() };
    } catch {
      return emptyGeometry();
    }
  }

  async function enterCompactMode() {
    compactNormalSnapshot.value = {
      showSidebar: showSidebar.value,
      showInspector: showInspector.value,
      density: density.value,
      alwaysOnTop: alwaysOnTop.value,
    };
    const shell = isDesktopShell();
    if (shell) compactNormalWindow = await readNormalWindow();
    showSidebar.value = false;
    showInspector.value = false;
    density.value = 'compact';
    alwaysOnTop.value = true;
    compactMode.value = true;
    save();
    if (!shell) return;
    try {
      await win.setAlwaysOnTop(true);
      await applyUiScale();
      if (compactNormalWindow.maximized) await win.unmaximize();
      const size = usableSize(compactWindow.value);
      if (size) await win.setSize(size);
      const pos = usablePosition(compactWindow.value);
      if (pos) await win.setPosition(pos);
    } catch {
      // The store's values stay changed; the window went as far as it could.
    }
  }

  async function leaveCompactMode() {
    const snap = compactNormalSnapshot.value;
    showSidebar.value = snap.showSidebar;
    showInspector.value = snap.showInspector;
    density.value = snap.density;
    alwaysOnTop.value = snap.alwaysOnTop;
    compactMode.value = false;
    if (!isDesktopShell()) return;
    try {
      await win.setAlwaysOnTop(snap.alwaysOnTop);
      await applyUiScale();
      const normal = compactNormalWindow;
      if (normal.maximized) {
        await win.maximize();
      } else {
        const size = usableSize(normal);
        if (size) await win.setSize(size);
        const pos = usablePosition(normal);
        if (pos) await win.setPosition(pos);
      }
    } catch {
      // As above.
    }
  }

  /** Leaves compact mode when it is on, else enters it. */
  function toggleCompactMode(): Promise<void> {
    return compactMode.value ? leaveCompactMode() : enterCompactMode();
  }

  /** The frame records the compact window's size and place while compact mode is on. */
  function recordCompactSize(width: number, height: number) {
    if (compactMode.value) compactWindow.value = { ...compactWindow.value, size: { width, height } };
  }
  function recordCompactPosition(x: number, y: number) {
    if (compactMode.value) compactWindow.value = { ...compactWindow.value, position: { x, y } };
  }

  /** The scale last applied to the window, or null before the first apply. */
  function lastAppliedUiScale(): UiScale | null {
    return appliedUiScale;
  }

  return {
    sidebarWidth,
    showSidebar,
    showWaveform,
    waveformVisible,
    showInspector,
    density,
    alwaysOnTop,
    compactMode,
    compactWindow,
    compactNormalSnapshot,
    uiScale,
    lastScaleStep,
    setSidebarWidth,
    toggleCompactMode,
    applyUiScale,
    setUiScale,
    zoomIn,
    zoomOut,
    resetUiScale,
    resizeWindowForScale,
    recordCompactSize,
    recordCompactPosition,
    lastAppliedUiScale,
  };
});

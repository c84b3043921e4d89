// The events the core and the window send to the page, with their payloads.
// Listening needs the desktop shell; outside it `listenEvent` rejects.
import { ipcListen, type IpcEvent, type UnlistenFn } from './bridge';
import type { ScanProgress, ScanSummary, TempoJobProgress, TempoJobSummary } from './records';
import type { PhysicalPosition, PhysicalSize } from './window';

export interface EventMap {
  'scan-progress': ScanProgress;
  'scan-done': ScanSummary;
  'scan-error': string;
  'missing-changed': ScanSummary;
  'tempo-progress': TempoJobProgress;
  'tempo-done': TempoJobSummary;
  'tempo-error': string;
  'acid-backfill-progress': TempoJobProgress;
  'acid-backfill-done': TempoJobSummary;
  // The window's own: its new inner size or outer position, physical pixels.
  'tolvy://resize': PhysicalSize;
  'tolvy://move': PhysicalPosition;
}

export type EventName = keyof EventMap;

/** The nine events of the core's background work. */
export const coreEventNames = [
  'scan-progress', 'scan-done', 'scan-error', 'missing-changed', 'tempo-progress', 'tempo-done',
  'tempo-error', 'acid-backfill-progress', 'acid-backfill-done',
] as const satisfies readonly EventName[];

/** Subscribes to an event; resolves with the function that ends the subscription. */
export function listenEvent<E extends EventName>(
  event: E,
  handler: (payload: EventMap[E]) => void,
): Promise<UnlistenFn> {
  return ipcListen<EventMap[E]>(event, (e: IpcEvent<EventMap[E]>) => handler(e.payload));
}

// Re-estimating the tempos of a folder area; progress arrives as events.
import { invokeCommand } from './commands';

export const estimateTempoArea = (root: string) => invokeCommand('estimate_tempo_area', { root });

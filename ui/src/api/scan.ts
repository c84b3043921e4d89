// Starting and cancelling scans; their progress arrives as events.
import { invokeCommand } from './commands';

export const scanFolder = (folderId: number) => invokeCommand('scan_folder', { folderId });
export const rescanFolder = (folderId: number, path: string) => invokeCommand('rescan_folder', { folderId, path });
export const rescanAll = () => invokeCommand('rescan_all');
export const cancelScan = () => invokeCommand('cancel_scan');

/** The core's answer to a start while another scan, tempo job or tag read runs. */
export const SCAN_ALREADY_RUNNING = 'A scan is already running';

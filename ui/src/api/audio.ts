// Header facts and levels of one WAV file.
import { invokeCommand } from './commands';

export const getAudioMeta = (path: string) => invokeCommand('get_audio_meta', { path });
export const getAudioLevels = (id: number) => invokeCommand('get_audio_levels', { id });

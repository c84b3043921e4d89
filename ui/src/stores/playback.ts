// Whether something is playing (or about to): the player keeps it, the
// folder tree reads it to mark the playing file's folder.
import { defineStore } from 'pinia';
import { ref } from 'vue';

export const usePlaybackStore = defineStore('playback', () => {
  const isPlaying = ref(false);
  return { isPlaying };
});

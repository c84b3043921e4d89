// A page of its own, served only by the development server for screenshots:
// a few file rows made of the real cells, with the tag picker and the file
// context menu, on canned data. Never part of the built page.
import { createApp } from 'vue';
import { createPinia } from 'pinia';
import { vHint } from '../../directives/hint';
import { useFilesStore } from '../../stores/files';
import { useSelectionStore } from '../../stores/selection';
import { useTagsStore } from '../../stores/tags';
import { fileRow } from '../fileRow';
import CellsHarness from './CellsHarness.vue';
import '../../styles/tokens.css';
import '../../styles/base.css';
import '../../styles/surfaces.css';

const params = new URLSearchParams(location.search);
document.documentElement.setAttribute('data-theme', params.get('theme') ?? 'dark');

const pinia = createPinia();
const app = createApp(CellsHarness, { show: params.get('show') ?? 'picker', density: params.get('density') ?? 'normal' });
app.use(pinia);
app.directive('hint', vHint);

const files = useFilesStore(pinia);
files.appendBatch([
  fileRow(1, { name: 'Kick 01.wav', category: 'bd', bpm: 128, bpmSource: 'path', tags: [1, 2, 3, 4, 5] }),
  fileRow(2, { name: 'Snare Tight.wav', category: 'sd', bpm: 97.5, bpmSource: 'audio', tags: [1] }),
  fileRow(3, { name: 'Dusty Pad 90bpm.wav', category: 'pad', bpm: 90, bpmSource: 'manual', tags: [] }),
  fileRow(4, { name: 'Gone Hat.wav', category: 'ch', isMissing: true, tags: [2] }),
]);
const selection = useSelectionStore(pinia);
selection.selectFileForEditing(0);
selection.toggleSelection(1);
useTagsStore(pinia).tags = [
  { id: 1, name: 'drums', count: 42 },
  { id: 2, name: 'dusty', count: 17 },
  { id: 3, name: 'one-shot', count: 12 },
  { id: 4, name: 'a-very-long-tag-name-indeed', count: 3 },
  { id: 5, name: 'kick', count: 9 },
  { id: 6, name: 'vinyl', count: 1 },
];
app.mount('#app');

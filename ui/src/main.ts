// Page start-up. Importing the modules runs their module-level code first
// (the legacy layout key is carried over there). The interface scale is
// applied before the first frame is mounted, so until then the page shows
// the entry document's dark background.
import { createApp } from 'vue';
import { createPinia } from 'pinia';
import App from './App.vue';
import { vHint } from './directives/hint';
import { installContextMenuRule } from './directives/contextMenuRule';
import { installMouseFocusRule } from './directives/mouseFocusRule';
import { useFilesStore } from './stores/files';
import { useFoldersStore } from './stores/folders';
import { useLayoutStore } from './stores/layout';
import './styles/fonts.css';
import './styles/tokens.css';
import './styles/base.css';
import './styles/surfaces.css';

const pinia = createPinia();
const app = createApp(App);
app.use(pinia);
app.directive('hint', vHint);
installContextMenuRule();
installMouseFocusRule();

// The core's events are listened to before the page sends anything, so the
// events the host kept for this page (a job that started with the core) reach
// the store instead of passing by.
useFoldersStore(pinia);

// The first list is asked for before anything else is sent: the host answers
// calls one after the other, and none of the frame's start-up calls is needed
// for the first rows. The rows still appear where the list's first load puts
// them, after the folders and tags.
useFilesStore(pinia).prefetchFiles();

// applyUiScale never rejects; mount whatever it did.
void useLayoutStore(pinia)
  .applyUiScale()
  .finally(() => {
    app.mount('#app');
  });

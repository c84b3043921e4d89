// Page start-up. Importing the modules runs their module-level code first
// (the legacy layout key is carried over there). The interface scale is
// applied before the first frame is mounted (../sync/startup.ts), so until
// then the page shows the entry document's dark background.
import { createApp } from 'vue';
import { createPinia } from 'pinia';
import App from './App.vue';
import { vHint } from './directives/hint';
import { installContextMenuRule } from './directives/contextMenuRule';
import { installMouseFocusRule } from './directives/mouseFocusRule';
import { startPage } from './sync/startup';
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

// Listening to the core, the interface scale, the first list's request and
// the frame's start-up loads, in their order.
startPage(() => {
  app.mount('#app');
});

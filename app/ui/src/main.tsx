// The page script: wires the native bridge, registers the context-menu rule
// and renders App into #root.
import { render } from 'preact';
import './styles/fonts.css';
import './styles/theme.css';
import './styles/base.css';
import './styles/controls.css';
import { createCommandApi, createShellServices, EventHub, installEventEntry, messageHandlerSend } from './api';
import { AppController } from './state/app_controller';
import { App } from './components/app';
import { allowsContextMenu } from './components/pointer';

document.addEventListener('contextmenu', (event) => {
  if (!allowsContextMenu(event.target)) event.preventDefault();
});

const hub = new EventHub();
installEventEntry(hub);
const app = new AppController(createCommandApi(messageHandlerSend('ipc')),
  createShellServices(messageHandlerSend('shell')), hub);

// The interface fonts are loaded before the first render: text never shows
// in a fallback font first, and WebKit paints the first frame with them
// (text laid out while a blocking font loads may stay invisible until the
// next repaint). index.html asks for them as it loads, so they are usually
// here by the time this script runs. A font that fails to load does not hold
// the page back.
const FontWaitMs = 1500;
const fonts = Promise.all(
  ['400 13px Archivo', '700 14px Rufina', '400 11px "JetBrains Mono"'].map((font) => document.fonts.load(font)),
);
const root = document.getElementById('root');

// Marks the frame that first shows list rows, for the start-up benchmark
// (performance mark "first-rows"); the observer ends with the first rows.
if (root) {
  const observer = new MutationObserver(() => {
    if (!root.querySelector('[data-testid=family-row]')) return;
    observer.disconnect();
    requestAnimationFrame(() => performance.mark('first-rows'));
  });
  observer.observe(root, { childList: true, subtree: true });
}
void Promise.race([fonts, new Promise((resolve) => setTimeout(resolve, FontWaitMs))])
  .catch(() => undefined)
  .then(() => {
    if (root) render(<App app={app} />, root);
  });

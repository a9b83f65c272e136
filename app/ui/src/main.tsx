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

const root = document.getElementById('root');
if (root) render(<App app={app} />, root);

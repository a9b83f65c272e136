// The sidebar: views, folders and the footer with the theme button.
// (A first form; collections, counts and rescan come with the full region.)
import './sidebar.css';
import { folderLabel } from '../lib/format';
import { useApp, useUi } from '../state/hooks';
import type { View } from '../state/ui_state';
import { FolderIcon, ListIcon, MoonIcon, SunIcon } from './icons';

const sameView = (a: View, b: View) =>
  a.kind === b.kind && ('id' in a ? a.id : null) === ('id' in b ? b.id : null);

export function Sidebar() {
  const app = useApp();
  const view = useUi((s) => s.view);
  const folders = useUi((s) => s.folders);
  const theme = useUi((s) => s.theme);
  const paths = folders.map((f) => f.path);
  const entry = (target: View) => (sameView(view, target) ? 'nav current' : 'nav');
  return (
    <nav class="sidebar">
      <div class="sidebar-scroll">
        <button class={entry({ kind: 'all' })} onClick={() => app.setView({ kind: 'all' })}>
          <ListIcon /> <span class="label">All fonts</span>
        </button>
        <div class="section-heading">Folders</div>
        {folders.map((folder) => (
          <button key={folder.id} class={entry({ kind: 'folder', id: folder.id })} title={folder.path}
            onClick={() => app.setView({ kind: 'folder', id: folder.id })}>
            <FolderIcon /> <span class="label">{folderLabel(folder.path, paths)}</span>
          </button>
        ))}
      </div>
      <div class="sidebar-footer">
        <button class="btn ghost small" title="Theme" aria-label="Theme" data-testid="theme-toggle"
          onClick={() => app.toggleTheme()}>
          {theme === 'dark' ? <SunIcon /> : <MoonIcon />}
        </button>
      </div>
    </nav>
  );
}

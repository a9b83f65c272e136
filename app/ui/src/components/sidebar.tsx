// The sidebar: views with their counts, collections, folders, and the
// footer with Rescan and the theme button.
import './sidebar.css';
import { errorText } from '../api/bridge';
import type { LibraryStats } from '../api/types';
import { folderLabel } from '../lib/format';
import type { AppController } from '../state/app_controller';
import { useApp, useUi } from '../state/hooks';
import type { View } from '../state/ui_state';
import {
  BoltIcon, ClockIcon, CopyIcon, FolderIcon, ListIcon, MoonIcon, PlusIcon, RefreshIcon, StarIcon, SunIcon,
} from './icons';
import { NavButton } from './nav_button';

const sameView = (a: View, b: View) =>
  a.kind === b.kind && ('id' in a ? a.id : null) === ('id' in b ? b.id : null);

/** The collection dot when a collection has no colour: the third ink. */
export const NoCollectionColor = 'var(--ink-3)';

type PlainView = 'all' | 'active' | 'favorites' | 'recent' | 'duplicates';

/** The fixed views: label, icon and the count they show (none for
 *  "Added this week"; Duplicates only when there are any). */
const Views: ReadonlyArray<{
  kind: PlainView; label: string; icon: () => preact.JSX.Element; count: (s: LibraryStats) => number | null;
}> = [
  { kind: 'all', label: 'All fonts', icon: () => <ListIcon />, count: (s) => s.families },
  { kind: 'active', label: 'Active', icon: () => <BoltIcon />, count: (s) => s.active },
  { kind: 'favorites', label: 'Favourites', icon: () => <StarIcon />, count: (s) => s.favorites },
  { kind: 'recent', label: 'Added this week', icon: () => <ClockIcon />, count: () => null },
  { kind: 'duplicates', label: 'Duplicates', icon: () => <CopyIcon />, count: (s) => (s.duplicates > 0 ? s.duplicates : null) },
];

/** Starts a rescan of every folder; a running scan is reported, not queued. */
export async function rescanAll(app: AppController): Promise<void> {
  try {
    const started = await app.api.rescan();
    if (started === false) app.toast('A scan is already running.');
  } catch (error) {
    app.toast(errorText(error), 'error');
  }
}

export function Sidebar() {
  const app = useApp();
  const view = useUi((s) => s.view);
  const stats = useUi((s) => s.stats);
  const folders = useUi((s) => s.folders);
  const collections = useUi((s) => s.collections);
  const theme = useUi((s) => s.theme);
  const scanning = useUi((s) => s.progress !== null);
  const paths = folders.map((f) => f.path);
  const noFolder = folders.length === 0;
  return (
    <nav class="sidebar">
      <div class="sidebar-scroll">
        {Views.map((entry) => (
          <NavButton key={entry.kind} icon={entry.icon()} label={entry.label} testId={`view-${entry.kind}`}
            count={stats ? entry.count(stats) : null} current={view.kind === entry.kind}
            onClick={() => app.setView({ kind: entry.kind })} />
        ))}

        <div class="section-heading">
          <span>Collections</span>
          <button class="heading-plus" title="New collection" aria-label="New collection" data-testid="new-collection"
            onClick={() => app.openModal({ kind: 'new' })}>
            <PlusIcon size={14} />
          </button>
        </div>
        {collections.length === 0 && <div class="sidebar-hint">Group fonts by project or client.</div>}
        {collections.map((collection) => {
          const target: View = { kind: 'collection', id: collection.id };
          return (
            <NavButton key={collection.id} label={collection.name} count={collection.faces} testId="collection"
              icon={<span class="dot" style={{ background: collection.color ?? NoCollectionColor }} />}
              current={sameView(view, target)} onClick={() => app.setView(target)}
              onDblClick={() => app.openModal({ kind: 'rename', collection })} />
          );
        })}

        <div class="section-heading">
          <span>Folders</span>
          <button class="heading-plus" title="Add folder" aria-label="Add folder" data-testid="add-folder"
            onClick={() => void app.addFolder()}>
            <PlusIcon size={14} />
          </button>
        </div>
        {folders.map((folder) => {
          const target: View = { kind: 'folder', id: folder.id };
          return (
            <NavButton key={folder.id} icon={<FolderIcon />} label={folderLabel(folder.path, paths)} testId="folder"
              count={folder.faces} title={folder.path} current={sameView(view, target)}
              onClick={() => app.setView(target)} />
          );
        })}
      </div>
      <div class="sidebar-footer">
        <button class="btn ghost small rescan" data-testid="rescan" disabled={scanning || noFolder}
          title={noFolder ? 'Add a font folder first' : 'Rescan all folders'} onClick={() => void rescanAll(app)}>
          <RefreshIcon /> Rescan
        </button>
        <button class="btn ghost small" title="Theme" aria-label="Theme" data-testid="theme-toggle"
          onClick={() => app.toggleTheme()}>
          {theme === 'dark' ? <SunIcon /> : <MoonIcon />}
        </button>
      </div>
    </nav>
  );
}

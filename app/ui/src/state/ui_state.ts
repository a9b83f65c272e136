// The whole interface state, owned by the App controller.
import type {
  Category, CollectionRow, Filter, FolderRow, LibraryStats, ScanProgress, ScriptEntry, SortKey,
} from '../api/types';

export type Theme = 'dark' | 'light';

export type View =
  | { kind: 'all' | 'active' | 'favorites' | 'recent' | 'duplicates' }
  | { kind: 'collection'; id: number }
  | { kind: 'folder'; id: number };

export type ListMode = 'families' | 'styles';

export interface Selection {
  family: string;
  faceId: number;
}

export type ToastKind = 'ok' | 'error';

export interface Toast {
  id: number;
  message: string;
  kind: ToastKind;
}

/** An open context menu: pointer position in CSS pixels and the row. */
export interface MenuState {
  x: number;
  y: number;
  family: string;
  faceId: number;
}

export type Modal =
  | { kind: 'new'; faceIds?: number[] }
  | { kind: 'rename'; collection: CollectionRow };

export interface UiState {
  theme: Theme;
  /** None until the first statistics have arrived. */
  stats: LibraryStats | null;
  folders: FolderRow[];
  collections: CollectionRow[];
  /** Script keys and labels; an entry's index is its script bit. */
  scripts: ScriptEntry[];
  view: View;
  /** The search box as typed. */
  search: string;
  /** The copy of `search` the list uses: follows it 120 ms after the last change. */
  searchDelayed: string;
  /** The preview-text box as typed. */
  previewText: string;
  /** The copy previews use: follows `previewText` 150 ms after the last change. */
  previewTextDelayed: string;
  /** List preview size in CSS pixels. */
  size: number;
  mode: ListMode;
  category: Category | null;
  /** Script key, or "" for any language. */
  script: string;
  italic: boolean | null;
  variableOnly: boolean;
  sort: SortKey;
  /** The family shown in the detail panel; null closes it. */
  selection: Selection | null;
  /** Number of matches reported by the list. */
  total: number;
  /** Raised to make the list and the detail panel read their data again. */
  revision: number;
  /** Set while a scan runs. */
  progress: ScanProgress | null;
  toasts: Toast[];
  menu: MenuState | null;
  modal: Modal | null;
  /** Files are being dragged over the window. */
  dragging: boolean;
  suggested: string[];
  /** Text colour of every preview image. */
  ink: string;
  /** The window is maximised (for the title bar's button). */
  maximized: boolean;
  /** Raised to ask the search box to take the focus and select its text. */
  searchFocus: number;
  /** The list's Filter, recomputed whenever one of its inputs changes. */
  filter: Filter;
}

export const initialUiState: UiState = {
  theme: 'dark',
  stats: null,
  folders: [],
  collections: [],
  scripts: [],
  view: { kind: 'all' },
  search: '',
  searchDelayed: '',
  previewText: '',
  previewTextDelayed: '',
  size: 36,
  mode: 'families',
  category: null,
  script: '',
  italic: null,
  variableOnly: false,
  sort: 'name',
  selection: null,
  total: 0,
  revision: 0,
  progress: null,
  toasts: [],
  menu: null,
  modal: null,
  dragging: false,
  suggested: [],
  ink: '#F2F7FC',
  maximized: false,
  searchFocus: 0,
  filter: { text: '', sort: 'name', descending: false },
};

/** The label of a script bit, or "" when unknown. */
export function scriptLabel(state: Pick<UiState, 'scripts'>, bit: number): string {
  return state.scripts[bit]?.[1] ?? '';
}

/** The welcome card replaces the list while the library is known to be
 *  empty: statistics say 0 faces, there are no folders and no scan runs. */
export function showsWelcome(state: Pick<UiState, 'stats' | 'folders' | 'progress'>): boolean {
  return state.stats !== null && state.stats.faces === 0 && state.folders.length === 0 && state.progress === null;
}

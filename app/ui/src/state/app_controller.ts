// The App's logic without DOM: boot, settings, native events, the list's
// Filter and the actions that change the library. Components reach it
// through the hooks in hooks.ts.
import type { CommandApi } from '../api/commands';
import { errorText } from '../api/bridge';
import {
  asDropPayload, asRestoreSummary, asScanDone, asScanProgress, type EventSource,
} from '../api/events';
import type { ShellServices } from '../api/shell';
import type { Category, SortKey } from '../api/types';
import { formatNumber } from '../lib/format';
import { dropPaths } from './drops';
import { buildFilter, filterInputsChanged, switchingFilter } from './filter';
import { Store } from './store';
import {
  initialUiState, type ListMode, type MenuState, type Modal, type Selection, type Theme, type ToastKind,
  type UiState, type View,
} from './ui_state';

export const SearchDelayMs = 120;
export const PreviewTextDelayMs = 150;
export const OkToastMs = 2600;
export const ErrorToastMs = 6000;
/** Progress events refresh the list at most this often while files are read. */
export const ScanRefreshMs = 1500;
/** set_active_filter switches at most this many faces per call. */
export const ActivationCap = 5000;

export interface Clock {
  now(): number;
}

const systemClock: Clock = { now: () => Date.now() };

export class AppController {
  readonly store: Store<UiState>;
  private toastId = 0;
  private lastScanRefresh: number | null = null;
  /** Counts scan events, so that a late isScanning answer can tell whether
   *  a scan event came after it was asked. */
  private scanEvents = 0;
  private refreshSeq = 0;
  private settingsWritable = false;
  private readonly timers = new Map<string, ReturnType<typeof setTimeout>>();
  private readonly disposers: Array<() => void> = [];
  private started = false;

  constructor(
    readonly api: CommandApi,
    readonly shell: ShellServices,
    private readonly events: EventSource,
    private readonly clock: Clock = systemClock,
  ) {
    this.store = new Store<UiState>({ ...initialUiState, filter: buildFilter(initialUiState, clock.now()) });
    this.disposers.push(this.store.subscribe((state, previous) => this.onChange(state, previous)));
  }

  get state(): UiState {
    return this.store.get();
  }

  // --- Start and stop.

  /** Starts listening to the events and runs the boot once. Resolves when
   *  the boot has ended (successfully or with its error toast). */
  start(): Promise<void> {
    if (this.started) return Promise.resolve();
    this.started = true;
    this.listen();
    void this.askScanning();
    void this.refreshWindowState();
    return this.boot();
  }

  dispose(): void {
    for (const dispose of this.disposers.splice(0)) dispose();
    for (const timer of this.timers.values()) clearTimeout(timer);
    this.timers.clear();
  }

  private async boot(): Promise<void> {
    try {
      const theme = await this.api.getSetting('theme');
      if (theme === 'light' || theme === 'dark') this.store.set({ theme });
      const size = await this.api.getSetting('size');
      if (typeof size === 'string' && size.trim() !== '') {
        const value = Number(size);
        // A stored value of the wrong kind keeps the default.
        if (Number.isFinite(value) && value > 0) this.store.set({ size: value });
      }
      const previewText = await this.api.getSetting('previewText');
      if (typeof previewText === 'string' && previewText !== '') {
        this.store.set({ previewText, previewTextDelayed: previewText });
      }
      // The preferences are read: from here on every change is written back.
      this.settingsWritable = true;
      const [scripts, suggested] = await Promise.all([this.api.scripts(), this.api.suggestedFolders()]);
      this.store.set({ scripts: Array.isArray(scripts) ? scripts : [], suggested: Array.isArray(suggested) ? suggested : [] });
      await this.refreshLibrary();
    } catch (error) {
      this.toast(errorText(error), 'error');
    }
  }

  private async askScanning(): Promise<void> {
    const seen = this.scanEvents;
    try {
      const scanning = await this.api.isScanning();
      // The answer may come after "scan://done" (or a real progress event):
      // then it is out of date and must not set the scanning state again.
      if (scanning === true && this.scanEvents === seen && this.state.progress === null) {
        this.store.set({ progress: { folder: '', phase: 'walking', done: 0, total: 0 } });
      }
    } catch {
      // Not knowing leaves the idle state; the first progress event corrects it.
    }
  }

  private listen(): void {
    const on = this.disposers;
    on.push(this.events.listen('scan://progress', (payload) => {
      this.scanEvents++;
      const progress = asScanProgress(payload);
      if (!progress) return;
      this.store.set({ progress });
      const now = this.clock.now();
      if (progress.phase === 'reading' && progress.done > 0 &&
          (this.lastScanRefresh === null || now - this.lastScanRefresh > ScanRefreshMs)) {
        this.lastScanRefresh = now;
        void this.refreshAll().catch(() => undefined);
      }
    }));
    on.push(this.events.listen('scan://done', (payload) => {
      this.scanEvents++;
      this.store.set({ progress: null });
      const done = asScanDone(payload);
      if (done?.error) {
        this.toast(`Scan stopped: ${done.error}`, 'error');
      } else if (done && (done.report.added_or_changed !== 0 || done.report.removed !== 0)) {
        let message = `Library updated: ${formatNumber(done.report.added_or_changed)} added or changed, ` +
          `${formatNumber(done.report.removed)} removed`;
        if (done.report.errors !== 0) message += `, ${formatNumber(done.report.errors)} unreadable`;
        this.toast(message);
      }
      void this.refreshAll().catch(() => undefined);
    }));
    on.push(this.events.listen('activation://restored', (payload) => {
      const summary = asRestoreSummary(payload);
      if (summary && summary[1] > 0) {
        this.toast(`${formatNumber(summary[1])} active fonts could not be restored (files moved or deleted).`, 'error');
      }
    }));
    on.push(this.events.listen('drag://enter', () => this.store.set({ dragging: true })));
    on.push(this.events.listen('drag://leave', () => this.store.set({ dragging: false })));
    on.push(this.events.listen('drag://drop', (payload) => {
      this.store.set({ dragging: false });
      const drop = asDropPayload(payload);
      if (drop) void this.addFolders(dropPaths(drop.paths));
    }));
  }

  // --- Derived state, delayed copies and settings writes.

  private onChange(state: UiState, previous: UiState): void {
    if (this.settingsWritable) {
      if (state.theme !== previous.theme) this.writeSetting('theme', state.theme);
      if (state.size !== previous.size) this.writeSetting('size', String(state.size));
      if (state.previewTextDelayed !== previous.previewTextDelayed) {
        this.writeSetting('previewText', state.previewTextDelayed);
      }
    }
    if (filterInputsChanged(state, previous)) this.store.set({ filter: buildFilter(state, this.clock.now()) });
  }

  private writeSetting(key: string, value: string): void {
    this.api.setSetting(key, value).catch(() => undefined); // failures are ignored
  }

  private later(name: string, ms: number, run: () => void): void {
    const pending = this.timers.get(name);
    if (pending !== undefined) clearTimeout(pending);
    this.timers.set(name, setTimeout(() => {
      this.timers.delete(name);
      run();
    }, ms));
  }

  // --- Operations used by the regions.

  toast(message: string, kind: ToastKind = 'ok'): void {
    const id = ++this.toastId;
    this.store.set((s) => ({ toasts: [...s.toasts, { id, message, kind }] }));
    setTimeout(() => this.dismissToast(id), kind === 'error' ? ErrorToastMs : OkToastMs);
  }

  dismissToast(id: number): void {
    if (!this.state.toasts.some((t) => t.id === id)) return;
    this.store.set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
  }

  /** Reads statistics, folders and collections together and stores them
   *  when all three have arrived. A refresh overtaken by a later one stores
   *  nothing; a failed refresh keeps the earlier data and rejects. */
  async refreshLibrary(): Promise<void> {
    const seq = ++this.refreshSeq;
    const [stats, folders, collections] = await Promise.all([
      this.api.stats(), this.api.folders(), this.api.collections(),
    ]);
    if (seq !== this.refreshSeq) return;
    this.store.set({
      stats,
      folders: Array.isArray(folders) ? folders : [],
      collections: Array.isArray(collections) ? collections : [],
    });
  }

  async refreshAll(): Promise<void> {
    this.store.set((s) => ({ revision: s.revision + 1 }));
    await this.refreshLibrary();
  }

  async addFolder(path?: string): Promise<void> {
    try {
      let target = path;
      if (target === undefined) {
        const chosen = await this.shell.openFolderDialog({ title: 'Choose a folder of fonts', multiple: false });
        target = Array.isArray(chosen) ? chosen[0] : (chosen ?? undefined);
        if (!target) return;
      }
      await this.api.addFolder(target);
      await this.refreshLibrary();
    } catch (error) {
      this.toast(errorText(error), 'error');
    }
  }

  async addFolders(paths: readonly string[]): Promise<void> {
    if (paths.length === 0) return;
    if (paths.length === 1) return this.addFolder(paths[0]);
    try {
      await this.api.addFolders([...paths]);
      await this.refreshLibrary();
    } catch (error) {
      this.toast(errorText(error), 'error');
    }
  }

  async familyFaceIds(family: string): Promise<number[]> {
    const rows = await this.api.familyFaces(family);
    return rows.map((row) => row.id);
  }

  async toggleActive(ids: number[], on: boolean, family?: string): Promise<void> {
    try {
      const faces = family !== undefined ? await this.familyFaceIds(family) : ids;
      const result = await this.api.setActive(faces, on);
      if (result.failed.length > 0) {
        this.toast(`${formatNumber(result.failed.length)} file(s) could not be ${on ? 'activated' : 'deactivated'}.`, 'error');
      }
      await this.refreshAll();
    } catch (error) {
      this.toast(errorText(error), 'error');
    }
  }

  async toggleFavorite(ids: number[], on: boolean, family?: string): Promise<void> {
    try {
      const faces = family !== undefined ? await this.familyFaceIds(family) : ids;
      await this.api.setFavorite(faces, on);
      await this.refreshAll();
    } catch (error) {
      this.toast(errorText(error), 'error');
    }
  }

  /** Switches the faces the list's Filter matches that are not yet in the
   *  new state. The native side takes the first 5,000 in the list's order;
   *  the warning counts faces (styles) in either list mode, since the cap
   *  is in faces. Files the system refuses are reported as for a toggle. */
  async activateFiltered(on: boolean): Promise<void> {
    const filter = switchingFilter(this.state.filter, on);
    try {
      let changed = 0;
      let failed = 0;
      if (filter !== null) {
        const pending = await this.api.faces(filter, 0, 1);
        if (pending.total > ActivationCap) {
          const cap = formatNumber(ActivationCap);
          this.toast(on ? `Activating the first ${cap} matches. Narrow the filter to activate others.`
            : `Deactivating the first ${cap} matches. Narrow the filter to deactivate others.`);
        }
        const result = await this.api.setActiveFilter(filter, on);
        changed = result.changed;
        failed = result.failed.length;
      }
      this.toast(`${formatNumber(changed)} files ${on ? 'activated' : 'deactivated'}`);
      if (failed > 0) {
        this.toast(`${formatNumber(failed)} file(s) could not be ${on ? 'activated' : 'deactivated'}.`, 'error');
      }
      await this.refreshAll();
    } catch (error) {
      this.toast(errorText(error), 'error');
    }
  }

  /** Asks the window whether it is maximised (at boot and after resizes). */
  async refreshWindowState(): Promise<void> {
    try {
      const maximized = await this.shell.isMaximized();
      if (maximized !== this.state.maximized) this.store.set({ maximized });
    } catch {
      // The title bar keeps its last state.
    }
  }

  // --- Plain state changes.

  setTheme(theme: Theme): void {
    this.store.set({ theme });
  }

  toggleTheme(): void {
    this.setTheme(this.state.theme === 'dark' ? 'light' : 'dark');
  }

  /** The preview ink read from the stylesheet for the current theme. */
  setInk(ink: string): void {
    if (ink !== '' && ink !== this.state.ink) this.store.set({ ink });
  }

  setView(view: View): void {
    this.store.set({ view });
  }

  setSearch(search: string): void {
    this.store.set({ search });
    this.later('search', SearchDelayMs, () => this.store.set({ searchDelayed: this.state.search }));
  }

  setPreviewText(previewText: string): void {
    this.store.set({ previewText });
    this.later('previewText', PreviewTextDelayMs,
      () => this.store.set({ previewTextDelayed: this.state.previewText }));
  }

  setSize(size: number): void {
    if (Number.isFinite(size) && size > 0) this.store.set({ size });
  }

  setMode(mode: ListMode): void {
    this.store.set({ mode });
  }

  setCategory(category: Category | null): void {
    this.store.set({ category });
  }

  setScript(script: string): void {
    this.store.set({ script });
  }

  setItalic(italic: boolean | null): void {
    this.store.set({ italic });
  }

  setVariableOnly(variableOnly: boolean): void {
    this.store.set({ variableOnly });
  }

  setSort(sort: SortKey): void {
    this.store.set({ sort });
  }

  /** Clears the search box and the filter chips (not the sort, mode or view). */
  clearSearchAndFilters(): void {
    const pending = this.timers.get('search');
    if (pending !== undefined) clearTimeout(pending);
    this.timers.delete('search');
    this.store.set({ search: '', searchDelayed: '', category: null, script: '', italic: null, variableOnly: false });
  }

  select(selection: Selection | null): void {
    this.store.set({ selection });
  }

  /** The list reports its number of matches. */
  setTotal(total: number): void {
    if (total !== this.state.total) this.store.set({ total });
  }

  openMenu(menu: MenuState): void {
    this.store.set({ menu });
  }

  closeMenu(): void {
    if (this.state.menu !== null) this.store.set({ menu: null });
  }

  openModal(modal: Modal): void {
    this.store.set({ modal });
  }

  closeModal(): void {
    this.store.set({ modal: null });
  }

  // --- Keyboard and pointer rules (the App component feeds them).

  /** Handles a key anywhere in the window; true when the browser's own
   *  action must be suppressed. */
  handleKey(key: { key: string; ctrlKey: boolean; metaKey: boolean }): boolean {
    if ((key.ctrlKey || key.metaKey) && key.key.toLowerCase() === 'f') {
      this.store.set((s) => ({ searchFocus: s.searchFocus + 1 }));
      return true;
    }
    if (key.key === 'Escape') {
      this.store.set((s) => ({ menu: null, selection: s.modal === null ? null : s.selection }));
    }
    return false;
  }
}

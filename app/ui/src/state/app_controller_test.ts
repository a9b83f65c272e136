import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { emptyStats, fakeApp, settle } from './testing';

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

const folder = { id: 1, path: '/fonts', files: 3, faces: 5 };
const reading = (done: number) => ({ folder: '/fonts', phase: 'reading', done, total: 100 });
const report = (added: number, removed: number, errors = 0) => ({
  folders: 1, error: null,
  report: { found: 10, unchanged: 0, added_or_changed: added, removed, faces: 9, errors, cancelled: false, millis: 5 },
});

describe('boot', () => {
  it('reads the three settings, then scripts and suggested folders, then the library', async () => {
    const t = fakeApp({
      getSetting: (key) => ({ theme: 'light', size: '72', previewText: 'Hamburgefonts' })[key] ?? null,
      scripts: () => [['latin', 'Latin'], ['latin-ext', 'Latin Extended']],
      suggestedFolders: () => ['/usr/share/fonts'],
      stats: () => ({ ...emptyStats, faces: 5 }),
      folders: () => [folder],
    });
    await t.app.start();
    const boot = t.fake.methods().filter((m) => m !== 'isScanning');
    expect(boot).toEqual(['getSetting', 'getSetting', 'getSetting', 'scripts', 'suggestedFolders',
      'stats', 'folders', 'collections']);
    expect(t.fake.callsOf('getSetting')).toEqual([['theme'], ['size'], ['previewText']]);
    const s = t.app.state;
    expect([s.theme, s.size, s.previewText, s.previewTextDelayed]).toEqual(['light', 72, 'Hamburgefonts', 'Hamburgefonts']);
    expect(s.scripts[1]).toEqual(['latin-ext', 'Latin Extended']);
    expect(s.suggested).toEqual(['/usr/share/fonts']);
    expect(s.folders).toEqual([folder]);
    // Reading the preferences writes nothing back.
    expect(t.fake.callsOf('setSetting')).toEqual([]);
  });

  it.each([
    ['theme of another kind', 'theme', 'blue', 'theme', 'dark'],
    ['size that is not a number', 'size', 'big', 'size', 36],
    ['empty size', 'size', '', 'size', 36],
    ['negative size', 'size', '-4', 'size', 36],
    ['empty preview text', 'previewText', '', 'previewText', ''],
  ] as const)('keeps the default for a %s', async (_case, key, stored, field, value) => {
    const t = fakeApp({ getSetting: (k) => (k === key ? stored : null) });
    await t.app.start();
    expect(t.app.state[field]).toBe(value);
    expect(t.app.state.toasts).toEqual([]);
  });

  it('stops at the first failure and shows its text', async () => {
    const t = fakeApp({ getSetting: () => { throw new Error('command get_setting not found'); } });
    await t.app.start();
    expect(t.fake.methods().filter((m) => m !== 'isScanning')).toEqual(['getSetting']);
    expect(t.app.state.toasts).toMatchObject([{ message: 'command get_setting not found', kind: 'error' }]);
    vi.advanceTimersByTime(6000);
    expect(t.app.state.toasts).toEqual([]);
  });

  it('writes theme, size and the delayed preview text back after boot, ignoring failures', async () => {
    const t = fakeApp({ setSetting: () => { throw new Error('disk full'); } });
    await t.app.start();
    t.app.toggleTheme();
    t.app.setSize(48);
    t.app.setPreviewText('Qu');
    t.app.setPreviewText('Quartz');
    expect(t.fake.callsOf('setSetting')).toEqual([['theme', 'light'], ['size', '48']]);
    vi.advanceTimersByTime(149);
    expect(t.app.state.previewTextDelayed).toBe('');
    vi.advanceTimersByTime(1);
    expect(t.app.state.previewTextDelayed).toBe('Quartz');
    expect(t.fake.callsOf('setSetting')).toEqual([['theme', 'light'], ['size', '48'], ['previewText', 'Quartz']]);
    await settle();
    expect(t.app.state.toasts).toEqual([]);
  });

  it('shows the welcome card only once an empty library is known', async () => {
    const { showsWelcome } = await import('./ui_state');
    const t = fakeApp();
    expect(showsWelcome(t.app.state)).toBe(false); // booting: no statistics yet
    await t.app.start();
    expect(showsWelcome(t.app.state)).toBe(true);
    t.emit('scan://progress', reading(0));
    expect(showsWelcome(t.app.state)).toBe(false);
  });
});

describe('isScanning at boot', () => {
  it('shows the scanning state before the first progress event', async () => {
    const t = fakeApp({ isScanning: () => true });
    await t.app.start();
    expect(t.app.state.progress).toEqual({ folder: '', phase: 'walking', done: 0, total: 0 });
  });

  it('an answer that arrives after "scan://done" leaves the idle state', async () => {
    let answer: (v: boolean) => void = () => undefined;
    const t = fakeApp({ isScanning: () => new Promise<boolean>((resolve) => (answer = resolve)) });
    await t.app.start();
    t.emit('scan://done', report(0, 0));
    answer(true);
    await settle();
    expect(t.app.state.progress).toBeNull();
  });

  it('an answer that arrives after a progress event keeps the real progress', async () => {
    let answer: (v: boolean) => void = () => undefined;
    const t = fakeApp({ isScanning: () => new Promise<boolean>((resolve) => (answer = resolve)) });
    await t.app.start();
    t.emit('scan://progress', reading(3));
    answer(true);
    await settle();
    expect(t.app.state.progress).toEqual(reading(3));
  });
});

describe('scan events', () => {
  it('refreshes on reading events at most every 1,500 ms, never while walking', async () => {
    const t = fakeApp();
    await t.app.start();
    const refreshes = () => t.fake.callsOf('stats').length - 1;
    t.emit('scan://progress', { folder: '/f', phase: 'walking', done: 40, total: 0 });
    t.emit('scan://progress', reading(0));
    expect([refreshes(), t.app.state.revision]).toEqual([0, 0]);
    t.emit('scan://progress', reading(1)); // the first qualifying event
    expect([refreshes(), t.app.state.revision]).toEqual([1, 1]);
    t.advance(1500);
    t.emit('scan://progress', reading(2)); // exactly 1,500 ms: not more than
    expect(refreshes()).toBe(1);
    t.advance(1);
    t.emit('scan://progress', reading(3));
    expect([refreshes(), t.app.state.revision]).toEqual([2, 2]);
    expect(t.app.state.progress).toEqual(reading(3));
  });

  it.each([
    ['nothing changed: no toast', report(0, 0), []],
    ['added and removed', report(1234, 2), [{ message: 'Library updated: 1,234 added or changed, 2 removed', kind: 'ok' }]],
    ['with unreadable files', report(3, 0, 2),
      [{ message: 'Library updated: 3 added or changed, 0 removed, 2 unreadable', kind: 'ok' }]],
    ['stopped by an error', { ...report(5, 0), error: 'disk I/O error' },
      [{ message: 'Scan stopped: disk I/O error', kind: 'error' }]],
    ['an unexpected payload', 'nonsense', []],
  ])('done, %s: clears progress and refreshes', async (_case, payload, toasts) => {
    const t = fakeApp({ isScanning: () => true });
    await t.app.start();
    t.emit('scan://done', payload);
    expect(t.app.state.progress).toBeNull();
    expect(t.app.state.revision).toBe(1);
    expect(t.app.state.toasts).toMatchObject(toasts);
  });

  it('reports restored fonts that were refused, only when there are some', async () => {
    const t = fakeApp();
    await t.app.start();
    t.emit('activation://restored', [5, 0]);
    t.emit('activation://restored', { bad: true });
    expect(t.app.state.toasts).toEqual([]);
    t.emit('activation://restored', [5, 2]);
    expect(t.app.state.toasts).toMatchObject([
      { message: '2 active fonts could not be restored (files moved or deleted).', kind: 'error' },
    ]);
  });

  it('a payload that is not JSON changes nothing', async () => {
    const t = fakeApp();
    await t.app.start();
    t.events.deliver('scan://progress', '{oops');
    expect(t.app.state.progress).toBeNull();
  });

  it('a failed event refresh keeps the earlier data', async () => {
    let fail = false;
    const t = fakeApp({
      folders: () => { if (fail) throw new Error('database is locked'); return [folder]; },
    });
    await t.app.start();
    fail = true;
    t.emit('scan://done', report(1, 0));
    await settle();
    expect(t.app.state.folders).toEqual([folder]);
  });
});

describe('drops', () => {
  it('drag enter and leave show and hide the overlay', async () => {
    const t = fakeApp();
    await t.app.start();
    t.emit('drag://enter', null);
    expect(t.app.state.dragging).toBe(true);
    t.emit('drag://leave', null);
    expect(t.app.state.dragging).toBe(false);
  });

  it('three fonts of one folder add that folder with addFolder', async () => {
    const t = fakeApp();
    await t.app.start();
    t.emit('drag://enter', null);
    t.emit('drag://drop', { paths: ['/f/a.ttf', '/f/b.otf', '/f/c.TTF'] });
    expect(t.app.state.dragging).toBe(false);
    await settle();
    expect(t.fake.callsOf('addFolder')).toEqual([['/f']]);
    expect(t.fake.callsOf('addFolders')).toEqual([]);
  });

  it('a folder and a font of another folder go to addFolders, then the library refreshes', async () => {
    const t = fakeApp();
    await t.app.start();
    const before = t.fake.callsOf('stats').length;
    t.emit('drag://drop', { paths: ['/lib', '/other/x.otf'] });
    await settle();
    expect(t.fake.callsOf('addFolders')).toEqual([[['/lib', '/other']]]);
    expect(t.fake.callsOf('stats').length).toBe(before + 1);
  });

  it('a refused drop shows the native text', async () => {
    const text = "Can't find the folder /gone.";
    const t = fakeApp({ addFolder: () => { throw new Error(text); } });
    await t.app.start();
    t.emit('drag://drop', { paths: ['/gone'] });
    await settle();
    expect(t.app.state.toasts).toMatchObject([{ message: text, kind: 'error' }]);
  });
});

describe('actions', () => {
  it('addFolder without a path asks the folder dialog; no choice does nothing', async () => {
    const t = fakeApp();
    await t.app.start();
    await t.app.addFolder();
    expect(t.shell.log).toEqual(['open_folder_dialog Choose a folder of fonts false']);
    expect(t.fake.callsOf('addFolder')).toEqual([]);
    t.shell.dialogAnswer = '/picked';
    await t.app.addFolder();
    expect(t.fake.callsOf('addFolder')).toEqual([['/picked']]);
  });

  it('toggleActive on a family switches all its faces and reports refusals', async () => {
    const t = fakeApp({
      familyFaces: () => [{ id: 1 }, { id: 2 }, { id: 3 }] as never,
      setActive: () => ({ changed: 2, failed: ['/f/c.ttf'] }),
    });
    await t.app.start();
    await t.app.toggleActive([1], true, 'Inter');
    expect(t.fake.callsOf('setActive')).toEqual([[[1, 2, 3], true]]);
    await t.app.toggleActive([4], false);
    expect(t.fake.callsOf('setActive')[1]).toEqual([[4], false]);
    expect(t.app.state.toasts.map((x) => x.message)).toEqual([
      '1 file(s) could not be activated.', '1 file(s) could not be deactivated.',
    ]);
    expect(t.app.state.revision).toBe(2);
  });

  it('toggleFavorite shows no toast on success and an error text on failure', async () => {
    let fail = false;
    const t = fakeApp({ setFavorite: () => { if (fail) throw new Error('readonly database'); return null; } });
    await t.app.start();
    await t.app.toggleFavorite([7], true);
    expect(t.app.state.toasts).toEqual([]);
    fail = true;
    await t.app.toggleFavorite([7], false);
    expect(t.app.state.toasts).toMatchObject([{ message: 'readonly database', kind: 'error' }]);
  });

  it('activateFiltered switches the matches not yet in the new state and reports the files switched', async () => {
    const t = fakeApp({
      faces: () => ({ total: 12000, offset: 0, rows: [] }),
      setActiveFilter: () => ({ changed: 5000, failed: [] }),
    });
    await t.app.start();
    t.app.setView({ kind: 'favorites' });
    t.app.setTotal(12000);
    await t.app.activateFiltered(true);
    const favourites = { text: '', sort: 'name', descending: false, favorite: true };
    expect(t.fake.callsOf('faces')).toEqual([[{ ...favourites, active: false }, 0, 1]]);
    expect(t.fake.callsOf('setActiveFilter')).toEqual([[{ ...favourites, active: false }, true]]);
    expect(t.app.state.toasts.map((x) => x.message)).toEqual([
      'Activating the first 5,000 matches. Narrow the filter to activate others.', '5,000 files activated',
    ]);
    await t.app.activateFiltered(false);
    expect(t.fake.callsOf('setActiveFilter')[1]).toEqual([{ ...favourites, active: true }, false]);
    expect(t.app.state.toasts.map((x) => x.message).slice(2)).toEqual([
      'Deactivating the first 5,000 matches. Narrow the filter to deactivate others.', '5,000 files deactivated',
    ]);
    expect(t.app.state.revision).toBe(2);
  });

  // The cap is in faces: 2,008 families holding 5,605 styles still warn.
  it.each([
    ['families', 2008, 5605, true, true], ['families', 2008, 5605, false, true],
    ['families', 4000, 5000, true, false], ['styles', 5001, 5001, true, true], ['styles', 5000, 5000, false, false],
  ] as const)('activateFiltered in mode %s with %d rows and %d faces to switch (on %s) warns: %s',
    async (mode, total, faces, on, warns) => {
      const t = fakeApp({
        faces: () => ({ total: faces, offset: 0, rows: [] }),
        setActiveFilter: () => ({ changed: 3, failed: [] }),
      });
      await t.app.start();
      t.app.setMode(mode);
      t.app.setTotal(total);
      await t.app.activateFiltered(on);
      const warnings = t.app.state.toasts.filter((x) => x.message.includes('first 5,000'));
      expect(warnings.length).toBe(warns ? 1 : 0);
    });

  it('activateFiltered in a list of active faces switches nothing on, and says so', async () => {
    const t = fakeApp();
    await t.app.start();
    t.app.setView({ kind: 'active' });
    await t.app.activateFiltered(true);
    expect(t.fake.callsOf('faces')).toEqual([]);
    expect(t.fake.callsOf('setActiveFilter')).toEqual([]);
    expect(t.app.state.toasts.map((x) => x.message)).toEqual(['0 files activated']);
    expect(t.app.state.revision).toBe(1);
  });

  it('activateFiltered reports refused files, and a failed count or switch by its text', async () => {
    const t = fakeApp({
      faces: () => ({ total: 2, offset: 0, rows: [] }),
      setActiveFilter: () => ({ changed: 1, failed: ['/f/gone.ttf'] }),
    });
    await t.app.start();
    await t.app.activateFiltered(true);
    expect(t.app.state.toasts.map((x) => [x.message, x.kind])).toEqual([
      ['1 files activated', 'ok'], ['1 file(s) could not be activated.', 'error'],
    ]);
    t.fake.handlers.faces = () => { throw new Error('database is locked'); };
    await t.app.activateFiltered(true);
    expect(t.fake.callsOf('setActiveFilter').length).toBe(1);
    expect(t.app.state.toasts.at(-1)).toMatchObject({ message: 'database is locked', kind: 'error' });
  });

  it('search reaches the filter 120 ms after the last keystroke', async () => {
    const t = fakeApp();
    await t.app.start();
    const first = t.app.state.filter;
    t.app.setSearch('ga');
    vi.advanceTimersByTime(100);
    t.app.setSearch('gar');
    vi.advanceTimersByTime(119);
    expect(t.app.state.filter).toBe(first);
    vi.advanceTimersByTime(1);
    expect(t.app.state.filter.text).toBe('gar');
  });

  it('refreshes that overlap store only the latest', async () => {
    const answers: Array<(v: unknown) => void> = [];
    const t = fakeApp();
    await t.app.start();
    t.fake.handlers.folders = () => new Promise((resolve) => answers.push(resolve));
    const first = t.app.refreshLibrary();
    const second = t.app.refreshLibrary();
    answers[1]?.([folder]);
    answers[0]?.([]);
    await Promise.all([first, second]);
    expect(t.app.state.folders).toEqual([folder]);
  });
});

describe('keyboard', () => {
  it('Ctrl+F and Cmd+F ask the search box for the focus and suppress the browser', () => {
    const t = fakeApp();
    expect(t.app.handleKey({ key: 'f', ctrlKey: true, metaKey: false })).toBe(true);
    expect(t.app.handleKey({ key: 'F', ctrlKey: false, metaKey: true })).toBe(true);
    expect(t.app.handleKey({ key: 'f', ctrlKey: false, metaKey: false })).toBe(false);
    expect(t.app.state.searchFocus).toBe(2);
  });

  it('Escape closes the menu and the detail panel, but not the panel under a dialog', () => {
    const t = fakeApp();
    t.app.select({ family: 'Inter', faceId: 1 });
    t.app.openMenu({ x: 1, y: 2, family: 'Inter', faceId: 1 });
    t.app.openModal({ kind: 'new' });
    t.app.handleKey({ key: 'Escape', ctrlKey: false, metaKey: false });
    expect([t.app.state.menu, t.app.state.selection]).toEqual([null, { family: 'Inter', faceId: 1 }]);
    t.app.closeModal();
    t.app.handleKey({ key: 'Escape', ctrlKey: false, metaKey: false });
    expect(t.app.state.selection).toBeNull();
  });
});

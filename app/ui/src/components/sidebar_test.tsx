import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import type { CollectionRow, FolderRow } from '../api/types';
import { emptyStats } from '../state/testing';
import type { UiState } from '../state/ui_state';
import { regionMounter } from './region_testing';
import { Sidebar } from './sidebar';

const mount = regionMounter();
const folder = (id: number, path: string, faces = 3): FolderRow => ({ id, path, files: faces, faces });
const collection = (id: number, name: string, color: string | null, faces = 2): CollectionRow =>
  ({ id, name, parent_id: null, color, faces });
const scanning = { folder: '', phase: 'walking', done: 0, total: 0 } as const;

function sidebar(state: Partial<UiState>, handlers: Parameters<typeof mount>[1] = {}) {
  const r = mount(<Sidebar />, handlers);
  act(() => r.app.store.set(state));
  return r;
}

const rescan = (r: ReturnType<typeof sidebar>) => r.one('[data-testid=rescan]') as HTMLButtonElement;

describe('Sidebar', () => {
  it('views show their counts once the statistics arrive; Duplicates only when there are any', () => {
    const r = sidebar({});
    const counts = () => r.all('.nav').slice(0, 5).map((b) => [b.querySelector('.label')?.textContent,
      b.querySelector('.count')?.textContent ?? null]);
    expect(counts()).toEqual([['All fonts', null], ['Active', null], ['Favourites', null],
      ['Added this week', null], ['Duplicates', null]]);
    act(() => r.app.store.set({ stats: { ...emptyStats, families: 12000, active: 3, favorites: 0, duplicates: 0 } }));
    expect(counts()).toEqual([['All fonts', '12,000'], ['Active', '3'], ['Favourites', '0'],
      ['Added this week', null], ['Duplicates', null]]);
    act(() => r.app.store.set({ stats: { ...emptyStats, duplicates: 4 } }));
    expect(counts()[4]).toEqual(['Duplicates', '4']);
  });

  it('a view entry selects its view and is highlighted', () => {
    const r = sidebar({});
    r.click(r.one('[data-testid=view-favorites]'));
    expect(r.app.state.view).toEqual({ kind: 'favorites' });
    expect(r.all('.nav.current').map((b) => b.dataset.testid)).toEqual(['view-favorites']);
  });

  it.each([
    ['no folder', [], null, true, 'Add a font folder first'],
    ['no folder while scanning', [], scanning, true, 'Add a font folder first'],
    ['a folder, scanning', [folder(1, '/f')], scanning, true, 'Rescan all folders'],
    ['a folder, idle', [folder(1, '/f')], null, false, 'Rescan all folders'],
  ] as const)('Rescan with %s', (_case, folders, progress, disabled, title) => {
    const r = sidebar({ folders: [...folders], progress });
    expect([rescan(r).disabled, rescan(r).title]).toEqual([disabled, title]);
  });

  it.each([
    ['a started scan says nothing', (): boolean => true, []],
    ['a running scan is reported', (): boolean => false, [{ message: 'A scan is already running.', kind: 'ok' }]],
    ['a failure shows its text', (): boolean => { throw new Error('database is locked'); },
      [{ message: 'database is locked', kind: 'error' }]],
  ] as const)('Rescan: %s', async (_case, answer, toasts) => {
    const r = sidebar({ folders: [folder(1, '/f')] }, { rescan: answer });
    r.click(rescan(r));
    await r.flush();
    expect(r.fake.methods()).toEqual(['rescan']);
    expect(r.app.state.toasts).toMatchObject(toasts);
  });

  it('collections: hint when there are none; dot, name and count; click selects, double click renames', () => {
    const r = sidebar({});
    expect(r.root.textContent).toContain('Group fonts by project or client.');
    const plain = collection(9, 'No colour', null, 0);
    act(() => r.app.store.set({ collections: [collection(4, 'Client: Sunrise', '#F2C14E', 12), plain] }));
    expect(r.root.textContent).not.toContain('Group fonts by project or client.');
    const entries = r.all('[data-testid=collection]');
    expect(entries.map((e) => [e.querySelector('.label')?.textContent, e.querySelector('.count')?.textContent]))
      .toEqual([['Client: Sunrise', '12'], ['No colour', '0']]);
    const dots = entries.map((e) => (e.querySelector('.dot') as HTMLElement).style.background);
    expect(dots[0]).toMatch(/#F2C14E|rgb\(242, 193, 78\)/i);
    expect(dots[1]).toBe('var(--ink-3)');
    r.click(entries[0]!);
    expect(r.app.state.view).toEqual({ kind: 'collection', id: 4 });
    act(() => {
      entries[1]!.dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    expect(r.app.state.modal).toEqual({ kind: 'rename', collection: plain });
    r.click(r.one('[data-testid=new-collection]'));
    expect(r.app.state.modal).toEqual({ kind: 'new' });
    expect(r.one('[data-testid=new-collection]').title).toBe('New collection');
  });

  it('folders: label, face count, full path as tooltip; the plus button opens the folder dialog', async () => {
    const r = sidebar({ folders: [folder(1, '/home/a/Fonts', 10), folder(2, '/media/b/fonts', 1234), folder(3, '/srv/type')] });
    const entries = r.all('[data-testid=folder]');
    expect(entries.map((e) => [e.querySelector('.label')?.textContent, e.querySelector('.count')?.textContent, e.title]))
      .toEqual([['a › Fonts', '10', '/home/a/Fonts'], ['b › fonts', '1,234', '/media/b/fonts'], ['type', '3', '/srv/type']]);
    r.click(entries[1]!);
    expect(r.app.state.view).toEqual({ kind: 'folder', id: 2 });
    const plus = r.one('[data-testid=add-folder]');
    expect(plus.title).toBe('Add folder');
    r.click(plus);
    await r.flush();
    expect(r.shell.log).toEqual(['open_folder_dialog Choose a folder of fonts false']);
  });

  it('the theme button shows a sun in the dark theme and a moon in the light one', () => {
    const r = sidebar({});
    const button = r.one('[data-testid=theme-toggle]');
    expect(button.title).toBe('Theme');
    const icon = () => button.innerHTML;
    const dark = icon();
    r.click(button);
    expect(r.app.state.theme).toBe('light');
    expect(icon()).not.toBe(dark);
  });
});

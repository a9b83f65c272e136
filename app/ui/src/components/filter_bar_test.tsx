import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import type { CollectionRow, FolderRow } from '../api/types';
import { emptyStats } from '../state/testing';
import type { UiState, View } from '../state/ui_state';
import { FilterBar, viewName } from './filter_bar';
import { regionMounter } from './region_testing';
import { scrollStep, stripEdges } from './chip_strip';

const mount = regionMounter();
const collections: CollectionRow[] = [{ id: 4, name: 'Sunrise', parent_id: null, color: null, faces: 3 }];
const folders: FolderRow[] = [{ id: 2, path: '/home/me/fonts', files: 1, faces: 1 }];

function bar(state: Partial<UiState> = {}, handlers: Parameters<typeof mount>[1] = {}) {
  const r = mount(<FilterBar />, handlers);
  act(() => r.app.store.set({ scripts: [['latin', 'Latin'], ['latin-ext', 'Latin Extended'], ['greek', 'Greek']], ...state }));
  const chip = (id: string) => r.one(`[data-testid=chip-${id}]`);
  const choose = (id: string, label: string) => {
    r.click(chip(id));
    const option = r.all('[data-testid=menu-option]').find((o) => o.textContent === label);
    if (!option) throw new Error(`no option ${label} in ${id}`);
    r.click(option);
  };
  const options = (id: string) => {
    r.click(chip(id));
    const texts = r.all('[data-testid=menu-option]').map((o) => o.textContent);
    r.click(chip(id));
    return texts;
  };
  const on = () => r.all('.chip.on').map((c) => c.textContent);
  return { ...r, chip, choose, options, on };
}

describe('FilterBar', () => {
  it('menus list their choices in order', () => {
    const b = bar();
    expect(b.options('category')).toEqual(['All styles of type', 'Serif', 'Sans serif', 'Slab', 'Script', 'Display',
      'Monospace', 'Symbol', 'Unclassified']);
    expect(b.options('language')).toEqual(['Any language', 'Latin', 'Latin Extended', 'Greek']);
    expect(b.options('sort')).toEqual(['Sort: A to Z', 'Sort: newest', 'Sort: most styles', 'Sort: most glyphs',
      'Sort: lightest']);
    expect(b.all('[data-testid=menu-option]')).toEqual([]);
  });

  it('each chip changes the filter and is highlighted while it applies; the sort never is', () => {
    const b = bar();
    b.choose('category', 'Slab');
    b.choose('language', 'Greek');
    b.click(b.chip('variable'));
    b.choose('sort', 'Sort: most styles');
    expect(b.app.state.filter).toMatchObject({ categories: [3], scripts: ['greek'], variable: true, sort: 'styles',
      descending: true });
    expect(b.on()).toEqual(['Slab', 'Greek', 'Variable']);
    expect(b.chip('sort').textContent).toBe('Sort: most styles');
    b.choose('category', 'All styles of type');
    b.choose('language', 'Any language');
    b.click(b.chip('variable'));
    expect(b.on()).toEqual([]);
    expect(b.app.state.filter).toEqual({ text: '', sort: 'styles', descending: true });
  });

  it.each([
    [null, 'upright', false, ['Upright']],
    [false, 'upright', null, []],
    [false, 'italic', true, ['Italic']],
    [true, 'italic', null, []],
    [true, 'upright', false, ['Upright']],
  ] as const)('italic %s, click on %s: italic becomes %s', (from, chip, to, on) => {
    const b = bar({ italic: from });
    b.click(b.chip(chip));
    expect(b.app.state.italic).toBe(to);
    expect(b.on()).toEqual(on);
  });

  it.each([
    [{ kind: 'all' }, 'All fonts'],
    [{ kind: 'active' }, 'Active'],
    [{ kind: 'favorites' }, 'Favourites'],
    [{ kind: 'recent' }, 'Added this week'],
    [{ kind: 'duplicates' }, 'Duplicates'],
    [{ kind: 'collection', id: 4 }, 'Sunrise'],
    [{ kind: 'collection', id: 5 }, 'Collection'],
    [{ kind: 'folder', id: 2 }, '/home/me/fonts'],
    [{ kind: 'folder', id: 3 }, 'Folder'],
  ] as Array<[View, string]>)('view %j is named %s', (view, name) => {
    expect(viewName(view, collections, folders)).toBe(name);
  });

  it.each([
    [0, 'families', '0 families'],
    [1, 'families', '1 family'],
    [12345, 'families', '12,345 families'],
    [1, 'styles', '1 style'],
    [2, 'styles', '2 styles'],
  ] as const)('count %d in mode %s reads "%s"', (total, mode, text) => {
    const b = bar({ total, mode });
    expect(b.one('[data-testid=count]').textContent).toBe(text);
    expect(b.one('[data-testid=view-name]').textContent).toBe('All fonts ·');
    expect(b.one('[data-testid=view-name]').title).toBe('All fonts');
  });

  it.each([
    ['an empty list', { total: 0, view: { kind: 'active' } }, []],
    ['nothing active', { total: 3 }, ['Activate all']],
    ['something active', { total: 3, stats: { ...emptyStats, active: 1 } }, ['Activate all', 'Deactivate all']],
    ['the Active view', { total: 3, view: { kind: 'active' } }, ['Activate all', 'Deactivate all']],
  ] as Array<[string, Partial<UiState>, string[]]>)('bulk buttons with %s', (_case, state, buttons) => {
    const b = bar(state);
    expect(b.all('.btn').map((x) => x.textContent)).toEqual(buttons);
    if (buttons.length) expect(b.one('[data-testid=activate-all]').title).toBe('Activate everything in this list');
  });

  it('"Deactivate all" in the Active view switches everything off, then reads everything again', async () => {
    const b = bar({ total: 3, view: { kind: 'active' } }, { deactivateAll: () => ({ changed: 3, failed: [] }) });
    b.click(b.one('[data-testid=deactivate-all]'));
    await b.flush();
    expect(b.fake.methods()).toEqual(['deactivateAll', 'stats', 'folders', 'collections']);
    expect(b.app.state.revision).toBe(1);
  });

  it('"Deactivate all" in Favourites switches off only the listed favourites, warning above 5,000', async () => {
    const b = bar({ total: 6000, view: { kind: 'favorites' }, stats: { ...emptyStats, active: 9 } },
      { faces: () => ({ total: 6000, offset: 0, rows: [] }), setActiveFilter: () => ({ changed: 5000, failed: [] }) });
    act(() => b.app.store.set({ filter: { text: '', sort: 'name', descending: false, favorite: true } }));
    b.click(b.one('[data-testid=deactivate-all]'));
    await b.flush();
    // Only the favourites that are active: the toast counts files really switched off.
    expect(b.fake.callsOf('setActiveFilter')).toEqual([
      [{ text: '', sort: 'name', descending: false, favorite: true, active: true }, false]]);
    expect(b.fake.callsOf('deactivateAll')).toEqual([]);
    expect(b.app.state.toasts.map((t) => t.message)).toEqual([
      'Deactivating the first 5,000 matches. Narrow the filter to deactivate others.', '5,000 files deactivated',
    ]);
  });

  it('a chip menu closes on Escape and on a press elsewhere', () => {
    const b = bar();
    b.click(b.chip('sort'));
    act(() => {
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    });
    expect(b.all('[data-testid=menu-option]')).toEqual([]);
    b.click(b.chip('sort'));
    act(() => {
      document.body.dispatchEvent(new Event('pointerdown', { bubbles: true }));
    });
    expect(b.all('[data-testid=menu-option]')).toEqual([]);
  });
});

describe('chip strip edges', () => {
  it.each([
    // scrollLeft, scrollWidth, clientWidth → before, after
    [0, 500, 500, false, false],
    [0, 800, 500, false, true],
    [2, 800, 500, false, true],
    [3, 800, 500, true, true],
    [298, 800, 500, true, false],
    [297, 800, 500, true, true],
  ])('scrolled %d of %d in %d', (left, width, visible, before, after) => {
    expect(stripEdges(left, width, visible)).toEqual({ before, after });
  });

  it('a scroll button moves by the larger of 160 pixels and 0.7 of the visible width', () => {
    expect([scrollStep(100), scrollStep(228), scrollStep(1000)]).toEqual([160, 160, 700]);
  });
});

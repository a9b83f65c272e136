import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import type { UiState, View } from '../state/ui_state';
import { EmptyState } from './empty_state';
import { regionMounter } from './region_testing';

const mount = regionMounter();
const walking = { folder: '', phase: 'walking', done: 0, total: 0 } as const;
const reading = { folder: '/f', phase: 'reading', done: 12, total: 3400 } as const;

function empty(state: Partial<UiState>) {
  const r = mount(<EmptyState />);
  act(() => r.app.store.set(state));
  return { ...r, heading: () => r.one('h2').textContent, text: () => r.one('p').textContent };
}

describe('EmptyState', () => {
  it.each([
    [{ kind: 'all' }, 'No fonts match', 'Try a shorter search or clear a filter.'],
    [{ kind: 'recent' }, 'No fonts match', 'Try a shorter search or clear a filter.'],
    [{ kind: 'folder', id: 1 }, 'No fonts match', 'Try a shorter search or clear a filter.'],
    [{ kind: 'active' }, 'Nothing active yet',
      'Flip the switch on any font to make it available in every app, without installing it.'],
    [{ kind: 'favorites' }, 'No favourites yet', 'Star the fonts you reach for most and they will live here.'],
    [{ kind: 'collection', id: 3 }, 'This collection is empty', 'Right-click any font and choose Add to collection.'],
    [{ kind: 'duplicates' }, 'No duplicates', 'Every font in your library is unique. Nice and tidy.'],
  ] as Array<[View, string, string]>)('view %j: %s', (view, heading, text) => {
    const e = empty({ view });
    expect([e.heading(), e.text()]).toEqual([heading, text]);
    expect(e.all('[data-testid=clear-filters]')).toEqual([]);
  });

  it.each([
    ['no total yet, all fonts', { view: { kind: 'all' }, progress: walking },
      'Looking through your folders. Fonts appear here as soon as they are indexed.'],
    ['a total, a folder view', { view: { kind: 'folder', id: 2 }, progress: reading },
      '12 of 3,400 files read. Fonts appear here as soon as they are indexed.'],
  ] as Array<[string, Partial<UiState>, string]>)('a running scan: %s', (_case, state, text) => {
    const e = empty(state);
    expect([e.heading(), e.text()]).toEqual(['Reading your fonts', text]);
    expect(e.one('.tile .spin')).toBeTruthy();
  });

  it('a scan with other views or a filter shows the view word; Favourites during a scan stays itself', () => {
    expect(empty({ view: { kind: 'favorites' }, progress: reading }).heading()).toBe('No favourites yet');
  });

  it.each([
    ['search text', { searchDelayed: 'zz' }],
    ['category', { category: 1 }],
    ['language', { script: 'greek' }],
    ['upright', { italic: false }],
    ['variable', { variableOnly: true }],
  ] as Array<[string, Partial<UiState>]>)('with %s: "No fonts match" during a scan, and the clear button', (_case, state) => {
    const e = empty({ progress: reading, sort: 'glyphs', mode: 'styles', view: { kind: 'folder', id: 2 }, ...state });
    expect(e.heading()).toBe('No fonts match');
    const clear = e.one('[data-testid=clear-filters]');
    expect(clear.textContent).toBe('Clear search and filters');
    e.click(clear);
    const s = e.app.state;
    expect([s.search, s.searchDelayed, s.category, s.script, s.italic, s.variableOnly]).toEqual(['', '', null, '', null, false]);
    expect([s.sort, s.mode, s.view]).toEqual(['glyphs', 'styles', { kind: 'folder', id: 2 }]);
  });
});

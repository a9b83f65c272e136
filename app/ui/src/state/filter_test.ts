import { describe, expect, it } from 'vitest';
import { buildFilter, switchingFilter, type FilterInputs } from './filter';
import { initialUiState } from './ui_state';

const now = 1_700_000_000_500; // ms
const base: FilterInputs = initialUiState;

describe('buildFilter', () => {
  it.each<[string, Partial<FilterInputs>, Record<string, unknown>]>([
    ['all', {}, { text: '', sort: 'name', descending: false }],
    ['active', { view: { kind: 'active' } }, { text: '', sort: 'name', descending: false, active: true }],
    ['favorites', { view: { kind: 'favorites' } }, { text: '', sort: 'name', descending: false, favorite: true }],
    ['duplicates', { view: { kind: 'duplicates' } }, { text: '', sort: 'name', descending: false, duplicates: true }],
    ['recent', { view: { kind: 'recent' } },
      { text: '', sort: 'name', descending: false, added_since: 1_700_000_000 - 604800 }],
    ['collection', { view: { kind: 'collection', id: 4 } },
      { text: '', sort: 'name', descending: false, collection_id: 4 }],
    ['folder', { view: { kind: 'folder', id: 2 } }, { text: '', sort: 'name', descending: false, folder_id: 2 }],
    ['chips and search', { searchDelayed: 'grot', category: 2, script: 'cyrillic', italic: false, variableOnly: true },
      { text: 'grot', sort: 'name', descending: false, categories: [2], scripts: ['cyrillic'], italic: false,
        variable: true }],
    ['category 0 (unclassified) is a condition', { category: 0 },
      { text: '', sort: 'name', descending: false, categories: [0] }],
    ['sort added descends', { sort: 'added' }, { text: '', sort: 'added', descending: true }],
    ['sort styles descends', { sort: 'styles' }, { text: '', sort: 'styles', descending: true }],
    ['sort glyphs descends', { sort: 'glyphs' }, { text: '', sort: 'glyphs', descending: true }],
    ['sort weight ascends', { sort: 'weight' }, { text: '', sort: 'weight', descending: false }],
  ])('%s', (_view, inputs, filter) => {
    expect(buildFilter({ ...base, ...inputs }, now)).toStrictEqual(filter);
  });
});

describe('switchingFilter', () => {
  const list = { text: 'gar', sort: 'added' as const, descending: true, favorite: true };
  it.each([
    ['switching on a list', list, true, { ...list, active: false }],
    ['switching off a list', list, false, { ...list, active: true }],
    ['switching off the Active view', { ...list, active: true }, false, { ...list, active: true }],
    ['switching on the Active view', { ...list, active: true }, true, null],
  ] as const)('%s', (_case, filter, on, want) => {
    const before = { ...filter };
    expect(switchingFilter(filter, on)).toEqual(want);
    expect(filter).toEqual(before); // the list's own filter stays as it is
  });
});

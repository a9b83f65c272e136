// The list's Filter, built from the view, the search and the filter chips.
import type { Filter } from '../api/types';
import type { UiState } from './ui_state';

export const RecentSeconds = 604800; // seven days

export type FilterInputs = Pick<
  UiState, 'searchDelayed' | 'sort' | 'category' | 'script' | 'italic' | 'variableOnly' | 'view'
>;

/** `nowMs` is the current time in milliseconds (the "recent" view counts
 *  back seven days from it). */
export function buildFilter(s: FilterInputs, nowMs: number): Filter {
  const filter: Filter = {
    text: s.searchDelayed,
    sort: s.sort,
    descending: s.sort === 'added' || s.sort === 'styles' || s.sort === 'glyphs',
  };
  if (s.category !== null) filter.categories = [s.category];
  if (s.script !== '') filter.scripts = [s.script];
  if (s.italic !== null) filter.italic = s.italic;
  if (s.variableOnly) filter.variable = true;
  switch (s.view.kind) {
    case 'active':
      filter.active = true;
      break;
    case 'favorites':
      filter.favorite = true;
      break;
    case 'duplicates':
      filter.duplicates = true;
      break;
    case 'recent':
      filter.added_since = Math.floor(nowMs / 1000) - RecentSeconds;
      break;
    case 'collection':
      filter.collection_id = s.view.id;
      break;
    case 'folder':
      filter.folder_id = s.view.id;
      break;
    case 'all':
      break;
  }
  return filter;
}

/** What a bulk switch of the list asks for: the list's matches that are not
 *  yet in the new state, so that the switch spends its cap on faces that
 *  change and reports only those; null when the list holds only faces in
 *  that state already (the Active view switched on). */
export function switchingFilter(filter: Filter, on: boolean): Filter | null {
  if (filter.active === on) return null;
  return { ...filter, active: !on };
}

export function filterInputsChanged(a: FilterInputs, b: FilterInputs): boolean {
  return a.searchDelayed !== b.searchDelayed || a.sort !== b.sort || a.category !== b.category ||
    a.script !== b.script || a.italic !== b.italic || a.variableOnly !== b.variableOnly || a.view !== b.view;
}

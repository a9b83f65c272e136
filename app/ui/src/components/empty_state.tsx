// What the list shows when nothing matches: the scan's progress on a
// library still being read, otherwise a word for the view.
import type { ComponentChildren } from 'preact';
import { formatNumber } from '../lib/format';
import { useApp, useUi } from '../state/hooks';
import type { UiState, View } from '../state/ui_state';
import { BoltIcon, CopyIcon, FolderIcon, RefreshIcon, SearchIcon, StarIcon } from './icons';

/** A search text (after its delay) or a filter chip narrows the list. */
export const narrowed = (s: UiState) =>
  s.searchDelayed !== '' || s.category !== null || s.script !== '' || s.italic !== null || s.variableOnly;

interface Look {
  icon: ComponentChildren;
  heading: string;
  text: string;
}

/** The empty list of a view that the table does not name: nothing matches. */
const NoMatch: Look = { icon: <SearchIcon size={36} />, heading: 'No fonts match', text: 'Try a shorter search or clear a filter.' };

const ViewLooks: Partial<Record<View['kind'], Look>> = {
  active: { icon: <BoltIcon size={36} />, heading: 'Nothing active yet',
    text: 'Flip the switch on any font to make it available in every app, without installing it.' },
  favorites: { icon: <StarIcon size={36} />, heading: 'No favourites yet',
    text: 'Star the fonts you reach for most and they will live here.' },
  collection: { icon: <FolderIcon size={36} />, heading: 'This collection is empty',
    text: 'Right-click any font and choose Add to collection.' },
  duplicates: { icon: <CopyIcon size={36} />, heading: 'No duplicates',
    text: 'Every font in your library is unique. Nice and tidy.' },
};

export const emptyLook = (view: View): Look => ViewLooks[view.kind] ?? NoMatch;

export function EmptyState() {
  const app = useApp();
  const progress = useUi((s) => s.progress);
  const view = useUi((s) => s.view);
  const isNarrowed = useUi(narrowed);
  const readingAll = progress !== null && !isNarrowed && (view.kind === 'all' || view.kind === 'folder');
  let look: Look;
  if (readingAll) {
    look = {
      icon: <span class="spin"><RefreshIcon size={36} /></span>,
      heading: 'Reading your fonts',
      text: progress.total > 0
        ? `${formatNumber(progress.done)} of ${formatNumber(progress.total)} files read. Fonts appear here as soon as they are indexed.`
        : 'Looking through your folders. Fonts appear here as soon as they are indexed.',
    };
  } else {
    look = emptyLook(view);
  }
  return (
    <section class="card empty-state" data-testid="empty-state">
      <div class="tile">{look.icon}</div>
      <h2>{look.heading}</h2>
      <p>{look.text}</p>
      {isNarrowed && (
        <div class="actions">
          <button class="btn" data-testid="clear-filters" onClick={() => app.clearSearchAndFilters()}>
            Clear search and filters
          </button>
        </div>
      )}
    </section>
  );
}

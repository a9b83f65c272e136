// What the list shows when nothing matches. (A first form.)
import { useUi } from '../state/hooks';
import { SearchIcon } from './icons';

export function EmptyState() {
  const scanning = useUi((s) => s.progress !== null);
  return (
    <section class="card empty-state" data-testid="empty-state">
      <div class="tile"><SearchIcon size={36} /></div>
      <h2>{scanning ? 'Reading your fonts' : 'No fonts match'}</h2>
      <p>{scanning ? 'Looking through your folders. Fonts appear here as soon as they are indexed.'
        : 'Try a shorter search or clear a filter.'}</p>
    </section>
  );
}

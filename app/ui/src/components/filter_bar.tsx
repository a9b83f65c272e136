// Filter chips, sort, the view's name and count. (A first form: the count.)
import { formatNumber } from '../lib/format';
import { useUi } from '../state/hooks';

export function FilterBar() {
  const total = useUi((s) => s.total);
  const mode = useUi((s) => s.mode);
  const noun = mode === 'families' ? (total === 1 ? ' family' : ' families') : total === 1 ? ' style' : ' styles';
  return (
    <div class="filter-bar" style={{ padding: '10px 18px', borderBottom: '1px solid var(--line)', color: 'var(--ink-3)' }}>
      <span class="count">{formatNumber(total)}{noun}</span>
    </div>
  );
}

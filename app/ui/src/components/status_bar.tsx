// Library counts and scan progress. (A first form.)
import { formatNumber } from '../lib/format';
import { useApp, useUi } from '../state/hooks';

export function StatusBar() {
  const app = useApp();
  const stats = useUi((s) => s.stats);
  const progress = useUi((s) => s.progress);
  return (
    <footer class="status-bar" style={{ display: 'flex', alignItems: 'center', gap: '16px', padding: '0 18px',
      background: 'var(--bg)', borderTop: '1px solid var(--line)', color: 'var(--ink-3)', fontSize: '11.5px',
      fontVariantNumeric: 'tabular-nums' }}>
      {stats && <span>{formatNumber(stats.families)} families · {formatNumber(stats.faces)} styles</span>}
      <span style={{ flex: 1 }} />
      {progress && (
        <span data-testid="scan-status">
          {progress.phase === 'walking' ? 'Looking for fonts…' : progress.phase === 'reading'
            ? `Reading fonts ${formatNumber(progress.done)} of ${formatNumber(progress.total)}` : 'Tidying up…'}
          {' '}
          <button class="btn ghost small" onClick={() => void app.api.cancelScan().catch(() => undefined)}>Stop</button>
        </span>
      )}
    </footer>
  );
}

// Library counts and the running scan's phase, progress and Stop.
import './status_bar.css';
import type { LibraryStats, ScanProgress } from '../api/types';
import { formatNumber } from '../lib/format';
import { useApp, useUi } from '../state/hooks';
import type { ListMode } from '../state/ui_state';

/** The counts at the left: how much of the library the list shows. */
export function countsText(stats: LibraryStats, total: number, mode: ListMode): string {
  const n = formatNumber;
  let text: string;
  if (mode === 'families') {
    text = total === stats.families ? `${n(stats.families)} families`
      : `${n(total)} of ${n(stats.families)} families shown`;
    text += ` · ${n(stats.faces)} styles`;
  } else {
    text = `${n(stats.families)} families · ` +
      (total === stats.faces ? `${n(stats.faces)} styles` : `${n(total)} of ${n(stats.faces)} styles shown`);
  }
  return `${text} · ${n(stats.active)} active`;
}

/** What the scan is doing, in its phase's words. */
export function scanText(progress: ScanProgress): string {
  switch (progress.phase) {
    case 'walking':
      return progress.done > 0 ? `Looking for fonts… ${formatNumber(progress.done)} found` : 'Looking for fonts… ';
    case 'reading':
      return progress.total > 0 ? `Reading fonts ${formatNumber(progress.done)} of ${formatNumber(progress.total)}`
        : `Reading fonts ${formatNumber(progress.done)}…`;
    default:
      return 'Tidying up…';
  }
}

/** Width of the progress fill in percent, or null while the total is
 *  unknown (the bar then shows a sliding segment). */
export function progressFill(progress: ScanProgress): number | null {
  if (progress.total <= 0) return null;
  return Math.min(100, Math.max(0, (progress.done / progress.total) * 100));
}

export function StatusBar() {
  const app = useApp();
  const stats = useUi((s) => s.stats);
  const total = useUi((s) => s.total);
  const mode = useUi((s) => s.mode);
  const progress = useUi((s) => s.progress);
  const fill = progress ? progressFill(progress) : null;
  return (
    <footer class="status-bar" data-testid="status-bar">
      {stats && <span data-testid="status-counts">{countsText(stats, total, mode)}</span>}
      {stats && stats.errors > 0 && (
        <span class="unreadable" data-testid="status-unreadable">{formatNumber(stats.errors)} unreadable files</span>
      )}
      <span class="spacer" />
      {progress && (
        <span class="scan" data-testid="scan-status">
          <span data-testid="scan-text">{scanText(progress)}</span>
          <span class={fill === null ? 'progress indeterminate' : 'progress'} role="progressbar"
            aria-valuemin={0} aria-valuemax={progress.total} aria-valuenow={progress.done}>
            <span class="fill" style={fill === null ? undefined : { width: `${fill}%` }} />
          </span>
          <button class="stop" data-testid="stop-scan" onClick={() => void app.api.cancelScan().catch(() => undefined)}>
            Stop
          </button>
        </span>
      )}
    </footer>
  );
}

import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import type { ScanProgress } from '../api/types';
import { emptyStats } from '../state/testing';
import type { UiState } from '../state/ui_state';
import { regionMounter } from './region_testing';
import { StatusBar } from './status_bar';

const mount = regionMounter();
const stats = { ...emptyStats, files: 900, faces: 12345, families: 2345, active: 7 };
const scan = (phase: ScanProgress['phase'], done: number, total: number): ScanProgress =>
  ({ folder: '/fonts', phase, done, total });

function statusBar(state: Partial<UiState>) {
  const r = mount(<StatusBar />);
  act(() => r.app.store.set(state));
  return r;
}

describe('StatusBar', () => {
  it.each([
    ['families, the whole library', 'families', 2345, '2,345 families · 12,345 styles · 7 active'],
    ['families, a filtered list', 'families', 12, '12 of 2,345 families shown · 12,345 styles · 7 active'],
    ['styles, the whole library', 'styles', 12345, '2,345 families · 12,345 styles · 7 active'],
    ['styles, a filtered list', 'styles', 1, '2,345 families · 1 of 12,345 styles shown · 7 active'],
  ] as const)('counts: %s', (_case, mode, total, text) => {
    const r = statusBar({ stats, mode, total });
    expect(r.one('[data-testid=status-counts]').textContent).toBe(text);
  });

  it('shows nothing before the statistics, and the unreadable files only when there are any', () => {
    const r = statusBar({});
    expect(r.root.textContent).toBe('');
    act(() => r.app.store.set({ stats, total: 2345 }));
    expect(r.all('[data-testid=status-unreadable]')).toEqual([]);
    act(() => r.app.store.set({ stats: { ...stats, errors: 1204 } }));
    expect(r.one('[data-testid=status-unreadable]').textContent).toBe('1,204 unreadable files');
  });

  it.each([
    ['walking, nothing found yet', scan('walking', 0, 0), 'Looking for fonts… ', null],
    ['walking, some found', scan('walking', 1500, 0), 'Looking for fonts… 1,500 found', null],
    ['reading with a total', scan('reading', 250, 1000), 'Reading fonts 250 of 1,000', '25%'],
    ['reading without a total', scan('reading', 250, 0), 'Reading fonts 250…', null],
    ['writing', scan('writing', 1000, 1000), 'Tidying up…', '100%'],
    ['done', scan('done', 1000, 1000), 'Tidying up…', '100%'],
  ] as const)('scan phase: %s', (_case, progress, text, width) => {
    const r = statusBar({ stats, progress });
    expect(r.one('[data-testid=scan-text]').textContent).toBe(text);
    const bar = r.one('[role=progressbar]');
    expect(bar.classList.contains('indeterminate')).toBe(width === null);
    expect((bar.firstElementChild as HTMLElement).style.width).toBe(width ?? '');
  });

  it('Stop cancels the scan; the scan part goes when the scan ends', async () => {
    const r = statusBar({});
    r.fake.handlers.cancelScan = () => null;
    await act(() => r.app.start());
    r.emit('scan://progress', scan('reading', 1, 2));
    await r.flush();
    r.click(r.one('[data-testid=stop-scan]'));
    expect(r.fake.callsOf('cancelScan')).toEqual([[]]);
    r.emit('scan://done', { folders: 1, report: {}, error: null });
    await r.flush();
    expect(r.all('[data-testid=scan-status]')).toEqual([]);
  });
});

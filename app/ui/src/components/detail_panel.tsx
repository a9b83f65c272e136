// The selected family's styles, tester, glyphs and information. (A first
// form: the family name and the close button.)
import { useApp, useUi } from '../state/hooks';
import { CloseIcon } from './icons';

export function DetailPanel() {
  const app = useApp();
  const selection = useUi((s) => s.selection);
  if (!selection) return null;
  return (
    <aside class="detail-panel" data-testid="detail-panel"
      style={{ background: 'var(--bg-2)', borderLeft: '1px solid var(--line)', minHeight: 0 }}>
      <header style={{ display: 'flex', alignItems: 'center', padding: '18px 20px 12px' }}>
        <h2 style={{ flex: 1, margin: 0, fontSize: '18px', fontWeight: 600 }}>{selection.family}</h2>
        <button class="btn ghost small" title="Close" aria-label="Close" onClick={() => app.select(null)}>
          <CloseIcon />
        </button>
      </header>
    </aside>
  );
}

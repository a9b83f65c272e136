// Covers the window while files are dragged over it.
import { useUi } from '../state/hooks';

export function DropOverlay() {
  const dragging = useUi((s) => s.dragging);
  if (!dragging) return null;
  return (
    <div class="drop-overlay layer-drop" data-testid="drop-overlay"
      style={{ position: 'fixed', inset: 0, display: 'grid', placeItems: 'center',
        background: 'color-mix(in srgb, var(--bg) 80%, transparent)', border: '2px dashed var(--accent)',
        fontSize: '18px', fontWeight: 500 }}>
      Drop to add these fonts to your library
    </div>
  );
}

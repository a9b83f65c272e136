// Covers the window while files are dragged over it.
import './drop_overlay.css';
import { useUi } from '../state/hooks';

export function DropOverlay() {
  const dragging = useUi((s) => s.dragging);
  if (!dragging) return null;
  return (
    <div class="drop-overlay layer-drop" data-testid="drop-overlay">
      Drop to add these fonts to your library
    </div>
  );
}

// The window's title bar: brand, drag region and window buttons.
import './title_bar.css';
import { useApp, useUi } from '../state/hooks';
import { CloseIcon, LogoMark, MaximiseIcon, MinimiseIcon, RestoreIcon } from './icons';

export function TitleBar() {
  const app = useApp();
  const maximized = useUi((s) => s.maximized);
  const drag = (event: MouseEvent) => {
    if (event.button === 0 && event.detail < 2) void app.shell.startDragging();
  };
  const toggle = () => void app.shell.toggleMaximize().then(() => app.refreshWindowState());
  const label = maximized ? 'Restore' : 'Maximise';
  return (
    <header class="title-bar">
      <div class="brand" onMouseDown={drag}>
        <LogoMark size={20} />
        <span class="product">Vellumtide</span>
      </div>
      <div class="drag-region" data-testid="drag-region" onMouseDown={drag} onDblClick={toggle} />
      <button class="window-button" title="Minimise" aria-label="Minimise" data-testid="window-minimise"
        onClick={() => void app.shell.minimize()}>
        <MinimiseIcon />
      </button>
      <button class="window-button" title={label} aria-label={label} data-testid="window-maximise" onClick={toggle}>
        {maximized ? <RestoreIcon /> : <MaximiseIcon />}
      </button>
      <button class="window-button close" title="Close" aria-label="Close" data-testid="window-close"
        onClick={() => void app.shell.close()}>
        <CloseIcon />
      </button>
    </header>
  );
}

// Shown instead of the list while the library is empty.
import { formatNumber } from '../lib/format';
import { useApp, useUi } from '../state/hooks';
import { FolderIcon, LogoMark, PlusIcon } from './icons';

export function WelcomeCard() {
  const app = useApp();
  const suggested = useUi((s) => s.suggested);
  return (
    <section class="card welcome" data-testid="welcome">
      <LogoMark size={88} />
      <h1>Bring your fonts together</h1>
      <p>
        Add the folders where your fonts live. Nothing is copied or installed: fonts stay where they are, and you
        switch them on only when you need them. Built for libraries of up to{'\u00a0'}
        {formatNumber(100000)}
        {'\u00a0'}fonts.
      </p>
      <div class="actions">
        <button class="btn primary" data-testid="add-font-folder" onClick={() => void app.addFolder()}>
          <PlusIcon /> Add a font folder
        </button>
        {suggested.length > 0 && (
          <button class="btn" title={suggested.join('\n')} data-testid="installed-fonts"
            onClick={() => void app.addFolders(suggested)}>
            <FolderIcon /> Installed fonts
          </button>
        )}
      </div>
      <div class="hint">Or drag a folder onto this window.</div>
    </section>
  );
}

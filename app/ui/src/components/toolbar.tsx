// Search (Ctrl+F focuses it), preview text, preview size and list mode.
import './toolbar.css';
import { useEffect, useRef } from 'preact/hooks';
import { sliderFill } from '../lib/format';
import { useApp, useUi } from '../state/hooks';
import { SearchIcon } from './icons';

export function Toolbar() {
  const app = useApp();
  const search = useUi((s) => s.search);
  const previewText = useUi((s) => s.previewText);
  const size = useUi((s) => s.size);
  const mode = useUi((s) => s.mode);
  const searchFocus = useUi((s) => s.searchFocus);
  const searchRef = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (searchFocus > 0) {
      searchRef.current?.focus();
      searchRef.current?.select();
    }
  }, [searchFocus]);
  return (
    <div class="toolbar">
      <label class="search-box">
        <SearchIcon />
        <input ref={searchRef} class="input" type="search" placeholder="Search fonts" value={search}
          data-testid="search" onInput={(e) => app.setSearch(e.currentTarget.value)} />
        {search === '' && <kbd class="kbd-hint">Ctrl F</kbd>}
      </label>
      <input class="input preview-box" placeholder="Type your own text" value={previewText}
        data-testid="preview-text" onInput={(e) => app.setPreviewText(e.currentTarget.value)} />
      <label class="size">
        <input class="slider size-slider" type="range" min={14} max={120} value={size}
          style={sliderFill(size, 14, 120)} data-testid="size-slider"
          onInput={(e) => app.setSize(Number(e.currentTarget.value))} />
        <span class="size-value">{size}px</span>
      </label>
      <div class="mode-switch" role="group">
        <button class={mode === 'families' ? 'chosen' : ''} data-testid="mode-families"
          onClick={() => app.setMode('families')}>
          Families
        </button>
        <button class={mode === 'styles' ? 'chosen' : ''} data-testid="mode-styles"
          onClick={() => app.setMode('styles')}>
          Styles
        </button>
      </div>
    </div>
  );
}

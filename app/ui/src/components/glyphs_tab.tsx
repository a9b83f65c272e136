// Every mapped character of the selected face in a grid of six columns;
// only the rows in view (and a few beyond) exist on the page. A click copies
// the character.
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MutableRef } from 'preact/hooks';
import { errorText } from '../api/bridge';
import { glyphImageUrl } from '../api/preview';
import type { CharMapEntry } from '../api/types';
import { formatNumber } from '../lib/format';
import { orderGlyphs, visibleGlyphs } from '../lib/glyph_order';
import { useApp } from '../state/hooks';

export const GlyphColumns = 6;
export const GlyphRowHeight = 72;
/** Rows rendered beyond each edge of the visible part of the grid. */
export const GlyphOverscan = 4;
const GridPad = 10;

/** "U+0041", "U+1F600". */
export const codeLabel = (cp: number) => `U+${cp.toString(16).toUpperCase().padStart(4, '0')}`;

/** The grid rows to render, [first, last], for the part of the grid in view
 *  (`top` and `height` in the grid's own pixels). */
export function glyphRows(top: number, height: number, rows: number): [number, number] {
  const first = Math.max(0, Math.floor((top - GridPad) / GlyphRowHeight) - GlyphOverscan);
  const last = Math.min(rows - 1, Math.ceil((top + height - GridPad) / GlyphRowHeight) + GlyphOverscan);
  return [first, last];
}

export function GlyphsTab({ faceId, primaryScript, ink, ratio, scroller }: {
  faceId: number;
  primaryScript: number;
  ink: string;
  ratio: number;
  /** The panel's scrolling body, which the grid scrolls with. */
  scroller: MutableRef<HTMLDivElement | null>;
}) {
  const app = useApp();
  const [entries, setEntries] = useState<{ faceId: number; list: CharMapEntry[] } | null>(null);
  useEffect(() => {
    let live = true;
    setEntries(null);
    app.api.charMap(faceId).then(
      (reply) => live && setEntries({ faceId, list: visibleGlyphs(Array.isArray(reply) ? reply : []) }),
      () => live && setEntries({ faceId, list: [] }),
    );
    return () => {
      live = false;
    };
  }, [app, faceId]);
  const ordered = useMemo(() => (entries ? orderGlyphs(entries.list, primaryScript) : null), [entries, primaryScript]);

  const gridRef = useRef<HTMLDivElement>(null);
  const [view, setView] = useState({ top: 0, height: 0 });
  useLayoutEffect(() => {
    const body = scroller.current;
    const grid = gridRef.current;
    if (!body || !grid) return;
    const update = () => {
      const offset = grid.getBoundingClientRect().top - body.getBoundingClientRect().top + body.scrollTop;
      const top = body.scrollTop - offset;
      const height = body.clientHeight || window.innerHeight;
      setView((v) => (v.top === top && v.height === height ? v : { top, height }));
    };
    update();
    body.addEventListener('scroll', update, { passive: true });
    window.addEventListener('resize', update);
    return () => {
      body.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
    };
  }, [scroller, ordered !== null && ordered.length > 0]);

  if (!ordered) return <p class="panel-note">Loading glyphs…</p>;
  if (ordered.length === 0) return <p class="panel-note">This font has no mapped characters.</p>;

  const rows = Math.ceil(ordered.length / GlyphColumns);
  const [first, last] = glyphRows(view.top, view.height, rows);
  const size = Math.round(48 * ratio);
  const cells = [];
  for (let i = first * GlyphColumns; i <= Math.min(ordered.length - 1, (last + 1) * GlyphColumns - 1); i++) {
    const [cp, gid] = ordered[i]!;
    const code = codeLabel(cp);
    cells.push(
      <button key={cp} class="glyph-cell" title={code} data-testid="glyph-cell"
        onClick={() => {
          const character = String.fromCodePoint(cp);
          app.shell.copyText(character).then(() => app.toast(`Copied ${character}`),
            (error: unknown) => app.toast(errorText(error), 'error'));
        }}>
        <img src={glyphImageUrl(faceId, gid, size, ink)} alt="" width={40} height={40} loading="lazy" decoding="async"
          draggable={false} onError={(event) => (event.currentTarget.style.visibility = 'hidden')} />
        <span class="glyph-code">{code.slice(2)}</span>
      </button>,
    );
  }
  return (
    <div class="glyphs-tab">
      <h3 class="section-heading">{formatNumber(ordered.length)} characters · click to copy</h3>
      <div ref={gridRef} class="glyph-grid"
        style={{ height: `${rows * GlyphRowHeight + 2 * GridPad}px`, paddingTop: `${GridPad + first * GlyphRowHeight}px` }}>
        {cells}
      </div>
    </div>
  );
}

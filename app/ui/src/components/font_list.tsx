// The list of families or styles matching the Filter: pages of rows fetched
// as they scroll into view, only the visible rows (and a few beyond) on the
// page, each with a preview drawn by the native side.
import './font_list.css';
import { useEffect, useLayoutEffect, useMemo, useReducer, useRef, useState } from 'preact/hooks';
import { errorText } from '../api/bridge';
import type { FamilyRow } from '../api/types';
import { isFamilyRow } from '../lib/format';
import { pixelRatio, previewAreaHeight, rowHeight } from '../lib/preview_size';
import { useApp, useUi } from '../state/hooks';
import { EmptyState } from './empty_state';
import { FamilyStates, familySwitchTurnsOn } from './family_states';
import { FontRow, RowPlaceholder, rowFaceId, type RowActions, type RowView } from './font_row';
import { ListPages, renderedRange } from './list_pages';

export { PageSize } from './list_pages';

/** The list's width until it has been measured. */
const InitialWidth = 900;

interface Viewport {
  top: number;
  height: number;
  width: number;
}

export function FontList() {
  const app = useApp();
  const filter = useUi((s) => s.filter);
  const mode = useUi((s) => s.mode);
  const revision = useUi((s) => s.revision);
  const text = useUi((s) => s.previewTextDelayed);
  const size = useUi((s) => s.size);
  const ink = useUi((s) => s.ink);
  const selected = useUi((s) => s.selection?.family ?? null);

  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const pagesRef = useRef<ListPages | null>(null);
  pagesRef.current ??= new ListPages(() => redraw(0), (total) => app.setTotal(total));
  const pages = pagesRef.current;
  const statesRef = useRef<FamilyStates | null>(null);
  statesRef.current ??= new FamilyStates((family) => app.api.familyFaces(family), () => redraw(0));
  const states = statesRef.current;

  const listRef = useRef<HTMLDivElement>(null);
  const [viewport, setViewport] = useState<Viewport>({ top: 0, height: 0, width: InitialWidth });
  const seen = useRef<{ identity: string | null; revision: number }>({ identity: null, revision: revision });

  // A new data set starts at the top with page 0; a revision reads the held
  // pages again in place.
  useLayoutEffect(() => {
    const identity = JSON.stringify(filter) + mode;
    if (identity !== seen.current.identity) {
      seen.current = { identity, revision };
      pages.reset((offset, limit) => (mode === 'families' ? app.api.families(filter, offset, limit)
        : app.api.faces(filter, offset, limit)));
      if (listRef.current) listRef.current.scrollTop = 0;
      setViewport((v) => (v.top === 0 ? v : { ...v, top: 0 }));
      redraw(0);
    } else if (revision !== seen.current.revision) {
      seen.current.revision = revision;
      if (revision !== 0) pages.refresh();
    }
  }, [app, pages, filter, mode, revision]);

  // Follow the list's size; the scroll handler follows its position.
  useLayoutEffect(() => {
    const element = listRef.current;
    if (!element) return;
    const measure = () => setViewport((v) => {
      const height = element.clientHeight || window.innerHeight;
      const width = element.clientWidth || v.width;
      return height === v.height && width === v.width ? v : { ...v, height, width };
    });
    measure();
    if (typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  const height = rowHeight(size);
  const count = pages.total ?? 0;
  const range = renderedRange(viewport.top, viewport.height, height, count);
  const first = range?.[0] ?? 0;
  const last = range?.[1] ?? -1;

  useEffect(() => {
    if (last < first) return;
    pages.request(first, last);
    const families: FamilyRow[] = [];
    for (let i = first; i <= last; i++) {
      const row = pages.row(i);
      if (row && isFamilyRow(row)) families.push(row);
    }
    states.verify(families, pages.generation);
  }, [pages, states, first, last, pages.held, pages.generation]);

  const actions = useMemo<RowActions>(() => ({
    select: (row) => app.select({ family: row.family, faceId: rowFaceId(row) }),
    context: (event, row) => app.openMenu({ x: event.clientX, y: event.clientY, family: row.family, faceId: rowFaceId(row) }),
    star: (row, on) => {
      if (isFamilyRow(row)) void app.toggleFavorite([], on, row.family);
      else void app.toggleFavorite([row.id], on);
    },
    toggle: (row, state) => {
      if (!isFamilyRow(row)) {
        void app.toggleActive([row.id], state !== 'on');
        return;
      }
      // Decided from the family's faces, not the row's counts (see FamilyStates).
      app.api.familyFaces(row.family).then(
        (faces) => app.toggleActive(faces.map((f) => f.id), familySwitchTurnsOn(faces)),
        (error: unknown) => app.toast(errorText(error), 'error'),
      );
    },
  }), [app]);

  const ratio = pixelRatio();
  const view = useMemo<RowView>(() => ({ text, size, ink, listWidth: viewport.width, ratio }),
    [text, size, ink, viewport.width, ratio]);
  const rows = [];
  for (let i = first; i <= last; i++) {
    const row = pages.row(i);
    if (!row) {
      rows.push(<RowPlaceholder key={i} />);
      continue;
    }
    const state = isFamilyRow(row) ? states.shown(row, pages.generation) : row.active ? 'on' : 'off';
    rows.push(<FontRow key={i} row={row} selected={row.family === selected} switchState={state}
      view={view} actions={actions} />);
  }

  // The rendered rows flow from the first one, which the top padding places,
  // so no row carries a style of its own. WebKit kept memory for every row
  // given its position as an inline style until it ran short of memory: over
  // a long scroll the page grew by gigabytes, then stood still for seconds
  // while it freed them.
  const empty = pages.total === 0;
  return (
    <div ref={listRef} class={empty ? 'font-list empty' : 'font-list'} data-testid="font-list"
      style={{ '--ph': `${previewAreaHeight(size)}px`, '--rh': `${height}px` }}
      onScroll={(event) => {
        const top = event.currentTarget.scrollTop;
        setViewport((v) => (v.top === top ? v : { ...v, top }));
      }}>
      {empty ? <EmptyState /> : <div class="rows" style={{ height: `${count * height}px`, paddingTop: `${first * height}px` }}>{rows}</div>}
    </div>
  );
}

import { describe, expect, it, vi } from 'vitest';
import { act } from 'preact/test-utils';
import type { Filter, FamilyRow } from '../api/types';
import { FontList } from './font_list';
import { faceRow, familyRow, type mountRegion, regionMounter } from './region_testing';

type Mounted = ReturnType<typeof mountRegion>;
const mount = regionMounter();

/** A library of `total` families; `rows` overrides single rows. */
function library(total: number, rows: Record<number, Partial<FamilyRow>> = {}) {
  return (_filter: Filter, offset: number, limit: number) => ({
    total, offset,
    rows: Array.from({ length: Math.max(0, Math.min(limit, total - offset)) },
      (_, i) => familyRow(offset + i, rows[offset + i])),
  });
}

function mountList(handlers: Parameters<typeof mountRegion>[1]) {
  return mount(<FontList />, handlers);
}

function scrollTo(m: Mounted, row: number) {
  const list = m.one('[data-testid="font-list"]');
  act(() => {
    list.scrollTop = row * 104; // rows of 104 pixels at size 36
    list.dispatchEvent(new Event('scroll'));
  });
}

const offsets = (m: Mounted) => m.fake.callsOf('families').map((args) => args[1]);

describe('FontList paging', () => {
  it('scrolling to row 250 fetches page 2, and page 1 when its last rows are rendered', async () => {
    const m = mountList({ families: library(5000) });
    await m.flush();
    expect(offsets(m)).toEqual([0]);
    expect(m.all('[data-testid="family-row"]')[0]!.textContent).toContain('Family 0');
    scrollTo(m, 250);
    await m.flush();
    expect(offsets(m)).toEqual([0, 240]);
    scrollTo(m, 240);
    await m.flush();
    expect(offsets(m)).toEqual([0, 240, 120]);
    // The rendered rows flow from row 234, placed by the rows' top padding;
    // the rows themselves carry no inline style.
    const rows = m.all('[data-testid="family-row"]');
    const numbers = rows.map((row) => Number(/Family (\d+)/.exec(row.textContent!)![1]));
    expect(numbers).toEqual(numbers.map((_, i) => 234 + i));
    expect(m.one('.rows').style.paddingTop).toBe(`${234 * 104}px`);
    expect(rows.filter((row) => row.hasAttribute('style'))).toEqual([]);
  });

  it('a search resets to the top and fetches page 0 only; a revision refetches held pages in place', async () => {
    const m = mountList({ families: library(6000) });
    await m.flush();
    scrollTo(m, 5000);
    await m.flush();
    expect(offsets(m)).toEqual([0, 4920]); // rows 4994-5013: page 41
    act(() => m.app.store.set({ revision: 1 }));
    await m.flush();
    expect(offsets(m).slice(2)).toEqual([0, 4920]); // the held pages 0 and 41
    expect(m.one('[data-testid="font-list"]').scrollTop).toBe(5000 * 104);
    expect(m.root.textContent).toContain('Family 5000');

    act(() => m.app.store.set({ filter: { text: 'mono', sort: 'name', descending: false } }));
    await m.flush();
    expect(offsets(m).slice(4)).toEqual([0]);
    expect(m.one('[data-testid="font-list"]').scrollTop).toBe(0);
    expect(m.fake.callsOf('families').at(-1)![0]).toEqual({ text: 'mono', sort: 'name', descending: false });
  });

  it('shows placeholders while a page is missing, and the empty state when nothing matches', async () => {
    let fail = true;
    const m = mountList({
      families: (filter, offset, limit) => {
        if (offset > 0 && fail) throw new Error('database is locked');
        return library(filter.text === 'none' ? 0 : 1000)(filter, offset, limit);
      },
    });
    await m.flush();
    scrollTo(m, 300);
    await m.flush();
    expect(m.all('[data-testid="row-placeholder"]').length).toBeGreaterThan(0);
    expect(m.all('.row.placeholder .shimmer').length).toBeGreaterThan(0);
    fail = false;
    scrollTo(m, 301); // the visible range changes: the failed page is asked for again
    await m.flush();
    expect(m.all('[data-testid="row-placeholder"]')).toEqual([]);

    act(() => m.app.store.set({ filter: { text: 'none' } }));
    await m.flush();
    expect(m.all('[data-testid="empty-state"]').length).toBe(1);
    expect(m.app.state.total).toBe(0);
  });

  it('the mode "styles" reads faces and labels each row by style and weight', async () => {
    const m = mountList({
      faces: (_f, offset) => ({ total: 1, offset, rows: [faceRow(9, { style: 'Condensed', weight: 700, variable: true })] }),
    });
    act(() => m.app.setMode('styles'));
    await m.flush();
    const row = m.one('[data-testid="family-row"]');
    expect(row.querySelector('.sub')!.textContent).toBe('Condensed · Bold');
    expect([...row.querySelectorAll('.tag')].map((t) => t.textContent)).toEqual(['Variable', 'Sans serif']);
  });
});

describe('FontList rows', () => {
  it('requests previews at the device-pixel ratio and shows them at CSS size', async () => {
    vi.stubGlobal('devicePixelRatio', 1.5);
    const m = mountList({ families: library(1) });
    await m.flush();
    const img = m.one('[data-testid="family-row"] img') as HTMLImageElement;
    const query = new URL(img.src.replace('ts://', 'http://')).searchParams;
    expect([query.get('s'), query.get('h'), query.get('w')]).toEqual(['54', '81', '1344']);
    expect(img.getAttribute('loading')).toBe('lazy');
    expect(img.getAttribute('decoding')).toBe('async');
    expect(m.one('[data-testid="font-list"]').style.getPropertyValue('--ph')).toBe('54px');
    Object.defineProperty(img, 'naturalWidth', { value: 1200 });
    Object.defineProperty(img, 'naturalHeight', { value: 81 });
    act(() => {
      img.dispatchEvent(new Event('load'));
    });
    expect([img.style.width, img.style.height]).toEqual(['800px', '54px']);
  });

  it('meta line, star and selection', async () => {
    const m = mountList({ families: library(2, { 0: { styles: 4, favorite: 1, category: 0 } }) });
    await m.flush();
    const [first, second] = m.all('[data-testid="family-row"]');
    expect(first!.querySelector('.sub')!.textContent).toBe('4 styles');
    expect(first!.querySelectorAll('.tag').length).toBe(0); // unclassified shows no tag
    expect(second!.querySelector('.sub')!.textContent).toBe('Regular');
    const star = first!.querySelector('[data-testid="row-star"]')!;
    expect(star.getAttribute('title')).toBe('Remove from favourites');
    m.fake.handlers.familyFaces = () => [faceRow(1), faceRow(2)];
    m.click(star);
    await m.flush();
    expect(m.fake.callsOf('setFavorite')).toEqual([[[1, 2], false]]);
    expect(m.app.state.selection).toBeNull(); // the star does not select
    m.click(second!);
    await m.flush();
    expect(m.app.state.selection).toEqual({ family: 'Family 1', faceId: 2 });
    expect(m.all('[data-testid="family-row"]')[1]!.classList.contains('selected')).toBe(true);
  });

  it('a right click opens the context menu at the pointer', async () => {
    const m = mountList({ families: library(1) });
    await m.flush();
    act(() => {
      m.one('[data-testid="family-row"]').dispatchEvent(
        new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 70 }));
    });
    expect(m.app.state.menu).toEqual({ x: 40, y: 70, family: 'Family 0', faceId: 1 });
  });
});

describe('FontList switches', () => {
  const state = (el: Element) => (el.classList.contains('on') ? 'on' : el.classList.contains('part') ? 'part' : 'off');

  it('half on for a family with one of three styles active; a click activates all three', async () => {
    const m = mountList({
      families: library(1, { 0: { family: 'Trio', styles: 3, active: 1 } }),
      familyFaces: () => [faceRow(1, { active: true }), faceRow(2, { style: 'Bold', postscript: 'B' }),
        faceRow(3, { style: 'Italic', postscript: 'I' })],
    });
    await m.flush();
    const toggle = m.one('[data-testid="row-switch"]');
    expect([state(toggle), toggle.title]).toEqual(['part', 'Activate']);
    m.click(toggle);
    await m.flush();
    expect(m.fake.callsOf('setActive')).toEqual([[[1, 2, 3], true]]);
    expect(m.app.state.selection).toBeNull();
  });

  it('a family whose copies make the counts look fully active shows and acts on its true state', async () => {
    // Two styles counted, two active faces: both are copies of Regular; Bold is off.
    const faces = [faceRow(1, { active: true }), faceRow(2, { active: true, path: '/other/fixture.ttf' }),
      faceRow(3, { style: 'Bold', weight: 700, postscript: 'FixtureSans-Bold' })];
    const m = mountList({
      families: library(2, { 0: { family: 'Copies', styles: 2, active: 2 }, 1: { family: 'Whole', styles: 1, active: 1 } }),
      familyFaces: (family) => (family === 'Copies' ? faces : [faceRow(7, { family: 'Whole', active: true })]),
    });
    await m.flush();
    const [copies, whole] = m.all('[data-testid="row-switch"]');
    expect([state(copies!), copies!.title]).toEqual(['part', 'Activate']);
    expect(state(whole!)).toBe('on');
    m.click(copies!);
    await m.flush();
    expect(m.fake.callsOf('setActive')).toEqual([[[1, 2, 3], true]]);
    m.click(m.all('[data-testid="row-switch"]')[1]!);
    await m.flush();
    expect(m.fake.callsOf('setActive').at(-1)).toEqual([[7], false]);
  });

  it('a face row switches its own face', async () => {
    const m = mountList({ faces: (_f, offset) => ({ total: 1, offset, rows: [faceRow(5, { active: true })] }) });
    act(() => m.app.setMode('styles'));
    await m.flush();
    const toggle = m.one('[data-testid="row-switch"]');
    expect([state(toggle), toggle.title]).toEqual(['on', 'Deactivate']);
    m.click(toggle);
    await m.flush();
    expect(m.fake.callsOf('setActive')).toEqual([[[5], false]]);
  });
});

import { describe, expect, it } from 'vitest';
import type { FamilyRow } from '../api/types';
import { settle } from '../state/testing';
import { ListPages, type ListPage, PageSize, renderedRange } from './list_pages';

const family = (i: number): FamilyRow => ({
  family: `Family ${i}`, styles: 1, face_id: i + 1, style: 'Regular', variable: false, active: 0, favorite: 0,
  category: 2, primary_script: 0,
});

/** A fetcher whose replies the test releases one by one. */
function deferredFetcher(total: number) {
  const pending: Array<{ offset: number; resolve: (p: ListPage) => void; reject: (e: Error) => void }> = [];
  const asked: number[] = [];
  const fetcher = (offset: number, limit: number) => {
    asked.push(offset / PageSize);
    return new Promise<ListPage>((resolve, reject) => {
      const rows = Array.from({ length: Math.max(0, Math.min(limit, total - offset)) }, (_, i) => family(offset + i));
      pending.push({ offset, resolve: () => resolve({ total, rows }), reject });
    });
  };
  return {
    fetcher, asked, pending,
    async answer(page: number) {
      const i = pending.findIndex((p) => p.offset === page * PageSize);
      expect(i, `page ${page} pending`).toBeGreaterThanOrEqual(0);
      pending.splice(i, 1)[0]!.resolve({ total, rows: [] });
      await settle();
    },
    async fail(page: number) {
      const i = pending.findIndex((p) => p.offset === page * PageSize);
      pending.splice(i, 1)[0]!.reject(new Error('database is locked'));
      await settle();
    },
  };
}

function pager() {
  const totals: number[] = [];
  let changes = 0;
  const pages = new ListPages(() => changes++, (t) => totals.push(t));
  return { pages, totals, changes: () => changes };
}

describe('renderedRange', () => {
  it.each([
    // scrollTop, viewport, row height, count → rendered rows
    [0, 500, 104, 1000, [0, 10]],       // rows 0-4 visible, six beyond the bottom
    [250 * 104, 500, 104, 1000, [244, 260]],
    [240 * 104, 500, 104, 1000, [234, 250]],
    [0, 500, 104, 3, [0, 2]],
    [0, 500, 104, 0, null],
    [995 * 104, 500, 104, 1000, [989, 999]],
  ] as const)('scrollTop %d viewport %d rows of %d, %d rows', (top, height, row, count, expected) => {
    expect(renderedRange(top, height, row, count)).toEqual(expected);
  });
});

describe('ListPages', () => {
  it('fetches page 0 for a new data set and stores it with its total', async () => {
    const f = deferredFetcher(5000);
    const { pages, totals } = pager();
    pages.reset(f.fetcher);
    expect(f.asked).toEqual([0]);
    expect(pages.total).toBeNull();
    await f.answer(0);
    expect(pages.total).toBe(5000);
    expect(totals).toEqual([5000]);
    expect(pages.row(119)?.family).toBe('Family 119');
    expect(pages.row(120)).toBeUndefined();
  });

  it('fetches the pages the rendered rows need, once each while in flight', async () => {
    const f = deferredFetcher(5000);
    const { pages } = pager();
    pages.reset(f.fetcher);
    await f.answer(0);
    // Scrolled so that row 250 is visible with rows 244-260 rendered: page 2 only.
    pages.request(...renderedRange(250 * 104, 500, 104, 5000)!);
    expect(f.asked).toEqual([0, 2]);
    // A little higher, rows 234-239 are rendered as well: page 1 too, page 2 not again.
    pages.request(...renderedRange(240 * 104, 500, 104, 5000)!);
    expect(f.asked).toEqual([0, 2, 1]);
    await f.answer(2);
    await f.answer(1);
    expect(pages.heldPages()).toEqual([0, 1, 2]);
    pages.request(234, 260);
    expect(f.asked).toEqual([0, 2, 1]);
  });

  it('a failed page stores nothing and is asked for again on the next request', async () => {
    const f = deferredFetcher(5000);
    const { pages } = pager();
    pages.reset(f.fetcher);
    await f.fail(0);
    expect(pages.total).toBeNull();
    expect(pages.heldPages()).toEqual([]);
    pages.request(0, 10);
    expect(f.asked).toEqual([0, 0]);
  });

  it('a refresh refetches the held pages in place', async () => {
    const f = deferredFetcher(6000);
    const { pages } = pager();
    pages.reset(f.fetcher);
    await f.answer(0);
    pages.request(4994, 5010); // scrolled to row 5,000: page 41
    await f.answer(41);
    pages.refresh();
    expect(f.asked).toEqual([0, 41, 0, 41]);
    // The rows stay while their new pages are fetched.
    expect(pages.row(5000)?.family).toBe('Family 5000');
    expect(pages.heldPages()).toEqual([0, 41]);
  });

  it('a refresh before any page has arrived fetches page 0', async () => {
    const f = deferredFetcher(10);
    const { pages } = pager();
    pages.reset(f.fetcher);
    pages.refresh();
    expect(f.asked).toEqual([0, 0]);
  });

  it("drops an earlier generation's reply and never lets it unmark the current request", async () => {
    const f = deferredFetcher(5000);
    const { pages, totals } = pager();
    pages.reset(f.fetcher);
    await f.answer(0);
    pages.request(240, 250); // page 2 in flight for generation 1
    pages.refresh();          // generation 2 asks for page 0 again
    pages.request(240, 250); // and page 2
    expect(f.asked).toEqual([0, 2, 0, 2]);
    // The first page-2 request (generation 1) answers: dropped...
    const stale = f.pending.findIndex((p) => p.offset === 240);
    f.pending.splice(stale, 1)[0]!.resolve({ total: 1, rows: [] });
    await settle();
    expect(pages.total).toBe(5000);
    expect(totals).toEqual([5000]);
    expect(pages.heldPages()).toEqual([0]);
    // ...and page 2 is still in flight for generation 2: not asked for again.
    pages.request(240, 250);
    expect(f.asked).toEqual([0, 2, 0, 2]);
  });

  it('a new data set drops every page, forgets the total and fetches page 0 only', async () => {
    const f = deferredFetcher(5000);
    const { pages } = pager();
    pages.reset(f.fetcher);
    await f.answer(0);
    pages.request(300, 320);
    await f.answer(2);
    pages.request(360, 370); // page 3 still in flight when the data set changes
    const g = deferredFetcher(3);
    pages.reset(g.fetcher);
    expect(pages.total).toBeNull();
    expect(pages.heldPages()).toEqual([]);
    expect(g.asked).toEqual([0]);
    await f.answer(3); // the old data set's late reply is dropped
    expect(pages.heldPages()).toEqual([]);
    await g.answer(0);
    expect(pages.total).toBe(3);
    expect(pages.row(2)?.family).toBe('Family 2');
  });
});

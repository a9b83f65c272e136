// The font list's data: pages of rows fetched on demand and held for the
// current data set, and the rows a scroll position renders.
import type { FaceRow, FamilyRow } from '../api/types';

export type ListRow = FamilyRow | FaceRow;

export const PageSize = 120;
/** Rows rendered beyond each edge of the visible range. */
export const Overscan = 6;

export interface ListPage {
  total: number;
  rows: ListRow[];
}

/** Fetches the rows at `offset` (at most `limit`) of one data set. */
export type PageFetcher = (offset: number, limit: number) => Promise<ListPage>;

/** The rows to render, [first, last] inclusive, for a scroll position:
 *  the visible rows and `Overscan` more on each side; null when none. */
export function renderedRange(
  scrollTop: number, viewportHeight: number, rowHeight: number, count: number,
): [number, number] | null {
  if (count <= 0 || rowHeight <= 0) return null;
  const firstVisible = Math.max(0, Math.floor(scrollTop / rowHeight));
  const lastVisible = Math.max(firstVisible, Math.ceil((scrollTop + Math.max(0, viewportHeight)) / rowHeight) - 1);
  const first = Math.max(0, firstVisible - Overscan);
  const last = Math.min(count - 1, lastVisible + Overscan);
  return first <= last ? [first, last] : null;
}

/**
 * Pages of one data set at a time. Each data set (and each refresh of it) is
 * a generation: replies of an earlier generation are dropped, and a page is
 * never fetched twice at once within a generation. Failed pages store
 * nothing; they are asked for again when `request` next covers them.
 */
export class ListPages {
  private pages = new Map<number, ListRow[]>();
  private inFlight = new Set<number>();
  private fetcher: PageFetcher | null = null;
  private gen = 0;
  private heldVersion = 0;
  /** Number of matches; null until the data set's first page has arrived. */
  total: number | null = null;

  /** `changed` is told whenever a page is stored; `reportTotal` receives
   *  the total of every stored reply. */
  constructor(private readonly changed: () => void, private readonly reportTotal: (total: number) => void) {}

  get generation(): number {
    return this.gen;
  }

  /** Changes whenever the set of held page numbers changes. */
  get held(): number {
    return this.heldVersion;
  }

  row(index: number): ListRow | undefined {
    return this.pages.get(Math.floor(index / PageSize))?.[index % PageSize];
  }

  heldPages(): number[] {
    return [...this.pages.keys()].sort((a, b) => a - b);
  }

  /** A new data set: drops everything and fetches its first page. */
  reset(fetcher: PageFetcher): void {
    this.gen++;
    this.fetcher = fetcher;
    this.inFlight.clear();
    this.pages.clear();
    this.heldVersion++;
    this.total = null;
    this.fetch(0);
  }

  /** The same data set read again: every held page (page 0 when none) is
   *  fetched anew; the held rows stay until their new page arrives. */
  refresh(): void {
    if (!this.fetcher) return;
    this.gen++;
    this.inFlight.clear();
    const held = this.heldPages();
    for (const page of held.length > 0 ? held : [0]) this.fetch(page);
  }

  /** Fetches every page holding a row of [first, last] that is not held. */
  request(first: number, last: number): void {
    if (last < first) return;
    for (let page = Math.floor(first / PageSize); page <= Math.floor(last / PageSize); page++) {
      if (!this.pages.has(page)) this.fetch(page);
    }
  }

  private fetch(page: number): void {
    const fetcher = this.fetcher;
    if (!fetcher || this.inFlight.has(page)) return;
    const gen = this.gen;
    this.inFlight.add(page);
    let reply: Promise<ListPage>;
    try {
      reply = fetcher(page * PageSize, PageSize);
    } catch {
      reply = Promise.reject(new Error('page fetch failed'));
    }
    reply.then((result) => {
      if (gen !== this.gen) return;
      this.total = result.total;
      if (!this.pages.has(page)) this.heldVersion++;
      this.pages.set(page, Array.isArray(result.rows) ? result.rows : []);
      this.reportTotal(result.total);
      this.changed();
    }, () => undefined).finally(() => {
      // An earlier generation's reply must not unmark the page that the
      // current generation has asked for again.
      if (gen === this.gen) this.inFlight.delete(page);
    });
  }
}

// A row of chips that scrolls sideways without a scroll bar. An edge with
// more chips beyond it fades out and shows a round button that scrolls on.
import type { ComponentChildren } from 'preact';
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { ChevronLeftIcon, ChevronRightIcon } from './icons';

/** How far the strip must be from an end before that edge counts as cut. */
export const EdgeSlack = 2;

export interface Edges {
  before: boolean;
  after: boolean;
}

export function stripEdges(scrollLeft: number, scrollWidth: number, clientWidth: number): Edges {
  return {
    before: scrollLeft > EdgeSlack,
    after: scrollWidth - clientWidth - scrollLeft > EdgeSlack,
  };
}

/** One step of a scroll button: the larger of 160 pixels and 0.7 of the
 *  visible width. */
export const scrollStep = (clientWidth: number) => Math.max(160, 0.7 * clientWidth);

export function ChipStrip({ children }: { children: ComponentChildren }) {
  const ref = useRef<HTMLDivElement>(null);
  const [edges, setEdges] = useState<Edges>({ before: false, after: false });
  const measure = () => {
    const strip = ref.current;
    if (!strip) return;
    const next = stripEdges(strip.scrollLeft, strip.scrollWidth, strip.clientWidth);
    setEdges((prev) => (prev.before === next.before && prev.after === next.after ? prev : next));
  };
  useLayoutEffect(measure);
  useEffect(() => {
    const strip = ref.current;
    if (!strip || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(measure);
    observer.observe(strip);
    return () => observer.disconnect();
  }, []);
  const scroll = (direction: -1 | 1) => {
    const strip = ref.current;
    if (strip) strip.scrollBy({ left: direction * scrollStep(strip.clientWidth), behavior: 'smooth' });
  };
  const classes = ['chip-strip', edges.before && 'cut-before', edges.after && 'cut-after'].filter(Boolean).join(' ');
  return (
    <div class={classes}>
      <div class="chip-scroll" ref={ref} onScroll={measure}>
        {children}
      </div>
      {edges.before && (
        <button class="strip-button before" title="Show earlier filters" aria-label="Show earlier filters"
          onClick={() => scroll(-1)}>
          <ChevronLeftIcon size={14} />
        </button>
      )}
      {edges.after && (
        <button class="strip-button after" title="Show more filters" aria-label="Show more filters"
          onClick={() => scroll(1)}>
          <ChevronRightIcon size={14} />
        </button>
      )}
    </div>
  );
}

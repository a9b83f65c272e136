// Which characters the glyph grid shows, and in what order.
import type { CharMapEntry } from '../api/types';

/** Script bit → the code-point block of that script, [first, last]. */
export const ScriptBlocks: Readonly<Record<number, readonly [number, number]>> = {
  5: [0x0900, 0x097f],
  6: [0x0980, 0x09ff],
  7: [0x0a80, 0x0aff],
  8: [0x0a00, 0x0a7f],
  9: [0x0b80, 0x0bff],
  10: [0x0c00, 0x0c7f],
  11: [0x0c80, 0x0cff],
  12: [0x0d00, 0x0d7f],
  23: [0x0b00, 0x0b7f],
  22: [0x0d80, 0x0dff],
  16: [0x3040, 0x30ff],
  17: [0x4e00, 0x9fff],
  18: [0xac00, 0xd7af],
  21: [0x1200, 0x139f],
};

/** Leaves out what cannot be seen or clicked usefully: controls, space,
 *  DEL and the C1 controls with the no-break space, and the soft hyphen. */
export function visibleGlyphs(entries: readonly CharMapEntry[]): CharMapEntry[] {
  return entries.filter(([cp]) => cp > 32 && (cp < 127 || cp > 160) && cp !== 173);
}

/** Stable partition: the entries for which `first` holds, then the rest. */
function bringForward(entries: readonly CharMapEntry[], first: (cp: number) => boolean): CharMapEntry[] {
  const front: CharMapEntry[] = [];
  const back: CharMapEntry[] = [];
  for (const entry of entries) (first(entry[0]) ? front : back).push(entry);
  return front.concat(back);
}

/** Latin fonts keep code-point order; other fonts show their own script's
 *  characters first: the block of the primary script when the font has any
 *  there, else the busiest 128-code-point block above U+0370 when it holds at
 *  least 24 characters. `entries` are ordered by code point. */
export function orderGlyphs(entries: readonly CharMapEntry[], primaryScript: number): CharMapEntry[] {
  const block = ScriptBlocks[primaryScript];
  if (block) {
    const [lo, hi] = block;
    const inBlock = (cp: number) => cp >= lo && cp <= hi;
    if (entries.some(([cp]) => inBlock(cp))) return bringForward(entries, inBlock);
  }

  const present = new Set<number>();
  for (const [cp] of entries) if (cp < 128) present.add(cp);
  let pairs = 0;
  for (let cp = 0x41; cp <= 0x5a; cp++) if (present.has(cp) && present.has(cp + 0x20)) pairs++;
  if (pairs >= 20) return [...entries];

  const counts = new Map<number, number>();
  for (const [cp] of entries) {
    if (cp < 0x370 || (cp >= 0xe000 && cp <= 0xf8ff)) continue;
    const key = Math.floor(cp / 128);
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  let best: number | null = null;
  let bestCount = 0;
  for (const [key, count] of counts) {
    if (count > bestCount || (count === bestCount && best !== null && key < best)) {
      best = key;
      bestCount = count;
    }
  }
  if (best === null || bestCount < 24) return [...entries];
  const chosen = best;
  return bringForward(entries, (cp) => Math.floor(cp / 128) === chosen);
}

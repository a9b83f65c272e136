import { describe, expect, it } from 'vitest';
import type { CharMapEntry } from '../api/types';
import { orderGlyphs, visibleGlyphs } from './glyph_order';

const entries = (...ranges: Array<[number, number]>): CharMapEntry[] => {
  const out: CharMapEntry[] = [];
  for (const [lo, hi] of ranges) for (let cp = lo; cp <= hi; cp++) out.push([cp, out.length + 1]);
  return out.sort((a, b) => a[0] - b[0]);
};
const codes = (list: CharMapEntry[]) => list.map(([cp]) => cp);

describe('orderGlyphs', () => {
  const latin = entries([0x41, 0x5a], [0x61, 0x7a]);
  const greek = entries([0x391, 0x3a9], [0x3b1, 0x3c9]); // 49 characters in block 7 (U+0380-03FF)

  it.each([
    ['Devanagari face: its block first', entries([0x20, 0x7e], [0x900, 0x97f]), 5, 0x900],
    ['primary script without characters in its block falls through to Latin', latin, 5, 0x41],
    ['Latin with all 52 letters keeps code-point order', entries([0x41, 0x5a], [0x61, 0x7a], [0x400, 0x45f]), 255, 0x41],
    ['Greek-only font puts the Greek block first', entries([0x30, 0x39]).concat(greek), 255, 0x391],
    ['CJK face with primary script 17', entries([0x21, 0x7e], [0x3000, 0x303f], [0x4e00, 0x4eff]), 17, 0x4e00],
    ['fewer than 24 in the busiest block keeps the order', entries([0x30, 0x39], [0x391, 0x3a1]), 255, 0x30],
    ['private use area is not counted', entries([0x30, 0x39], [0xe000, 0xe0ff]), 255, 0x30],
  ] as const)('%s', (_name, list, script, firstCode) => {
    const ordered = orderGlyphs(list, script);
    expect(ordered[0]![0]).toBe(firstCode);
    expect(ordered.length).toBe(list.length);
    expect(new Set(codes(ordered))).toEqual(new Set(codes(list)));
  });

  it('keeps the earlier order within each part, and takes the earliest block on a tie', () => {
    const list = entries([0x30, 0x32], [0x400, 0x41f], [0x530, 0x54f]); // 32 Cyrillic (block 8), 32 Armenian (block 10)
    expect(codes(orderGlyphs(list, 255))).toEqual([
      ...codes(entries([0x400, 0x41f])), 0x30, 0x31, 0x32, ...codes(entries([0x530, 0x54f])),
    ]);
  });

  it('with 20 letter pairs Latin order stays even beside a big Greek block', () => {
    const list = entries([0x41, 0x54], [0x61, 0x74]).concat(greek).sort((a, b) => a[0] - b[0]);
    expect(codes(orderGlyphs(list, 255))).toEqual(codes(list));
    const nineteen = entries([0x41, 0x53], [0x61, 0x73]).concat(greek).sort((a, b) => a[0] - b[0]);
    expect(orderGlyphs(nineteen, 255)[0]![0]).toBe(0x391);
  });
});

it('visibleGlyphs leaves out space, controls, DEL, C1, no-break space and soft hyphen', () => {
  const all = entries([0x00, 0x200]);
  const kept = codes(visibleGlyphs(all));
  for (const cp of [0x00, 0x1f, 0x20, 0x7f, 0x80, 0x9f, 0xa0, 0xad]) expect(kept, `U+${cp.toString(16)}`).not.toContain(cp);
  for (const cp of [0x21, 0x7e, 0xa1, 0xac, 0xae]) expect(kept).toContain(cp);
});

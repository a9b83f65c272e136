import { describe, expect, it } from 'vitest';
import { listPreviewUrl, listPreviewWidth, previewText, rowHeight } from './preview_size';

describe('listPreviewWidth', () => {
  it.each([
    // list width → preview width (CSS pixels)
    [900, 896], [930, 896], [932, 896], [933, 1024], [1060, 1024], [1061, 1152],
    [200, 256], [0, 256], [420, 384],
  ])('list %d → %d', (list, preview) => {
    expect(listPreviewWidth(list)).toBe(preview);
  });
});

describe('listPreviewUrl', () => {
  const query = (url: string) => Object.fromEntries(new URL(url.replace('ts://', 'http://')).searchParams);

  it('asks at the screen resolution: ratio 1.5, size 36 gives s 54 and h 81', () => {
    const url = listPreviewUrl(7, 0, { text: '', size: 36, ink: '#F2F7FC', listWidth: 900, ratio: 1.5 });
    expect(url.startsWith('ts://localhost/line/7?')).toBe(true);
    expect(query(url)).toEqual({
      t: 'The quick brown fox jumps over the lazy dog', s: '54', c: 'F2F7FC', w: '1344', d: '1', h: '81',
    });
  });

  it("uses the user's text trimmed, without the sample flag, and the script's sample otherwise", () => {
    expect(query(listPreviewUrl(1, 3, { text: '  Hamburgefonts ', size: 24, ink: '#122b52', listWidth: 1000, ratio: 1 })))
      .toEqual({ t: 'Hamburgefonts', s: '24', c: '122b52', w: '1024', h: '36' });
    expect(query(listPreviewUrl(1, 3, { text: ' ', size: 24, ink: '#122b52', listWidth: 1000, ratio: 2 })).t)
      .toBe('Ξεσκεπάζω την ψυχοφθόρα βδελυγμία');
  });

  it('keeps the address while the list width stays within one 128-pixel step', () => {
    const at = (listWidth: number) => listPreviewUrl(3, 0, { text: 'Aa', size: 36, ink: '#fff', listWidth, ratio: 1.25 });
    expect(at(905)).toBe(at(930));
    expect(at(933)).not.toBe(at(930));
  });
});

it('row height and preview text fallbacks', () => {
  expect([rowHeight(36), rowHeight(12), rowHeight(33)]).toEqual([104, 68, 100]);
  expect(previewText('', 255)).toEqual({ text: 'The quick brown fox jumps over the lazy dog', sample: true });
  expect(previewText('', 17)).toEqual({ text: '天地玄黄 宇宙洪荒 日月盈昃', sample: true });
});

import { describe, expect, it } from 'vitest';
import type { FaceRow, FamilyRow } from '../api/types';
import {
  embeddingLabel, folderLabel, formatBytes, formatNumber, isFamilyRow, sliderFill, styleLabel, weightName,
} from './format';
import { categoryLabel, ClassificationLabels, sampleFor } from './tables';

describe('weightName', () => {
  it.each([
    [5, 'Medium'], [1, 'Thin'], [9, 'Black'], [450, 'Medium'], [449, 'Regular'], [50, 'Thin'], [0, 'Thin'],
    [1000, 'Black'], [400, 'Regular'], [700, 'Bold'], [250, 'Light'], [10, 'Thin'],
  ])('%d → %s', (weight, name) => expect(weightName(weight)).toBe(name));
});

describe('formatBytes', () => {
  it.each([
    [0, '0 B'], [1023, '1,023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [1048575, '1,024.0 KB'],
    [1048576, '1.0 MB'], [5 * 1048576 + 300000, '5.3 MB'],
  ])('%d → %s', (bytes, text) => expect(formatBytes(bytes, 'en-US')).toBe(text));

  it('uses the locale', () => {
    expect(formatBytes(1536, 'de-DE')).toBe('1,5 KB');
    expect(formatNumber(12345, 'en-US')).toBe('12,345');
  });
});

describe('styleLabel', () => {
  it.each([
    ['Bold Italic', 700, 'Bold Italic'],
    ['Italic', 400, 'Italic'],
    ['oblique', 400, 'oblique'],
    ['', 400, 'Regular'],
    ['Condensed', 700, 'Condensed · Bold'],
    ['  SemiBold  ', 600, 'SemiBold'],
    ['Semi-Bold', 600, 'Semi-Bold'],
    ['Extra Light', 200, 'Extra Light'],
    ['Italic', 700, 'Italic · Bold'],
    ['Display', 400, 'Display · Regular'],
    ['', 700, 'Bold'],
  ])('%j weight %d → %j', (style, weight, label) => expect(styleLabel(style, weight)).toBe(label));
});

describe('embeddingLabel', () => {
  it.each([
    [0, 'Installable'], [2, 'Restricted: no embedding'], [6, 'Restricted: no embedding'],
    [4, 'Preview & print'], [12, 'Preview & print'], [8, 'Editable'], [0x100, 'Installable'],
  ])('%d → %s', (bits, label) => expect(embeddingLabel(bits)).toBe(label));
});

describe('folderLabel', () => {
  it.each([
    ['/usr/share/fonts', [], 'System fonts'],
    ['/usr/share/fonts/', [], 'System fonts'],
    ['/home/ana/.local/share/fonts', [], 'My fonts'],
    ['/home/ana/.local/share/fonts/', [], 'My fonts'],
    ['/home/ana/Type', ['/home/ana/Type'], 'Type'],
    ['/mnt/a/Fonts', ['/mnt/a/Fonts', '/mnt/b/fonts'], 'a › Fonts'],
    ['/mnt/b/fonts', ['/mnt/a/Fonts', '/mnt/b/fonts'], 'b › fonts'],
    ['/Fonts', ['/Fonts', '/x/Fonts'], 'Fonts'],
    ['/srv/Fonts/', ['/srv/Fonts/', '/x/fonts'], 'srv › Fonts'],
    ['/usr/share/fonts/truetype', [], 'truetype'],
    ['/', [], '/'],
  ])('%s → %s', (path, all, label) => expect(folderLabel(path, all)).toBe(label));
});

describe('sliderFill', () => {
  it.each([
    [36, 14, 120, '20.754716981132077%'], [14, 14, 120, '0%'], [120, 14, 120, '100%'], [200, 14, 120, '100%'],
    [0, 14, 120, '0%'], [5, 10, 10, '0%'], [5, 10, 2, '0%'],
  ])('%d in %d..%d → %s', (value, min, max, fill) => expect(sliderFill(value, min, max)['--fill']).toBe(fill));
});

describe('tables', () => {
  it('lists categories in display order, unclassified last', () => {
    expect(ClassificationLabels.map(([code]) => code)).toEqual([1, 2, 3, 4, 5, 6, 7, 0]);
    expect(categoryLabel(6)).toBe('Monospace');
    expect(categoryLabel(42)).toBe('');
  });

  it('picks samples by primary script, the default for Latin and none', () => {
    expect(sampleFor(0)).toBe('The quick brown fox jumps over the lazy dog');
    expect(sampleFor(255)).toBe('The quick brown fox jumps over the lazy dog');
    expect(sampleFor(4)).toBe('Съешь же ещё этих мягких французских булок');
    expect(sampleFor(23)).toBe('ଓଡ଼ିଆ ଭାଷା');
  });

  it('tells family rows from face rows by "styles"', () => {
    const family = { family: 'A', styles: 2 } as FamilyRow;
    const face = { id: 1, family: 'A' } as FaceRow;
    expect([isFamilyRow(family), isFamilyRow(face)]).toEqual([true, false]);
  });
});

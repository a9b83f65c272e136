import { describe, expect, it } from 'vitest';
import { glyphImageUrl, lineImageUrl, previewBase } from './preview';

describe('previewBase', () => {
  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', 'ts://localhost'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120', 'http://ts.localhost'],
  ])('%s', (agent, base) => expect(previewBase(agent)).toBe(base));
});

describe('lineImageUrl', () => {
  it.each([
    ['only the four keys without options', lineImageUrl(5, 'Hello', 36, '#F2F7FC'),
      'ts://localhost/line/5?t=Hello&s=36&c=F2F7FC&w=2400'],
    ['ampersand percent-encoded, space as +', lineImageUrl(5, 'A & B', 36.4, '#122b52', 1023.6),
      'ts://localhost/line/5?t=A+%26+B&s=36&c=122b52&w=1024'],
    ['options in order v, d, r, h', lineImageUrl(9, 'x', 54, '#fff', 256,
      { axes: { wght: 650, wdth: 87.5 }, sample: true, wrap: true, maxHeight: 80.6 }),
      'ts://localhost/line/9?t=x&s=54&c=fff&w=256&v=wght%3A650%2Cwdth%3A87.5&d=1&r=1&h=81'],
    ['no h for a zero height, no v for no axes', lineImageUrl(1, 'x', 10, '#000', 100, { axes: {}, maxHeight: 0 }),
      'ts://localhost/line/1?t=x&s=10&c=000&w=100'],
    ['reserved and non-ASCII characters', lineImageUrl(2, 'a+b/c?é#', 10, '#000', 100),
      'ts://localhost/line/2?t=a%2Bb%2Fc%3F%C3%A9%23&s=10&c=000&w=100'],
  ])('%s', (_case, url, expected) => expect(url).toBe(expected));
});

describe('glyphImageUrl', () => {
  it('builds the glyph route', () => {
    expect(glyphImageUrl(12, 300, 96, '#F2F7FC')).toBe('ts://localhost/glyph/12/300?s=96&c=F2F7FC');
  });
});

// Addresses of preview images served by the native `ts` scheme.

/** The preview scheme's base address: plain HTTP on ts.localhost where the
 *  web view maps custom schemes that way (Windows), else ts://localhost. */
export function previewBase(userAgent: string = navigator.userAgent): string {
  return userAgent.includes('Windows') ? 'http://ts.localhost' : 'ts://localhost';
}

export interface LineImageOptions {
  /** Axis tag → value. */
  axes?: Record<string, number>;
  /** The text is a sample chosen by the page, not the user's own. */
  sample?: boolean;
  wrap?: boolean;
  /** Maximum height in device pixels; 0 or absent means none. */
  maxHeight?: number;
}

const inkParam = (ink: string) => ink.replace('#', '');

/** The line preview of a face. `size` and `width` are in device pixels. */
export function lineImageUrl(
  faceId: number, text: string, size: number, ink: string, width = 2400, options: LineImageOptions = {},
): string {
  const query = new URLSearchParams();
  query.append('t', text);
  query.append('s', String(Math.round(size)));
  query.append('c', inkParam(ink));
  query.append('w', String(Math.round(width)));
  const axes = options.axes ? Object.entries(options.axes) : [];
  if (axes.length > 0) query.append('v', axes.map(([tag, value]) => `${tag}:${String(value)}`).join(','));
  if (options.sample) query.append('d', '1');
  if (options.wrap) query.append('r', '1');
  if (options.maxHeight) query.append('h', String(Math.round(options.maxHeight)));
  return `${previewBase()}/line/${faceId}?${query.toString()}`;
}

/** One glyph of a face, `size` in device pixels. */
export function glyphImageUrl(faceId: number, glyphId: number, size: number, ink: string): string {
  return `${previewBase()}/glyph/${faceId}/${glyphId}?s=${size}&c=${inkParam(ink)}`;
}

// Sizes and texts of preview images: list rows, their preview width steps
// and the text a face is previewed with.
import { lineImageUrl } from '../api/preview';
import { sampleFor } from './tables';

/** Preview widths change in steps of this many CSS pixels, so that resizing
 *  the window requests new images only when a step is crossed. */
export const WidthStep = 128;

/** The list row's height for a preview size. */
export function rowHeight(size: number): number {
  return Math.round(size * 1.5 + 50);
}

/** The height of a row's preview area. */
export function previewAreaHeight(size: number): number {
  return Math.round(size * 1.5);
}

/** The preview width of the list's rows, in CSS pixels, for the list's
 *  width (the rows' padding taken off, rounded up to a step, at least 256). */
export function listPreviewWidth(listWidth: number): number {
  return Math.max(256, Math.ceil((listWidth - 36) / WidthStep) * WidthStep);
}

/** The screen's device pixels per CSS pixel. */
export function pixelRatio(): number {
  const ratio = typeof window === 'undefined' ? 1 : window.devicePixelRatio;
  return Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
}

/** The text of a preview: the user's text when there is one, else the sample
 *  of the face's script (`sample` tells the renderer which it got). */
export function previewText(userText: string, primaryScript: number): { text: string; sample: boolean } {
  const trimmed = userText.trim();
  return trimmed !== '' ? { text: trimmed, sample: false } : { text: sampleFor(primaryScript), sample: true };
}

/** The preview address of a list row's face: drawn at the screen's
 *  resolution, as wide as the list's width step and at most as high as the
 *  row's preview area. */
export function listPreviewUrl(
  faceId: number, primaryScript: number,
  view: { text: string; size: number; ink: string; listWidth: number; ratio: number },
): string {
  const { text, sample } = previewText(view.text, primaryScript);
  return lineImageUrl(faceId, text, view.size * view.ratio, view.ink, listPreviewWidth(view.listWidth) * view.ratio, {
    sample, maxHeight: previewAreaHeight(view.size) * view.ratio,
  });
}

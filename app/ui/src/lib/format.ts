// Formatting helpers shared by the regions. Numbers are formatted in the
// user's locale unless a locale is given (tests pass one).
import type { FaceRow, FamilyRow } from '../api/types';
import { WeightNames, WeightWordPattern } from './tables';

/** The user's locale for numbers. A process started without a language
 *  (LANG=C) resolves to the POSIX variant, which groups nothing: such a user
 *  has chosen no locale, and gets the grouping of en-US. */
export function userLocale(): string | undefined {
  const resolved = new Intl.NumberFormat().resolvedOptions().locale;
  return resolved.includes('-u-va-posix') ? 'en-US' : undefined;
}

/** A count with the locale's grouping (12,345). */
export function formatNumber(value: number, locale: string | undefined = userLocale()): string {
  return new Intl.NumberFormat(locale).format(value);
}

/** The weight name of a weight class: 1-9 count as hundreds; rounded to the
 *  nearest hundred and clamped to 100..900. */
export function weightName(weight: number): string {
  const value = weight >= 1 && weight <= 9 ? weight * 100 : weight;
  const hundred = Math.min(900, Math.max(100, Math.round(value / 100) * 100));
  return WeightNames[hundred] ?? 'Regular';
}

/** "812 B", "1.5 KB", "2.3 MB". */
export function formatBytes(bytes: number, locale: string | undefined = userLocale()): string {
  const oneDecimal = new Intl.NumberFormat(locale, { minimumFractionDigits: 1, maximumFractionDigits: 1 });
  if (bytes < 1024) return `${formatNumber(bytes, locale)} B`;
  if (bytes < 1048576) return `${oneDecimal.format(bytes / 1024)} KB`;
  return `${oneDecimal.format(bytes / 1048576)} MB`;
}

/** The style variable that fills a slider's track up to `value`. */
export function sliderFill(value: number, min: number, max: number): Record<'--fill', string> {
  let percent = max > min ? ((value - min) / (max - min)) * 100 : 0;
  if (!Number.isFinite(percent)) percent = 0;
  percent = Math.min(100, Math.max(0, percent));
  return { '--fill': `${percent}%` };
}

/** The label of a style: the style itself when it names a weight, else the
 *  style with its weight name. */
export function styleLabel(style: string, weight: number): string {
  const trimmed = style.trim();
  if (WeightWordPattern.test(trimmed.replace(/[\s-]/g, ''))) return trimmed;
  const name = weightName(weight);
  if (name === 'Regular' && (trimmed === '' || /^(italic|oblique)$/i.test(trimmed))) {
    return trimmed || 'Regular';
  }
  // A style without a name shows the weight alone rather than " · Bold".
  return trimmed === '' ? name : `${style} · ${name}`;
}

/** The embedding rights of the OS/2 fsType bits. */
export function embeddingLabel(fsType: number): string {
  if (fsType & 2) return 'Restricted: no embedding';
  if (fsType & 4) return 'Preview & print';
  if (fsType & 8) return 'Editable';
  return 'Installable';
}

const components = (path: string) => path.split('/').filter((part) => part !== '');

/** The short label of a library folder. `allPaths` are the paths of every
 *  library folder (the folder itself may be among them). */
export function folderLabel(path: string, allPaths: readonly string[]): string {
  const bare = path.replace(/\/+$/, '');
  if (bare === '/usr/share/fonts') return 'System fonts';
  if (bare.endsWith('/.local/share/fonts')) return 'My fonts';
  const parts = components(bare);
  const last = parts[parts.length - 1];
  if (last === undefined) return path;
  const lastLower = last.toLowerCase();
  const shared = allPaths.some((other) => {
    if (other === path) return false;
    const otherParts = components(other);
    return otherParts[otherParts.length - 1]?.toLowerCase() === lastLower;
  });
  if (shared && parts.length >= 2) return `${parts[parts.length - 2]} › ${last}`;
  return last;
}

export function isFamilyRow(row: FamilyRow | FaceRow): row is FamilyRow {
  return 'styles' in row;
}

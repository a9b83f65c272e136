// A family's styles as the user sees them: identical copies of one style in
// several files count as one style, and switch together.
import type { FaceRow, FamilyRow } from '../api/types';

export interface MergedStyle {
  /** The first face's record. */
  face: FaceRow;
  /** Every face of the style, the first face first. */
  ids: number[];
  /** Some face of the style is active. */
  active: boolean;
  favorite: boolean;
}

export type SwitchState = 'on' | 'part' | 'off';

/** Groups the faces (in the order given) by PostScript name, style, weight
 *  and italic. */
export function mergeStyles(faces: readonly FaceRow[]): MergedStyle[] {
  const groups = new Map<string, MergedStyle>();
  for (const face of faces) {
    const key = [face.postscript, face.style, face.weight, face.italic].join('|');
    const group = groups.get(key);
    if (group) {
      group.ids.push(face.id);
      group.active ||= face.active;
      group.favorite ||= face.favorite;
    } else {
      groups.set(key, { face, ids: [face.id], active: face.active, favorite: face.favorite });
    }
  }
  return [...groups.values()];
}

/** "on" when every style is active (and there is one), "part" when some are. */
export function stylesState(styles: readonly MergedStyle[]): SwitchState {
  const active = styles.filter((s) => s.active).length;
  if (active > 0 && active === styles.length) return 'on';
  return active > 0 ? 'part' : 'off';
}

/** The switch state the list row's counts give. A family row counts active
 *  faces over every copy but styles once, so its "on" may be wrong when the
 *  family holds identical copies ("part" and "off" are always right). */
export function countedState(row: FamilyRow): SwitchState {
  if (row.active > 0 && row.active >= row.styles) return 'on';
  return row.active > 0 ? 'part' : 'off';
}

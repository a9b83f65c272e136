// The true on/off state of family rows. A family row counts active faces
// over every copy but styles once, so a family holding identical copies may
// count as fully active while one of its styles is off. Rows whose counts
// say "on" are checked against the family's faces; the switch's click is
// always decided from them.
import type { FaceRow, FamilyRow } from '../api/types';
import { countedState, mergeStyles, stylesState, type SwitchState } from '../lib/merged_styles';

interface Known {
  generation: number;
  /** The row's counts when it was checked. */
  active: number;
  styles: number;
  state: SwitchState;
}

export class FamilyStates {
  private readonly known = new Map<string, Known>();
  private readonly asking = new Set<string>();

  constructor(
    private readonly familyFaces: (family: string) => Promise<FaceRow[]>,
    private readonly changed: () => void,
  ) {}

  /** The state to show for a family row of the given list generation. */
  shown(row: FamilyRow, generation: number): SwitchState {
    const counted = countedState(row);
    if (counted !== 'on') return counted; // "part" and "off" are never wrong
    const known = this.known.get(row.family);
    if (!known) return counted;
    const current = known.generation === generation ||
      (known.active === row.active && known.styles === row.styles);
    return current ? known.state : counted;
  }

  /** Checks the rows whose counts say "on" and that were not yet checked in
   *  this generation. */
  verify(rows: Iterable<FamilyRow>, generation: number): void {
    for (const row of rows) {
      if (countedState(row) !== 'on') continue;
      const known = this.known.get(row.family);
      const key = `${generation}\u0000${row.family}`;
      if ((known && known.generation >= generation) || this.asking.has(key)) continue;
      this.asking.add(key);
      this.familyFaces(row.family).then((faces) => {
        const latest = this.known.get(row.family);
        if (latest && latest.generation > generation) return;
        const state = Array.isArray(faces) ? stylesState(mergeStyles(faces)) : 'on';
        this.known.set(row.family, { generation, active: row.active, styles: row.styles, state });
        this.changed();
      }, () => undefined).finally(() => this.asking.delete(key));
    }
  }
}

/** Whether a click on a family's switch turns it on: unless every style of
 *  the family (copies merged) is already active. */
export function familySwitchTurnsOn(faces: readonly FaceRow[]): boolean {
  return stylesState(mergeStyles(faces)) !== 'on';
}

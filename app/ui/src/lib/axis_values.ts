// The type tester's variation settings: axis tag → value.
import type { Axis } from '../api/types';

export type AxisValues = Record<string, number>;

/** An axis the tester can slide: every limit is a finite number. */
export function usableAxes(axes: readonly Axis[]): Array<Axis & { min: number; default: number; max: number }> {
  return axes.filter((a): a is Axis & { min: number; default: number; max: number } =>
    Number.isFinite(a.min) && Number.isFinite(a.default) && Number.isFinite(a.max));
}

/** Each axis at its default. */
export function axisDefaults(axes: readonly Axis[]): AxisValues {
  const values: AxisValues = {};
  for (const axis of usableAxes(axes)) values[axis.tag] = axis.default;
  return values;
}

/** The face's axes with the values already set kept (the face's detail was
 *  read again); an axis new to the face starts at its default. */
export function keepAxisValues(axes: readonly Axis[], previous: AxisValues): AxisValues {
  const values = axisDefaults(axes);
  for (const tag of Object.keys(values)) {
    const kept = previous[tag];
    if (kept !== undefined) values[tag] = kept;
  }
  return values;
}

/** A slider's step: a two-hundredth of the range, or 1 for an empty range. */
export function axisStep(axis: { min: number; max: number }): number {
  const step = (axis.max - axis.min) / 200;
  return step > 0 ? step : 1;
}

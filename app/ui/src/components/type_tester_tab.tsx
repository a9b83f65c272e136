// The selected face at any size and variation: a size slider, one slider
// per axis, the wrapped preview and the waterfall.
import { lineImageUrl } from '../api/preview';
import type { FaceDetail } from '../api/types';
import { axisStep, usableAxes, type AxisValues } from '../lib/axis_values';
import { sliderFill } from '../lib/format';
import { PreviewImage } from './preview_image';

/** What every preview of the panel shares. */
export interface PanelView {
  text: string;
  /** The text is a sample, not the user's own. */
  sample: boolean;
  ink: string;
  ratio: number;
}

export const WaterfallSizes = [12, 16, 20, 28, 36, 48, 72] as const;
export const TesterMin = 8;
export const TesterMax = 200;

export function TypeTesterTab({ detail, size, values, view, setSize, setAxis }: {
  detail: FaceDetail;
  size: number;
  values: AxisValues;
  view: PanelView;
  setSize(size: number): void;
  setAxis(tag: string, value: number): void;
}) {
  const axes = usableAxes(detail.info.axes);
  const settings = axes.length > 0 ? values : undefined;
  const line = (px: number, width: number, wrap: boolean) => lineImageUrl(
    detail.id, view.text, px * view.ratio, view.ink, width * view.ratio, { axes: settings, sample: view.sample, wrap });
  return (
    <div class="tester-tab">
      <div class="axis-row">
        <label for="tester-size">Size</label>
        <input id="tester-size" class="slider" type="range" min={TesterMin} max={TesterMax} step={1} value={size}
          style={sliderFill(size, TesterMin, TesterMax)} data-testid="tester-size"
          onInput={(event) => setSize(Number(event.currentTarget.value))} />
        <span class="axis-value">{size}px</span>
      </div>
      {axes.map((axis) => {
        const value = values[axis.tag] ?? axis.default;
        return (
          <div class="axis-row" key={axis.tag}>
            <label class="mono" for={`axis-${axis.tag}`}>{axis.tag}</label>
            <input id={`axis-${axis.tag}`} class="slider" type="range" min={axis.min} max={axis.max}
              step={axisStep(axis)} value={value} style={sliderFill(value, axis.min, axis.max)}
              data-testid="tester-axis" onInput={(event) => setAxis(axis.tag, Number(event.currentTarget.value))} />
            <span class="axis-value">{Math.round(value)}</span>
          </div>
        );
      })}
      <div class="tester-preview" style={{ minHeight: `${size * 1.4}px` }}>
        <PreviewImage src={line(size, 400, true)} ratio={view.ratio} />
      </div>
      <h3 class="section-heading">Waterfall</h3>
      <div class="waterfall">
        {WaterfallSizes.map((px) => (
          <div class="waterfall-line" key={px}>
            <span class="waterfall-size">{px}</span>
            <PreviewImage src={line(px, 360, false)} ratio={view.ratio} />
          </div>
        ))}
      </div>
    </div>
  );
}

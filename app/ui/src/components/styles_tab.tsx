// The family's styles (identical copies merged), each with a preview and a
// switch; a click on a style shows it in the other tabs.
import { lineImageUrl } from '../api/preview';
import { styleLabel } from '../lib/format';
import type { MergedStyle } from '../lib/merged_styles';
import { PreviewImage } from './preview_image';
import type { PanelView } from './type_tester_tab';

export function StylesTab({ styles, selectedId, view, pick, toggle }: {
  styles: MergedStyle[];
  selectedId: number;
  view: PanelView;
  pick(faceId: number): void;
  toggle(style: MergedStyle): void;
}) {
  return (
    <div class="styles-tab">
      {styles.map((style) => {
        const { face } = style;
        const name = face.style.trim() !== '' ? face.style : styleLabel('', face.weight);
        const src = lineImageUrl(face.id, view.text, 28 * view.ratio, view.ink, 380 * view.ratio, { sample: view.sample });
        return (
          <div key={style.ids.join(',')} class={style.ids.includes(selectedId) ? 'style-row selected' : 'style-row'}
            data-testid="style-row" onClick={() => pick(face.id)}>
            <div class="style-text">
              <div class="style-name">{name}{face.variable && <span class="sub"> · variable</span>}</div>
              <div class="style-preview"><PreviewImage src={src} ratio={view.ratio} /></div>
            </div>
            <button class={style.active ? 'switch on' : 'switch'} title={style.active ? 'Deactivate' : 'Activate'}
              role="switch" aria-checked={style.active ? 'true' : 'false'} data-testid="style-switch"
              onClick={(event) => {
                event.stopPropagation();
                toggle(style);
              }} />
          </div>
        );
      })}
    </div>
  );
}

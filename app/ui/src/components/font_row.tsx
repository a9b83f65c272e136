// One row of the font list: meta line, preview, star and switch; or the
// placeholder of a row whose page has not arrived.
import { memo } from 'preact/compat';
import { isFamilyRow, styleLabel } from '../lib/format';
import { listPreviewUrl } from '../lib/preview_size';
import { categoryLabel } from '../lib/tables';
import type { SwitchState } from '../lib/merged_styles';
import type { ListRow } from './list_pages';
import { PreviewImage } from './preview_image';
import { StarIcon } from './font_icons';

/** What every row of one render shares. */
export interface RowView {
  text: string;
  size: number;
  ink: string;
  listWidth: number;
  ratio: number;
}

export interface RowActions {
  select(row: ListRow): void;
  context(event: MouseEvent, row: ListRow): void;
  star(row: ListRow, on: boolean): void;
  toggle(row: ListRow, state: SwitchState): void;
}

export const rowFaceId = (row: ListRow): number => (isFamilyRow(row) ? row.face_id : row.id);

function subText(row: ListRow): string {
  if (!isFamilyRow(row)) return styleLabel(row.style, row.weight);
  return row.styles === 1 ? row.style : `${row.styles} styles`;
}

export const RowPlaceholder = memo(function RowPlaceholder() {
  return (
    <div class="row placeholder" data-testid="row-placeholder">
      <div class="text">
        <div class="meta" />
        <div class="preview"><div class="shimmer" /></div>
      </div>
    </div>
  );
});

/** Rows render again only when one of their props changes, so a scroll
 *  renders just the rows that come into view. */
export const FontRow = memo(function FontRow({ row, selected, switchState, view, actions }: {
  row: ListRow;
  selected: boolean;
  switchState: SwitchState;
  view: RowView;
  actions: RowActions;
}) {
  const favorite = isFamilyRow(row) ? row.favorite > 0 : row.favorite;
  const category = row.category !== 0 ? categoryLabel(row.category) : '';
  const src = listPreviewUrl(rowFaceId(row), row.primary_script, view);
  const on = switchState === 'on';
  return (
    <div class={selected ? 'row selected' : 'row'} data-testid="family-row"
      onClick={() => actions.select(row)}
      onContextMenu={(event) => {
        event.preventDefault();
        actions.context(event, row);
      }}>
      <div class="text">
        <div class="meta">
          <span class="family">{row.family}</span>
          <span class="sub">{subText(row)}</span>
          {row.variable && <span class="tag variable">Variable</span>}
          {category && <span class="tag">{category}</span>}
        </div>
        <div class="preview"><PreviewImage src={src} ratio={view.ratio} /></div>
      </div>
      <div class="actions">
        <button class={favorite ? 'star set' : 'star'} title={favorite ? 'Remove from favourites' : 'Add to favourites'}
          data-testid="row-star"
          onClick={(event) => {
            event.stopPropagation();
            actions.star(row, !favorite);
          }}>
          <StarIcon filled={favorite} />
        </button>
        <button class={switchState === 'off' ? 'switch' : `switch ${switchState}`} title={on ? 'Deactivate' : 'Activate'}
          role="switch" aria-checked={on ? 'true' : switchState === 'part' ? 'mixed' : 'false'} data-testid="row-switch"
          onClick={(event) => {
            event.stopPropagation();
            actions.toggle(row, switchState);
          }} />
      </div>
    </div>
  );
});

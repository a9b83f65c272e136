// Filter chips, sort, the view's name and count, and bulk activation.
import './filter_bar.css';
import { errorText } from '../api/bridge';
import type { Category, CollectionRow, FolderRow, SortKey } from '../api/types';
import { formatNumber } from '../lib/format';
import { ClassificationLabels } from '../lib/tables';
import type { AppController } from '../state/app_controller';
import { useApp, useUi } from '../state/hooks';
import type { ListMode, View } from '../state/ui_state';
import { ChipMenu } from './chip_menu';
import { ChipStrip } from './chip_strip';

export const SortLabels: ReadonlyArray<readonly [SortKey, string]> = [
  ['name', 'Sort: A to Z'],
  ['added', 'Sort: newest'],
  ['styles', 'Sort: most styles'],
  ['glyphs', 'Sort: most glyphs'],
  ['weight', 'Sort: lightest'],
];

const CategoryOptions: ReadonlyArray<readonly [Category | null, string]> = [
  [null, 'All styles of type'],
  ...ClassificationLabels,
];

/** The view's name as the filter bar shows it. */
export function viewName(view: View, collections: readonly CollectionRow[], folders: readonly FolderRow[]): string {
  switch (view.kind) {
    case 'all':
      return 'All fonts';
    case 'active':
      return 'Active';
    case 'favorites':
      return 'Favourites';
    case 'recent':
      return 'Added this week';
    case 'duplicates':
      return 'Duplicates';
    case 'collection':
      return collections.find((c) => c.id === view.id)?.name ?? 'Collection';
    case 'folder':
      return folders.find((f) => f.id === view.id)?.path ?? 'Folder';
  }
}

/** "1 family", "12 styles". */
export function countText(total: number, mode: ListMode): string {
  const noun = mode === 'families' ? (total === 1 ? ' family' : ' families') : total === 1 ? ' style' : ' styles';
  return formatNumber(total) + noun;
}

/** "Deactivate all": every active face in the Active view, otherwise only
 *  the listed ones. */
export async function deactivateListed(app: AppController): Promise<void> {
  if (app.state.view.kind !== 'active') return app.activateFiltered(false);
  try {
    await app.api.deactivateAll();
    await app.refreshAll();
  } catch (error) {
    app.toast(errorText(error), 'error');
  }
}

export function FilterBar() {
  const app = useApp();
  const total = useUi((s) => s.total);
  const mode = useUi((s) => s.mode);
  const view = useUi((s) => s.view);
  const category = useUi((s) => s.category);
  const script = useUi((s) => s.script);
  const italic = useUi((s) => s.italic);
  const variableOnly = useUi((s) => s.variableOnly);
  const sort = useUi((s) => s.sort);
  const scripts = useUi((s) => s.scripts);
  const collections = useUi((s) => s.collections);
  const folders = useUi((s) => s.folders);
  const anyActive = useUi((s) => (s.stats?.active ?? 0) > 0);

  const categoryLabel = CategoryOptions.find(([code]) => code === category)?.[1] ?? 'All styles of type';
  const languages: Array<readonly [string, string]> = [['', 'Any language'], ...scripts.map(([key, label]) => [key, label] as const)];
  const languageLabel = languages.find(([key]) => key === script)?.[1] ?? 'Any language';
  const sortLabel = SortLabels.find(([key]) => key === sort)?.[1] ?? 'Sort: A to Z';
  const name = viewName(view, collections, folders);

  return (
    <div class="filter-bar">
      <ChipStrip>
        <ChipMenu label={categoryLabel} on={category !== null} options={CategoryOptions} value={category}
          onChoose={(value) => app.setCategory(value)} testId="chip-category" />
        <ChipMenu label={languageLabel} on={script !== ''} options={languages} value={script}
          onChoose={(value) => app.setScript(value)} testId="chip-language" />
        <button class={italic === false ? 'chip on' : 'chip'} data-testid="chip-upright" aria-pressed={italic === false}
          onClick={() => app.setItalic(italic === false ? null : false)}>
          Upright
        </button>
        <button class={italic === true ? 'chip on' : 'chip'} data-testid="chip-italic" aria-pressed={italic === true}
          onClick={() => app.setItalic(italic === true ? null : true)}>
          Italic
        </button>
        <button class={variableOnly ? 'chip on' : 'chip'} data-testid="chip-variable" aria-pressed={variableOnly}
          onClick={() => app.setVariableOnly(!variableOnly)}>
          Variable
        </button>
        <ChipMenu label={sortLabel} on={false} options={SortLabels} value={sort}
          onChoose={(value) => app.setSort(value)} testId="chip-sort" />
      </ChipStrip>
      <span class="view-name" title={name} data-testid="view-name">{name} ·</span>
      <span class="count" data-testid="count">{countText(total, mode)}</span>
      {total > 0 && (
        <button class="btn small" title="Activate everything in this list" data-testid="activate-all"
          onClick={() => void app.activateFiltered(true)}>
          Activate all
        </button>
      )}
      {total > 0 && (view.kind === 'active' || anyActive) && (
        <button class="btn small" data-testid="deactivate-all" onClick={() => void deactivateListed(app)}>
          Deactivate all
        </button>
      )}
    </div>
  );
}

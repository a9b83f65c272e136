// The selected family: a header with the family's actions and four tabs
// (styles, type tester, glyphs, information) about its selected face.
import './detail_panel.css';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { FaceDetail, FaceRow } from '../api/types';
import { errorText } from '../api/bridge';
import { revealLabel } from '../api/shell';
import { axisDefaults, keepAxisValues, type AxisValues } from '../lib/axis_values';
import { formatNumber } from '../lib/format';
import { mergeStyles, stylesState } from '../lib/merged_styles';
import { pixelRatio, previewText } from '../lib/preview_size';
import { useApp, useUi } from '../state/hooks';
import type { Selection } from '../state/ui_state';
import { CopyIcon, RevealIcon, StarIcon } from './font_icons';
import { GlyphsTab } from './glyphs_tab';
import { CloseIcon } from './icons';
import { InfoTab } from './info_tab';
import { StylesTab } from './styles_tab';
import { TypeTesterTab, type PanelView } from './type_tester_tab';

export type DetailTab = 'styles' | 'tester' | 'glyphs' | 'info';

const Tabs: ReadonlyArray<readonly [DetailTab, string]> = [
  ['styles', 'Styles'], ['tester', 'Type tester'], ['glyphs', 'Glyphs'], ['info', 'Info'],
];

export const TesterStartSize = 64;

export function DetailPanel() {
  const selection = useUi((s) => s.selection);
  if (!selection) return null;
  return <FamilyDetail selection={selection} />;
}

/** The tester's axis values belong to one face: a fresh read of that face's
 *  detail keeps them, another face starts from its defaults. */
interface TesterAxes {
  faceId: number | null;
  values: AxisValues;
}

function FamilyDetail({ selection }: { selection: Selection }) {
  const app = useApp();
  const text = useUi((s) => s.previewTextDelayed);
  const ink = useUi((s) => s.ink);
  const revision = useUi((s) => s.revision);
  const scripts = useUi((s) => s.scripts);
  const { family } = selection;

  const [tab, setTab] = useState<DetailTab>('styles');
  const [faces, setFaces] = useState<FaceRow[]>([]);
  // The face picked in the styles tab belongs to the row that was opened:
  // opening any row (even one opened before) starts from that row's face.
  const [picked, setPicked] = useState<{ opened: Selection; id: number } | null>(null);
  const selectedId = picked !== null && picked.opened === selection ? picked.id : selection.faceId;
  const [detail, setDetail] = useState<FaceDetail | null>(null);
  const [axes, setAxes] = useState<TesterAxes>({ faceId: null, values: {} });
  const [testerSize, setTesterSize] = useState(TesterStartSize);
  const bodyRef = useRef<HTMLDivElement>(null);

  // Replies of a request that a newer one has replaced are not applied.
  useEffect(() => {
    let live = true;
    app.api.familyFaces(family).then(
      (rows) => live && setFaces(Array.isArray(rows) ? rows : []),
      () => live && setFaces([]),
    );
    return () => {
      live = false;
    };
  }, [app, family, revision]);

  useEffect(() => {
    let live = true;
    app.api.faceDetail(selectedId).then((read) => {
      if (!live) return;
      setDetail(read);
      setAxes((previous) => (previous.faceId === read.id
        ? { faceId: read.id, values: keepAxisValues(read.info.axes, previous.values) }
        : { faceId: read.id, values: axisDefaults(read.info.axes) }));
    }, () => live && setDetail(null));
    return () => {
      live = false;
    };
  }, [app, selectedId, revision]);

  const styles = useMemo(() => mergeStyles(faces), [faces]);
  const state = stylesState(styles);
  const activeCount = styles.filter((s) => s.active).length;
  const favorite = styles.some((s) => s.favorite);
  const allIds = faces.map((f) => f.id);
  const info = detail?.info;
  const maker = info ? info.foundry || info.designer : '';
  const makerTitle = info ? [info.foundry, info.designer].filter((t) => t !== '').join(' · ') : '';
  const ratio = pixelRatio();
  const view: PanelView = { ...previewText(text, info?.primary_script ?? 255), ink, ratio };

  const activation = state === 'on' ? 'Deactivate family'
    : state === 'part' ? `Activate all (${formatNumber(activeCount)}/${formatNumber(styles.length)} on)` : 'Activate family';

  return (
    <aside class="detail-panel" data-testid="detail-panel">
      <header class="detail-header">
        <div class="detail-title">
          <h2 title={family}>{family}</h2>
          <button class="btn ghost small icon" title="Close (Esc)" aria-label="Close" onClick={() => app.select(null)}>
            <CloseIcon />
          </button>
        </div>
        <div class="detail-sub" title={makerTitle}>
          {formatNumber(styles.length)} {styles.length === 1 ? 'style' : 'styles'}{maker ? ` · ${maker}` : ''}
        </div>
        <div class="detail-actions">
          <button class={state === 'on' ? 'btn small' : 'btn small primary'} data-testid="family-activation"
            onClick={() => void app.toggleActive(allIds, state !== 'on')}>
            {activation}
          </button>
          <button class={favorite ? 'star set' : 'star'} title="Favourite" data-testid="family-star"
            onClick={() => void app.toggleFavorite(allIds, !favorite)}>
            <StarIcon filled={favorite} />
          </button>
          <button class="star" title="Copy family name" data-testid="copy-family"
            onClick={() => app.shell.copyText(family).then(() => app.toast('Family name copied'),
              (error: unknown) => app.toast(errorText(error), 'error'))}>
            <CopyIcon />
          </button>
          {detail && (
            <button class="star" title={revealLabel()} data-testid="reveal" onClick={() => void app.shell.reveal(detail.path)}>
              <RevealIcon />
            </button>
          )}
        </div>
        <nav class="detail-tabs" role="tablist">
          {Tabs.map(([key, label]) => (
            <button key={key} role="tab" aria-selected={tab === key} class={tab === key ? 'tab current' : 'tab'}
              data-testid={`tab-${key}`} onClick={() => {
                setTab(key);
                if (bodyRef.current) bodyRef.current.scrollTop = 0; // each tab starts at its top
              }}>{label}</button>
          ))}
        </nav>
      </header>
      <div class="detail-body" ref={bodyRef} data-testid={`detail-${tab}`}>
        {tab === 'styles' && (
          <StylesTab styles={styles} selectedId={selectedId} view={view}
            pick={(id) => setPicked({ opened: selection, id })}
            toggle={(style) => void app.toggleActive(style.ids, !style.active)} />
        )}
        {tab === 'tester' && detail && (
          <TypeTesterTab detail={detail} size={testerSize} values={axes.faceId === detail.id ? axes.values : {}}
            view={view} setSize={setTesterSize}
            setAxis={(tag, value) => setAxes((a) => ({ faceId: a.faceId, values: { ...a.values, [tag]: value } }))} />
        )}
        {tab === 'glyphs' && (
          <GlyphsTab faceId={selectedId} primaryScript={info?.primary_script ?? 255} ink={ink} ratio={ratio}
            scroller={bodyRef} />
        )}
        {tab === 'info' && detail && <InfoTab detail={detail} scripts={scripts} />}
      </div>
    </aside>
  );
}

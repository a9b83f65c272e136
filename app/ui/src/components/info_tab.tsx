// The selected face's metadata and where its file (and its copies and other
// versions) lie. Values may be selected and copied.
import { Fragment, type ComponentChildren } from 'preact';
import type { FaceDetail, ScriptEntry } from '../api/types';
import { embeddingLabel, formatBytes, formatNumber, weightName } from '../lib/format';
import { categoryLabel, OutlineNames, WidthNames } from '../lib/tables';

/** The labels of the scripts whose bits are set, in bit order. */
export function languageLabels(bits: number, scripts: readonly ScriptEntry[]): string {
  const labels: string[] = [];
  scripts.forEach(([, label], bit) => {
    if (Math.floor(bits / 2 ** bit) % 2 === 1) labels.push(label);
  });
  return labels.length > 0 ? labels.join(', ') : 'None detected';
}

/** The rows of the information list, key and value. */
export function infoRows(detail: FaceDetail, scripts: readonly ScriptEntry[]): Array<[string, ComponentChildren]> {
  const info = detail.info;
  let weightWidth = `${weightName(info.weight)} (${info.weight}) · ${WidthNames[info.width] ?? 'Width'} (${info.width})`;
  if (info.italic) weightWidth += ' · Italic';
  let format = OutlineNames[info.outline] ?? '';
  if (info.color) format += ' · colour';
  if (info.variable) format += ` · variable (${formatNumber(info.axes.length)} axes, ${formatNumber(info.instances)} instances)`;
  let file = formatBytes(detail.size);
  if (info.face_index !== 0) file += ` · face ${formatNumber(info.face_index + 1)} in collection`;
  const rows: Array<[string, ComponentChildren]> = [
    ['Style', info.style],
    ['Full name', info.full_name],
    ['PostScript', <span class="mono">{info.postscript}</span>],
    ['Version', info.version],
    ['Weight / width', weightWidth],
    ['Classification', categoryLabel(info.category)],
    ['Format', format],
    ['Glyphs', `${formatNumber(info.glyphs)} glyphs · ${formatNumber(info.chars)} characters`],
    ['Languages', languageLabels(info.scripts, scripts)],
    ['Designer', info.designer || '-'],
    ['Foundry', (info.foundry || '-') + (info.vendor ? ` (${info.vendor})` : '')],
    ['Embedding', embeddingLabel(info.fs_type)],
    ['Licence', <div class="licence">{info.license || 'Not stated in the font'}</div>],
  ];
  if (info.license_url) rows.push(['Licence URL', <span class="mono">{info.license_url}</span>]);
  rows.push(['Copyright', info.copyright || '-'], ['File', file]);
  return rows;
}

export function InfoTab({ detail, scripts }: { detail: FaceDetail; scripts: readonly ScriptEntry[] }) {
  return (
    <div class="info-tab">
      <dl class="info-grid">
        {infoRows(detail, scripts).map(([key, value]) => (
          <Fragment key={key}>
            <dt>{key}</dt>
            <dd class="selectable" data-context-menu="allow" data-testid={`info-${key}`}>{value}</dd>
          </Fragment>
        ))}
      </dl>
      <h3 class="section-heading">Location</h3>
      <div class="path-list">
        <div class="path" data-context-menu="allow">{detail.path}</div>
      </div>
      {detail.duplicates.length > 0 && (
        <>
          <h3 class="section-heading">Identical copies ({formatNumber(detail.duplicates.length)})</h3>
          <div class="path-list">
            {detail.duplicates.map((path) => <div class="path" key={path} data-context-menu="allow">{path}</div>)}
          </div>
        </>
      )}
      {detail.other_versions.length > 0 && (
        <>
          <h3 class="section-heading">Other versions of this style ({formatNumber(detail.other_versions.length)})</h3>
          <div class="path-list">
            {detail.other_versions.map(([path, version]) => (
              <div class="path" key={path} data-context-menu="allow">{version !== '' ? `${version} · ` : ''}{path}</div>
            ))}
          </div>
        </>
      )}
    </div>
  );
}

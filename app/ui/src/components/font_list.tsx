// The list of families or styles matching the Filter. (A first form: the
// first page of names, without previews.)
import './font_list.css';
import { useEffect, useState } from 'preact/hooks';
import type { FaceRow, FamilyRow } from '../api/types';
import { isFamilyRow } from '../lib/format';
import { useApp, useUi } from '../state/hooks';
import { EmptyState } from './empty_state';

export const PageSize = 120;

export function FontList() {
  const app = useApp();
  const filter = useUi((s) => s.filter);
  const mode = useUi((s) => s.mode);
  const revision = useUi((s) => s.revision);
  const selected = useUi((s) => s.selection?.family ?? null);
  const [rows, setRows] = useState<Array<FamilyRow | FaceRow> | null>(null);

  useEffect(() => {
    let current = true;
    const page = mode === 'families' ? app.api.families(filter, 0, PageSize) : app.api.faces(filter, 0, PageSize);
    page.then((reply) => {
      if (!current) return;
      setRows(reply.rows);
      app.setTotal(reply.total);
    }).catch(() => undefined); // a failed page is dropped
    return () => {
      current = false;
    };
  }, [app, filter, mode, revision]);

  if (rows !== null && rows.length === 0) return <EmptyState />;
  return (
    <div class="font-list" data-testid="font-list">
      {(rows ?? []).map((row) => {
        const faceId = isFamilyRow(row) ? row.face_id : row.id;
        return (
          <div key={faceId} class={row.family === selected ? 'row selected' : 'row'} data-testid="family-row"
            onClick={() => app.select({ family: row.family, faceId })}
            onContextMenu={(e) => app.openMenu({ x: e.clientX, y: e.clientY, family: row.family, faceId })}>
            <span class="family">{row.family}</span>
            {!isFamilyRow(row) && <span class="sub"> {row.style}</span>}
          </div>
        );
      })}
    </div>
  );
}

import { act } from 'preact/test-utils';
import { describe, expect, it, vi } from 'vitest';
import type { CollectionRow, FaceDetail } from '../api/types';
import type { View } from '../state/ui_state';
import { ContextMenu, menuPosition } from './context_menu';
import { faceRow, regionMounter } from './region_testing';

const mount = regionMounter();
const collections: CollectionRow[] = [
  { id: 4, name: 'Sunrise', parent_id: null, color: '#F2C14E', faces: 3 },
  { id: 6, name: 'Plain', parent_id: null, color: null, faces: 0 },
];
const faces = [faceRow(11, { family: 'Vellum Test' }), faceRow(12, { family: 'Vellum Test', style: 'Bold' })];

function menu(view: View = { kind: 'all' }) {
  const r = mount(<ContextMenu />, {
    familyFaces: () => faces, collectionAdd: () => null, collectionRemove: () => null,
    faceDetail: () => ({ path: '/fonts/vellum-test.ttf' }) as FaceDetail,
  });
  act(() => {
    r.app.store.set({ collections, view });
    r.app.openMenu({ x: 100, y: 80, family: 'Vellum Test', faceId: 11 });
  });
  const items = () => r.all('[data-testid=context-menu] > *').map((el) =>
    el.classList.contains('separator') ? '—' : el.textContent);
  const choose = async (label: string) => {
    const item = r.all('[role=menuitem]').find((el) => el.textContent === label);
    if (!item) throw new Error(`no item ${label}`);
    r.click(item);
    await r.flush();
  };
  return { ...r, items, choose };
}

describe('ContextMenu', () => {
  it('lists its items in order; "Remove from this collection" only in a collection view', () => {
    const common = ['Activate family', 'Deactivate family', 'Add to favourites', '—', 'Add to collection', 'Sunrise',
      'Plain', 'New collection…'];
    const tail = ['—', 'Show in Files', 'Copy family name'];
    const m = menu();
    expect(m.items()).toEqual([...common, ...tail]);
    m.unmount();
    expect(menu({ kind: 'collection', id: 6 }).items()).toEqual([...common, 'Remove from this collection', ...tail]);
  });

  it.each([
    ['inside', 100, 80, { left: 100, top: 80 }],
    ['near the bottom right corner', 1430, 890, { left: 1440 - 230, top: 900 - 320 }],
    ['in a window smaller than the menu', 50, 50, { left: 0, top: 0 }],
  ])('placed %s', (_case, x, y, place) => {
    const [w, h] = _case.startsWith('in a window') ? [200, 300] : [1440, 900];
    expect(menuPosition(x, y, w, h)).toEqual(place);
  });

  it.each([
    ['Activate family', 'setActive', [[11, 12], true]],
    ['Deactivate family', 'setActive', [[11, 12], false]],
    ['Add to favourites', 'setFavorite', [[11, 12], true]],
    ['Sunrise', 'collectionAdd', [4, [11, 12]]],
  ] as const)('"%s" acts on the whole family and closes the menu', async (label, method, args) => {
    const m = menu();
    await m.choose(label);
    expect(m.fake.callsOf(method)).toEqual([args]);
    expect(m.fake.callsOf('familyFaces')).toEqual([['Vellum Test']]);
    expect(m.app.state.menu).toBeNull();
    expect(m.all('[data-testid=context-menu]')).toEqual([]);
  });

  it('adding to a collection says so and refreshes', async () => {
    const m = menu();
    await m.choose('Sunrise');
    expect(m.app.state.toasts.map((t) => t.message)).toEqual(['Added to Sunrise']);
    expect(m.app.state.revision).toBe(1);
  });

  it('"New collection…" opens the dialog with the family faces', async () => {
    const m = menu();
    await m.choose('New collection…');
    expect(m.app.state.modal).toEqual({ kind: 'new', faceIds: [11, 12] });
  });

  it('"Remove from this collection" removes the family from the viewed collection', async () => {
    const m = menu({ kind: 'collection', id: 6 });
    await m.choose('Remove from this collection');
    expect(m.fake.callsOf('collectionRemove')).toEqual([[6, [11, 12]]]);
    expect(m.app.state.revision).toBe(1);
  });

  it('"Show in Files" reveals the row face file; "Copy family name" copies and says so', async () => {
    const m = menu();
    await m.choose('Show in Files');
    expect(m.fake.callsOf('faceDetail')).toEqual([[11]]);
    act(() => m.app.openMenu({ x: 1, y: 1, family: 'Vellum Test', faceId: 11 }));
    await m.choose('Copy family name');
    expect(m.shell.log).toEqual(['reveal /fonts/vellum-test.ttf', 'copy Vellum Test']);
    expect(m.app.state.toasts.map((t) => t.message)).toEqual(['Family name copied']);
  });

  it('names the file manager as the detail panel does: Explorer only on Windows', () => {
    const agent = vi.spyOn(navigator, 'userAgent', 'get');
    try {
      agent.mockReturnValue('Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36');
      const windows = menu();
      expect(windows.items()).toContain('Show in Explorer');
      windows.unmount();
      agent.mockReturnValue('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15');
      expect(menu().items()).toContain('Show in Files');
    } finally {
      agent.mockRestore();
    }
  });

  it('a failed collection action closes the menu and reports nothing', async () => {
    const m = menu();
    m.fake.handlers.collectionAdd = () => { throw new Error('FOREIGN KEY constraint failed'); };
    await m.choose('Sunrise');
    expect(m.app.state.menu).toBeNull();
    expect(m.app.state.toasts).toEqual([]);
  });
});

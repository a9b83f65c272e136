// The right-click menu of a list row. It acts on the row's whole family in
// both list modes; every item closes it. Its root carries
// data-context-menu="menu" so that clicks inside it keep it open.
import './menu.css';
import './context_menu.css';
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { revealLabel } from '../api/shell';
import type { CollectionRow } from '../api/types';
import type { AppController } from '../state/app_controller';
import { useApp, useUi } from '../state/hooks';
import type { MenuState, View } from '../state/ui_state';
import { NoCollectionColor } from './sidebar';
import { BoltIcon, CopyIcon, ExternalIcon, PlusIcon, StarIcon, TrashIcon } from './icons';

/** The menu's corner stays at most this far from the window's right and
 *  bottom edges, so that the whole menu is inside the window. */
export const MenuReach = { width: 230, height: 320 };

export function menuPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return {
    left: Math.max(0, Math.min(x, width - MenuReach.width)),
    top: Math.max(0, Math.min(y, height - MenuReach.height)),
  };
}

// The menu's actions. Apart from the activation and favourite toggles (which
// report their own failures), a failed action shows nothing.
async function addToCollection(app: AppController, family: string, collection: CollectionRow) {
  try {
    await app.api.collectionAdd(collection.id, await app.familyFaceIds(family));
    app.toast(`Added to ${collection.name}`);
    await app.refreshAll();
  } catch {
    // not reported
  }
}

async function newCollectionWith(app: AppController, family: string) {
  try {
    const faceIds = await app.familyFaceIds(family);
    app.openModal({ kind: 'new', faceIds });
  } catch {
    // not reported
  }
}

async function removeFromCollection(app: AppController, family: string, collectionId: number) {
  try {
    await app.api.collectionRemove(collectionId, await app.familyFaceIds(family));
    await app.refreshAll();
  } catch {
    // not reported
  }
}

async function reveal(app: AppController, faceId: number) {
  try {
    const detail = await app.api.faceDetail(faceId);
    await app.shell.reveal(detail.path);
  } catch {
    // not reported
  }
}

async function copyFamilyName(app: AppController, family: string) {
  try {
    await app.shell.copyText(family);
    app.toast('Family name copied');
  } catch {
    // not reported
  }
}

function Item({ icon, label, run }: { icon: preact.JSX.Element; label: string; run: () => void }) {
  return (
    <button class="menu-item" role="menuitem" onClick={run}>
      <span class="mark">{icon}</span>
      <span class="text">{label}</span>
    </button>
  );
}

export function ContextMenu() {
  const app = useApp();
  const menu = useUi((s) => s.menu);
  const collections = useUi((s) => s.collections);
  const view = useUi((s) => s.view);
  if (!menu) return null;
  return <MenuBody app={app} menu={menu} collections={collections} view={view} />;
}

function MenuBody({ app, menu, collections, view }: {
  app: AppController; menu: MenuState; collections: CollectionRow[]; view: View;
}) {
  const { family, faceId } = menu;
  const ref = useRef<HTMLDivElement>(null);
  const place = menuPosition(menu.x, menu.y, window.innerWidth, window.innerHeight);
  // A menu taller than the usual reach (many collections) moves up further.
  const [lift, setLift] = useState(0);
  useLayoutEffect(() => {
    const height = ref.current?.offsetHeight ?? 0;
    setLift(Math.max(0, Math.min(place.top, place.top + height - window.innerHeight)));
  }, [menu, collections.length, view.kind]);
  const act = (run: () => unknown) => () => {
    app.closeMenu();
    void run();
  };
  return (
    <div class="popup-menu context-menu layer-menu" role="menu" data-context-menu="menu" data-testid="context-menu"
      ref={ref} style={{ left: `${place.left}px`, top: `${place.top - lift}px` }}>
      <Item icon={<BoltIcon />} label="Activate family" run={act(() => app.toggleActive([], true, family))} />
      <Item icon={<BoltIcon />} label="Deactivate family" run={act(() => app.toggleActive([], false, family))} />
      <Item icon={<StarIcon />} label="Add to favourites" run={act(() => app.toggleFavorite([], true, family))} />
      <div class="separator" />
      <div class="menu-heading">Add to collection</div>
      {collections.map((collection) => (
        <Item key={collection.id} label={collection.name}
          icon={<span class="dot" style={{ background: collection.color ?? NoCollectionColor }} />}
          run={act(() => addToCollection(app, family, collection))} />
      ))}
      <Item icon={<PlusIcon />} label="New collection…" run={act(() => newCollectionWith(app, family))} />
      {view.kind === 'collection' && (
        <Item icon={<TrashIcon />} label="Remove from this collection"
          run={act(() => removeFromCollection(app, family, view.id))} />
      )}
      <div class="separator" />
      <Item icon={<ExternalIcon />} label={revealLabel()} run={act(() => reveal(app, faceId))} />
      <Item icon={<CopyIcon />} label="Copy family name" run={act(() => copyFamilyName(app, family))} />
    </div>
  );
}

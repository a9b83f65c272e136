// New, rename and delete a collection, in a modal box over a dimmed
// backdrop (a click on the backdrop closes it).
import './collection_dialog.css';
import { useEffect, useRef, useState } from 'preact/hooks';
import { errorText } from '../api/bridge';
import type { AppController } from '../state/app_controller';
import { useApp, useUi } from '../state/hooks';
import type { Modal } from '../state/ui_state';
import { TrashIcon } from './icons';

/** The swatches of a new collection, in order; the first is chosen at first. */
export const CollectionColors = [
  '#6FC3FF', '#8FB0D3', '#5FD3A9', '#F2C14E', '#FF7A90', '#4FB2F7', '#C9D7E6',
] as const;

/** A name can be submitted when it is not empty once trimmed. */
export const canSubmitName = (name: string) => name.trim() !== '';

/** Finishes a dialog action: closes it, says so and reads everything again. */
function finish(app: AppController, message: string) {
  app.closeModal();
  app.toast(message);
  void app.refreshAll().catch(() => undefined);
}

/** Creates the collection (and fills it when opened from the list's menu);
 *  on failure the error is shown and the dialog stays open. */
export async function createCollection(app: AppController, name: string, color: string, faceIds?: number[]) {
  let id: number;
  try {
    id = await app.api.createCollection(name, color);
  } catch (error) {
    app.toast(errorText(error), 'error');
    return;
  }
  if (faceIds && faceIds.length > 0) {
    try {
      await app.api.collectionAdd(id, faceIds);
    } catch {
      // The collection exists; filling it is a menu action, which reports nothing.
    }
  }
  finish(app, `Created ${name.trim()}`);
}

export async function renameCollection(app: AppController, id: number, name: string) {
  try {
    await app.api.renameCollection(id, name);
    finish(app, 'Collection renamed');
  } catch (error) {
    app.toast(errorText(error), 'error');
  }
}

export async function deleteCollection(app: AppController, id: number) {
  try {
    await app.api.deleteCollection(id);
    finish(app, 'Collection deleted');
  } catch {
    // not reported; the dialog stays open
  }
}

export function CollectionDialog() {
  const modal = useUi((s) => s.modal);
  if (!modal) return null;
  // A new key per opening starts the form afresh.
  return <DialogBox key={modal.kind === 'rename' ? `rename-${modal.collection.id}` : 'new'} modal={modal} />;
}

function DialogBox({ modal }: { modal: Modal }) {
  const app = useApp();
  const renaming = modal.kind === 'rename';
  const [name, setName] = useState(renaming ? modal.collection.name : '');
  const [color, setColor] = useState<string>(CollectionColors[0]);
  const [busy, setBusy] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => {
    input.current?.focus();
    if (renaming) input.current?.select();
  }, []);

  const ready = canSubmitName(name) && !busy;
  // One action at a time: a second Enter does not create a second collection.
  const pending = useRef(false);
  const run = async (action: () => Promise<void>) => {
    if (pending.current) return;
    pending.current = true;
    setBusy(true);
    try {
      await action();
    } finally {
      pending.current = false;
      setBusy(false);
    }
  };
  const submit = () => {
    if (!ready) return;
    void run(() => (modal.kind === 'rename' ? renameCollection(app, modal.collection.id, name)
      : createCollection(app, name, color, modal.faceIds)));
  };

  return (
    <div class="dialog-backdrop layer-dialog" data-testid="dialog-backdrop"
      onClick={(event) => {
        if (event.target === event.currentTarget) app.closeModal();
      }}>
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="dialog-heading" data-testid="collection-dialog">
        <h2 id="dialog-heading">{renaming ? 'Rename collection' : 'New collection'}</h2>
        <p>{renaming ? 'Give it a clearer name.' : 'Group fonts for a project, client or mood.'}</p>
        <input ref={input} class="input name" value={name} data-testid="collection-name"
          placeholder={renaming ? undefined : 'e.g. Client: Sunrise rebrand'}
          onInput={(event) => setName(event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              submit();
            }
          }} />
        {!renaming && (
          <div class="swatches" role="radiogroup" aria-label="Colour">
            {CollectionColors.map((swatch) => (
              <button key={swatch} class={swatch === color ? 'swatch chosen' : 'swatch'} role="radio"
                aria-checked={swatch === color} aria-label={swatch} title={swatch} data-testid="swatch"
                style={{ background: swatch }} onClick={() => setColor(swatch)} />
            ))}
          </div>
        )}
        <div class="dialog-buttons">
          {renaming && (
            <button class="btn danger" data-testid="dialog-delete" disabled={busy}
              onClick={() => void run(() => deleteCollection(app, modal.collection.id))}>
              <TrashIcon /> Delete
            </button>
          )}
          <span class="spacer" />
          <button class="btn" data-testid="dialog-cancel" onClick={() => app.closeModal()}>Cancel</button>
          <button class="btn primary" data-testid="dialog-submit" disabled={!ready} onClick={submit}>
            {renaming ? 'Save' : 'Create'}
          </button>
        </div>
      </div>
    </div>
  );
}

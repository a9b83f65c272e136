import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import type { CollectionRow } from '../api/types';
import type { Modal } from '../state/ui_state';
import { CollectionDialog } from './collection_dialog';
import { regionMounter } from './region_testing';

const mount = regionMounter();
const sunrise: CollectionRow = { id: 4, name: 'Sunrise', parent_id: null, color: '#F2C14E', faces: 3 };

function dialog(modal: Modal, handlers: Parameters<typeof mount>[1] = {}) {
  const r = mount(<CollectionDialog />, {
    createCollection: () => 17, renameCollection: () => null, deleteCollection: () => null, collectionAdd: () => null,
    ...handlers,
  });
  act(() => r.app.openModal(modal));
  const name = () => r.one('[data-testid=collection-name]') as HTMLInputElement;
  return {
    ...r,
    name,
    submit: () => r.one('[data-testid=dialog-submit]') as HTMLButtonElement,
    type(text: string) {
      act(() => {
        name().value = text;
        name().dispatchEvent(new Event('input', { bubbles: true }));
      });
    },
    enter() {
      act(() => {
        name().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }));
      });
    },
  };
}

describe('CollectionDialog', () => {
  it('a new collection: texts, focus, the seven swatches with the first chosen', () => {
    const d = dialog({ kind: 'new' });
    expect(d.one('h2').textContent).toBe('New collection');
    expect(d.one('p').textContent).toBe('Group fonts for a project, client or mood.');
    expect(d.name().placeholder).toBe('e.g. Client: Sunrise rebrand');
    expect(document.activeElement).toBe(d.name());
    expect(d.all('[data-testid=swatch]').map((s) => [s.title, s.getAttribute('aria-checked')])).toEqual([
      ['#6FC3FF', 'true'], ['#8FB0D3', 'false'], ['#5FD3A9', 'false'], ['#F2C14E', 'false'], ['#FF7A90', 'false'],
      ['#4FB2F7', 'false'], ['#C9D7E6', 'false'],
    ]);
    expect(d.all('button').map((b) => b.textContent).filter(Boolean)).toEqual(['Cancel', 'Create']);
  });

  it.each([
    ['empty', '', false],
    ['blanks only', '   \t ', false],
    ['a name', 'Posters', true],
    ['a name with blanks around it', '  Posters  ', true],
    ['10,000 characters', 'x'.repeat(10000), true],
  ])('name rule: %s', async (_case, text, allowed) => {
    for (const modal of [{ kind: 'new' }, { kind: 'rename', collection: sunrise }] as Modal[]) {
      const d = dialog(modal);
      d.type(text);
      expect(d.submit().disabled, `${modal.kind}`).toBe(!allowed);
      d.enter();
      await d.flush();
      const sent = d.fake.methods().filter((m) => m === 'createCollection' || m === 'renameCollection');
      expect(sent.length, `${modal.kind}`).toBe(allowed ? 1 : 0);
      d.unmount();
    }
  });

  it('creates with the name as typed and the chosen colour, says so with the name trimmed and refreshes', async () => {
    const d = dialog({ kind: 'new' });
    d.type('  Posters ');
    d.click(d.all('[data-testid=swatch]')[3]!);
    d.click(d.submit());
    await d.flush();
    expect(d.fake.callsOf('createCollection')).toEqual([['  Posters ', '#F2C14E']]);
    expect(d.fake.callsOf('collectionAdd')).toEqual([]);
    expect(d.app.state.modal).toBeNull();
    expect(d.app.state.toasts).toMatchObject([{ message: 'Created Posters', kind: 'ok' }]);
    expect(d.app.state.revision).toBe(1);
    expect(d.fake.methods()).toContain('collections');
  });

  it('opened from the list menu, fills the new collection with the family faces', async () => {
    const d = dialog({ kind: 'new', faceIds: [3, 5, 8] });
    d.type('Client');
    d.enter();
    await d.flush();
    expect(d.fake.callsOf('collectionAdd')).toEqual([[17, [3, 5, 8]]]);
    expect(d.app.state.toasts.map((t) => t.message)).toEqual(['Created Client']);
  });

  it('a refused create shows the native text as an error and keeps the dialog open', async () => {
    const d = dialog({ kind: 'new' }, { createCollection: () => { throw new Error('Give the collection a name.'); } });
    d.type('x');
    d.enter();
    await d.flush();
    expect(d.app.state.toasts).toMatchObject([{ message: 'Give the collection a name.', kind: 'error' }]);
    expect(d.app.state.modal).toEqual({ kind: 'new' });
    expect(d.name().value).toBe('x');
  });

  it('a second Enter while the first create is pending creates nothing more', async () => {
    let answer: (id: number) => void = () => undefined;
    const d = dialog({ kind: 'new' }, { createCollection: () => new Promise<number>((resolve) => (answer = resolve)) });
    d.type('Once');
    d.enter();
    d.enter();
    answer(3);
    await d.flush();
    expect(d.fake.callsOf('createCollection').length).toBe(1);
  });

  it('rename: texts, the current name, Save and Delete', async () => {
    const d = dialog({ kind: 'rename', collection: sunrise });
    expect(d.one('h2').textContent).toBe('Rename collection');
    expect(d.one('p').textContent).toBe('Give it a clearer name.');
    expect(d.name().value).toBe('Sunrise');
    expect(d.all('[data-testid=swatch]')).toEqual([]);
    expect(d.all('button').map((b) => b.textContent?.trim())).toEqual(['Delete', 'Cancel', 'Save']);
    d.type('Sunset ');
    d.click(d.submit());
    await d.flush();
    expect(d.fake.callsOf('renameCollection')).toEqual([[4, 'Sunset ']]);
    expect(d.app.state.toasts.map((t) => t.message)).toEqual(['Collection renamed']);
    expect(d.app.state.modal).toBeNull();
  });

  it('a refused rename keeps the dialog open with the error', async () => {
    const d = dialog({ kind: 'rename', collection: sunrise },
      { renameCollection: () => { throw new Error('UNIQUE constraint failed'); } });
    d.click(d.submit());
    await d.flush();
    expect(d.app.state.toasts).toMatchObject([{ message: 'UNIQUE constraint failed', kind: 'error' }]);
    expect(d.app.state.modal).not.toBeNull();
  });

  it('Delete removes the collection and says so', async () => {
    const d = dialog({ kind: 'rename', collection: sunrise });
    d.click(d.one('[data-testid=dialog-delete]'));
    await d.flush();
    expect(d.fake.callsOf('deleteCollection')).toEqual([[4]]);
    expect(d.app.state.toasts.map((t) => t.message)).toEqual(['Collection deleted']);
    expect(d.app.state.modal).toBeNull();
  });

  it('Cancel and a click on the backdrop close it; a click in the box does not', () => {
    const d = dialog({ kind: 'new' });
    d.click(d.one('[data-testid=collection-dialog]'));
    expect(d.app.state.modal).not.toBeNull();
    d.click(d.one('[data-testid=dialog-backdrop]'));
    expect(d.app.state.modal).toBeNull();
    act(() => d.app.openModal({ kind: 'new' }));
    d.click(d.one('[data-testid=dialog-cancel]'));
    expect(d.app.state.modal).toBeNull();
    expect(d.fake.calls).toEqual([]);
  });
});

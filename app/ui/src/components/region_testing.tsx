// Mounting one region over a fake App controller, for the regions' tests.
import { render, type ComponentChildren } from 'preact';
import { afterEach, vi } from 'vitest';
import { act } from 'preact/test-utils';
import type { FaceRow, FamilyRow } from '../api/types';
import { AppContext } from '../state/hooks';
import { fakeApp, settle } from '../state/testing';

export function mountRegion(node: ComponentChildren, handlers: Parameters<typeof fakeApp>[0] = {}) {
  const t = fakeApp(handlers);
  const root = document.createElement('div');
  document.body.append(root);
  act(() => render(<AppContext.Provider value={t.app}>{node}</AppContext.Provider>, root));
  return {
    ...t,
    root,
    /** Lets pending replies arrive and the region render them. */
    async flush() {
      await act(async () => {
        await settle();
      });
      await act(async () => {
        await settle();
      });
    },
    all: (selector: string) => [...root.querySelectorAll<HTMLElement>(selector)],
    one(selector: string): HTMLElement {
      const found = root.querySelector<HTMLElement>(selector);
      if (!found) throw new Error(`nothing matches ${selector}`);
      return found;
    },
    click(element: Element) {
      act(() => {
        element.dispatchEvent(new MouseEvent('click', { bubbles: true }));
      });
    },
    unmount() {
      act(() => render(null, root));
      root.remove();
      t.app.dispose();
    },
  };
}

/** A mount function for one test file: what it mounts is unmounted (and
 *  stubbed globals restored) after each test. */
export function regionMounter() {
  let mounted: ReturnType<typeof mountRegion> | null = null;
  afterEach(() => {
    mounted?.unmount();
    mounted = null;
    vi.unstubAllGlobals();
  });
  return (node: ComponentChildren, handlers: Parameters<typeof fakeApp>[0] = {}) => {
    mounted = mountRegion(node, handlers);
    return mounted;
  };
}

export function faceRow(id: number, fields: Partial<FaceRow> = {}): FaceRow {
  return {
    id, family: 'Fixture Sans', style: 'Regular', full_name: 'Fixture Sans Regular', postscript: 'FixtureSans-Regular',
    weight: 400, width: 5, italic: false, variable: false, active: false, favorite: false, category: 2,
    primary_script: 0, glyphs: 200, path: `/fonts/fixture-${id}.ttf`, ...fields,
  };
}

export function familyRow(i: number, fields: Partial<FamilyRow> = {}): FamilyRow {
  return {
    family: `Family ${i}`, styles: 1, face_id: i + 1, style: 'Regular', variable: false, active: 0, favorite: 0,
    category: 2, primary_script: 0, ...fields,
  };
}

import { render } from 'preact';
import { act } from 'preact/test-utils';
import { afterEach, describe, expect, it } from 'vitest';
import type { FamilyRow } from '../api/types';
import { emptyStats, fakeApp, settle } from '../state/testing';
import { App } from './app';

let root: HTMLElement | null = null;

async function mount(t: ReturnType<typeof fakeApp>) {
  root = document.createElement('div');
  document.body.appendChild(root);
  await act(async () => {
    render(<App app={t.app} />, root!);
  });
  await act(settle);
  return root;
}

afterEach(() => {
  if (root) render(null, root);
  root?.remove();
  root = null;
});

const family = (name: string, id: number): FamilyRow => ({
  family: name, styles: 1, face_id: id, style: 'Regular', variable: false, active: 0, favorite: 0, category: 2,
  primary_script: 0,
});

describe('App', () => {
  it('shows the welcome card for an empty library', async () => {
    const el = await mount(fakeApp());
    expect(el.querySelector('[data-testid=welcome] h1')?.textContent).toBe('Bring your fonts together');
    expect(el.querySelector('[data-testid=font-list]')).toBeNull();
  });

  it('lists the family names of the first page and reports the total', async () => {
    const t = fakeApp({
      stats: () => ({ ...emptyStats, faces: 3, families: 2 }),
      folders: () => [{ id: 1, path: '/fonts', files: 2, faces: 3 }],
      families: () => ({ total: 2, offset: 0, rows: [family('Cantarell', 4), family('DejaVu Sans', 9)] }),
    });
    const el = await mount(t);
    const names = [...el.querySelectorAll('[data-testid=family-row] .family')].map((n) => n.textContent);
    expect(names).toEqual(['Cantarell', 'DejaVu Sans']);
    expect(t.app.state.total).toBe(2);
    expect(t.fake.callsOf('families')[0]).toEqual([{ text: '', sort: 'name', descending: false }, 0, 120]);
  });

  it('sets data-theme on the root element when the theme changes', async () => {
    const t = fakeApp({ getSetting: (key) => (key === 'theme' ? 'light' : null) });
    await mount(t);
    expect(document.documentElement.dataset.theme).toBe('light');
    await act(async () => {
      (document.querySelector('[data-testid=theme-toggle]') as HTMLButtonElement).click();
    });
    expect(document.documentElement.dataset.theme).toBe('dark');
    expect(t.fake.callsOf('setSetting')).toEqual([['theme', 'dark']]);
  });

  it('stays usable when every command is unknown', async () => {
    const t = fakeApp();
    for (const key of Object.keys(t.fake.handlers)) delete t.fake.handlers[key as keyof typeof t.fake.handlers];
    const el = await mount(t);
    expect(el.querySelector('[data-testid=toast]')?.textContent).toBe('command get_setting not found');
    expect(el.querySelector('[data-testid=search]')).not.toBeNull();
  });

  it('a click outside the menu closes it, a click inside does not', async () => {
    const t = fakeApp();
    const el = await mount(t);
    const menu = document.createElement('div');
    menu.dataset.contextMenu = 'menu';
    el.appendChild(menu);
    t.app.openMenu({ x: 0, y: 0, family: 'A', faceId: 1 });
    menu.click();
    expect(t.app.state.menu).not.toBeNull();
    document.body.click();
    expect(t.app.state.menu).toBeNull();
  });
});

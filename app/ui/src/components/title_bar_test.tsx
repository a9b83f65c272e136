import { act } from 'preact/test-utils';
import { describe, expect, it } from 'vitest';
import { regionMounter } from './region_testing';
import { TitleBar } from './title_bar';
import { Toolbar } from './toolbar';

const mount = regionMounter();

describe('TitleBar', () => {
  it('window buttons go through the shell; the second one follows the real maximised state', async () => {
    const r = mount(<TitleBar />);
    const maximise = () => r.one('[data-testid=window-maximise]');
    expect([r.one('[data-testid=window-minimise]').title, maximise().title, r.one('[data-testid=window-close]').title])
      .toEqual(['Minimise', 'Maximise', 'Close']);
    r.shell.maximized = true; // the window manager did it
    r.click(maximise());
    await r.flush();
    expect([maximise().title, maximise().getAttribute('aria-label')]).toEqual(['Restore', 'Restore']);
    act(() => {
      r.one('[data-testid=drag-region]').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }));
    });
    r.shell.maximized = false;
    await r.flush();
    r.click(r.one('[data-testid=window-minimise]'));
    r.click(r.one('[data-testid=window-close]'));
    expect(r.shell.log).toEqual(['toggle_maximize', 'toggle_maximize', 'minimize', 'close']);
  });

  it('a press on the brand or the drag region moves the window; a double click does not start a move', () => {
    const r = mount(<TitleBar />);
    const press = (el: Element, detail: number) => act(() => {
      el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail }));
    });
    press(r.one('.brand'), 1);
    press(r.one('[data-testid=drag-region]'), 1);
    press(r.one('[data-testid=drag-region]'), 2);
    expect(r.shell.log).toEqual(['start_dragging', 'start_dragging']);
    expect(r.one('.product').textContent).toBe('Vellumtide');
  });
});

describe('Toolbar', () => {
  it('Ctrl+F focuses the search box and selects its text; the hint shows while it is empty', () => {
    const r = mount(<Toolbar />);
    const search = r.one('[data-testid=search]') as HTMLInputElement;
    expect(r.one('.kbd-hint').textContent).toBe('Ctrl F');
    act(() => r.app.setSearch('vellum'));
    expect(r.all('.kbd-hint')).toEqual([]);
    let suppressed = false;
    act(() => {
      suppressed = r.app.handleKey({ key: 'f', ctrlKey: true, metaKey: false });
    });
    expect(suppressed).toBe(true);
    expect(document.activeElement).toBe(search);
    expect([search.selectionStart, search.selectionEnd]).toEqual([0, 6]);
  });

  it('list mode and size', () => {
    const r = mount(<Toolbar />);
    r.click(r.one('[data-testid=mode-styles]'));
    expect(r.app.state.mode).toBe('styles');
    expect(r.one('.size-value').textContent).toBe('36px');
    const slider = r.one('[data-testid=size-slider]') as HTMLInputElement;
    expect([slider.min, slider.max]).toEqual(['14', '120']);
  });
});

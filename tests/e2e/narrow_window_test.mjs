// The toolbar's rules by the main area's width, measured in the real window:
// above 1,000 pixels everything sits on one row; at most 1,000 the view's
// name goes; at most 860 the preview-text box takes a row of its own, the
// search box a basis of 200, the "Ctrl F" hint goes and the size slider is
// 90 pixels; at most 620 the slider is 64. Widths below the window's minimum
// are reached with the detail panel open as a third column.
import { check, runTest } from './harness.mjs';
import { dropFixtureFonts } from './library_drop.mjs';

const Sidebar = 248;
const Detail = 440;

/** The boxes the rules act on, in CSS pixels. */
const layout = `const box = (css) => { const e = document.querySelector(css); if (!e) return null;
    const b = e.getBoundingClientRect(); return { left: b.left, right: b.right, top: b.top, bottom: b.bottom,
      width: b.width, shown: getComputedStyle(e).display !== "none" && b.width > 0 }; };
  return { main: box(".app-main"), toolbar: box(".toolbar"), search: box(".toolbar .search-box"),
    preview: box("[data-testid=preview-text]"), slider: box("[data-testid=size-slider]"),
    hint: box(".toolbar .kbd-hint"), view: box("[data-testid=view-name]"),
    padding: parseFloat(getComputedStyle(document.querySelector(".toolbar")).paddingLeft) };`;

/** Resizes the window so that the main area is `width` CSS pixels wide. */
async function setMainWidth(session, width, detailOpen) {
  const columns = Sidebar + (detailOpen ? Detail : 0);
  const rect = await session.call('GET', '/window/rect');
  const inner = await session.execute('return window.innerWidth');
  const frame = rect.width - inner; // decorations and shadow around the page, if any
  await session.call('POST', '/window/rect', { width: width + columns + frame, height: 900 });
  return session.waitFor(`a main area of ${width} pixels`, `return document.querySelector(".app-main")
    .getBoundingClientRect().width`, (w) => Math.abs(w - width) < 0.5);
}

await runTest('narrow_window', async ({ open, home, screenshot }) => {
  const session = await open();
  try {
    await dropFixtureFonts(session, home);

    // Main-area width, detail panel open, slider width, preview box on a row of its own, hint and view name shown.
    const cases = [
      [1192, false, 110, false, true, true],
      [1001, false, 110, false, true, true],
      [1000, false, 110, false, true, false],
      [861, false, 110, false, true, false],
      [860, false, 90, true, false, false],
      [800, false, 90, true, false, false],
      [732, false, 90, true, false, false], // the narrowest window without the panel
      [621, true, 90, true, false, false],
      [620, true, 64, true, false, false],
      [512, true, 64, true, false, false],
    ];
    for (const [width, detailOpen, slider, ownRow, hint, viewName] of cases) {
      const open = await session.execute('return !!document.querySelector("[data-testid=detail-panel]")');
      if (detailOpen && !open) {
        await session.click((await session.findAll('[data-testid=family-row]'))[0]);
        await session.waitFor('the detail panel', 'return !!document.querySelector("[data-testid=detail-panel]")');
      }
      await setMainWidth(session, width, detailOpen);
      const l = await session.waitFor('the toolbar laid out', layout, (l) => Math.abs(l.slider.width - slider) < 0.5, 5000)
        .catch(async () => session.execute(layout));
      const what = `main ${width}: ${JSON.stringify(l)}`;
      check(Math.abs(l.slider.width - slider) < 0.5, `slider ${l.slider.width} px, not ${slider}; ${what}`);
      const below = l.preview.top >= l.search.bottom;
      check(below === ownRow, `preview box ${ownRow ? 'not ' : ''}on a row of its own; ${what}`);
      if (ownRow) {
        // The whole row, from padding to padding, after everything else.
        const row = l.toolbar.width - 2 * l.padding;
        check(Math.abs(l.preview.width - row) < 1, `preview box ${l.preview.width} px of a ${row} px row; ${what}`);
        check(l.preview.top >= l.slider.bottom, `preview box above the slider; ${what}`);
      } else {
        check(Math.abs(l.preview.top - l.search.top) < 1, `preview box beside the search box; ${what}`);
      }
      check((l.hint?.shown ?? false) === hint, `"Ctrl F" hint ${hint ? 'hidden' : 'shown'}; ${what}`);
      check((l.view?.shown ?? false) === viewName, `view name ${viewName ? 'hidden' : 'shown'}; ${what}`);
      await screenshot(session, `main-${width}`);
    }
  } finally {
    await session.quit();
  }
});

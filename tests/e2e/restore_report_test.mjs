// Fonts that cannot be restored are reported: a folder of two fonts is added
// and both are activated; the program quits, the folder is renamed away, and
// at each later start the window says that the two could not be restored.
// The restore ends long before the page listens: its event must wait for it.
import { cpSync, mkdirSync, renameSync } from 'node:fs';
import { join } from 'node:path';
import { check, FixtureFonts, runTest } from './harness.mjs';
import { waitForToast } from './ui_actions.mjs';

const rows = 'return document.querySelectorAll("[data-testid=family-row]").length';
const counts = 'return document.querySelector("[data-testid=status-counts]")?.textContent ?? ""';
const toasts = 'return [...document.querySelectorAll("[data-testid=toast]")].map((t) => t.textContent)';
const NotRestored = '2 active fonts could not be restored (files moved or deleted).';

await runTest('restore_report', async ({ open, home, screenshot }) => {
  const folder = join(home.root, 'two-fonts');
  mkdirSync(folder);
  for (const name of ['vellum-test.ttf', 'vellum-test-cff.otf']) cpSync(join(FixtureFonts, name), join(folder, name));

  let session = await open();
  try {
    // The welcome card comes after the page has started listening: the drop
    // below goes straight to its listener.
    await session.waitFor('the welcome card', 'return !!document.querySelector("[data-testid=welcome]")');
    await session.execute('window.__vellumtide.event("drag://drop", JSON.stringify({ paths: [arguments[0]] }))', folder);
    await session.waitFor('two family rows', rows, (n) => n === 2, 30000);
    await session.click(await session.find('[data-testid=activate-all]'));
    await waitForToast(session, '2 files activated');
    await session.waitFor('two active faces', counts, (t) => t.endsWith(' · 2 active'));
    await screenshot(session, 'activated');
  } finally {
    await session.quit();
  }

  renameSync(folder, join(home.root, 'moved-away'));

  // The restore leaves the faces marked active and tries again at every
  // start: each start says so.
  for (const start of [1, 2]) {
    session = await open();
    try {
      await waitForToast(session, NotRestored);
      await session.waitFor('the counts', counts, (t) => t.endsWith(' · 2 active'));
      await screenshot(session, `not-restored-${start}`);
      const shown = await session.execute(toasts);
      check(shown.filter((t) => t === NotRestored).length === 1, `start ${start}, toasts: ${JSON.stringify(shown)}`);
    } finally {
      await session.quit();
    }
  }
});

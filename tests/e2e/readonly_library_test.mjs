// A library file that cannot be written: the start-up scan fails at once,
// before the page listens, and the window still says so.
import { execFileSync } from 'node:child_process';
import { chmodSync } from 'node:fs';
import { join } from 'node:path';
import { check, runTest } from './harness.mjs';
import { waitForToast } from './ui_actions.mjs';

const rows = 'return document.querySelectorAll("[data-testid=family-row]").length';
const Stopped = 'Scan stopped: attempt to write a readonly database';

/** Makes `path` read-only for the program, also when the tests run as root
 *  (whom file modes do not stop); returns the undo. */
function makeReadOnly(path) {
  chmodSync(path, 0o444);
  if (process.getuid() !== 0) return () => chmodSync(path, 0o644);
  execFileSync('chattr', ['+i', path]);
  return () => {
    execFileSync('chattr', ['-i', path]);
    chmodSync(path, 0o644);
  };
}

await runTest('readonly_library', async ({ open, home, screenshot }) => {
  let session = await open();
  let count = 0;
  try {
    // The welcome card comes after the page has started listening: the drop
    // below goes straight to its listener.
    await session.waitFor('the welcome card', 'return !!document.querySelector("[data-testid=welcome]")');
    await session.execute('window.__vellumtide.event("drag://drop", JSON.stringify({ paths: [arguments[0]] }))',
      home.fonts);
    count = await session.waitFor('family rows', rows, (n) => n > 0, 30000);
    await waitForToast(session, (t) => t.startsWith('Library updated: '));
  } finally {
    await session.quit();
  }

  const undo = makeReadOnly(join(home.env.XDG_DATA_HOME, 'com.mirefenworks.vellumtide', 'library.db'));
  try {
    session = await open();
    try {
      await waitForToast(session, Stopped);
      // The library is still read: the fonts are listed.
      const shown = await session.waitFor('family rows', rows, (n) => n > 0, 30000);
      check(shown === count, `${shown} family rows, ${count} before`);
      await screenshot(session, 'scan-stopped');
    } finally {
      await session.quit();
    }
  } finally {
    undo();
  }
});

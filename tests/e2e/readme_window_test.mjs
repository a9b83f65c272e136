// The README's pictures: the main window on a library of the fixture fonts
// (the test's own and the Debian font packages the test setup installs),
// with a collection made from a row's menu, in the dark and in the light theme.
// scripts/readme-screenshots copies the two screenshots into docs/.
import { existsSync } from 'node:fs';
import { check, requireCommands, runTest } from './harness.mjs';
import { chord, clickText, contextMenuEvent, familyNames, Key, typeInto, waitForToast } from './ui_actions.mjs';

const PackageFolders = ['/usr/share/fonts/opentype/cantarell', '/usr/share/fonts/truetype/dejavu',
  '/usr/share/fonts/opentype/inter', '/usr/share/fonts/opentype/urw-base35'];

/** Lets the visible previews finish loading (a list without images has none to wait for). */
const previewsSettled = `return [...document.querySelectorAll("[data-testid=family-row] img")]
  .every((img) => img.complete)`;

await runTest('readme_window', async ({ open, home, screenshot }) => {
  const session = await open();
  try {
    await session.waitFor('the page', 'return !!document.querySelector("[data-testid=app]")');
    await requireCommands(session, ['add_folders', 'query_families', 'create_collection', 'collection_add']);
    const missing = PackageFolders.filter((f) => !existsSync(f));
    check(missing.length === 0, `not installed (scripts/install-deps): ${missing.join(', ')}`);
    const folders = [home.fonts, ...PackageFolders];
    // The welcome card comes after the page has started listening: the drop
    // below goes straight to its listener.
    await session.waitFor('the welcome card', 'return !!document.querySelector("[data-testid=welcome]")');
    await session.execute('window.__vellumtide.event("drag://drop", JSON.stringify({ paths: arguments[0] }))', folders);
    await session.waitFor('the scan to end with rows', 'return !document.querySelector("[data-testid=scan-status]") && ' +
      'document.querySelectorAll("[data-testid=family-row]").length', (n) => n >= 4, 60000);

    // A collection made from a row's menu.
    const names = await familyNames(session);
    const family = names.find((n) => n.startsWith('Inter')) ?? names[0];
    const index = names.indexOf(family);
    await contextMenuEvent(session, (await session.findAll('[data-testid=family-row]'))[index]);
    await clickText(session, '[data-testid=context-menu] [role=menuitem]', 'New collection…');
    await session.waitFor('the dialog', 'return document.activeElement?.dataset.testid === "collection-name"');
    await typeInto(session, await session.find('[data-testid=collection-name]'), 'headlines');
    await chord(session, Key.Enter);
    await waitForToast(session, 'Created headlines');
    // The toasts go by themselves; the pictures show the window at rest.
    await session.waitFor('no toasts', 'return document.querySelectorAll("[data-testid=toast]").length', (n) => n === 0,
      10000);
    await session.waitFor('the previews', previewsSettled, Boolean, 10000);
    await screenshot(session, 'dark');

    await session.click(await session.find('[data-testid=theme-toggle]'));
    await session.waitFor('the light theme', 'return document.documentElement.dataset.theme', (t) => t === 'light');
    await session.waitFor('the light previews', previewsSettled, Boolean, 10000);
    await screenshot(session, 'light');
    check(await session.execute('return document.querySelectorAll("[data-testid=collection]").length') === 1,
      'the collection is missing');
  } finally {
    await session.quit();
  }
});

// The regions around the list on a library of fixture fonts: drops that are
// not folders, the keyboard, search, every filter chip and sort, a
// collection created, filled from the row menu, renamed and deleted, names
// the dialog refuses, the window buttons and a scan that ends with an error.
import { spawn } from 'node:child_process';
import { copyFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, command, requireCommands, runTest } from './harness.mjs';
import {
  chord, clickText, contextMenuEvent, doubleClick, familyNames, Key, responsive, rightPress, textsOf, typeInto, waitForToast,
} from './ui_actions.mjs';

const Categories = { 1: 'Serif', 2: 'Sans serif', 3: 'Slab', 4: 'Script', 5: 'Display', 6: 'Monospace', 7: 'Symbol',
  0: 'Unclassified' };
const Sorts = [['name', 'Sort: A to Z'], ['added', 'Sort: newest'], ['styles', 'Sort: most styles'],
  ['glyphs', 'Sort: most glyphs'], ['weight', 'Sort: lightest']];

const drop = (session, paths) =>
  session.execute('window.__vellumtide.event("drag://drop", JSON.stringify({ paths: arguments[0] }))', paths);
const reply = async (session, cmd, args) => {
  const answer = await command(session, cmd, args);
  if (answer.rejected !== undefined) throw new Error(`${cmd}: ${answer.rejected}`);
  return JSON.parse(answer.reply);
};
const filterOf = (fields) => ({ text: '', sort: 'name', descending: false, ...fields });
const queryNames = async (session, fields) =>
  (await reply(session, 'query_families', { filter: filterOf(fields), offset: 0, limit: 500 })).rows.map((r) => r.family);
const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);

/** Waits until the list shows exactly `names` (none: the empty state). */
const listShows = (session, names, what) => session.waitFor(what,
  `return [...document.querySelectorAll("[data-testid=family-row] .family")].map((e) => e.textContent)
     .concat(document.querySelector("[data-testid=empty-state] h2")?.textContent ?? [])`,
  (shown) => same(shown, names.length > 0 ? names : ['No fonts match']));

async function chooseFromChip(session, chip, option) {
  await session.click(await session.find(`[data-testid=chip-${chip}]`));
  await clickText(session, `[data-testid=chip-${chip}-menu] [data-testid=menu-option]`, option);
}

const setValue = (session, css, value) => session.execute(`const el = document.querySelector(arguments[0]);
  el.value = arguments[1]; el.dispatchEvent(new Event("input", { bubbles: true }));`, css, value);
const collectionEntries = (session) => session.execute(`return [...document.querySelectorAll("[data-testid=collection]")]
  .map((e) => [e.querySelector(".label").textContent, e.querySelector(".count")?.textContent ?? null])`);
const submitDisabled = (session) => session.execute('return document.querySelector("[data-testid=dialog-submit]").disabled');
const viewName = (session) => session.execute('return document.querySelector("[data-testid=view-name]").textContent');

async function openRename(session, name) {
  const index = (await collectionEntries(session)).findIndex(([label]) => label === name);
  check(index >= 0, `no collection ${name}`);
  await doubleClick(session, (await session.findAll('[data-testid=collection]'))[index]);
  await session.waitFor('the rename dialog', 'return document.querySelector("[data-testid=collection-dialog] h2")?.textContent',
    (t) => t === 'Rename collection');
}

const menuOpen = 'return !!document.querySelector("[data-testid=context-menu]")';

async function rowMenu(session, family) {
  const index = (await familyNames(session)).indexOf(family);
  check(index >= 0, `no row ${family}`);
  await contextMenuEvent(session, (await session.findAll('[data-testid=family-row]'))[index]);
  await session.waitFor('the row menu', menuOpen);
}

/** Holds the library's write lock from another process until released. */
function lockLibrary(dbPath) {
  const child = spawn('/usr/bin/python3', ['-c', `import sqlite3, sys
c = sqlite3.connect(sys.argv[1], isolation_level=None, timeout=10)
c.execute("BEGIN EXCLUSIVE")
print("locked", flush=True)
sys.stdin.read()
c.execute("ROLLBACK")`, dbPath], { stdio: ['pipe', 'pipe', 'inherit'] });
  const locked = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => String(d).includes('locked') && resolve());
    child.on('exit', (code) => reject(new Error(`the lock holder ended with ${code}`)));
  });
  return { locked, release: () => new Promise((resolve) => { child.on('exit', resolve); child.stdin.end(); }) };
}

await runTest('library_chrome', async ({ open, home, screenshot }) => {
  const session = await open();
  try {
    await session.waitFor('the page', 'return !!document.querySelector("[data-testid=app]")');
    await requireCommands(session, ['add_folder', 'query_families', 'family_faces', 'list_collections',
      'create_collection', 'rename_collection', 'delete_collection', 'collection_add', 'collection_remove', 'rescan']);
    await session.waitFor('the welcome card', 'return !!document.querySelector("[data-testid=welcome]")');

    // Drops that are not folders end with the native refusal; the window stays usable.
    const notes = join(home.root, 'notes.txt');
    writeFileSync(notes, 'not a font');
    await drop(session, [notes]);
    await waitForToast(session, `${notes} is a file, not a folder. Choose a folder of fonts.`);
    const missing = join(home.root, 'gone');
    await drop(session, [missing]);
    await waitForToast(session, `Can't find the folder ${missing}.`);
    await responsive(session);

    // A folder dropped on the window is added and scanned.
    await drop(session, [home.fonts]);
    await session.waitFor('the end of the scan', 'return !document.querySelector("[data-testid=scan-status]") && ' +
      'document.querySelectorAll("[data-testid=family-row]").length', (n) => n >= 4, 30000);
    const folderEntry = await session.execute(
      'const f = document.querySelector("[data-testid=folder]"); return [f.querySelector(".label").textContent, f.title]');
    check(same(folderEntry, ['fonts', home.fonts]), `folder entry: ${folderEntry}`);
    const all = await queryNames(session, {});
    await listShows(session, all, 'the whole library');

    // Ctrl+F focuses the search box; the list follows the search.
    await chord(session, Key.Control, 'f');
    await session.waitFor('Ctrl+F to focus the search box', 'return document.activeElement?.dataset.testid',
      (id) => id === 'search');
    await typeInto(session, await session.find('[data-testid=search]'), 'CFF');
    await listShows(session, await queryNames(session, { text: 'CFF' }), 'the search result');
    check((await familyNames(session)).length < all.length, 'the search did not narrow the list');
    check(await session.execute('return !document.querySelector(".kbd-hint")'), 'the Ctrl F hint stays with text');
    await session.click(await session.find('[data-testid=view-all]'));
    await chord(session, Key.Control, 'f');
    await session.waitFor('Ctrl+F to select the search text',
      'const s = document.activeElement; return s.dataset.testid === "search" && s.selectionStart === 0 && s.selectionEnd === 3');
    await typeInto(session, await session.find('[data-testid=search]'), '\uE003');
    await listShows(session, all, 'the list after clearing the search');

    // A family opened in a window of 1,200 pixels leaves the list 512: the chip
    // strip scrolls, with its edge buttons.
    await session.click((await session.findAll('[data-testid=family-row]'))[0]);
    await session.waitFor('the detail panel', 'return !!document.querySelector("[data-testid=detail-panel]")');
    await session.call('POST', '/window/rect', { width: 1200, height: 900 });
    const more = await session.waitFor('"Show more filters"',
      'return document.querySelector(".strip-button.after")?.title ?? null', (t) => t !== null);
    check(more === 'Show more filters', `the right edge button: ${more}`);
    await session.click(await session.find('.strip-button.after'));
    await session.waitFor('"Show earlier filters"', 'return document.querySelector(".strip-button.before")?.title',
      (t) => t === 'Show earlier filters');
    await screenshot(session, 'chip-strip');
    await session.call('POST', '/window/rect', { width: 1440, height: 900 });
    // Escape leaves the panel open while the dialog is, and closes it after.
    await session.click(await session.find('[data-testid=new-collection]'));
    await session.waitFor('the dialog', 'return document.activeElement?.dataset.testid === "collection-name"');
    await chord(session, Key.Escape);
    // A name typed after Escape enables Create: the page has drawn what the
    // Escape before it did.
    await typeInto(session, await session.find('[data-testid=collection-name]'), 'x');
    await session.waitFor('Create enabled by a name', 'return document.querySelector("[data-testid=dialog-submit]")?.disabled',
      (disabled) => disabled === false);
    check(await session.execute('return !!document.querySelector("[data-testid=detail-panel]")'),
      'Escape closed the detail panel under the dialog');
    await session.click(await session.find('[data-testid=dialog-cancel]'));
    await chord(session, Key.Escape);
    await session.waitFor('Escape to close the panel', 'return !document.querySelector("[data-testid=detail-panel]")');

    // Each chip changes the list to what the library answers for it.
    const rows = (await reply(session, 'query_families', { filter: filterOf({}), offset: 0, limit: 500 })).rows;
    // The fixture families may share one category: then another one empties the list.
    const category = rows.map((r) => r.category).find((c) => rows.some((r) => r.category !== c)) ??
      Number(Object.keys(Categories).find((c) => Number(c) !== rows[0].category));
    const inCategory = await queryNames(session, { categories: [category] });
    check(!same(inCategory, all), 'the category does not change the list');
    await chooseFromChip(session, 'category', Categories[category]);
    await listShows(session, inCategory, `category ${Categories[category]}`);
    await session.click(await session.find('[data-testid=chip-category]'));
    await screenshot(session, 'chip-menu');
    await clickText(session, '[data-testid=chip-category-menu] [data-testid=menu-option]', 'All styles of type');
    await listShows(session, all, 'no category');

    const scripts = await reply(session, 'scripts_list', {});
    // A language that narrows the list, else one that empties it.
    let language = null;
    for (const [key, label] of scripts) {
      const names = await queryNames(session, { scripts: [key] });
      if (!same(names, all) && (language === null || language[1].length === 0)) language = [label, names];
    }
    check(language, 'every language lists the whole fixture library');
    await chooseFromChip(session, 'language', language[0]);
    await listShows(session, language[1], `language ${language[0]}`);
    await chooseFromChip(session, 'language', 'Any language');

    await session.click(await session.find('[data-testid=chip-italic]'));
    await listShows(session, await queryNames(session, { italic: true }), 'italic families');
    check((await familyNames(session)).length < all.length, 'Italic did not narrow the list');
    // Upright after Italic switches to upright; in the styles mode that drops the italic styles.
    await session.click(await session.find('[data-testid=mode-styles]'));
    const styles = async (fields) => `${(await reply(session, 'query_faces',
      { filter: filterOf(fields), offset: 0, limit: 1 })).total} styles`;
    const countShows = async (fields, what) => {
      const expected = (await styles(fields)).replace(/^1 styles$/, '1 style');
      await session.waitFor(what, 'return document.querySelector("[data-testid=count]").textContent', (t) => t === expected);
      return expected;
    };
    const italicStyles = await countShows({ italic: true }, 'italic styles');
    await session.click(await session.find('[data-testid=chip-upright]'));
    const uprightStyles = await countShows({ italic: false }, 'upright styles');
    await session.click(await session.find('[data-testid=chip-upright]'));
    const bothStyles = await countShows({}, 'every style');
    check(new Set([italicStyles, uprightStyles, bothStyles]).size === 3, 'Upright and Italic do not change the styles');
    console.log(`styles: italic ${italicStyles}, upright ${uprightStyles}, both ${bothStyles}`);
    await session.click(await session.find('[data-testid=mode-families]'));

    await session.click(await session.find('[data-testid=chip-variable]'));
    await listShows(session, await queryNames(session, { variable: true }), 'variable families');
    check((await familyNames(session)).length < all.length, 'Variable did not narrow the list');
    await session.click(await session.find('[data-testid=chip-variable]'));
    await listShows(session, all, 'no chip');

    // Each sort orders the list as the library does; most styles differs from A to Z.
    for (const [sort, label] of Sorts) {
      await chooseFromChip(session, 'sort', label);
      const descending = sort === 'added' || sort === 'styles' || sort === 'glyphs';
      await listShows(session, await queryNames(session, { sort, descending }), label);
    }
    await chooseFromChip(session, 'sort', 'Sort: most styles');
    await listShows(session, await queryNames(session, { sort: 'styles', descending: true }), 'most styles');
    check(!same(await familyNames(session), all), 'most styles orders like A to Z');
    await chooseFromChip(session, 'sort', 'Sort: A to Z');
    await listShows(session, all, 'A to Z again');

    // A new collection from the sidebar; blank names are refused.
    await session.click(await session.find('[data-testid=new-collection]'));
    await session.waitFor('the dialog', 'return document.activeElement?.dataset.testid === "collection-name"');
    check(await submitDisabled(session), 'Create is enabled with an empty name');
    await typeInto(session, await session.find('[data-testid=collection-name]'), '    ');
    check(await submitDisabled(session), 'Create is enabled with blanks');
    // Enter with blanks creates nothing: the dialog stays, and the name given
    // next makes the only collection.
    await chord(session, Key.Enter);
    await setValue(session, '[data-testid=collection-name]', 'Sunrise');
    await session.click((await session.findAll('[data-testid=swatch]'))[3]);
    await screenshot(session, 'dialog-new');
    await session.click(await session.find('[data-testid=dialog-submit]'));
    await waitForToast(session, 'Created Sunrise');
    await session.waitFor('the collection', 'return document.querySelector("[data-testid=collection] .label")?.textContent',
      (t) => t === 'Sunrise');
    const stored = await reply(session, 'list_collections');
    check(same(stored.map((c) => c.name), ['Sunrise']), `collections after Enter with blanks: ${JSON.stringify(stored)}`);
    check(stored[0].color === '#F2C14E', `stored colour ${stored[0].color}`);

    // Filled from the row menu; the sidebar count follows.
    const vellumFaces = (await reply(session, 'family_faces', { family: 'Vellum Test' })).length;
    // A real right click opens the menu at the pointer.
    const firstRow = (await session.findAll('[data-testid=family-row]'))[0];
    await rightPress(session, firstRow, menuOpen, '[data-testid=context-menu] .menu-heading');
    await rowMenu(session, 'Vellum Test');
    const items = await textsOf(session, '[data-testid=context-menu] [role=menuitem]');
    check(same(items, ['Activate family', 'Deactivate family', 'Add to favourites', 'Sunrise', 'New collection…',
      'Show in Files', 'Copy family name']), `menu items: ${items}`);
    await screenshot(session, 'context-menu');
    await chord(session, Key.Escape);
    await session.waitFor('Escape to close the menu', 'return !document.querySelector("[data-testid=context-menu]")');
    await rowMenu(session, 'Vellum Test');
    await clickText(session, '[data-testid=context-menu] [role=menuitem]', 'Sunrise');
    await waitForToast(session, 'Added to Sunrise');
    await session.waitFor('the count', `return [...document.querySelectorAll("[data-testid=collection]")]
      .map((e) => e.querySelector(".count").textContent)`, (c) => same(c, [String(vellumFaces)]));

    // "New collection…" from the menu creates the collection with the family in it.
    const cffFaces = (await reply(session, 'family_faces', { family: 'Vellum Test CFF' })).length;
    await rowMenu(session, 'Vellum Test CFF');
    await clickText(session, '[data-testid=context-menu] [role=menuitem]', 'New collection…');
    await session.waitFor('the dialog', 'return document.activeElement?.dataset.testid === "collection-name"');
    await typeInto(session, await session.find('[data-testid=collection-name]'), 'client');
    await chord(session, Key.Enter);
    await waitForToast(session, 'Created client');
    await session.waitFor('both collections', `return [...document.querySelectorAll("[data-testid=collection]")]
      .map((e) => e.textContent)`, (c) => same(c, ['Sunrise' + vellumFaces, 'client' + cffFaces]));

    // In the collection's view, the menu removes the family from it.
    await clickText(session, '[data-testid=collection]', 'Sunrise' + vellumFaces);
    await listShows(session, ['Vellum Test'], 'the collection');
    check(await viewName(session) === 'Sunrise ·', `view name ${await viewName(session)}`);
    await rowMenu(session, 'Vellum Test');
    await clickText(session, '[data-testid=context-menu] [role=menuitem]', 'Remove from this collection');
    await session.waitFor('the empty collection', 'return document.querySelector("[data-testid=empty-state] h2")?.textContent',
      (t) => t === 'This collection is empty');

    // Renamed by a double click; a name of blanks leaves Save disabled.
    await openRename(session, 'Sunrise');
    await screenshot(session, 'dialog-rename');
    await setValue(session, '[data-testid=collection-name]', '   ');
    check(await submitDisabled(session), 'Save is enabled with blanks');
    await setValue(session, '[data-testid=collection-name]', 'Sunset');
    await session.click(await session.find('[data-testid=dialog-submit]'));
    await waitForToast(session, 'Collection renamed');
    await session.waitFor('the new name', 'return document.querySelector("[data-testid=view-name]").textContent',
      (t) => t === 'Sunset ·');

    // A name of 10,000 characters: created, shown cut, the window stays usable.
    const long = 'Long'.repeat(2500);
    await session.click(await session.find('[data-testid=new-collection]'));
    await setValue(session, '[data-testid=collection-name]', long);
    await session.click(await session.find('[data-testid=dialog-submit]'));
    await waitForToast(session, `Created ${long}`);
    await responsive(session);
    const fits = await session.execute(`const s = document.querySelector(".sidebar").getBoundingClientRect().width;
      const t = document.querySelector("[data-testid=toast]").getBoundingClientRect();
      return [s, t.width, t.height]`);
    check(fits[0] <= 249 && fits[1] <= 381 && fits[2] < 200, `a long name stretches the window: ${fits}`);
    await screenshot(session, 'long-name');
    await openRename(session, long);
    await session.click(await session.find('[data-testid=dialog-delete]'));
    await waitForToast(session, 'Collection deleted');

    // Deleting the viewed collection leaves the view on it.
    await openRename(session, 'Sunset');
    await session.click(await session.find('[data-testid=dialog-delete]'));
    await session.waitFor('the deleted view', 'return document.querySelector("[data-testid=view-name]").textContent',
      (t) => t === 'Collection ·');
    check(same((await collectionEntries(session)).map(([l]) => l), ['client']), 'the collection is still listed');

    // The maximise button follows the window's real state.
    // The window manager (if any) answers in its own time: the title must
    // come to agree with what the window says of itself, asked each time.
    await session.click(await session.find('[data-testid=window-maximise]'));
    await session.waitForAsync('the maximise title to follow the window', `const done = arguments[0];
      window.webkit.messageHandlers.shell.postMessage({ cmd: 'is_maximized', args: {} }).then((maximised) => {
        window.dispatchEvent(new Event('resize'));
        requestAnimationFrame(() => done([String(maximised),
          document.querySelector('[data-testid=window-maximise]').title]));
      }, (error) => done(['error: ' + error, '']));`,
    ([maximised, title]) => title === (maximised === 'true' ? 'Restore' : 'Maximise'));

    // A scan that ends with an error: the library is locked by another program.
    copyFileSync(join(home.fonts, 'vellum-test.ttf'), join(home.fonts, 'vellum-test-copy.ttf'));
    const lock = lockLibrary(join(home.env.XDG_DATA_HOME, 'com.mirefenworks.vellumtide', 'library.db'));
    await lock.locked;
    try {
      await clickText(session, '[data-testid=view-all]', 'All fonts' + (await textsOf(session, '[data-testid=view-all] .count'))[0]);
      await session.click(await session.find('[data-testid=rescan]'));
      await waitForToast(session, (t) => t.startsWith('Scan stopped: '), 30000).then((t) => console.log(`toast: ${t}`));
      await responsive(session);
    } finally {
      await lock.release();
    }
    await session.click(await session.find('[data-testid=rescan]'));
    await waitForToast(session, (t) => t.startsWith('Library updated: 1 added or changed'), 30000);
  } finally {
    await session.quit();
  }
}, { deadlineMs: 220000 });

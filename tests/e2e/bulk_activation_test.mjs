// "Activate all" and "Deactivate all" on a library of more faces than one
// bulk action switches (5,200 faces in 2,600 families): the warning shows in
// both list modes, the faces switched are the first as the list shows them,
// and after every bulk action the toast counts the files really switched
// while the status bar and the sidebar count the library's active faces.
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { check, command, FixtureFonts, runTest } from './harness.mjs';
import { dropFolder } from './library_drop.mjs';
import { clickText, waitForToast } from './ui_actions.mjs';

const Families = 2600;

/** Copies of the two fixture styles of "Vellum Test" under 2,600 family
 *  names of the same length ("Vellum Baaa" ...), written into the name
 *  records in place: each copy is a font of its own family. */
function makeLibrary(folder) {
  mkdirSync(folder);
  const styles = ['vellum-test.ttf', 'vellum-test-bolditalic.ttf'].map((name) => readFileSync(join(FixtureFonts, name)));
  const ascii = Buffer.from('Test', 'latin1');
  const utf16 = Buffer.from('\0T\0e\0s\0t', 'latin1');
  for (let i = 0; i < Families; i++) {
    const code = String.fromCharCode(66 + Math.floor(i / 676) % 24, 97 + Math.floor(i / 26) % 26, 97 + i % 26, 97 + (i * 7) % 26);
    const codeUtf16 = Buffer.from([...code].flatMap((c) => [0, c.charCodeAt(0)]));
    styles.forEach((bytes, s) => {
      const copy = Buffer.from(bytes);
      for (const [from, to] of [[ascii, Buffer.from(code, 'latin1')], [utf16, codeUtf16]]) {
        for (let at = copy.indexOf(from); at >= 0; at = copy.indexOf(from, at + to.length)) to.copy(copy, at);
      }
      writeFileSync(join(folder, `${code}-${s}.ttf`), copy);
    });
  }
}

/** The number in a text shown with the locale's grouping. */
const number = (text) => Number(String(text).replace(/[^\d]/g, ''));

async function reply(session, cmd, args = {}) {
  const answer = await command(session, cmd, args);
  if (answer.rejected !== undefined) throw new Error(`${cmd}: ${answer.rejected}`);
  return JSON.parse(answer.reply);
}

/** The active flags of every face or family, in the order of the list. */
async function listFlags(session, cmd, filter) {
  const flags = [];
  for (let offset = 0; ; offset += 500) {
    const page = await reply(session, cmd, { filter, offset, limit: 500 });
    flags.push(...page.rows.map((row) => row.active));
    if (flags.length >= page.total || page.rows.length === 0) return flags;
  }
}

const toastTexts = 'return [...document.querySelectorAll("[data-testid=toast]")].map((t) => t.textContent)';
const statusActive = (session) => session.execute(
  'return document.querySelector("[data-testid=status-counts]")?.textContent ?? ""');
const sidebarActive = (session) => session.execute(
  'return document.querySelector("[data-testid=view-active] .count")?.textContent ?? ""');

/** The toast, then the counts on screen equal the library's active faces. */
async function expectCounts(session, toast, active) {
  const shown = await waitForToast(session, (t) => /^[\d.,\s\u00a0\u202f]+ files (de)?activated$/.test(t) &&
    t.includes(toast.verb) && number(t) === toast.files);
  const stats = await reply(session, 'library_stats');
  const faces = await reply(session, 'query_faces', { filter: { active: true }, offset: 0, limit: 1 });
  check(stats.active === active && faces.total === active, `library: ${stats.active} active, ${faces.total} listed`);
  await session.waitFor(`the status bar at ${active} active`, 'return document.querySelector("[data-testid=status-counts]")' +
    '?.textContent ?? ""', (t) => / active$/.test(t) && number(t.split('·').at(-1)) === active);
  const side = await sidebarActive(session);
  check(number(side) === active, `sidebar Active count ${side}, toast "${shown}"`);
}

/** Scrolls the list to its top or end; the switches of the rows in view. */
async function switchesInView(session, where) {
  await session.execute(`const l = document.querySelector("[data-testid=font-list]");
    l.scrollTop = arguments[0] === "end" ? l.scrollHeight : 0; l.dispatchEvent(new Event("scroll"));`, where);
  return session.waitFor(`the rows at the ${where}`, `const l = document.querySelector("[data-testid=font-list]");
    const box = l.getBoundingClientRect();
    const rows = [...l.querySelectorAll("[data-testid=family-row]")].filter((r) => {
      const b = r.getBoundingClientRect(); return b.bottom > box.top && b.top < box.bottom; });
    return rows.map((r) => r.querySelector("[data-testid=row-switch]").getAttribute("aria-checked"));`,
  (states) => Array.isArray(states) && states.length > 2);
}

await runTest('bulk_activation', async ({ open, home, screenshot }) => {
  const many = join(home.root, 'many');
  makeLibrary(many);
  const session = await open();
  try {
    await dropFolder(session, many);
    await session.waitFor('the library read', `return !document.querySelector("[data-testid=scan-status]") &&
      document.querySelector("[data-testid=count]")?.textContent`, (t) => number(t) === Families, 120000);
    const stats = await reply(session, 'library_stats');
    check(stats.faces === 2 * Families && stats.families === Families, `library: ${JSON.stringify(stats)}`);

    // Families mode, A to Z: 2,600 families hold 5,200 styles, so the warning
    // shows; the first 2,500 families are switched on whole.
    await session.click(await session.find('[data-testid=activate-all]'));
    await waitForToast(session, 'Activating the first 5,000 matches. Narrow the filter to activate others.');
    await expectCounts(session, { verb: 'activated', files: 5000 }, 5000);
    const families = await listFlags(session, 'query_families', { sort: 'name' });
    check(families.length === Families && families.slice(0, 2500).every((a) => a === 2) &&
      families.slice(2500).every((a) => a === 0), `family flags: ${families.slice(2490, 2510)}`);
    const top = await switchesInView(session, 'top');
    check(top.every((s) => s === 'true'), `switches at the top: ${top}`);
    await screenshot(session, 'families-top');
    const end = await switchesInView(session, 'end');
    check(end.every((s) => s === 'false'), `switches at the end: ${end}`);
    await screenshot(session, 'families-end');

    // "Deactivate all" switches off the 5,000, without a warning.
    await session.click(await session.find('[data-testid=deactivate-all]'));
    await expectCounts(session, { verb: 'deactivated', files: 5000 }, 0);

    // Styles mode, lightest first: the 2,600 regular faces and the first 2,400
    // bold italic ones in family order.
    await session.click(await session.find('[data-testid=mode-styles]'));
    await session.click(await session.find('[data-testid=chip-sort]'));
    await clickText(session, '[data-testid=menu-option]', 'Sort: lightest');
    await session.waitFor('the list by weight', 'return document.querySelector("[data-testid=chip-sort]")?.textContent',
      (t) => t?.includes('lightest'));
    await session.click(await session.find('[data-testid=activate-all]'));
    await waitForToast(session, 'Activating the first 5,000 matches. Narrow the filter to activate others.');
    await expectCounts(session, { verb: 'activated', files: 5000 }, 5000);
    const faces = await listFlags(session, 'query_faces', { sort: 'weight' });
    check(faces.length === 2 * Families && faces.slice(0, 5000).every((a) => a) && faces.slice(5000).every((a) => !a),
      `face flags around 5,000: ${faces.slice(4990, 5010)}`);
    const lightest = await switchesInView(session, 'top');
    check(lightest.every((s) => s === 'true'), `switches at the top: ${lightest}`);
    const heaviest = await switchesInView(session, 'end');
    check(heaviest.every((s) => s === 'false'), `switches at the end: ${heaviest}`);
    await screenshot(session, 'styles-end');
    // Again: the 200 left are switched on, and nothing is warned about.
    await session.waitFor('the toasts to go', toastTexts, (t) => t.length === 0, 10000);
    await session.click(await session.find('[data-testid=activate-all]'));
    await expectCounts(session, { verb: 'activated', files: 200 }, 2 * Families);
    const toasts = await session.execute(toastTexts);
    check(!toasts.some((t) => t.startsWith('Activating the first')), `toasts: ${toasts}`);
    // Switching off is capped alike: 5,000, then the 200 left.
    await session.click(await session.find('[data-testid=deactivate-all]'));
    await waitForToast(session, 'Deactivating the first 5,000 matches. Narrow the filter to deactivate others.');
    await expectCounts(session, { verb: 'deactivated', files: 5000 }, 200);
    await session.click(await session.find('[data-testid=deactivate-all]'));
    await expectCounts(session, { verb: 'deactivated', files: 200 }, 0);

    // 29 active faces, 11 favourites of which 5 are active: "Deactivate all"
    // in Favourites switches off those 5 and says so.
    const ids = (await reply(session, 'query_faces', { filter: { sort: 'name' }, offset: 0, limit: 40 })).rows.map((r) => r.id);
    await reply(session, 'set_active', { ids: ids.slice(0, 29), on: true });
    await reply(session, 'set_favorite', { ids: ids.slice(24, 35), on: true });
    await session.click(await session.find('[data-testid=rescan]')); // the window reads the library again
    await session.waitFor('29 active on screen', 'return document.querySelector("[data-testid=view-active] .count")?.textContent',
      (t) => number(t) === 29, 60000);
    await session.click(await session.find('[data-testid=view-favorites]'));
    await session.waitFor('the favourites', 'return document.querySelector("[data-testid=count]")?.textContent',
      (t) => number(t) === 11);
    await session.click(await session.find('[data-testid=deactivate-all]'));
    await expectCounts(session, { verb: 'deactivated', files: 5 }, 24);
    await screenshot(session, 'favourites-deactivated');
    console.log(`status bar: ${await statusActive(session)}`);
  } finally {
    await session.quit();
  }
});

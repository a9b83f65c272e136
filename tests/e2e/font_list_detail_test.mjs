// The font list and the detail panel on the fixture fonts: the list scrolls
// and draws its previews, a family opens, a style switched on shows up in
// fontconfig under the test's own folders, a glyph is copied; screenshots of
// the list and of each tab.
import { execFileSync } from 'node:child_process';
import { check, command, requireCommands, runTest } from './harness.mjs';
import { dropFolder } from './library_drop.mjs';

const q = (css) => JSON.stringify(css);
const count = (css) => `return document.querySelectorAll(${q(css)}).length`;
const rowImages = `return [...document.querySelectorAll("[data-testid=family-row] img")]
  .filter((img) => img.complete && img.naturalWidth > 0 && img.style.visibility !== "hidden").length`;

/** Whether the program draws previews: loads one line preview of `faceId`. */
async function drawsPreviews(session, faceId) {
  return session.executeAsync(`const [id, done] = arguments; const img = new Image();
    img.onload = () => done(img.naturalWidth > 0); img.onerror = () => done(false);
    img.src = "ts://localhost/line/" + id + "?t=Il&s=36&c=F2F7FC&w=512";`, faceId);
}

/** Clicks the first element matching `css` whose text contains `text`. */
async function clickWithText(session, css, text) {
  const index = await session.execute(
    `return [...document.querySelectorAll(arguments[0])].findIndex((e) => e.textContent.includes(arguments[1]))`,
    css, text);
  check(index >= 0, `no ${css} with "${text}"`);
  const elements = await session.findAll(css);
  await session.click(elements[index]);
}

await runTest('font_list_detail', async ({ open, home, screenshot }) => {
  const session = await open();
  try {
    await session.waitFor('the page', 'return !!document.querySelector("[data-testid=app]")');
    await requireCommands(session, ['add_folder', 'query_families', 'query_faces', 'family_faces', 'face_detail',
      'char_map', 'set_active']);

    await dropFolder(session, home.fonts);
    // The fixture folder holds four families.
    await session.waitFor('family rows', count('[data-testid=family-row]'), (n) => n >= 4, 30000);
    const first = JSON.parse((await command(session, 'query_families', { filter: {}, offset: 0, limit: 1 })).reply);
    check(await drawsPreviews(session, first.rows[0].face_id), 'the line preview of the first row was not drawn');
    await session.waitFor('row previews', rowImages, (n) => n > 0, 30000);
    await screenshot(session, 'list');

    // Every style as its own row at the largest size: taller than the window, so the list scrolls.
    await session.execute(`const s = document.querySelector("[data-testid=size-slider]");
      s.value = s.max; s.dispatchEvent(new Event("input", { bubbles: true }));`);
    await session.click(await session.find('[data-testid=mode-styles]'));
    const scrollable = await session.waitFor('a scrollable list',
      'const l = document.querySelector("[data-testid=font-list]"); return l.scrollHeight - l.clientHeight',
      (n) => n > 0);
    await session.execute(`const l = document.querySelector("[data-testid=font-list]");
      l.scrollTop = l.scrollHeight; l.dispatchEvent(new Event("scroll"));`);
    const last = await session.waitFor('the last rows after scrolling',
      `const l = document.querySelector("[data-testid=font-list]");
       const rows = [...l.querySelectorAll("[data-testid=family-row]")];
       const box = l.getBoundingClientRect();
       return rows.filter((r) => { const b = r.getBoundingClientRect(); return b.bottom > box.top && b.top < box.bottom; })
         .map((r) => r.querySelector(".family").textContent);`,
      (names) => Array.isArray(names) && names.length > 0);
    await session.waitFor('previews after scrolling', rowImages, (n) => n > 0);
    await screenshot(session, 'list-scrolled');
    console.log(`scrolled ${scrollable} pixels; rows in view: ${last.join(', ')}`);
    await session.execute(`const l = document.querySelector("[data-testid=font-list]");
      l.scrollTop = 0; l.dispatchEvent(new Event("scroll"));`);

    // Open the family "Vellum Test".
    await clickWithText(session, '[data-testid=family-row]', 'Vellum Test');
    await session.waitFor('the styles', count('[data-testid=style-row]'), (n) => n >= 2);
    await session.waitFor('style previews',
      'return [...document.querySelectorAll("[data-testid=style-row] img")].filter((i) => i.complete && i.naturalWidth > 0).length',
      (n) => n > 0);
    await screenshot(session, 'tab-styles');

    // Switch Bold Italic on: the switch turns on and fontconfig lists the face.
    const before = fcList(home.env);
    check(!/Bold ?Italic/i.test(before), `Vellum Test Bold Italic was listed before: ${before}`);
    const index = await session.execute(`return [...document.querySelectorAll("[data-testid=style-row]")]
      .findIndex((r) => /Bold Italic/.test(r.textContent))`);
    check(index >= 0, 'no Bold Italic style');
    await session.click((await session.findAll('[data-testid=style-switch]'))[index]);
    await session.waitFor('the switch on', `return document.querySelectorAll("[data-testid=style-switch]")[${index}]
      .classList.contains("on")`);
    // The switch is on once the face is registered: fontconfig lists it now.
    const after = fcList(home.env);
    check(/Bold ?Italic/i.test(after), `fc-list does not show Bold Italic after switching on:\n${after}`);
    console.log(`fc-list after switching on:\n${after.trim()}`);

    await session.click(await session.find('[data-testid=tab-tester]'));
    await session.waitFor('the tester', count('.tester-tab .waterfall-line'), (n) => n === 7);
    await session.waitFor('the tester preview',
      'const i = document.querySelector(".tester-preview img"); return !!i && i.complete && i.naturalWidth > 0');
    await screenshot(session, 'tab-tester');

    await session.click(await session.find('[data-testid=tab-glyphs]'));
    const selected = await session.execute(`return [...document.querySelectorAll("[data-testid=style-row]")]
      .findIndex((r) => r.classList.contains("selected"))`);
    const faces = JSON.parse((await command(session, 'family_faces', { family: 'Vellum Test' })).reply);
    const map = await command(session, 'char_map', { id: faces[Math.max(0, selected)].id });
    check(map.rejected === undefined, `char_map: ${map.rejected}`);
    await session.waitFor('glyph cells', count('[data-testid=glyph-cell]'), (n) => n > 0);
    await session.waitFor('glyph images',
      'return [...document.querySelectorAll("[data-testid=glyph-cell] img")].filter((i) => i.complete && i.naturalWidth > 0).length',
      (n) => n > 0);
    const code = await session.execute('return document.querySelector("[data-testid=glyph-cell]").title');
    await session.click(await session.find('[data-testid=glyph-cell]'));
    const character = String.fromCodePoint(parseInt(code.slice(2), 16));
    await session.waitFor(`the toast "Copied ${character}"`,
      'return [...document.querySelectorAll("[data-testid=toast]")].map((t) => t.textContent).join("|")',
      (text) => typeof text === 'string' && text.includes(`Copied ${character}`));
    await screenshot(session, 'tab-glyphs');

    await session.click(await session.find('[data-testid=tab-info]'));
    await session.waitFor('the info table', 'return document.querySelector("[data-testid=\'info-Embedding\']")?.textContent');
    const reveal = await session.execute('return document.querySelector("[data-testid=reveal]")?.title');
    check(reveal === 'Show in Files', `reveal title ${reveal}`);
    await screenshot(session, 'tab-info');
  } finally {
    await session.quit();
  }
});

function fcList(env) {
  try {
    return execFileSync('fc-list', ['Vellum Test', 'family', 'style', 'file'], { env, encoding: 'utf8' });
  } catch (error) {
    throw new Error(`fc-list failed: ${error.message}`);
  }
}

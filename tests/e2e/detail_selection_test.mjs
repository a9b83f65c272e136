// The detail panel shows the style of the row that was opened: a style
// picked in one family is not shown again when the family is opened anew
// after another one. The row's menu names the file manager as the panel's
// reveal button does.
import { check, runTest } from './harness.mjs';
import { clickText, contextMenuEvent, textsOf } from './ui_actions.mjs';
import { dropFixtureFonts } from './library_drop.mjs';

const selectedStyle = `return [...document.querySelectorAll("[data-testid=style-row]")]
  .filter((r) => r.classList.contains("selected")).map((r) => r.querySelector(".style-name").textContent)`;
const infoStyle = 'return document.querySelector("[data-testid=\'info-Style\']")?.textContent ?? null';

async function openFamily(session, family) {
  await clickText(session, '[data-testid=family-row] .family', family);
  await session.waitFor(`the panel of ${family}`, 'return document.querySelector(".detail-title h2")?.textContent',
    (title) => title === family);
  await session.waitFor(`the styles of ${family}`, 'return document.querySelectorAll("[data-testid=style-row]").length',
    (n) => n > 0);
}

await runTest('detail_selection', async ({ open, home, screenshot }) => {
  const session = await open();
  try {
    await dropFixtureFonts(session, home);

    // Open Vellum Test and pick Bold Italic; the Info tab follows the pick.
    await openFamily(session, 'Vellum Test');
    check(JSON.stringify(await session.execute(selectedStyle)) === '["Regular"]', 'Regular is not selected at first');
    await clickText(session, '[data-testid=style-row] .style-name', 'Bold Italic');
    await session.waitFor('Bold Italic selected', selectedStyle, (s) => JSON.stringify(s) === '["Bold Italic"]');
    await session.click(await session.find('[data-testid=tab-info]'));
    await session.waitFor('the Info tab of Bold Italic', infoStyle, (s) => s === 'Bold Italic');
    await session.click(await session.find('[data-testid=tab-styles]'));

    // Another family, then Vellum Test again: the row's own face, Regular.
    await openFamily(session, 'Vellum Test CFF');
    await openFamily(session, 'Vellum Test');
    await session.waitFor('Regular selected again', selectedStyle, (s) => JSON.stringify(s) === '["Regular"]');
    await session.click(await session.find('[data-testid=tab-info]'));
    await session.waitFor('the Info tab of Regular', infoStyle, (s) => s === 'Regular');
    await screenshot(session, 'reopened');

    // The row's menu and the panel's button name the file manager alike.
    const reveal = await session.execute('return document.querySelector("[data-testid=reveal]")?.title');
    check(reveal === 'Show in Files', `the panel's reveal title: ${reveal}`);
    const rows = await session.findAll('[data-testid=family-row]');
    await contextMenuEvent(session, rows[0]);
    await session.waitFor('the row menu', 'return !!document.querySelector("[data-testid=context-menu]")');
    const items = await textsOf(session, '[data-testid=context-menu] [role=menuitem]');
    check(items.includes(reveal) && !items.includes('Show in Explorer'), `menu items: ${items}`);
    await screenshot(session, 'row-menu');
  } finally {
    await session.quit();
  }
});

// A library of fixture fonts: the list fills, the theme and the preview size
// are changed, and after a restart both come back.
import { check, requireCommands, runTest } from './harness.mjs';
import { dropFolder } from './library_drop.mjs';

const rows = 'return document.querySelectorAll("[data-testid=family-row]").length';
const theme = 'return document.documentElement.dataset.theme';
const size = 'return document.querySelector("[data-testid=size-slider]")?.value ?? null';

await runTest('settings_restart', async ({ open, home, screenshot }) => {
  let session = await open();
  try {
    await session.waitFor('the page', 'return !!document.querySelector("[data-testid=app]")');
    await requireCommands(session, ['get_setting', 'add_folder', 'query_families', 'library_stats']);

    await dropFolder(session, home.fonts);
    const count = await session.waitFor('family rows', rows, (n) => n > 0, 30000);
    await screenshot(session, 'dark');
    check(await session.execute(theme) === 'dark', 'the first start is not dark');

    await session.click(await session.find('[data-testid=theme-toggle]'));
    await session.waitFor('the light theme', theme, (t) => t === 'light');
    await session.execute(`const s = document.querySelector("[data-testid=size-slider]");
      s.value = "72"; s.dispatchEvent(new Event("input", { bubbles: true }));`);
    await session.waitFor('the size', size, (v) => v === '72');
    await screenshot(session, 'light');
    console.log(`first start: ${count} family rows`);
  } finally {
    await session.quit();
  }

  session = await open();
  try {
    await session.waitFor('family rows after the restart', rows, (n) => n > 0, 30000);
    await session.waitFor('the light theme after the restart', theme, (t) => t === 'light');
    await session.waitFor('the size after the restart', size, (v) => v === '72');
    const ink = await session.execute(
      'return getComputedStyle(document.documentElement).getPropertyValue("--preview-ink").trim()');
    check(ink === '#122b52', `preview ink of the light theme is ${ink}`);
    await screenshot(session, 'restarted');
  } finally {
    await session.quit();
  }
});

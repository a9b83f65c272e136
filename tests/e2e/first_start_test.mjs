// A first start on an empty library: the welcome card, with the locale's
// grouping; the drop overlay follows the drag events.
import { check, requireCommands, runTest } from './harness.mjs';

await runTest('first_start', async ({ open, screenshot }) => {
  const session = await open();
  try {
    await session.waitFor('the page', 'return !!document.querySelector("[data-testid=app]")');
    await requireCommands(session, ['library_stats', 'list_folders', 'get_setting']);
    const text = await session.waitFor('the welcome card',
      'return document.querySelector("[data-testid=welcome] p")?.textContent ?? null');
    check(text.endsWith('Built for libraries of up to\u00a0100,000\u00a0fonts.'), `welcome text: ${text}`);
    check(await session.execute('return document.documentElement.dataset.theme') === 'dark', 'not dark');
    await screenshot(session, 'welcome');
    await session.execute('window.__vellumtide.event("drag://enter", "null")');
    await session.waitFor('the drop overlay', 'return !!document.querySelector("[data-testid=drop-overlay]")');
    await screenshot(session, 'drag');
    await session.execute('window.__vellumtide.event("drag://leave", "null")');
    await session.waitFor('no drop overlay', 'return !document.querySelector("[data-testid=drop-overlay]")');
  } finally {
    await session.quit();
  }
});

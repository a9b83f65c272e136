// An empty library: the welcome card adds the suggested folders and the
// status bar follows the scan's phases while the list fills; Rescan refuses
// a second scan; Stop ends a long scan (four copies of the installed fonts,
// as hard links, dropped on the window).
import { execFileSync } from 'node:child_process';
import { cpSync, mkdirSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { check, command, FixtureFonts, requireCommands, runTest } from './harness.mjs';
import { responsive, waitForToast } from './ui_actions.mjs';

const rows = 'return document.querySelectorAll("[data-testid=family-row]").length';
const scanText = 'return document.querySelector("[data-testid=scan-text]")?.textContent ?? null';
const scanning = 'return !!document.querySelector("[data-testid=scan-status]")';

// Records every text the status bar's scan part shows, in order.
const recordPhases = `window.__phases = [];
  const note = () => {
    const text = document.querySelector('[data-testid=scan-text]')?.textContent;
    if (text && window.__phases[window.__phases.length - 1] !== text) window.__phases.push(text);
  };
  new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });`;

async function stopScan(session) {
  await session.click(await session.find('[data-testid=stop-scan]'));
  await session.waitFor('the scan to stop', scanning, (s) => s === false, 30000);
  const reply = await command(session, 'is_scanning');
  check(reply.reply === 'false', `is_scanning after Stop: ${JSON.stringify(reply)}`);
}

await runTest('welcome_scan', async ({ open, home, screenshot }) => {
  // The per-user font folder holds the fixture fonts; /usr/share/fonts the installed ones.
  const userFonts = join(home.env.XDG_DATA_HOME, 'fonts');
  mkdirSync(userFonts, { recursive: true });
  for (const name of readdirSync(FixtureFonts)) {
    if (/\.(ttf|otf|ttc)$/.test(name)) cpSync(join(FixtureFonts, name), join(userFonts, name));
  }
  const session = await open();
  try {
    await session.waitFor('the page', 'return !!document.querySelector("[data-testid=app]")');
    await requireCommands(session, ['suggested_folders', 'add_folders', 'rescan', 'cancel_scan', 'is_scanning']);
    const suggested = JSON.parse((await command(session, 'suggested_folders')).reply);
    check(suggested.includes(userFonts), `suggested folders: ${suggested}`);

    await session.waitFor('the welcome card', 'return !!document.querySelector("[data-testid=welcome]")');
    const rescanTitle = await session.execute('return document.querySelector("[data-testid=rescan]").title');
    check(rescanTitle === 'Add a font folder first', `Rescan title without folders: ${rescanTitle}`);
    const installed = await session.find('[data-testid=installed-fonts]');
    const tooltip = await session.execute('return document.querySelector("[data-testid=installed-fonts]").title');
    check(tooltip === suggested.join('\n'), `Installed fonts tooltip: ${JSON.stringify(tooltip)}`);
    await screenshot(session, 'welcome');

    await session.execute(recordPhases);
    await session.click(installed);
    // The phase and the Rescan button are read at one moment: the scan is short.
    const reading = await session.waitFor('the reading phase', `const b = document.querySelector("[data-testid=rescan]");
      return [document.querySelector("[data-testid=scan-text]")?.textContent ?? '', b.disabled, b.title]`,
    ([t]) => /^Reading fonts /.test(t), 60000);
    await screenshot(session, 'scan-reading');
    check(reading[1] === true && reading[2] === 'Rescan all folders', `Rescan while scanning: ${reading}`);
    await session.waitFor('family rows', rows, (n) => n > 0, 60000);
    await session.waitFor('the end of the scan', scanning, (s) => s === false, 120000);
    await responsive(session);
    const phases = await session.execute('return window.__phases');
    console.log(`phases seen: ${JSON.stringify(phases)}`);
    check(/^Looking for fonts… /.test(phases[0] ?? ''), `the first phase: ${phases[0]}`);
    check(phases.some((t) => /^Reading fonts [\d,]+(…| of [\d,]+)$/.test(t)), 'no reading phase');
    check(phases.includes('Tidying up…'), 'no "Tidying up…"');
    await session.waitFor('the counts', 'return document.querySelector("[data-testid=status-counts]")?.textContent',
      (t) => /^[\d,]+ families · [\d,]+ styles · 0 active$/.test(t ?? ''));
    await screenshot(session, 'installed-fonts');

    // A rescan while one runs: the second of two quick clicks is refused.
    await session.execute('const b = document.querySelector("[data-testid=rescan]"); b.click(); b.click();');
    await waitForToast(session, 'A scan is already running.');
    await session.waitFor('the rescan to end', scanning, (s) => s === false, 120000);

    // A long scan of one folder shows done of total and the bar; Stop ends it.
    const big = join(home.root, 'many-fonts');
    mkdirSync(big);
    for (let i = 0; i < 4; i++) execFileSync('cp', ['-al', '/usr/share/fonts', join(big, `copy-${i}`)]);
    await session.execute('window.__vellumtide.event("drag://drop", JSON.stringify({ paths: [arguments[0]] }))', big);
    const longScan = await session.waitFor('done of total', scanText, (t) => /^Reading fonts [\d,]+ of [\d,]+$/.test(t ?? ''),
      60000);
    await screenshot(session, 'scan-in-progress');
    const width = await session.execute('return document.querySelector("[role=progressbar] .fill").style.width');
    check(/%$/.test(width), `the progress bar is not filled by done / total: ${width}`);
    await stopScan(session);
    const folders = JSON.parse((await command(session, 'list_folders')).reply);
    const bigFolder = folders.find((f) => f.path === big);
    const total = Number(/of ([\d,]+)/.exec(longScan)[1].replaceAll(',', ''));
    console.log(`stopped after "${longScan}": ${bigFolder?.files} of ${total} files stored`);
    check(bigFolder && bigFolder.files < total, `Stop read every file (${bigFolder?.files} of ${total})`);
    await responsive(session);
  } finally {
    await session.quit();
  }
}, { deadlineMs: 220000 });

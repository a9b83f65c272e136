// An empty library: the welcome card adds the suggested folders and the
// status bar follows the scan's phases while the list fills; Rescan refuses
// a second scan; a long scan shows its reading phase, done of total, and
// Stop ends it. The long scan reads a tree of hard links to the fixture
// fonts, so that the test sees the same phases whatever /usr/share/fonts
// holds. (It is dropped, not put in the per-user font folder: fontconfig
// would read that whole folder when the program starts.)
import { cpSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { check, command, FixtureFonts, linkFontCopies, requireCommands, runTest } from './harness.mjs';
import { responsive, waitForToast } from './ui_actions.mjs';

// The dropped folder: many more batches of reading than run between the
// first report of its reading and Stop.
const LongCopies = 8000;

const rows = 'return document.querySelectorAll("[data-testid=family-row]").length';
const scanning = 'return !!document.querySelector("[data-testid=scan-status]")';

// Records every state of the status bar's scan part, with the Rescan button
// beside it, in order (a page renders each event it is given), and the
// payload of every "scan://done".
const record = `window.__states = [];
  window.__done = [];
  const note = () => {
    const button = document.querySelector('[data-testid=rescan]');
    const state = [document.querySelector('[data-testid=scan-text]')?.textContent ?? '', button.disabled, button.title];
    const last = window.__states[window.__states.length - 1];
    if (!last || state.some((value, i) => value !== last[i])) window.__states.push(state);
  };
  note();
  new MutationObserver(note).observe(document.body,
    { subtree: true, childList: true, characterData: true, attributes: true });
  const deliver = window.__vellumtide.event;
  window.__vellumtide = { event: (name, payload) => {
    if (name === 'scan://done') window.__done.push(JSON.parse(payload));
    deliver(name, payload);
  } };`;

/** Waits for the `count`th end of a scan of `folders` folders since the
 *  recording began; returns its payload. */
async function scanEnded(session, folders, count, timeoutMs = 120000) {
  const done = await session.waitFor(`the end of scan ${count} (${folders} folders)`,
    'return window.__done', (all) => all.filter((d) => d.folders === folders).length >= count, timeoutMs);
  await session.waitFor('the status bar without the scan', scanning, (s) => s === false);
  return done.filter((d) => d.folders === folders)[count - 1];
}

await runTest('welcome_scan', async ({ open, home, screenshot }) => {
  // The per-user font folder holds the fixture fonts.
  const userFonts = join(home.env.XDG_DATA_HOME, 'fonts');
  mkdirSync(userFonts, { recursive: true });
  cpSync(FixtureFonts, userFonts, { recursive: true, filter: (from) => !/\.md$/.test(from) });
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

    await session.execute(record);
    await session.click(installed);
    await session.waitFor('family rows', rows, (n) => n > 0, 60000);
    const first = await scanEnded(session, suggested.length, 1);
    check(first.error === null && !first.report.cancelled, `the scan of the installed fonts: ${JSON.stringify(first)}`);
    check(first.report.faces > 0, `the scan of the installed fonts: ${JSON.stringify(first)}`);
    await responsive(session);
    const states = await session.execute('return window.__states');
    const phases = states.map(([text]) => text).filter((text, i, all) => text && text !== all[i - 1]);
    console.log(`phases seen: ${JSON.stringify(phases)}`);
    check(/^Looking for fonts… /.test(phases[0] ?? ''), `the first phase: ${phases[0]}`);
    check(phases.every((text) => /^(Looking for fonts… |Reading fonts [\d,]+(…| of [\d,]+)$|Tidying up…$)/.test(text)),
      'a phase the scan does not have');
    check(phases.includes('Tidying up…'), 'no "Tidying up…"');
    check(states.filter(([text]) => text).every(([, disabled]) => disabled), `Rescan enabled during the scan: ${states}`);
    const after = states[states.length - 1];
    check(after[0] === '' && after[1] === false, `after the scan: ${after}`);
    await session.waitFor('the counts', 'return document.querySelector("[data-testid=status-counts]")?.textContent',
      (t) => /^[\d,]+ families · [\d,]+ styles · 0 active$/.test(t ?? ''));
    await screenshot(session, 'installed-fonts');

    // A rescan while one runs: the second of two quick clicks is refused.
    await session.execute('const b = document.querySelector("[data-testid=rescan]"); b.click(); b.click();');
    await waitForToast(session, 'A scan is already running.');
    const rescan = await scanEnded(session, suggested.length, 2);
    check(rescan.error === null && rescan.report.added_or_changed === 0, `the rescan: ${JSON.stringify(rescan)}`);

    // A long scan of one folder shows its reading phase, done of total, and
    // the bar; Rescan waits; Stop ends the scan.
    const big = join(home.root, 'many-fonts');
    const total = linkFontCopies(home.fonts, big, LongCopies);
    await session.execute('window.__vellumtide.event("drag://drop", JSON.stringify({ paths: [arguments[0]] }))', big);
    const [longScan, disabledWhileReading, titleWhileReading] = await session.waitFor('done of total',
      `const b = document.querySelector("[data-testid=rescan]");
       return [document.querySelector("[data-testid=scan-text]")?.textContent ?? "", b.disabled, b.title]`,
      ([t]) => /^Reading fonts [\d,]+ of [\d,]+$/.test(t), 60000);
    check(disabledWhileReading === true && titleWhileReading === 'Rescan all folders',
      `Rescan while reading: ${disabledWhileReading}, ${titleWhileReading}`);
    await screenshot(session, 'scan-in-progress');
    const width = await session.execute('return document.querySelector("[role=progressbar] .fill").style.width');
    check(/%$/.test(width), `the progress bar is not filled by done / total: ${width}`);
    check(longScan.endsWith(` of ${total.toLocaleString('en-US')}`), `the total: ${longScan}, ${total} files`);
    await session.click(await session.find('[data-testid=stop-scan]'));
    const stopped = await scanEnded(session, 1, 1);
    check(stopped.report.cancelled, `the scan after Stop: ${JSON.stringify(stopped)}`);
    const reply = await command(session, 'is_scanning');
    check(reply.reply === 'false', `is_scanning after Stop: ${JSON.stringify(reply)}`);
    const folders = JSON.parse((await command(session, 'list_folders')).reply);
    const bigFolder = folders.find((f) => f.path === big);
    console.log(`stopped after "${longScan}": ${bigFolder?.files} of ${total} files stored`);
    check(bigFolder && bigFolder.files < total, `Stop read every file (${bigFolder?.files} of ${total})`);
    await responsive(session);
  } finally {
    await session.quit();
  }
}, { deadlineMs: 220000 });

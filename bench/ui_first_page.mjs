// Start-up to the first page of family names on screen, in the real window.
//
//   xvfb-run -a -s "-screen 0 1440x900x24" node bench/ui_first_page.mjs \
//       <vellumtide> <library.db> [runs]
//
// Each run copies the library into a fresh data folder, starts the program
// through WebKitWebDriver and reads, in the page, the time of the frame that
// first showed list rows (the performance mark "first-rows"). The process
// start comes from /proc (clock ticks since boot, placed on the wall clock
// through /proc/uptime), so the figure includes everything from exec on.
import { copyFileSync, mkdirSync, readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { makeLibraryHome } from '../tests/e2e/harness.mjs';
import { Driver } from '../tests/e2e/webdriver.mjs';

const [binary, library, runsText] = process.argv.slice(2);
if (!binary || !library) {
  console.error('usage: node bench/ui_first_page.mjs <vellumtide> <library.db> [runs]');
  process.exit(2);
}
const runs = Number(runsText ?? 5);
const TicksPerSecond = 100; // USER_HZ on Linux

/** Wall-clock milliseconds at which process `pid` started. */
function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  const startTicks = Number(fields[19]); // field 22 of the whole line
  const uptimeMs = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]) * 1000;
  const bootMs = Date.now() - uptimeMs;
  return bootMs + (startTicks * 1000) / TicksPerSecond;
}

/** The pid of the running program started from `binary`, newest first. */
function programPid(binaryPath) {
  const target = resolve(binaryPath);
  const pids = readdirSync('/proc').filter((d) => /^\d+$/.test(d)).map(Number).sort((a, b) => b - a);
  for (const pid of pids) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === target) return pid;
    } catch {
      // gone or not ours
    }
  }
  return null;
}

const load = () => loadavg().map((l) => l.toFixed(2)).join(' ');
console.log(`load_average_before: ${load()}`);
const results = [];
for (let run = 0; run < runs; run++) {
  const home = makeLibraryHome();
  const data = join(home.env.XDG_DATA_HOME, 'com.mirefenworks.vellumtide');
  mkdirSync(data, { recursive: true });
  copyFileSync(library, join(data, 'library.db'));
  const driver = await Driver.start(home.env);
  try {
    const session = await driver.session(binary, ['--automation']);
    const pid = programPid(binary);
    if (pid === null) throw new Error('program not found in /proc');
    const started = processStartMs(pid);
    const page = await session.waitFor('the first rows',
      `const m = performance.getEntriesByName('first-rows')[0];
       return m ? { rows: performance.timeOrigin + m.startTime, nav: performance.timeOrigin } : null;`,
      Boolean, 30000);
    const count = await session.execute('return document.querySelectorAll("[data-testid=family-row]").length');
    results.push({ total: page.rows - started, page: page.rows - page.nav, native: page.nav - started });
    console.log(`run ${run + 1}: first_rows_millis: ${(page.rows - started).toFixed(0)} ` +
      `(process start to navigation ${(page.nav - started).toFixed(0)}, page ${(page.rows - page.nav).toFixed(0)}; ` +
      `${count} rows)`);
    await session.quit();
  } finally {
    driver.stop();
    home.remove();
  }
}
console.log(`load_average_after: ${load()}`);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const totals = results.map((r) => r.total);
console.log(`first_rows_millis_median: ${median(totals).toFixed(0)}`);
console.log(`first_rows_millis_max: ${Math.max(...totals).toFixed(0)}`);
console.log(`native_millis_median: ${median(results.map((r) => r.native)).toFixed(0)}`);
console.log(`page_millis_median: ${median(results.map((r) => r.page)).toFixed(0)}`);

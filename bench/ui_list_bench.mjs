// The font list and the detail panel in the real window on a large library:
//   xvfb-run -a -s "-screen 0 1440x900x24" node bench/ui_list_bench.mjs \
//       build/dev/app/vellumtide /tmp/lib.db [--rows 50000] [--mode styles|families] [--stride 1]
//       [--cpu-painting]
// Scrolls from the top to the given row and back, `stride` screens per step, and
// times (in the page, from the scroll to the frame that shows it) until every
// row in view shows its name, and until every preview in view has loaded or
// failed; then times opening families (until their styles show) and the
// glyph grid of the face with the most glyphs. Prints `name: value` lines,
// among them each process's peak memory (`peak_mib`, the kernel's high-water
// mark) and the most anonymous and file-backed resident memory seen after
// each chunk of steps (`sampled_anon_mib`, `sampled_file_mib`).
import { copyFileSync, mkdirSync, readdirSync, readFileSync } from 'node:fs';
import { loadavg } from 'node:os';
import { join } from 'node:path';
import { makeLibraryHome } from '../tests/e2e/harness.mjs';
import { Driver } from '../tests/e2e/webdriver.mjs';

const DataFolder = 'com.mirefenworks.vellumtide';
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const [binary, db] = args;
if (!binary || !db) {
  console.error('usage: node bench/ui_list_bench.mjs <vellumtide> <library.db> [--rows N] [--mode styles|families] [--stride N] [--cpu-painting]');
  process.exit(2);
}
const targetRow = Number(option('--rows', '50000'));
const mode = option('--mode', 'styles');
const stride = Math.max(1, Number(option('--stride', '1')));
// Without a GPU (Xvfb), WebKit paints its tiles with Skia on Mesa's software
// GL; --cpu-painting has it paint them with Skia on the CPU instead.
const cpuPainting = args.includes('--cpu-painting');
const load = () => loadavg().map((l) => l.toFixed(1)).join(' ');

// CPU seconds used so far and peak memory (MiB) of each process under
// `root` (the driver), by name: the application, its web process and its
// network process.
function cpuByProcess(root) {
  const procs = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const fields = stat.slice(close + 2).split(' ');
      const status = readFileSync(`/proc/${entry}/status`, 'utf8');
      const mib = (field) => Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)?.[1] ?? 0) / 1024;
      procs.set(Number(entry), { name: stat.slice(stat.indexOf('(') + 1, close), parent: Number(fields[1]),
        cpu: (Number(fields[11]) + Number(fields[12])) / 100, peak: mib('VmHWM'), anon: mib('RssAnon'),
        file: mib('RssFile') + mib('RssShmem') });
    } catch {
      // The process ended meanwhile.
    }
  }
  const under = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 8; p = procs.get(p)?.parent ?? 0, hops++) if (p === root) return true;
    return false;
  };
  const cpu = {}, peak = {};
  for (const [pid, p] of procs) {
    if (pid === root || !under(pid)) continue;
    cpu[p.name] = (cpu[p.name] ?? 0) + p.cpu;
    peak[p.name] = Math.max(peak[p.name] ?? 0, p.peak);
    // The resident memory now, as anonymous pages (the heaps, the font-file
    // cache) and file pages (libraries, the mapped library file); the most
    // of each seen at the samples.
    const seen = residentPeaks.get(p.name) ?? { anon: 0, file: 0 };
    residentPeaks.set(p.name, { anon: Math.max(seen.anon, p.anon), file: Math.max(seen.file, p.file) });
  }
  return { cpu, peak };
}
const residentPeaks = new Map();

function summary(name, times) {
  const ok = times.filter((t) => t >= 0).sort((a, b) => a - b);
  const at = (q) => (ok.length ? ok[Math.min(ok.length - 1, Math.floor(ok.length * q))].toFixed(1) : 'n/a');
  console.log(`${name}_steps: ${times.length}`);
  console.log(`${name}_timeouts: ${times.length - ok.length}`);
  console.log(`${name}_median_ms: ${at(0.5)}`);
  console.log(`${name}_p95_ms: ${at(0.95)}`);
  console.log(`${name}_worst_ms: ${ok.length ? ok.at(-1).toFixed(1) : 'n/a'}`);
}

// One executeAsync call scrolls up to 40 steps (the session's script
// timeout is 30 s) and returns, per step: names ms, previews ms, whether
// the rows waited for a page of the list, the first frame's delay and the
// longest gap between two frames.
const ScrollChunk = `const [from, to, stride, done] = arguments;
  const list = document.querySelector("[data-testid=font-list]");
  const screen = list.clientHeight * stride;
  const steps = [];
  let top = from;
  const inView = () => {
    const box = list.getBoundingClientRect();
    return [...list.querySelectorAll(".rows > div")].filter((r) => {
      const b = r.getBoundingClientRect();
      return b.bottom > box.top + 1 && b.top < box.bottom - 1;
    });
  };
  const step = () => {
    top = to > top ? Math.min(to, top + screen) : Math.max(to, top - screen);
    const t0 = performance.now();
    const s = { names: -1, previews: -1, paged: false, first: -1, gap: 0, at: Date.now() };
    let last = t0;
    list.scrollTop = top;
    const check = () => {
      const rows = inView();
      const at = performance.now();
      const now = at - t0;
      s.gap = Math.max(s.gap, at - last);
      last = at;
      if (s.first < 0) s.first = now;
      const named = rows.length > 0 && rows.every((r) => r.dataset.testid === "family-row");
      if (s.names < 0 && named) s.names = now;
      if (s.names < 0) s.paged ||= rows.some((r) => r.dataset.testid === "row-placeholder");
      const settled = named && rows.every((r) => {
        const img = r.querySelector(".preview img");
        return !img || (img.complete && img.style.visibility !== "hidden");
      });
      if (settled) s.previews = now;
      if (settled || now > 5000) {
        steps.push(s);
        next();
      } else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  };
  const next = () => (top === to || steps.length >= 40 ? done([steps, top]) : step());
  next();`;

// Times every IPC call the page makes (by command) in window.__ipc.
const TraceIpc = `const handler = window.webkit.messageHandlers.ipc;
  const post = handler.postMessage.bind(handler);
  window.__ipc = [];
  handler.postMessage = (message) => {
    const t0 = performance.now();
    const reply = post(message);
    const note = (ok) => window.__ipc.push([message.cmd, performance.now() - t0, t0, ok]);
    reply.then(() => note(true), () => note(false));
    return reply;
  };
  return handler.postMessage !== post;`;

// Prints the IPC times (by command) of the calls from the `from`th on;
// returns the number of calls so far.
async function ipcSummary(traced, from, prefix = '') {
  if (!traced) return 0;
  const calls = (await session.execute('return window.__ipc')).slice(from);
  for (const cmd of [...new Set(calls.map((c) => c[0]))]) {
    summary(`${prefix}ipc_${cmd}`, calls.filter((c) => c[0] === cmd).map((c) => c[1]));
  }
  return from + calls.length;
}

const OpenFamily = `const [index, done] = arguments;
  const rows = document.querySelectorAll("[data-testid=family-row]");
  const row = rows[index % rows.length];
  const want = row.querySelector(".family").textContent;
  const t0 = performance.now();
  row.click();
  const check = () => {
    const title = document.querySelector("[data-testid=detail-panel] h2")?.textContent;
    const now = performance.now() - t0;
    if (title === want && document.querySelector("[data-testid=style-row]")) done(now);
    else if (now > 5000) done(-1);
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);`;

const GlyphsOpen = `const done = arguments[0];
  const t0 = performance.now();
  document.querySelector("[data-testid=tab-glyphs]").click();
  const check = () => {
    const now = performance.now() - t0;
    if (document.querySelector("[data-testid=glyph-cell]")) done(now);
    else if (document.querySelector(".panel-note")?.textContent.startsWith("This font") || now > 5000) done(-1);
    else requestAnimationFrame(check);
  };
  requestAnimationFrame(check);`;

// Scrolls the panel's body one screen per step (up to 40 steps a call) and
// times until the cells cover the view.
const GlyphsScroll = `const [from, done] = arguments;
  const body = document.querySelector(".detail-body");
  const times = [];
  let top = from;
  const covered = () => {
    const box = body.getBoundingClientRect();
    const grid = document.querySelector(".glyph-grid").getBoundingClientRect();
    const lo = Math.max(box.top, grid.top + 10), hi = Math.min(box.bottom, grid.bottom - 10);
    const cells = [...document.querySelectorAll("[data-testid=glyph-cell]")].map((c) => c.getBoundingClientRect());
    for (let y = lo; y < hi; y += 36) if (!cells.some((c) => c.top - 8 <= y && c.bottom + 8 >= y)) return false;
    return true;
  };
  const step = () => {
    top += body.clientHeight;
    const t0 = performance.now();
    body.scrollTop = top;
    const check = () => {
      const now = performance.now() - t0;
      if (covered()) { times.push(now); next(); } else if (now > 5000) { times.push(-1); next(); } else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  };
  const next = () => (top + body.clientHeight >= body.scrollHeight || times.length >= 40 ? done([times, top]) : step());
  next();`;

async function glyphGrid(face) {
  await session.execute(`const s = document.querySelector("[data-testid=search]");
    s.value = arguments[0]; s.dispatchEvent(new Event("input", { bubbles: true }));`, face.family);
  await session.waitFor('the family in the list',
    'return document.querySelector("[data-testid=family-row] .family")?.textContent', (f) => f === face.family);
  await session.click(await session.find('[data-testid=family-row]'));
  await session.waitFor('its styles', 'return document.querySelectorAll("[data-testid=style-row]").length', (n) => n > 0);
  const styles = await session.findAll('[data-testid=style-row]');
  const index = await session.execute(`return [...document.querySelectorAll("[data-testid=style-row] .style-name")]
    .findIndex((n) => n.textContent.startsWith(arguments[0]))`, face.style);
  if (index >= 0) await session.click(styles[index]);
  console.log(`glyph_face: ${face.family} ${face.style} (${face.glyphs} glyphs)`);
  const open = await session.executeAsync(GlyphsOpen);
  console.log(`glyph_grid_open_ms: ${open < 0 ? 'failed (no character map)' : open.toFixed(1)}`);
  if (open < 0) return;
  const times = [];
  for (let at = 0, more = true; more;) {
    const [chunk, top] = await session.executeAsync(GlyphsScroll, at);
    times.push(...chunk);
    more = chunk.length === 40 && times.length < 400;
    at = top;
  }
  summary('glyph_scroll', times);
  console.log(`load_glyphs: ${load()}`);
}

const home = makeLibraryHome();
mkdirSync(join(home.env.XDG_DATA_HOME, DataFolder), { recursive: true });
copyFileSync(db, join(home.env.XDG_DATA_HOME, DataFolder, 'library.db'));
const driver = await Driver.start(cpuPainting ? { ...home.env, WEBKIT_SKIA_ENABLE_CPU_RENDERING: '1' } : home.env);
const session = await driver.session(binary, ['--automation']);
try {
  await session.waitFor('rows', 'return document.querySelectorAll("[data-testid=family-row]").length', (n) => n > 0, 60000);
  if (mode === 'styles') {
    await session.execute(`[...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "Styles")?.click()`);
    await session.waitFor('the styles mode', 'return document.querySelector("[data-testid=family-row] .sub")?.textContent', Boolean);
  }
  const [rowHeight, count] = await session.execute(`const row = document.querySelector("[data-testid=family-row]");
    return [row.offsetHeight, Math.round(document.querySelector(".font-list .rows").offsetHeight / row.offsetHeight)]`);
  const last = Math.min(targetRow, count - 1);
  const scroll = async (from, to) => {
    const steps = [];
    for (let at = from, failures = 0; at !== to;) {
      try {
        const [chunk, top] = await session.executeAsync(ScrollChunk, at, to, stride);
        steps.push(...chunk);
        at = top;
        cpuByProcess(driver.child.pid);
      } catch (error) {
        // A call the driver could not answer loses its steps; go on from where the list is.
        if (++failures > 20) throw error;
        at = await session.execute('return document.querySelector("[data-testid=font-list]").scrollTop');
      }
    }
    return steps;
  };
  console.log(`mode: ${mode}`);
  console.log(`rows: ${count}`);
  console.log(`scrolled_to_row: ${last}`);
  console.log(`stride_screens: ${stride}`);
  console.log(`painting: ${cpuPainting ? 'cpu' : 'default'}`);
  console.log(`load_before: ${load()}`);
  // Scrolling starts from a settled window: the first screen's previews
  // shown and the start-up's own work done (timed apart from this).
  await session.waitFor('the first previews', `return [...document.querySelectorAll("[data-testid=family-row] .preview img")]
    .every((img) => img.complete && img.style.visibility !== "hidden")`, Boolean, 60000);
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const traced = await session.execute(TraceIpc);
  const cpuBefore = cpuByProcess(driver.child.pid).cpu;
  const started = Date.now();
  const down = await scroll(0, last * rowHeight);
  summary('names_down', down.map((s) => s.names));
  summary('previews_down', down.map((s) => s.previews));
  console.log(`load_down: ${load()}`);
  const up = await scroll(last * rowHeight, 0);
  summary('names_up', up.map((s) => s.names));
  summary('previews_up', up.map((s) => s.previews));
  console.log(`load_up: ${load()}`);
  const steps = [...down, ...up];
  summary('names', steps.map((s) => s.names));
  summary('previews', steps.map((s) => s.previews));
  console.log(`scroll_seconds: ${((Date.now() - started) / 1000).toFixed(0)}`);
  // CPU per step of each process: what our code costs, apart from the wait
  // for a processor on a loaded machine.
  const { cpu: cpuAfter, peak } = cpuByProcess(driver.child.pid);
  for (const [name, seconds] of Object.entries(cpuAfter)) {
    const used = seconds - (cpuBefore[name] ?? 0);
    if (used > 0) console.log(`cpu_ms_per_step ${name}: ${((used * 1000) / steps.length).toFixed(1)}`);
    if (used > 0) console.log(`peak_mib ${name}: ${peak[name].toFixed(0)}`);
    const resident = residentPeaks.get(name);
    if (used > 0 && resident) console.log(`sampled_anon_mib ${name}: ${resident.anon.toFixed(0)}`);
    if (used > 0 && resident) console.log(`sampled_file_mib ${name}: ${resident.file.toFixed(0)}`);
  }
  // What the time went to: steps whose rows waited for a page of the list
  // (the query's time) against those whose page was held; the delay of the
  // step's first frame and the longest gap between frames (the page's main
  // thread busy); the pages' query times as the page saw them.
  summary('names_paged', steps.filter((s) => s.paged).map((s) => s.names));
  summary('names_held', steps.filter((s) => !s.paged).map((s) => s.names));
  summary('first_frame', steps.map((s) => s.first));
  summary('frame_gap', steps.map((s) => s.gap));
  const ipcSeen = await ipcSummary(traced, 0);
  const previewsOrTimeout = (s) => (s.previews < 0 ? Infinity : s.previews);
  const worst = steps.map((s, i) => ({ i, ...s })).sort((a, b) => previewsOrTimeout(b) - previewsOrTimeout(a)).slice(0, 5);
  for (const s of worst) {
    console.log(`slow_step: ${s.i} names ${s.names.toFixed(0)} previews ${s.previews.toFixed(0)} paged ${s.paged} first_frame ${s.first.toFixed(0)} gap ${s.gap.toFixed(0)} at ${new Date(s.at).toISOString().slice(11, 19)}`);
  }

  const opens = [];
  for (let i = 0; i < 20; i++) {
    opens.push(await session.executeAsync(OpenFamily, i));
    await session.execute('document.querySelector("[data-testid=detail-panel] button[title^=Close]")?.click()');
  }
  summary('open_family', opens);
  await ipcSummary(traced, ipcSeen, 'open_');
  console.log(`load_open: ${load()}`);

  // The glyph grid of the face with the most glyphs.
  const largest = await session.executeAsync(`const done = arguments[0];
    window.webkit.messageHandlers.ipc.postMessage({ cmd: "query_faces",
      args: { filter: { sort: "glyphs", descending: true }, offset: 0, limit: 1 } })
      .then((reply) => done(JSON.parse(reply).rows[0]), () => done(null));`);
  if (largest) await glyphGrid(largest);
} finally {
  await session.quit();
  driver.stop();
  home.remove();
}

// The font list and the detail panel in the real window on a large library:
//   xvfb-run -a -s "-screen 0 1440x900x24" node bench/ui_list_bench.mjs \
//       build/dev/app/vellumtide /tmp/lib.db [--rows 50000] [--mode styles|families]
// Scrolls from the top to the given row and back, one screen per step, and
// times (in the page, from the scroll to the frame that shows it) until every
// row in view shows its name, and until every preview in view has loaded or
// failed; then times opening families (until their styles show) and the
// glyph grid of the face with the most glyphs. Prints `name: value` lines.
import { copyFileSync, mkdirSync } from 'node:fs';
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
  console.error('usage: node bench/ui_list_bench.mjs <vellumtide> <library.db> [--rows N] [--mode styles|families]');
  process.exit(2);
}
const targetRow = Number(option('--rows', '50000'));
const mode = option('--mode', 'styles');

function summary(name, times) {
  const ok = times.filter((t) => t >= 0).sort((a, b) => a - b);
  const at = (q) => (ok.length ? ok[Math.min(ok.length - 1, Math.floor(ok.length * q))].toFixed(1) : 'n/a');
  console.log(`${name}_steps: ${times.length}`);
  console.log(`${name}_timeouts: ${times.length - ok.length}`);
  console.log(`${name}_median_ms: ${at(0.5)}`);
  console.log(`${name}_p95_ms: ${at(0.95)}`);
  console.log(`${name}_worst_ms: ${ok.length ? ok.at(-1).toFixed(1) : 'n/a'}`);
}

// One executeAsync call scrolls up to 40 screens (the session's script
// timeout is 30 s) and returns [names ms, previews ms] per step.
const ScrollChunk = `const [from, to, done] = arguments;
  const list = document.querySelector("[data-testid=font-list]");
  const screen = list.clientHeight;
  const names = [], previews = [];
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
    let named = -1;
    list.scrollTop = top;
    const check = () => {
      const rows = inView();
      const now = performance.now() - t0;
      if (named < 0 && rows.length > 0 && rows.every((r) => r.dataset.testid === "family-row")) named = now;
      const settled = named >= 0 && rows.every((r) => {
        const img = r.querySelector(".preview img");
        return !img || (img.complete && img.style.visibility !== "hidden");
      });
      if (settled || now > 5000) {
        names.push(named);
        previews.push(settled ? now : -1);
        next();
      } else requestAnimationFrame(check);
    };
    requestAnimationFrame(check);
  };
  const next = () => (top === to || names.length >= 40 ? done([names, previews, top]) : step());
  next();`;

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
}

const home = makeLibraryHome();
mkdirSync(join(home.env.XDG_DATA_HOME, DataFolder), { recursive: true });
copyFileSync(db, join(home.env.XDG_DATA_HOME, DataFolder, 'library.db'));
const driver = await Driver.start(home.env);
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
    const names = [], previews = [];
    for (let at = from, failures = 0; at !== to;) {
      try {
        const [n, p, top] = await session.executeAsync(ScrollChunk, at, to);
        names.push(...n);
        previews.push(...p);
        at = top;
      } catch (error) {
        // A call the driver could not answer loses its steps; go on from where the list is.
        if (++failures > 20) throw error;
        at = await session.execute('return document.querySelector("[data-testid=font-list]").scrollTop');
      }
    }
    return [names, previews];
  };
  console.log(`mode: ${mode}`);
  console.log(`rows: ${count}`);
  console.log(`scrolled_to_row: ${last}`);
  const [downNames, downPreviews] = await scroll(0, last * rowHeight);
  summary('names_down', downNames);
  summary('previews_down', downPreviews);
  const [upNames, upPreviews] = await scroll(last * rowHeight, 0);
  summary('names_up', upNames);
  summary('previews_up', upPreviews);
  summary('names', [...downNames, ...upNames]);
  summary('previews', [...downPreviews, ...upPreviews]);

  const opens = [];
  for (let i = 0; i < 20; i++) {
    opens.push(await session.executeAsync(OpenFamily, i));
    await session.execute('document.querySelector("[data-testid=detail-panel] button[title^=Close]")?.click()');
  }
  summary('open_family', opens);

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

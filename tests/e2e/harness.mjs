// Runs the real program on a temporary library, driven by WebKitWebDriver.
// A test is a module run as: node <test>.mjs <vellumtide> [screenshot dir].
// Exit status: 0 passed, 1 failed. A test never skips: what it needs and
// does not find is a failure.
import { spawnSync } from 'node:child_process';
import { cpSync, existsSync, linkSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { setTimeout as pause } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';
import { Driver } from './webdriver.mjs';

export const FixtureFonts = join(dirname(fileURLToPath(import.meta.url)), '..', 'fixtures', 'fonts');

/** Removes `root`, retrying while a program that just ended may still write. */
export function removeTree(root) {
  for (let attempt = 0; ; attempt++) {
    try {
      rmSync(root, { recursive: true, force: true });
      return;
    } catch (error) {
      if (attempt >= 50) throw error;
      Atomics.wait(new Int32Array(new SharedArrayBuffer(4)), 0, 0, 100);
    }
  }
}

/** A temporary home for one test: data, config, cache and runtime folders,
 *  and `fonts`, a copy of the fixture fonts. */
export function makeLibraryHome() {
  const root = mkdtempSync(join(tmpdir(), 'vt-e2e-'));
  const env = {
    ...process.env,
    HOME: join(root, 'home'),
    XDG_DATA_HOME: join(root, 'data'),
    XDG_CONFIG_HOME: join(root, 'config'),
    XDG_CACHE_HOME: join(root, 'cache'),
    XDG_RUNTIME_DIR: join(root, 'runtime'),
    MESA_SHADER_CACHE_DISABLE: 'true',
  };
  for (const key of ['HOME', 'XDG_DATA_HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME']) mkdirSync(env[key], { recursive: true });
  mkdirSync(env.XDG_RUNTIME_DIR, { mode: 0o700 });
  const fonts = join(root, 'fonts');
  mkdirSync(fonts);
  for (const name of readdirSync(FixtureFonts)) {
    if (/\.(ttf|otf|ttc|otc)$/i.test(name)) cpSync(join(FixtureFonts, name), join(fonts, name));
  }
  return { root, env, fonts, remove: () => removeTree(root) };
}

/** Fills `folder` (made if missing) with `copies` hard links of each font in
 *  `fonts` (a folder of the test's home, so on the same file system), named
 *  `<copy>-<name>`: a tree as large as a scan needs, whatever the machine
 *  has installed, that costs no disk. Returns the number of files made. */
export function linkFontCopies(fonts, folder, copies) {
  mkdirSync(folder, { recursive: true });
  const names = readdirSync(fonts).filter((name) => /\.(ttf|otf|ttc|otc)$/i.test(name));
  for (let copy = 0; copy < copies; copy++) {
    for (const name of names) linkSync(join(fonts, name), join(folder, `${copy}-${name}`));
  }
  return copies * names.length;
}

/** Waits until the program on `home` has ended: the lock its instance holds
 *  on the data folder is free, so that a program started next is not taken
 *  for a second instance (which hands over to the first and ends). */
async function programEnded(home, timeoutMs = 30000) {
  const lock = join(home.env.XDG_DATA_HOME, 'com.mirefenworks.vellumtide', 'instance.lock');
  const deadline = Date.now() + timeoutMs;
  while (existsSync(lock) && spawnSync('flock', ['--nonblock', lock, 'true']).status !== 0) {
    if (Date.now() > deadline) {
      console.error(`the program still holds ${lock} ${timeoutMs} ms after its session ended`);
      return;
    }
    await pause(20);
  }
}

/** Calls a native command from the page; resolves { reply } or { rejected } (the text). */
export function command(session, cmd, args = {}) {
  return session.executeAsync(
    `const [cmd, args, done] = arguments;
     window.webkit.messageHandlers.ipc.postMessage({ cmd, args })
       .then((reply) => done({ reply }), (e) => done({ rejected: String(e && e.message || e) }));`,
    cmd, args);
}

/** Fails the test when the program does not answer one of these commands
 *  (a command missing or renamed). */
export async function requireCommands(session, names) {
  for (const name of names) {
    const reply = await command(session, name, {});
    if (reply.rejected !== undefined && /not found|unknown command/i.test(reply.rejected)) {
      throw new Error(`the program does not answer "${name}" (${reply.rejected})`);
    }
  }
}

/** Runs `body(context)` with a driver on `home`, under a deadline; maps the
 *  outcome to the exit status. */
export async function runTest(name, body, { deadlineMs = 150000 } = {}) {
  const [binary, shots] = process.argv.slice(2);
  if (!binary) {
    console.error(`usage: node ${name}.mjs <vellumtide> [screenshot dir]`);
    process.exit(2);
  }
  if (shots) mkdirSync(shots, { recursive: true });
  const home = makeLibraryHome();
  let driver = null;
  const deadline = setTimeout(() => {
    console.error(`FAIL ${name}: no result within ${deadlineMs} ms`);
    driver?.stop();
    home.remove();
    process.exit(1);
  }, deadlineMs);
  let status = 0;
  try {
    driver = await Driver.start(home.env);
    // A session's quit returns once the program has ended.
    const open = async () => {
      const session = await driver.session(binary, ['--automation']);
      const quit = session.quit.bind(session);
      session.quit = async () => {
        await quit();
        await programEnded(home);
      };
      return session;
    };
    const screenshot = async (session, label) => {
      if (!shots) return;
      // The snapshot shows the last painted frame: let a change reach the screen.
      await session.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
      await session.screenshot(join(shots, `${name}-${label}.png`));
    };
    await body({ open, home, screenshot });
    console.log(`PASS ${name}`);
  } catch (error) {
    console.error(`FAIL ${name}: ${error?.stack ?? error}`);
    if (driver?.log) console.error(`driver log:\n${driver.log.slice(-4000)}`);
    status = 1;
  } finally {
    clearTimeout(deadline);
    driver?.stop();
    home.remove();
  }
  process.exit(status);
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}

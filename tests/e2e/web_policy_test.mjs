// The page cannot leave the application's own origin: a script's navigation
// to the web or to a file is denied, and commands keep working afterwards.
import { check, requireCommands, runTest } from './harness.mjs';

// Sets location.href to the target, then, once the navigation has been asked
// for (a timer after the one that starts it), sends a command: the program
// decides a navigation before it answers a message sent after it, so at the
// reply the page would already be unloading had the navigation been allowed.
const navigateThenAsk = `const [target, done] = arguments;
  const unloading = [];
  const note = (event) => unloading.push(event.type);
  addEventListener('beforeunload', note);
  addEventListener('pagehide', note);
  location.href = target;
  setTimeout(() => window.webkit.messageHandlers.ipc.postMessage({ cmd: 'get_setting', args: { key: 'theme' } })
    .then((reply) => done({ reply: String(reply), href: location.href, unloading }),
      (error) => done({ error: String(error), href: location.href, unloading })), 0);`;

await runTest('web_policy', async ({ open }) => {
  const session = await open();
  try {
    await session.waitFor('the page', 'return !!document.querySelector("[data-testid=app]")');
    await requireCommands(session, ['get_setting']);
    // The probe itself tells an allowed navigation: the page's own address.
    const allowed = await session.executeAsync(navigateThenAsk, 'app://localhost/index.html?probe');
    check(allowed.unloading.includes('beforeunload'), `an allowed navigation was not seen: ${JSON.stringify(allowed)}`);
    await session.waitFor('the page again', 'return location.search === "?probe" && !!document.querySelector("[data-testid=app]")');

    for (const target of ['https://example.invalid/', 'file:///etc/hostname', 'ts://localhost/line/1']) {
      const after = await session.executeAsync(navigateThenAsk, target);
      check(after.error === undefined, `a command after the navigation to ${target} failed: ${after.error}`);
      check(after.unloading.length === 0 && after.href === 'app://localhost/index.html?probe',
        `navigation to ${target} was allowed: ${JSON.stringify(after)}`);
    }
    const opened = await session.execute('return window.open("https://example.invalid/") === null');
    check(opened, 'window.open gave a window');
    const theme = await session.executeAsync(`const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.ipc.postMessage({ cmd: "get_setting", args: { key: "theme" } })
        .then((reply) => done(String(reply)), (error) => done("error: " + error));`);
    check(!String(theme).startsWith('error'), `a command after the denied navigations failed: ${theme}`);
    check(await session.execute('return location.href') === 'app://localhost/index.html?probe', 'the page left');
  } finally {
    await session.quit();
  }
});

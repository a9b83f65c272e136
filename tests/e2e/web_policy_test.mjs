// The page cannot leave the application's own origin: a script's navigation
// to the web or to a file is denied, and commands keep working afterwards.
import { check, requireCommands, runTest } from './harness.mjs';

const here = 'return location.href';

await runTest('web_policy', async ({ open }) => {
  const session = await open();
  try {
    await session.waitFor('the page', 'return !!document.querySelector("[data-testid=app]")');
    await requireCommands(session, ['get_setting']);
    for (const target of ['https://example.invalid/', 'file:///etc/hostname', 'ts://localhost/line/1']) {
      await session.execute('location.href = arguments[0]', target);
      await new Promise((resolve) => setTimeout(resolve, 700));
      const now = await session.execute(here);
      check(String(now).startsWith('app://localhost/'), `navigation to ${target} was allowed: ${now}`);
    }
    const opened = await session.execute('return window.open("https://example.invalid/") === null');
    check(opened, 'window.open gave a window');
    const theme = await session.executeAsync(`const done = arguments[arguments.length - 1];
      window.webkit.messageHandlers.ipc.postMessage({ cmd: "get_setting", args: { key: "theme" } })
        .then((reply) => done(String(reply)), (error) => done("error: " + error));`);
    check(!String(theme).startsWith('error'), `a command after the denied navigations failed: ${theme}`);
  } finally {
    await session.quit();
  }
});

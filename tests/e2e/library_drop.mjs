// Filling the empty library of a new window the way a user can: dropping a
// folder onto it.

/** Drops `folder` onto the window once the page listens for drops (the
 *  welcome card shows after it has started listening). */
export async function dropFolder(session, folder) {
  await session.waitFor('the welcome card', 'return !!document.querySelector("[data-testid=welcome]")');
  await session.execute('window.__vellumtide.event("drag://drop", JSON.stringify({ paths: [arguments[0]] }))', folder);
}

/** Drops the fixture fonts and waits for their four families. */
export async function dropFixtureFonts(session, home) {
  await dropFolder(session, home.fonts);
  await session.waitFor('family rows', 'return document.querySelectorAll("[data-testid=family-row]").length',
    (n) => n >= 4, 30000);
}

// Input the way a user gives it, through WebDriver's actions and element
// commands, for the end-to-end tests of the window's regions.

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';
export const Key = { Control: '\uE009', Enter: '\uE007', Escape: '\uE00C' };

function pointer(actions) {
  return { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions };
}

const moveTo = (element) => ({ type: 'pointerMove', duration: 0, origin: { [ELEMENT]: element }, x: 0, y: 0 });
const press = (button) => [{ type: 'pointerDown', button }, { type: 'pointerUp', button }];

async function perform(session, ...sources) {
  await session.call('POST', '/actions', { actions: sources });
  await session.call('DELETE', '/actions');
}

/** Presses the right button on `element` and waits for `opened` (a page
 *  script that becomes true while the button is held), then lets go over
 *  the element `releaseOn` matches. WebKitWebDriver reports that release as
 *  a left button's mouseup and a click on the common ancestor of the press
 *  and release targets, which closes a context menu: a test that goes on
 *  with the menu opens it again with `contextMenuEvent`. */
export async function rightPress(session, element, opened, releaseOn) {
  await session.call('POST', '/actions', { actions: [pointer([moveTo(element), { type: 'pointerDown', button: 2 }])] });
  await session.waitFor('the right click', opened);
  const spot = await session.find(releaseOn);
  await session.call('POST', '/actions', { actions: [pointer([moveTo(spot), { type: 'pointerUp', button: 2 }])] });
  await session.call('DELETE', '/actions');
}

/** The event a right click delivers, at the centre of `element`. */
export const contextMenuEvent = (session, element) => session.execute(`const el = arguments[0];
  const box = el.getBoundingClientRect();
  el.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2,
    clientX: box.left + box.width / 2, clientY: box.top + box.height / 2 }));`, { [ELEMENT]: element });

export const doubleClick = (session, element) => perform(session, pointer([moveTo(element), ...press(0), ...press(0)]));

/** Presses the keys in order and lets them go in reverse order (a chord). */
export function chord(session, ...keys) {
  const down = keys.map((value) => ({ type: 'keyDown', value }));
  const up = [...keys].reverse().map((value) => ({ type: 'keyUp', value }));
  return perform(session, { type: 'key', id: 'keyboard', actions: [...down, ...up] });
}

/** Types into an element as keystrokes (WebKitWebDriver types capitals
 *  in lower case: use lower-case text). */
export const typeInto = (session, element, text) => session.call('POST', `/element/${element}/value`, { text });
export const clear = (session, element) => session.call('POST', `/element/${element}/clear`, {});

/** The texts of the elements matching `css`, in document order. */
export const textsOf = (session, css) =>
  session.execute('return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent.trim())', css);

export const familyNames = (session) => textsOf(session, '[data-testid=family-row] .family');

/** Clicks the element whose text is `text` among those matching `css`. */
export async function clickText(session, css, text) {
  const found = await session.execute(`return [...document.querySelectorAll(arguments[0])]
    .findIndex((e) => e.textContent.trim() === arguments[1])`, css, text);
  if (found < 0) throw new Error(`no ${css} reads "${text}"`);
  await session.click((await session.findAll(css))[found]);
}

/** Waits for a toast reading `text` (a string, or a predicate). */
export function waitForToast(session, text, timeoutMs = 20000) {
  const accept = typeof text === 'function' ? text : (t) => t === text;
  return session.waitFor(`the toast ${typeof text === 'string' ? `"${text.slice(0, 80)}"` : ''}`,
    'return [...document.querySelectorAll("[data-testid=toast]")].map((t) => t.textContent)',
    (toasts) => toasts.some(accept), timeoutMs).then((toasts) => toasts.find(accept));
}

/** Waits until the page answers a trivial script fast: nothing blocks it. */
export async function responsive(session, limitMs = 1000) {
  const start = Date.now();
  await session.execute('return 1');
  const took = Date.now() - start;
  if (took > limitMs) throw new Error(`the page took ${took} ms to answer`);
}

// A small W3C WebDriver client for WebKitWebDriver driving the program's own
// window. Every request has a timeout: a session that cannot start fails
// instead of hanging.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { writeFileSync } from 'node:fs';
import { setTimeout as sleep } from 'node:timers/promises';

const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${status} ${value?.error ?? ''} ${value?.message ?? ''}`.trim());
    this.status = status;
    this.value = value;
  }
}

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, path, body, timeoutMs) {
  let response;
  try {
    response = await fetch(base + path, {
      method,
      headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
  } catch (error) {
    throw new WebDriverError(method, path, 'no answer', { message: String(error?.message ?? error) });
  }
  const text = await response.text();
  let json;
  try {
    json = JSON.parse(text);
  } catch {
    throw new WebDriverError(method, path, response.status, { message: text.slice(0, 200) });
  }
  if (!response.ok || (json.value && json.value.error)) {
    throw new WebDriverError(method, path, response.status, json.value);
  }
  return json.value;
}

/** The WebKitWebDriver process, started on a free port with `env`. */
export class Driver {
  static async start(env, { timeoutMs = 10000 } = {}) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const driver = new Driver(child, `http://127.0.0.1:${port}`);
    child.stdout.on('data', (d) => (driver.log += d));
    child.stderr.on('data', (d) => (driver.log += d));
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited: ${driver.log}`);
      try {
        await request(driver.base, 'GET', '/status', undefined, 1000);
        return driver;
      } catch {
        await sleep(100);
      }
    }
    driver.stop();
    throw new Error('WebKitWebDriver did not answer');
  }

  constructor(child, base) {
    this.child = child;
    this.base = base;
    this.log = '';
  }

  /** Starts the program with `args` and opens a session on its window. */
  async session(binary, args, { timeoutMs = 20000 } = {}) {
    const value = await request(this.base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
    }, timeoutMs);
    return new Session(this.base, value.sessionId, value.capabilities);
  }

  stop() {
    if (this.child.exitCode === null) this.child.kill('SIGTERM');
  }
}

export class Session {
  constructor(base, id, capabilities) {
    this.base = base;
    this.id = id;
    this.capabilities = capabilities;
  }

  call(method, path, body, timeoutMs = 15000) {
    return request(this.base, method, `/session/${this.id}${path}`, body, timeoutMs);
  }

  /** Runs `script` (a function body; `arguments` holds `args`) in the page. */
  execute(script, ...args) {
    return this.call('POST', '/execute/sync', { script, args });
  }

  /** Runs `script`, whose last argument is the callback that ends it. */
  executeAsync(script, ...args) {
    return this.call('POST', '/execute/async', { script, args }, 40000);
  }

  async find(css) {
    const value = await this.call('POST', '/element', { using: 'css selector', value: css });
    return value[ELEMENT];
  }

  async findAll(css) {
    const value = await this.call('POST', '/elements', { using: 'css selector', value: css });
    return value.map((v) => v[ELEMENT]);
  }

  click(element) {
    return this.call('POST', `/element/${element}/click`, {});
  }

  text(element) {
    return this.call('GET', `/element/${element}/text`);
  }

  /** Saves the window as a PNG. WebKit answers with the next frame it
   *  paints, and the window (drawn without a GPU compositor) paints none
   *  while the page stands still: a one-pixel mark in the top-left corner
   *  blinks, all but transparent, until the picture has been taken. */
  async screenshot(path) {
    await this.execute(`const mark = document.createElement('div');
      mark.id = '__vt_repaint';
      mark.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';
      document.body.append(mark);
      let on = false;
      const blink = () => {
        if (!mark.isConnected) return;
        on = !on;
        mark.style.background = on ? 'rgba(0,0,0,0.004)' : 'transparent';
        setTimeout(blink, 20);
      };
      blink();`);
    try {
      const png = await this.call('GET', '/screenshot', undefined, 30000);
      writeFileSync(path, Buffer.from(png, 'base64'));
    } finally {
      await this.execute("document.getElementById('__vt_repaint')?.remove()").catch(() => undefined);
    }
  }

  /** Polls `probe` (a page script returning a value) until `accept(value)`
   *  holds; fails after `timeoutMs` with `what`. */
  async waitFor(what, probe, accept = Boolean, timeoutMs = 20000) {
    return this.#poll(what, () => this.execute(probe), accept, timeoutMs);
  }

  /** As waitFor, with a probe that ends by calling its last argument. */
  async waitForAsync(what, probe, accept = Boolean, timeoutMs = 20000) {
    return this.#poll(what, () => this.executeAsync(probe), accept, timeoutMs);
  }

  async #poll(what, ask, accept, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    let last;
    while (Date.now() < deadline) {
      try {
        last = await ask();
        if (accept(last)) return last;
      } catch (error) {
        last = String(error.message ?? error);
      }
      await sleep(100);
    }
    throw new Error(`timed out waiting for ${what}; last value: ${JSON.stringify(last)}`);
  }

  /** Ends the session; WebKitWebDriver closes the program. */
  async quit() {
    try {
      await this.call('DELETE', '', undefined, 10000);
    } catch {
      // already gone
    }
  }
}

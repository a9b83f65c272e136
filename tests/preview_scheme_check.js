// Drives the running program's page through WebKit's remote inspector (the
// HTTP server of WEBKIT_INSPECTOR_HTTP_SERVER): loads ts:// images in the
// page, decodes each PNG onto a canvas and prints one JSON line per image.
// With --close-during, it then asks for many previews and closes the window
// while they are being served.
//
// node --experimental-websocket preview_scheme_check.js WS_URL CASES_JSON [--close-during]
// CASES_JSON: [{"name": ..., "url": ...}, ...]
const [wsUrl, casesJson, mode] = process.argv.slice(2);
const cases = JSON.parse(casesJson);

const ws = new WebSocket(wsUrl);
let nextId = 0;
let targetId = null;
const pending = new Map();

function evaluate(expression) {
  return new Promise((resolve, reject) => {
    const id = ++nextId;
    pending.set(id, { resolve, reject });
    const inner = JSON.stringify({ id, method: 'Runtime.evaluate', params: { expression, returnByValue: true } });
    ws.send(JSON.stringify({ id: 1000000 + id, method: 'Target.sendMessageToTarget', params: { targetId, message: inner } }));
  });
}

// Loads one image and reports its size and its inked pixels.
const probe = `
window.__probe = {};
window.__loadPreview = (name, url) => {
  const img = new Image();
  img.crossOrigin = 'anonymous';
  img.onload = () => {
    const c = document.createElement('canvas');
    c.width = img.naturalWidth; c.height = img.naturalHeight;
    const g = c.getContext('2d');
    g.drawImage(img, 0, 0);
    let inked = 0, r = 0, gr = 0, b = 0;
    try {
      const d = g.getImageData(0, 0, c.width, c.height).data;
      for (let i = 0; i < d.length; i += 4) if (d[i + 3] > 128) { inked++; r += d[i]; gr += d[i + 1]; b += d[i + 2]; }
    } catch (e) { window.__probe[name] = { loaded: true, error: String(e) }; return; }
    const avg = (v) => inked ? Math.round(v / inked) : 0;
    window.__probe[name] = { loaded: true, width: img.naturalWidth, height: img.naturalHeight, inked,
                             ink: [avg(r), avg(gr), avg(b)] };
  };
  img.onerror = () => { window.__probe[name] = { loaded: false }; };
  img.src = url;
};
true`;

async function main() {
  await evaluate(probe);
  for (const c of cases) await evaluate(`__loadPreview(${JSON.stringify(c.name)}, ${JSON.stringify(c.url)}); true`);
  for (let i = 0; i < 200; i++) {
    const r = await evaluate(`JSON.stringify(window.__probe)`);
    const results = JSON.parse(r.result.value);
    if (Object.keys(results).length === cases.length) {
      for (const c of cases) console.log(JSON.stringify({ name: c.name, ...results[c.name] }));
      break;
    }
    await new Promise((ok) => setTimeout(ok, 100));
  }
  if (mode === '--close-during') {
    // Many distinct previews in flight, then the window closes.
    const base = cases[0].url;
    await evaluate(`for (let i = 0; i < 400; i++) __loadPreview('burst' + i, ${JSON.stringify(base)} + '&t=burst' + i); true`);
    // The page goes away with the window: this evaluation gets no answer,
    // and the inspector's connection ends with the program.
    const ended = new Promise((ok) => { ws.onclose = ok; });
    evaluate(`window.webkit.messageHandlers.shell.postMessage({cmd: 'close', args: {}}); true`).catch(() => {});
    console.log(JSON.stringify({ name: 'closed' }));
    await ended;
  }
  process.exit(0);
}

ws.onmessage = (event) => {
  const message = JSON.parse(event.data);
  if (message.method === 'Target.targetCreated' && targetId === null) {
    targetId = message.params.targetInfo.targetId;
    main().catch((e) => { console.log(JSON.stringify({ name: 'driver', error: String(e) })); process.exit(1); });
  } else if (message.method === 'Target.dispatchMessageFromTarget') {
    const inner = JSON.parse(message.params.message);
    const waiter = pending.get(inner.id);
    if (!waiter) return;
    pending.delete(inner.id);
    if (inner.error || inner.result?.wasThrown) waiter.reject(new Error(JSON.stringify(inner)));
    else waiter.resolve(inner.result);
  }
};
ws.onerror = (e) => { console.log(JSON.stringify({ name: 'driver', error: String(e.message) })); process.exit(1); };
setTimeout(() => { console.log(JSON.stringify({ name: 'driver', error: 'timeout' })); process.exit(1); }, 40000);

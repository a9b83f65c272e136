import { afterEach, describe, expect, it, vi } from 'vitest';
import { EventHub, installEventEntry } from './events';

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('installEventEntry', () => {
  afterEach(() => {
    delete window.__vellumtide;
  });

  it('tells the native side once, after the first listeners are in place', async () => {
    const hub = new EventHub();
    const send = vi.fn(async () => 'null');
    installEventEntry(hub, send);
    await settle();
    expect(send).not.toHaveBeenCalled(); // nobody listens yet: the events stay kept

    const seen: string[] = [];
    hub.listen('activation://restored', (payload) => seen.push(`restored ${JSON.stringify(payload)}`));
    // The announcement waits for the other listeners added in the same task.
    expect(send).not.toHaveBeenCalled();
    hub.listen('scan://done', () => seen.push('done'));
    await settle();
    expect(send.mock.calls).toEqual([['listen', {}]]);

    // What the native side then hands over reaches the listeners.
    window.__vellumtide?.event('activation://restored', '[0,2]');
    window.__vellumtide?.event('scan://done', '{}');
    expect(seen).toEqual(['restored [0,2]', 'done']);

    hub.listen('scan://progress', () => undefined);
    await settle();
    expect(send).toHaveBeenCalledTimes(1);
  });

  it('tells at once when the hub already has a listener', async () => {
    const hub = new EventHub();
    hub.listen('scan://done', () => undefined);
    const send = vi.fn(async () => 'null');
    installEventEntry(hub, send);
    await settle();
    expect(send.mock.calls).toEqual([['listen', {}]]);
  });

  it('a page without the native side goes on without it', async () => {
    const hub = new EventHub();
    installEventEntry(hub, async () => {
      throw new Error('The shell bridge is not available');
    });
    hub.listen('scan://done', () => undefined);
    await settle(); // no unhandled rejection
    expect(window.__vellumtide).toBeDefined();
  });
});

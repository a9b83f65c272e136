// The events the native side pushes to the page, by name, with their
// payload types. The native side calls window.__vellumtide.event(name,
// payloadText); the text is parsed here and handed to the listeners.
import { messageHandlerSend, type Send } from './bridge';
import type { DropPayload, RestoreSummary, ScanDone, ScanProgress } from './types';

export interface EventMap {
  'scan://progress': ScanProgress;
  'scan://done': ScanDone;
  'activation://restored': RestoreSummary;
  'drag://enter': null;
  'drag://leave': null;
  'drag://drop': DropPayload;
}

export type EventName = keyof EventMap;

/** A payload as received: parsed JSON whose shape is not yet checked.
 *  Listeners check it (an unexpected payload must never break the page). */
export type Listener<K extends EventName> = (payload: unknown, name: K) => void;

export interface EventSource {
  listen<K extends EventName>(name: K, listener: Listener<K>): () => void;
}

/** Delivers events by name to their listeners. */
export class EventHub implements EventSource {
  private readonly listeners = new Map<string, Set<Listener<EventName>>>();
  private announce: (() => void) | null = null;
  private announced = false;

  listen<K extends EventName>(name: K, listener: Listener<K>): () => void {
    let set = this.listeners.get(name);
    if (!set) {
      set = new Set();
      this.listeners.set(name, set);
    }
    set.add(listener as Listener<EventName>);
    this.announceOnce();
    return () => set.delete(listener as Listener<EventName>);
  }

  /** Calls `announce` once, after the first listener has been added (at
   *  once when there already is one). */
  onFirstListener(announce: () => void): void {
    this.announce = announce;
    if ([...this.listeners.values()].some((set) => set.size > 0)) this.announceOnce();
  }

  // After the current task: the listeners added with the first one are all
  // in place before any event can arrive.
  private announceOnce(): void {
    const announce = this.announce;
    if (this.announced || !announce) return;
    this.announced = true;
    queueMicrotask(announce);
  }

  /** Parses the payload text and calls the listeners of `name`. A payload
   *  that is not JSON is dropped; a listener that throws does not keep the
   *  others from running. */
  deliver(name: string, payloadText: string): void {
    const set = this.listeners.get(name);
    if (!set || set.size === 0) return;
    let payload: unknown;
    try {
      payload = JSON.parse(payloadText);
    } catch {
      console.warn(`event ${name}: payload is not JSON`);
      return;
    }
    for (const listener of [...set]) {
      try {
        listener(payload, name as EventName);
      } catch (error) {
        console.error(`event ${name}:`, error);
      }
    }
  }
}

/** Installs the page function the native side calls, delivering to `hub`.
 *  The native side keeps the events that come before the page listens (the
 *  restore's outcome, a scan that fails at once): once the hub has its first
 *  listener, `send` tells it ("listen") to hand them over. */
export function installEventEntry(hub: EventHub, send: Send = messageHandlerSend('shell')): void {
  window.__vellumtide = { event: (name, payload) => hub.deliver(String(name), String(payload)) };
  hub.onFirstListener(() => {
    send('listen', {}).catch(() => undefined); // a page outside the program has no one to tell
  });
}

// Payload checks: the native writer is trusted to send these shapes, but a
// wrong shape is dropped rather than allowed to break the page state.
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;
const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v >= 0;

export function asScanProgress(v: unknown): ScanProgress | null {
  if (!isObject(v) || typeof v.phase !== 'string' || !isCount(v.done) || !isCount(v.total)) return null;
  return { folder: typeof v.folder === 'string' ? v.folder : '', phase: v.phase as ScanProgress['phase'],
    done: v.done, total: v.total };
}

export function asScanDone(v: unknown): ScanDone | null {
  if (!isObject(v) || !isObject(v.report)) return null;
  const r = v.report;
  const count = (x: unknown) => (isCount(x) ? x : 0);
  return {
    folders: count(v.folders),
    report: {
      found: count(r.found), unchanged: count(r.unchanged), added_or_changed: count(r.added_or_changed),
      removed: count(r.removed), faces: count(r.faces), errors: count(r.errors),
      cancelled: r.cancelled === true, millis: count(r.millis),
    },
    error: typeof v.error === 'string' ? v.error : null,
  };
}

export function asRestoreSummary(v: unknown): RestoreSummary | null {
  if (!Array.isArray(v) || v.length !== 2 || !isCount(v[0]) || !isCount(v[1])) return null;
  return [v[0], v[1]];
}

export function asDropPayload(v: unknown): DropPayload | null {
  if (!isObject(v) || !Array.isArray(v.paths)) return null;
  return { paths: v.paths.filter((p): p is string => typeof p === 'string' && p !== '') };
}

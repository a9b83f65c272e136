// The page's side of the command bridge against the native side's: the file
// named by VT_BRIDGE_CATALOGUE is written by the native program
// tests/bridge_catalogue.cc (ctest runs it first) and holds the native
// argument tables, a real answer of every command from a library scanned out
// of the fixture fonts, and real event payloads. Any disagreement fails here.
import { readFileSync } from 'node:fs';
import { describe, expect, it } from 'vitest';
import { CommandTable, createCommandApi, type CommandApi } from './commands';
import { asRestoreSummary, asScanDone, asScanProgress, EventHub } from './events';
import {
  EventShapes, fillablePaths, ReplyShapes, shapeProblems, type NativeEventName, type Shape,
} from './record_shapes';

interface NativeCatalogue {
  commands: Array<{ name: string; args: Array<[string, string]> }>;
  calls: Array<{ command: string; args: Record<string, unknown>; reply: string }>;
  events: Array<{ name: string; payload: string }>;
}

function readNativeCatalogue(): NativeCatalogue {
  const path = process.env.VT_BRIDGE_CATALOGUE;
  if (!path) {
    throw new Error('VT_BRIDGE_CATALOGUE is not set: ctest sets it and runs the bridge_catalogue program first');
  }
  return JSON.parse(readFileSync(path, 'utf8')) as NativeCatalogue;
}

const native = readNativeCatalogue();
type Method = keyof CommandApi;
const pageEntries = Object.entries(CommandTable) as Array<[Method, (typeof CommandTable)[Method]]>;
const methodOf = new Map(pageEntries.map(([method, [command]]) => [command as string, method]));

// Asks the page's CommandApi method of `call.command` with the recorded
// arguments, over a bridge that expects exactly the recorded command and
// arguments and answers with the native reply text. Resolves with what the
// method resolves with.
async function askThroughPage(call: NativeCatalogue['calls'][number]): Promise<[Method, unknown]> {
  const method = methodOf.get(call.command);
  if (!method) throw new Error(`the page has no method for ${call.command}`);
  const sent: Array<[string, Record<string, unknown>]> = [];
  const api = createCommandApi(async (command, args) => {
    sent.push([command, args]);
    return call.reply;
  });
  const values = CommandTable[method][1].map(([key]) => call.args[key]);
  const value = await (api[method] as (...v: unknown[]) => Promise<unknown>)(...values);
  expect(sent).toEqual([[call.command, call.args]]);
  return [method, value];
}

const eventReaders: Record<NativeEventName, (payload: unknown) => unknown> = {
  'scan://progress': asScanProgress,
  'scan://done': asScanDone,
  'activation://restored': asRestoreSummary,
};

// Delivers a payload text through the page's event hub; the parsed payload.
function deliverThroughPage(name: NativeEventName, payloadText: string): unknown {
  const hub = new EventHub();
  const received: unknown[] = [];
  hub.listen(name, (payload) => received.push(payload));
  hub.deliver(name, payloadText);
  expect(received).toHaveLength(1);
  return received[0];
}

const isEventName = (name: string): name is NativeEventName => Object.hasOwn(EventShapes, name);

describe('the command catalogue on both sides of the bridge', () => {
  it('names the same 27 commands', () => {
    const nativeNames = native.commands.map((c) => c.name);
    expect(new Set(nativeNames).size).toBe(27);
    expect([...methodOf.keys()].sort()).toEqual([...nativeNames].sort());
  });

  it.each(native.commands.map((c) => [c.name, c.args] as const))(
    '%s: the page sends the argument keys and kinds the native side reads, in its order',
    (name, nativeArgs) => {
      const method = methodOf.get(name);
      expect(method, `no page method sends ${name}`).toBeDefined();
      expect(CommandTable[method as Method][1]).toEqual(nativeArgs);
    },
  );

  it('has a real answer of every command', () => {
    const asked = new Set(native.calls.map((c) => c.command));
    expect(native.commands.map((c) => c.name).filter((name) => !asked.has(name))).toEqual([]);
  });

  it.each(native.calls.map((c, i) => [i, c.command, JSON.stringify(c.args)] as const))(
    'answer %i, %s %s, fits the page record of its reply',
    async (i) => {
      const [method, value] = await askThroughPage(native.calls[i]!);
      expect(shapeProblems(ReplyShapes[method], value, method)).toEqual([]);
    },
  );

  it.each(native.events.map((e, i) => [i, e.name, e.payload] as const))(
    'event %i, %s %s, fits the page record of its payload and reads back unchanged',
    (_i, name, payloadText) => {
      expect(isEventName(name), `${name} is not an event of the page`).toBe(true);
      if (!isEventName(name)) return;
      const payload = deliverThroughPage(name, payloadText);
      expect(shapeProblems(EventShapes[name], payload, name)).toEqual([]);
      // The page's own reader takes the payload as it is, substituting nothing.
      expect(eventReaders[name](payload)).toEqual(payload);
    },
  );

  it('has a payload of every event', () => {
    const sent = new Set(native.events.map((e) => e.name));
    expect(Object.keys(EventShapes).filter((name) => !sent.has(name))).toEqual([]);
  });

  // A list that came back empty, or a field that came back null every time,
  // would leave its element's or value's shape unchecked.
  it('sees every list with elements and every nullable field with a value', async () => {
    const filled = new Set<string>();
    const expected: string[] = [];
    for (const [method] of pageEntries) expected.push(...fillablePaths(ReplyShapes[method], method));
    for (const [name, shape] of Object.entries(EventShapes) as Array<[string, Shape]>) {
      expected.push(...fillablePaths(shape, name));
    }
    for (const call of native.calls) {
      const [method, value] = await askThroughPage(call);
      shapeProblems(ReplyShapes[method], value, method, filled);
    }
    for (const event of native.events) {
      if (isEventName(event.name)) {
        shapeProblems(EventShapes[event.name], JSON.parse(event.payload), event.name, filled);
      }
    }
    // Switching fonts off never refuses a file.
    const neverFilled = new Set(['deactivateAll.failed']);
    expect(expected.filter((path) => !filled.has(path) && !neverFilled.has(path))).toEqual([]);
  });
});

describe('shapeProblems', () => {
  const shape: Shape = {
    record: { id: 'i64', weight: 'u16', color: 'text?', axes: { list: { tuple: ['text', 'f32?'] } } },
  };
  it.each([
    ['a fitting value', { id: -3, weight: 700, color: null, axes: [['wght', null]] }, []],
    ['a key missing', { id: 1, weight: 1, axes: [] }, ['$.color: missing']],
    ['a key too many', { id: 1, weight: 1, color: 'x', axes: [], size: 3 },
      ["$.size: not a key of the page's record"]],
    ['a number too wide', { id: 1, weight: 70000, color: null, axes: [] },
      ['$.weight: an integer of kind u16, not 70000']],
    ['a fraction for an integer', { id: 1.5, weight: 1, color: null, axes: [] },
      ['$.id: an integer of kind i64, not 1.5']],
    ['a text for a number', { id: '1', weight: 1, color: null, axes: [] },
      ['$.id: an integer of kind i64, not "1"']],
    ['a pair of the wrong length', { id: 1, weight: 1, color: null, axes: [['wght']] },
      ['$.axes[0]: an array of 2, not ["wght"]']],
    ['a pair element of the wrong kind', { id: 1, weight: 1, color: 7, axes: [[1, 'x']] },
      ['$.color: a text or null, not 7', '$.axes[0][0]: a text, not 1', '$.axes[0][1]: a number or null, not "x"']],
    ['no object', [1], ['$: an object, not [1]']],
  ] as const)('%s', (_what, value, problems) => {
    expect(shapeProblems(shape, value, '$')).toEqual(problems);
  });

  it('collects the lists with elements and the nullable fields with values', () => {
    const filled = new Set<string>();
    shapeProblems(shape, { id: 1, weight: 1, color: 'x', axes: [['wght', 1], ['wdth', null]] }, '$', filled);
    expect([...filled].sort()).toEqual(['$.axes', '$.axes[][1]', '$.color']);
    expect(fillablePaths(shape, '$')).toEqual(['$.color', '$.axes', '$.axes[][1]']);
  });
});

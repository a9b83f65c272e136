// Fakes for tests of App logic and regions: a CommandApi that records every
// call and answers from handlers, shell services and an event source.
import { CommandTable, type CommandApi } from '../api/commands';
import { EventHub } from '../api/events';
import type { ShellServices } from '../api/shell';
import type { LibraryStats } from '../api/types';
import { AppController, type Clock } from './app_controller';

export type Method = keyof CommandApi;
export interface Call {
  method: Method;
  args: unknown[];
}

export const emptyStats: LibraryStats = {
  files: 0, faces: 0, families: 0, active: 0, favorites: 0, errors: 0, duplicates: 0,
};

type Handlers = { [M in Method]?: (...args: Parameters<CommandApi[M]>) => unknown };

/** Default answers: an empty library, no settings, no scan. */
const defaults: Handlers = {
  stats: () => emptyStats,
  folders: () => [],
  collections: () => [],
  scripts: () => [['latin', 'Latin']],
  suggestedFolders: () => [],
  isScanning: () => false,
  getSetting: () => null,
  setSetting: () => null,
  families: () => ({ total: 0, offset: 0, rows: [] }),
  faces: () => ({ total: 0, offset: 0, rows: [] }),
  addFolder: () => true,
  addFolders: () => true,
  familyFaces: () => [],
  setActive: () => ({ changed: 0, failed: [] }),
  setFavorite: () => null,
  setActiveFilter: () => ({ changed: 0, failed: [] }),
};

/** A CommandApi whose methods record their calls and answer from
 *  `handlers` (a handler may return a value, a promise, or throw). */
export class FakeApi {
  readonly calls: Call[] = [];
  handlers: Handlers;
  readonly api: CommandApi;

  constructor(handlers: Handlers = {}) {
    this.handlers = { ...defaults, ...handlers };
    const api: Record<string, (...args: unknown[]) => Promise<unknown>> = {};
    for (const method of Object.keys(CommandTable) as Method[]) {
      api[method] = async (...args: unknown[]) => {
        this.calls.push({ method, args });
        const handler = this.handlers[method] as ((...a: unknown[]) => unknown) | undefined;
        if (!handler) throw new Error(`command ${CommandTable[method][0]} not found`);
        return handler(...args);
      };
    }
    this.api = api as unknown as CommandApi;
  }

  methods(): Method[] {
    return this.calls.map((c) => c.method);
  }

  callsOf(method: Method): unknown[][] {
    return this.calls.filter((c) => c.method === method).map((c) => c.args);
  }
}

export class FakeShell implements ShellServices {
  maximized = false;
  dialogAnswer: string | string[] | null = null;
  readonly log: string[] = [];
  minimize = async () => void this.log.push('minimize');
  toggleMaximize = async () => void this.log.push('toggle_maximize');
  close = async () => void this.log.push('close');
  isMaximized = async () => this.maximized;
  startDragging = async () => void this.log.push('start_dragging');
  openFolderDialog = async (options: { title: string; multiple: boolean }) => {
    this.log.push(`open_folder_dialog ${options.title} ${options.multiple}`);
    return this.dialogAnswer;
  };
  reveal = async (path: string) => void this.log.push(`reveal ${path}`);
  openUrl = async (url: string) => void this.log.push(`open_url ${url}`);
  copyText = async (text: string) => void this.log.push(`copy ${text}`);
}

/** An App controller over fakes, with a clock the test moves. */
export function fakeApp(handlers: Handlers = {}) {
  const fake = new FakeApi(handlers);
  const shell = new FakeShell();
  const events = new EventHub();
  let now = 1_700_000_000_000;
  const clock: Clock = { now: () => now };
  const app = new AppController(fake.api, shell, events, clock);
  return {
    app, fake, shell, events,
    /** Moves the fake clock on (timers are the test's own business). */
    advance(ms: number) {
      now += ms;
    },
    /** Delivers an event as the native side would: name and JSON text. */
    emit(name: string, payload: unknown) {
      events.deliver(name, JSON.stringify(payload));
    },
  };
}

/** Lets every pending promise callback run. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}

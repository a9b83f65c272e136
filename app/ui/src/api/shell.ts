// The shell's own services: the window, the folder dialog, the file
// manager, links and the clipboard. Kept apart from the program's commands.
import type { Send } from './bridge';

export interface ShellServices {
  minimize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  close(): Promise<void>;
  isMaximized(): Promise<boolean>;
  /** Starts moving the window; call from a primary-button press. */
  startDragging(): Promise<void>;
  /** Resolves with the chosen folder (or folders when multiple), or null
   *  when the user cancelled. */
  openFolderDialog(options: { title: string; multiple: boolean }): Promise<string | string[] | null>;
  reveal(path: string): Promise<void>;
  openUrl(url: string): Promise<void>;
  copyText(text: string): Promise<void>;
}

/** The name of revealing a file in the file manager, for every place that
 *  offers it: the file manager is Explorer only on Windows. */
export function revealLabel(userAgent: string = navigator.userAgent): string {
  return userAgent.includes('Windows') ? 'Show in Explorer' : 'Show in Files';
}

export function createShellServices(send: Send): ShellServices {
  const run = async (cmd: string, args: Record<string, unknown> = {}) => {
    await send(cmd, args);
  };
  return {
    minimize: () => run('minimize'),
    toggleMaximize: () => run('toggle_maximize'),
    close: () => run('close'),
    isMaximized: async () => (await send('is_maximized', {})).trim() === 'true',
    startDragging: () => run('start_dragging'),
    openFolderDialog: async ({ title, multiple }) =>
      JSON.parse(await send('open_folder_dialog', { title, multiple })) as string | string[] | null,
    reveal: (path) => run('reveal', { path }),
    openUrl: (url) => run('open_url', { url }),
    copyText: (text) => navigator.clipboard.writeText(text),
  };
}

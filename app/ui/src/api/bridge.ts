// The only module that touches the web view's message handlers. Everything
// else reaches the native side through CommandApi and ShellServices.

/** Sends one message and resolves with the reply text, or rejects with the
 *  error text. */
export type Send = (cmd: string, args: Record<string, unknown>) => Promise<string>;

interface ReplyHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, ReplyHandler | undefined> };
    __vellumtide?: { event(name: string, payload: string): void };
  }
}

/** The text of a rejection, as the native side wrote it. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/** A sender over the named script message handler ("ipc" or "shell"). A page
 *  opened outside the program has no handler: every call rejects. */
export function messageHandlerSend(name: 'ipc' | 'shell'): Send {
  return async (cmd, args) => {
    const handler = window.webkit?.messageHandlers?.[name];
    if (!handler) throw new Error(`The ${name} bridge is not available`);
    let reply: unknown;
    try {
      reply = await handler.postMessage({ cmd, args });
    } catch (error) {
      throw new Error(errorText(error));
    }
    return typeof reply === 'string' ? reply : JSON.stringify(reply ?? null);
  };
}

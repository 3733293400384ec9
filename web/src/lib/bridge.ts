// The page's only door to the native side and the window. The shell injects
// window.__TOVARELLE__ into its own pages (src/shell/bridge.js); the page reads
// it here and nowhere else, so tests can put a fake of the same shape in its place.
// Every rejection value is a text, the message to show.

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface Bridge {
  /** Calls a native command; rejects with the command's error text. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a native event; resolves, once the subscription holds, with its end. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => Promise<void> | void>;
  version(): Promise<string>;
  setTitle(title: string): Promise<void>;
  /** null lets the window follow the system. */
  setTheme(theme: "light" | "dark" | null): Promise<void>;
  message(text: string, options?: { title?: string; kind?: "info" | "warning" | "error"; okLabel?: string }): Promise<void>;
  confirm(
    text: string,
    options?: { title?: string; kind?: "info" | "warning" | "error"; okLabel?: string; cancelLabel?: string },
  ): Promise<boolean>;
  /** Resolves with the chosen path, or null when the user cancelled. */
  openFile(options?: { title?: string; defaultPath?: string; filters?: DialogFilter[] }): Promise<string | null>;
  saveFile(options?: { title?: string; defaultPath?: string; filters?: DialogFilter[] }): Promise<string | null>;
  openUrl(url: string): Promise<void>;
}

declare global {
  interface Window {
    __TOVARELLE__?: Bridge;
  }
}

const kMissing = "The native side is not available.";

const missingBridge: Bridge = {
  invoke: () => Promise.reject(kMissing),
  listen: () => Promise.reject(kMissing),
  version: () => Promise.reject(kMissing),
  setTitle: () => Promise.reject(kMissing),
  setTheme: () => Promise.reject(kMissing),
  message: () => Promise.reject(kMissing),
  confirm: () => Promise.reject(kMissing),
  openFile: () => Promise.reject(kMissing),
  saveFile: () => Promise.reject(kMissing),
  openUrl: () => Promise.reject(kMissing),
};

let override: Bridge | null = null;

/** For tests: replaces the bridge (null restores the shell's). */
export function setBridge(bridge: Bridge | null): void {
  override = bridge;
}

export function bridge(): Bridge {
  return override ?? window.__TOVARELLE__ ?? missingBridge;
}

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

/** Told as a native dialog opens; the function it returns is called as that dialog closes. */
export type NativeDialogWatcher = () => () => void;

const dialogWatchers = new Set<NativeDialogWatcher>();
/** Per open native dialog, the ends that its watchers gave. */
const openDialogs = new Set<(() => void)[]>();

/**
 * Watches the native dialogs that the page opens (those already open too): the
 * user is busy in one while it is open, though the page sees none of its keys.
 * Returns the end of the watch.
 */
export function watchNativeDialogs(watcher: NativeDialogWatcher): () => void {
  dialogWatchers.add(watcher);
  for (const ends of openDialogs) ends.push(watcher());
  return () => void dialogWatchers.delete(watcher);
}

function watched<T>(open: () => Promise<T>): Promise<T> {
  const ends = [...dialogWatchers].map((watcher) => watcher());
  openDialogs.add(ends);
  const closed = () => {
    openDialogs.delete(ends);
    for (const end of ends) end();
  };
  let answer: Promise<T>;
  try {
    answer = open();
  } catch (failure) {
    closed();
    throw failure;
  }
  return answer.finally(closed);
}

export function bridge(): Bridge {
  const b = override ?? window.__TOVARELLE__ ?? missingBridge;
  return {
    invoke: (cmd, args) => b.invoke(cmd, args),
    listen: (event, handler) => b.listen(event, handler),
    version: () => b.version(),
    setTitle: (title) => b.setTitle(title),
    setTheme: (theme) => b.setTheme(theme),
    message: (text, options) => watched(() => b.message(text, options)),
    confirm: (text, options) => watched(() => b.confirm(text, options)),
    openFile: (options) => watched(() => b.openFile(options)),
    saveFile: (options) => watched(() => b.saveFile(options)),
    openUrl: (url) => b.openUrl(url),
  };
}

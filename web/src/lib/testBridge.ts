// An in-memory bridge for page tests: records every call and answers from a
// table of handlers (a handler may throw a text to reject like a native error).
import type { Bridge } from "./bridge";

export type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeBridge extends Bridge {
  calls: { cmd: string; args: Record<string, unknown> }[];
  handlers: Record<string, Handler>;
  emit(event: string, payload?: unknown): void;
  titles: string[];
  themes: ("light" | "dark" | null)[];
  listeners: Map<string, Set<(payload: unknown) => void>>;
}

export function fakeBridge(handlers: Record<string, Handler> = {}): FakeBridge {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const fake: FakeBridge = {
    calls: [],
    handlers,
    titles: [],
    themes: [],
    listeners,
    invoke(cmd, args) {
      fake.calls.push({ cmd, args });
      const handler = fake.handlers[cmd];
      if (!handler) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(handler(args));
      } catch (e) {
        return Promise.reject(e);
      }
    },
    listen(event, handler) {
      let set = listeners.get(event);
      if (!set) listeners.set(event, (set = new Set()));
      set.add(handler);
      return Promise.resolve(() => {
        set.delete(handler);
      });
    },
    emit(event, payload) {
      for (const h of [...(listeners.get(event) ?? [])]) h(payload);
    },
    version: () => Promise.resolve("1.4.0"),
    setTitle(title) {
      fake.titles.push(title);
      return Promise.resolve();
    },
    setTheme(theme) {
      fake.themes.push(theme);
      return Promise.resolve();
    },
    message: () => Promise.resolve(),
    confirm: () => Promise.resolve(true),
    openFile: () => Promise.resolve(null),
    saveFile: () => Promise.resolve(null),
    openUrl: () => Promise.resolve(),
  };
  return fake;
}

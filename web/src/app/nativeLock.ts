// The native side's lock, as the screens that must leave on it hear it. Kept
// apart from the main shell so that the first script, which holds the
// sign-in screens, doesn't carry the shell.
import { bridge } from "../lib/bridge";

/**
 * Listens for "session-locked" until the returned cleanup runs. A cleanup that
 * comes before the subscription is confirmed ends it as soon as it is.
 */
export function onNativeLock(onLocked: () => void): () => void {
  let ended = false;
  let unlisten: (() => unknown) | null = null;
  const end = (stop: () => unknown) => {
    try {
      void Promise.resolve(stop()).catch(() => {});
    } catch {
      // An ended subscription that cannot be ended again.
    }
  };
  bridge()
    .listen("session-locked", () => {
      if (!ended) onLocked();
    })
    .then(
      (stop) => {
        if (ended) end(stop);
        else unlisten = stop;
      },
      () => {}, // without the subscription the page meets the lock on its next command
    );
  return () => {
    ended = true;
    if (unlisten) end(unlisten);
  };
}

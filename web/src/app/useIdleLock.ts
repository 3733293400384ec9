// Locking the open workspace: on the user's demand, after the chosen minutes
// without input, and when the native lock watcher has locked it already.
import { useCallback, useEffect, useRef } from "react";
import { api, errorText } from "../lib/api";
import { watchNativeDialogs } from "../lib/bridge";
import { reportUiError } from "../lib/errorReport";
import { startIdleTimer } from "../lib/idleLock";
import { onNativeLock } from "./nativeLock";

const kIdleEvents = ["mousemove", "mousedown", "keydown", "wheel"] as const;

/**
 * Keeps the idle countdown running and returns the lock. `onLocked` runs once
 * the workspace is locked, by either side; a failed lock is reported and
 * leaves the workspace open.
 */
export function useIdleLock(autoLockMinutes: number, onLocked: () => void): (auto?: boolean) => Promise<void> {
  // The frame's handler may change identity on any redraw; the idle countdown
  // and the lock subscription must not restart for that.
  const onLockedRef = useRef(onLocked);
  onLockedRef.current = onLocked;

  const lockNow = useCallback(async (auto = false) => {
    try {
      await api.lock(auto);
    } catch (failure) {
      reportUiError(errorText(failure));
      return;
    }
    onLockedRef.current();
  }, []);

  // Set up afresh whenever the minutes change.
  useEffect(() => {
    const timer = startIdleTimer(autoLockMinutes, () => void lockNow(true));
    const onActivity = () => timer.touch();
    for (const name of kIdleEvents) window.addEventListener(name, onActivity, { passive: true, capture: true });
    // A native dialog's keys and clicks never reach the page.
    const unwatch = watchNativeDialogs(() => timer.hold());
    return () => {
      unwatch();
      timer.stop();
      for (const name of kIdleEvents) window.removeEventListener(name, onActivity, { capture: true });
    };
  }, [autoLockMinutes, lockNow]);

  // The native lock watcher locked the workspace: back to sign-in without calling lock.
  useEffect(() => onNativeLock(() => onLockedRef.current()), []);

  return lockNow;
}

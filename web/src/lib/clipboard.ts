// A secret copied to the clipboard is cleared a minute later, unless the user
// has copied something else meanwhile. The check is a plain timer of the page,
// not of the screen that copied, so it still runs after that screen is gone.

export const kClipboardClearMs = 60_000;

export async function copyText(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

/** Schedules the check for `text`; returns its handle for cancelClipboardClear. */
export function scheduleClipboardClear(text: string, delay = kClipboardClearMs): number {
  return window.setTimeout(() => {
    void (async () => {
      try {
        if ((await navigator.clipboard.readText()) === text) await navigator.clipboard.writeText("");
      } catch {
        // Clipboard refused: nothing more can be done from the page.
      }
    })();
  }, delay);
}

export function cancelClipboardClear(handle: number | null): void {
  if (handle !== null) window.clearTimeout(handle);
}

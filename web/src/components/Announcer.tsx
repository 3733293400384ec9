// Texts said once by a screen reader, for a moment, from anywhere in the page.
import { useEffect, useState } from "react";

/** How long an announced text stays in the region, for a reader going back to it. */
export const kAnnouncedMs = 5000;

let say: ((text: string) => void) | null = null;

/** Has the page's announcer say `text` (again, when it is the text said last). */
export function announce(text: string): void {
  say?.(text);
}

/**
 * The page's one region for such texts, in place from the first screen on. The
 * web view tells assistive technology about a node added to a live region only
 * when that region is already known to it: a region drawn with the control that
 * announces (a status next to a Copy button, just rendered with its page) is
 * not, and stays silent.
 */
export function Announcer() {
  const [said, setSaid] = useState<{ text: string; n: number } | null>(null);
  useEffect(() => {
    say = (text) => setSaid((s) => ({ text, n: (s?.n ?? 0) + 1 }));
    return () => {
      say = null;
    };
  }, []);
  useEffect(() => {
    if (!said) return;
    const timer = window.setTimeout(() => setSaid(null), kAnnouncedMs);
    return () => window.clearTimeout(timer);
  }, [said]);
  return (
    <div role="status" className="sr-only">
      {said && <p key={said.n}>{said.text}</p>}
    </div>
  );
}

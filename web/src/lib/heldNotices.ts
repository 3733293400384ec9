// What a command started before a lock answered after its screen was gone (a
// backup still being written when the screen locked): said once the workspace
// is open again, so that the user learns what became of it. The answer may come
// before the next sign-in or after it.
let held: string[] = [];
let show: ((text: string) => void) | null = null;

export function holdNotice(text: string): void {
  if (show) show(text);
  else held.push(text);
}

/**
 * Hands `onNotice` the notices held so far, oldest first, and each later one as
 * it comes, until the returned function is called.
 */
export function watchHeldNotices(onNotice: (text: string) => void): () => void {
  show = onNotice;
  const earlier = held;
  held = [];
  for (const text of earlier) onNotice(text);
  return () => {
    if (show === onNotice) show = null;
  };
}

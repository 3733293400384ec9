// What a command started before a lock answered after its screen was gone (a
// backup still being written when the screen locked): said after the next
// sign-in, so that the user learns what became of it.
let held: string[] = [];

export function holdNotice(text: string): void {
  held.push(text);
}

/** The notices held since they were last taken, oldest first. */
export function takeHeldNotices(): string[] {
  const out = held;
  held = [];
  return out;
}

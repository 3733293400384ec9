// The idle lock's clock. Rather than one timeout of the full length (a length
// above 2^31-1 ms fires at once in every engine, which would lock right after
// each sign-in), it keeps a deadline from the last activity and chains timeouts
// of at most kMaxDelay that check it. A timer that the engine throttled or that
// slept through a suspend fires late and finds the deadline passed.

export const kMaxDelay = 2 ** 31 - 1;

export interface Clock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realClock: Clock = {
  now: () => Date.now(),
  setTimeout: (fn, ms) => window.setTimeout(fn, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
};

export interface IdleTimer {
  /**
   * Activity: the full length starts again, also after the timer has run out
   * (the lock it asked for may have failed, and the shell is still shown).
   */
  touch(): void;
  /**
   * Activity the page doesn't see (a native dialog is open): no lock until the
   * returned release, which counts as activity. Holds may overlap.
   */
  hold(): () => void;
  stop(): void;
}

/** Calls onIdle once `minutes` pass without touch(), once per idle stretch; 0 minutes never does. */
export function startIdleTimer(minutes: number, onIdle: () => void, clock: Clock = realClock): IdleTimer {
  const length = minutes * 60_000;
  let deadline = clock.now() + length;
  let handle: unknown = null;
  let stopped = !(length > 0);
  let fired = false;
  let holds = 0;

  const arm = () => {
    const wait = Math.min(Math.max(deadline - clock.now(), 0), kMaxDelay);
    handle = clock.setTimeout(check, wait);
  };
  const check = () => {
    handle = null;
    if (stopped || fired) return;
    if (holds > 0) deadline = clock.now() + length;
    if (clock.now() >= deadline) {
      fired = true;
      onIdle();
    } else {
      arm();
    }
  };
  if (!stopped) arm();

  const touch = () => {
    if (stopped) return;
    deadline = clock.now() + length;
    if (fired) {
      fired = false;
      arm();
    }
  };

  return {
    // Moving the deadline is enough: the pending timeout finds it moved and waits on.
    touch,
    hold() {
      holds++;
      let released = false;
      return () => {
        if (released) return;
        released = true;
        holds--;
        touch();
      };
    },
    stop() {
      stopped = true;
      if (handle !== null) clock.clearTimeout(handle);
      handle = null;
    },
  };
}

import { describe, expect, it, vi } from "vitest";
import { kMaxDelay, startIdleTimer, type Clock } from "./idleLock";

/** A clock whose time moves only when told, firing due timeouts in order. */
function fakeClock() {
  let now = 0;
  let next = 1;
  const timers = new Map<number, { at: number; fn: () => void }>();
  const clock: Clock & { advance(ms: number): void; pending(): number[] } = {
    now: () => now,
    setTimeout(fn, ms) {
      timers.set(next, { at: now + ms, fn });
      return next++;
    },
    clearTimeout(handle) {
      timers.delete(handle as number);
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        const due = [...timers.entries()].filter(([, t]) => t.at <= end).sort((a, b) => a[1].at - b[1].at)[0];
        if (!due) break;
        timers.delete(due[0]);
        now = due[1].at;
        due[1].fn();
      }
      now = end;
    },
    pending: () => [...timers.values()].map((t) => t.at - now),
  };
  return clock;
}

const minute = 60_000;

describe("idle timer", () => {
  it.each([
    ["locks after the full idle time", 5, [[5 * minute - 1, 0], [1, 1]]],
    ["never locks with 0 minutes", 0, [[1e12, 0]]],
    ["locks once only", 1, [[minute, 1], [10 * minute, 1]]],
  ] as const)("%s", (_name, minutes, steps) => {
    const clock = fakeClock();
    const onIdle = vi.fn();
    startIdleTimer(minutes, onIdle, clock);
    for (const [ms, calls] of steps) {
      clock.advance(ms);
      expect(onIdle).toHaveBeenCalledTimes(calls);
    }
  });

  it("activity every 4 minutes keeps a 5-minute lock away", () => {
    const clock = fakeClock();
    const onIdle = vi.fn();
    const timer = startIdleTimer(5, onIdle, clock);
    for (let i = 0; i < 10; i++) {
      clock.advance(4 * minute);
      timer.touch();
    }
    expect(onIdle).not.toHaveBeenCalled();
    clock.advance(5 * minute);
    expect(onIdle).toHaveBeenCalledTimes(1);
  });

  it("activity after it ran out (the lock failed, the shell stayed) counts down again", () => {
    const clock = fakeClock();
    const onIdle = vi.fn();
    const timer = startIdleTimer(5, onIdle, clock);
    clock.advance(5 * minute);
    expect(onIdle).toHaveBeenCalledTimes(1);
    clock.advance(minute);
    timer.touch();
    timer.touch(); // one countdown, however many events
    expect(clock.pending()).toEqual([5 * minute]);
    clock.advance(5 * minute - 1);
    expect(onIdle).toHaveBeenCalledTimes(1);
    clock.advance(1);
    expect(onIdle).toHaveBeenCalledTimes(2);
    timer.stop();
    timer.touch();
    expect(clock.pending()).toEqual([]);
  });

  it("a length beyond the longest timeout waits in chained steps", () => {
    const clock = fakeClock();
    const onIdle = vi.fn();
    const minutes = 50_000; // 3e9 ms, more than 2^31-1
    startIdleTimer(minutes, onIdle, clock);
    expect(Math.max(...clock.pending())).toBeLessThanOrEqual(kMaxDelay);
    clock.advance(kMaxDelay);
    expect(onIdle).not.toHaveBeenCalled();
    clock.advance(minutes * minute - kMaxDelay);
    expect(onIdle).toHaveBeenCalledTimes(1);
  });

  it("a timeout that fires late locks as soon as it runs", () => {
    let now = 0;
    let fire: (() => void) | null = null;
    const onIdle = vi.fn();
    startIdleTimer(1, onIdle, {
      now: () => now,
      setTimeout: (fn) => ((fire = fn), 1),
      clearTimeout: () => {},
    });
    now = 10 * minute; // the engine slept through the timeout
    fire!();
    expect(onIdle).toHaveBeenCalledTimes(1);
  });

  it("no lock while held, however long; the release counts as activity", () => {
    const clock = fakeClock();
    const onIdle = vi.fn();
    const timer = startIdleTimer(5, onIdle, clock);
    clock.advance(4 * minute);
    const releaseFirst = timer.hold();
    const releaseSecond = timer.hold(); // a second dialog over the first
    clock.advance(30 * minute);
    releaseFirst();
    releaseFirst(); // once only
    clock.advance(30 * minute);
    expect(onIdle).not.toHaveBeenCalled();
    releaseSecond();
    clock.advance(5 * minute - 1);
    expect(onIdle).not.toHaveBeenCalled();
    clock.advance(1);
    expect(onIdle).toHaveBeenCalledTimes(1);
  });

  it("a release after the timer stopped arms nothing", () => {
    const clock = fakeClock();
    const timer = startIdleTimer(5, vi.fn(), clock);
    const release = timer.hold();
    timer.stop();
    release();
    expect(clock.pending()).toEqual([]);
  });

  it("stop cancels the lock", () => {
    const clock = fakeClock();
    const onIdle = vi.fn();
    startIdleTimer(1, onIdle, clock).stop();
    clock.advance(2 * minute);
    expect(onIdle).not.toHaveBeenCalled();
    expect(clock.pending()).toEqual([]);
  });
});

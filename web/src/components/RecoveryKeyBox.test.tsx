import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { RecoveryKeyBox } from "./RecoveryKeyBox";
import { setBridge } from "../lib/bridge";
import { fakeBridge } from "../lib/testBridge";

const kKey = "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-0000-1111";
let board = "";
const reads = vi.fn();

beforeEach(() => {
  vi.useFakeTimers();
  board = "";
  reads.mockReset();
  Object.defineProperty(navigator, "clipboard", {
    configurable: true,
    value: {
      writeText: async (text: string) => void (board = text),
      readText: async () => (reads(), board),
    },
  });
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

async function copy() {
  await act(async () => {
    fireEvent.click(screen.getByRole("button"));
  });
}

async function wait(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

describe("RecoveryKeyBox", () => {
  it("shows the key in a read-only text box named by what it holds", () => {
    render(<RecoveryKeyBox recoveryKey={kKey} />);
    const box = screen.getByRole("textbox", { name: "Recovery key" }) as HTMLInputElement;
    expect([box.value, box.readOnly, box.tabIndex]).toEqual([kKey, true, 0]);
    fireEvent.change(box, { target: { value: "typed over" } });
    expect(box.value).toBe(kKey);
  });

  it("clears its copy a minute later, even after the screen is gone", async () => {
    const { unmount } = render(<RecoveryKeyBox recoveryKey={kKey} />);
    await copy();
    expect(board).toBe(kKey);
    expect(screen.getByRole("button").textContent).toBe("Copied (cleared from the clipboard in 1 minute)");
    unmount();
    await wait(59_999);
    expect(board).toBe(kKey);
    await wait(1);
    expect(board).toBe("");
  });

  it("a second copy moves the check to a minute after it", async () => {
    render(<RecoveryKeyBox recoveryKey={kKey} />);
    await copy();
    await wait(50_000);
    await copy();
    await wait(59_000);
    expect(reads).not.toHaveBeenCalled();
    await wait(1_000);
    expect(reads).toHaveBeenCalledTimes(1);
    expect(board).toBe("");
  });

  it("a refused copy keeps the button's text and is reported", async () => {
    const bridge = fakeBridge({ log_ui_error: () => null });
    setBridge(bridge);
    navigator.clipboard.writeText = () => Promise.reject(new Error("Write permission denied."));
    render(<RecoveryKeyBox recoveryKey={kKey} />);
    await copy();
    expect(screen.getByRole("button").textContent).toBe("Copy to clipboard");
    expect(bridge.calls.find((c) => c.cmd === "log_ui_error")?.args.message).toBe("Write permission denied.");
    await wait(60_000);
    expect(reads).not.toHaveBeenCalled();
    setBridge(null);
  });

  it("leaves something copied since then alone", async () => {
    render(<RecoveryKeyBox recoveryKey={kKey} />);
    await copy();
    board = "a phone number";
    await wait(60_000);
    expect(board).toBe("a phone number");
  });
});

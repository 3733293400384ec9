import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { ErrorBoundary } from "./ErrorBoundary";
import { setBridge } from "../lib/bridge";
import { fakeBridge } from "../lib/testBridge";

afterEach(() => {
  cleanup();
  setBridge(null);
});

function Broken(): never {
  throw new Error("render failed");
}

describe("ErrorBoundary", () => {
  it("shows the card and reports the failure with its component stack", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    const bridge = fakeBridge({ log_ui_error: () => null });
    setBridge(bridge);
    const logged = vi.fn();
    window.addEventListener("tovarelle:error-logged", logged);
    render(
      <ErrorBoundary>
        <Broken />
      </ErrorBoundary>,
    );
    expect(screen.getByRole("heading", { name: "Something went wrong" })).toBeTruthy();
    expect(screen.getByText("render failed")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Reload the app" })).toBeTruthy();
    const report = bridge.calls.find((c) => c.cmd === "log_ui_error")!;
    expect(report.args.message).toBe("render failed");
    expect(String(report.args.detail)).toMatch(/render failed[\s\S]*\n\nComponent stack:[\s\S]*Broken/);
    await waitFor(() => expect(logged).toHaveBeenCalledTimes(1));
    window.removeEventListener("tovarelle:error-logged", logged);
  });
});

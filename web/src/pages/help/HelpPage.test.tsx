import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { setBridge } from "../../lib/bridge";
import { fakeBridge } from "../../lib/testBridge";
import { HelpPage } from "./HelpPage";

afterEach(() => {
  cleanup();
  setBridge(null);
});

function events(n: number) {
  return Array.from({ length: n }, (_, i) => ({ at: Date.now() - i * 1000, event: "login" }));
}

function setup(history: unknown[], errors: unknown[] = [], confirm = true) {
  const fake = fakeBridge({
    data_location: () => ({ dataDir: "/d", workspaceDir: "/d/accounts/abc" }),
    login_history: () => history,
    error_log: () => errors,
    clear_error_log: () => null,
  });
  fake.confirm = () => Promise.resolve(confirm);
  setBridge(fake);
  const seen = vi.fn();
  render(<HelpPage onErrorsSeen={seen} />);
  return { fake, seen };
}

describe("HelpPage", () => {
  it.each([
    [15, null],
    [16, "Show all 16"],
  ])("%i login events show %s", async (n, button) => {
    const { seen } = setup(events(n));
    await waitFor(() => expect(seen).toHaveBeenCalled());
    expect(screen.getAllByText("Logged in")).toHaveLength(Math.min(n, 15));
    if (button) {
      fireEvent.click(screen.getByText(button));
      expect(screen.getAllByText("Logged in")).toHaveLength(n);
      expect(screen.getByText("Show fewer")).toBeTruthy();
    } else {
      expect(screen.queryByText(/Show all/)).toBeNull();
    }
  });

  it("shows the load failure and doesn't mark errors as seen", async () => {
    const fake = fakeBridge({ data_location: () => { throw "The app is locked. Log in again."; } });
    setBridge(fake);
    const seen = vi.fn();
    render(<HelpPage onErrorsSeen={seen} />);
    expect(await screen.findByText("The app is locked. Log in again.")).toBeTruthy();
    expect(seen).not.toHaveBeenCalled();
    expect(screen.getByText("No login events recorded yet.")).toBeTruthy();
  });

  it.each([
    [true, 0],
    [false, 1],
  ])("clearing the errors when confirmed=%s leaves %i rows", async (confirmed, rows) => {
    const { fake, seen } = setup([], [{ at: 1, source: "ui", message: "Boom" }], confirmed);
    await waitFor(() => expect(seen).toHaveBeenCalled());
    expect(screen.getByText("Errors (1)")).toBeTruthy();
    fireEvent.click(screen.getByText("Clear"));
    await waitFor(() => expect(screen.queryAllByText("Boom")).toHaveLength(rows));
    expect(fake.calls.some((c) => c.cmd === "clear_error_log")).toBe(confirmed);
  });
});

import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { App } from "./App";
import { setBridge } from "../lib/bridge";
import { fakeBridge, type FakeBridge } from "../lib/testBridge";
import type { AppStatus } from "../lib/types";
import type { StatusAnswer } from "./status";

const ann = { id: "aa", username: "ann", organisation: "Alpha" };
const bob = { id: "bb", username: "bob", organisation: "" };

let bridge: FakeBridge;
let status: AppStatus;

// The setup wizard and the main shell are loaded when first shown; loading
// them once here keeps their first compilation out of the tests' waits.
beforeAll(async () => {
  await Promise.all([import("./MainShell"), import("../pages/setup/SetupWizard")]);
});

function statusBridge() {
  bridge = fakeBridge({
    app_status: () => structuredClone(status),
    login: (args) => {
      if (args.password !== "right password") throw "Wrong username or password.";
      status = { ...status, unlockedAccount: String(args.accountId), setupComplete: true };
      return null;
    },
    lock: () => {
      status = { ...status, unlockedAccount: null };
      return null;
    },
    get_fields: () => [],
    list_clients: () => [],
    get_settings: () => ({ autoLockMinutes: 15, visitPeriods: [] }),
    error_log: () => [],
    create_account: () => "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-0000-1111",
  });
  setBridge(bridge);
}

beforeEach(() => {
  window.localStorage.clear();
  status = { accounts: [ann, bob], unlockedAccount: null, setupComplete: false };
  statusBridge();
});
afterEach(() => {
  cleanup();
  setBridge(null);
  vi.useRealTimers();
});

const heading = (name: string) => screen.findByRole("heading", { name, level: 1 });

describe("root screens", () => {
  it("first start: the create screen without a way back", async () => {
    status = { accounts: [], unlockedAccount: null, setupComplete: false };
    render(<App />);
    await heading("Welcome to Tovarelle");
    expect(screen.queryByLabelText("Back")).toBeNull();
    expect(screen.getByRole("button", { name: "Create account" })).toBeTruthy();
    expect(document.title).toBe("Tovarelle");
    expect((screen.getByLabelText("Organisation") as HTMLInputElement).maxLength).toBe(80);
  });

  it("a failed status shows its text alone", async () => {
    bridge.handlers.app_status = () => {
      throw "Database error: disk I/O error";
    };
    render(<App />);
    expect(await screen.findByText("Database error: disk I/O error")).toBeTruthy();
  });

  // The entry asks for the first status before React starts and renders the
  // root with it: the first render is the screen, with no second request.
  it.each([
    ["an answer: its screen", { status: { accounts: [ann, bob], unlockedAccount: null, setupComplete: false } }, "Alpha"],
    ["a failure: its text", { failure: "Database error: disk I/O error" }, null],
  ] as [string, StatusAnswer, string | null][])("a status asked for before the root: %s in the first render", (_name, first, title) => {
    render(<App first={structuredClone(first)} />);
    if (title) expect(screen.getByRole("heading", { name: title, level: 1 })).toBeTruthy();
    else expect(screen.getByText("Database error: disk I/O error")).toBeTruthy();
    expect(bridge.calls.filter((c) => c.cmd === "app_status")).toEqual([]);
  });

  it("after a first status, signing in asks for the status again", async () => {
    // jsdom lays nothing out: the new screen's heading counts as shown only this way.
    HTMLElement.prototype.checkVisibility = () => true;
    render(<App first={{ status: structuredClone(status) }} />);
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "right password" } });
    fireEvent.submit(screen.getByLabelText("Password").closest("form")!);
    // The first test to show the shell loads its module, which on a busy machine takes seconds.
    await screen.findByRole("button", { name: "Lock" }, { timeout: 15_000 });
    expect(bridge.calls.filter((c) => c.cmd === "app_status")).toHaveLength(1);
    // The form went with the screen: the focus goes to the new screen's heading, not the body.
    await waitFor(() => expect(document.activeElement).toBe(screen.getByRole("main").querySelector("h1")));
  });

  it.each([
    ["a last workspace that no longer exists selects the first", "zz", "Alpha"],
    ["the last workspace used is selected", "bb", "Tovarelle"],
  ])("%s", async (_name, last, title) => {
    window.localStorage.setItem("tovarelle.lastAccount", last);
    render(<App />);
    await heading(title);
    // The title is set by an effect after the screen is drawn.
    await waitFor(() => expect(document.title).toBe(title === "Alpha" ? "Tovarelle (Alpha)" : "Tovarelle"));
    expect(bridge.titles.at(-1)).toBe(document.title);
  });

  it("switching workspace clears the password and error, and is remembered", async () => {
    render(<App />);
    await heading("Alpha");
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "wrong" } });
    fireEvent.submit(screen.getByLabelText("Password").closest("form")!);
    expect((await screen.findByRole("alert")).textContent).toBe("Wrong username or password.");
    expect((screen.getByLabelText("Password") as HTMLInputElement).value).toBe("wrong");

    fireEvent.click(screen.getByRole("button", { name: /Unnamed workspace/ }));
    await heading("Tovarelle");
    expect(screen.queryByRole("alert")).toBeNull();
    expect((screen.getByLabelText("Password") as HTMLInputElement).value).toBe("");
    expect((screen.getByLabelText("Username") as HTMLInputElement).value).toBe("bob");
    expect(window.localStorage.getItem("tovarelle.lastAccount")).toBe("bb");
    expect(screen.getByRole("button", { name: /Unnamed workspace/ }).getAttribute("aria-pressed")).toBe("true");
  });

  it("one workspace: no list, its organisation as title", async () => {
    status = { accounts: [ann], unlockedAccount: null, setupComplete: false };
    render(<App />);
    await heading("Alpha");
    expect(screen.queryByText("Workspace")).toBeNull();
  });

  it("a workspace open but not set up goes straight to setup", async () => {
    status = { accounts: [ann], unlockedAccount: "aa", setupComplete: false };
    render(<App />);
    await waitFor(() => expect(document.title).toBe("Tovarelle (Alpha)"));
    expect(window.localStorage.getItem("tovarelle.lastAccount")).toBe("aa");
    expect(screen.queryByRole("button", { name: "Log in" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Lock" })).toBeNull();
  });

  it("differing passwords are caught before anything is sent", async () => {
    status = { accounts: [], unlockedAccount: null, setupComplete: false };
    render(<App />);
    await heading("Welcome to Tovarelle");
    const set = (label: string | RegExp, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
    set("Organisation", "Alpha");
    set("Username", "ann");
    set(/^Password/, "long enough 1");
    set("Confirm password", "long enough 2");
    fireEvent.submit(screen.getByLabelText("Organisation").closest("form")!);
    expect((await screen.findByRole("alert")).textContent).toBe("The passwords don't match.");
    expect(bridge.calls.some((c) => c.cmd === "create_account")).toBe(false);

    set("Confirm password", "long enough 1");
    fireEvent.submit(screen.getByLabelText("Organisation").closest("form")!);
    await heading("Save your recovery key");
    const cont = screen.getByRole("button", { name: "Continue" }) as HTMLButtonElement;
    expect(cont.disabled).toBe(true);
    fireEvent.click(screen.getByLabelText("I've saved my recovery key somewhere safe"));
    expect(cont.disabled).toBe(false);
  });

  it("a lock event while a new recovery key is shown returns to sign-in", async () => {
    status = { accounts: [], unlockedAccount: null, setupComplete: false };
    bridge.handlers.create_account = () => {
      status = { accounts: [ann], unlockedAccount: "aa", setupComplete: false };
      return "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-0000-1111";
    };
    render(<App />);
    await heading("Welcome to Tovarelle");
    for (const [label, value] of [["Organisation", "Alpha"], ["Username", "ann"], [/^Password/, "long enough 1"], ["Confirm password", "long enough 1"]] as const)
      fireEvent.change(screen.getByLabelText(label), { target: { value } });
    fireEvent.submit(screen.getByLabelText("Organisation").closest("form")!);
    await heading("Save your recovery key");
    await waitFor(() => expect(bridge.listeners.get("session-locked")?.size).toBe(1));
    status = { ...status, unlockedAccount: null };
    act(() => bridge.emit("session-locked"));
    await heading("Alpha");
    expect(screen.getByRole("button", { name: "Log in" })).toBeTruthy();
  });

  it("a lock event during setup returns to sign-in", async () => {
    status = { accounts: [ann], unlockedAccount: "aa", setupComplete: false };
    render(<App />);
    await waitFor(() => expect(bridge.listeners.get("session-locked")?.size).toBe(1));
    status = { ...status, unlockedAccount: null };
    act(() => bridge.emit("session-locked"));
    await heading("Alpha");
    await waitFor(() => expect(bridge.listeners.get("session-locked")?.size).toBe(0));
  });
});

describe("main shell", () => {
  beforeEach(() => {
    status = { accounts: [ann], unlockedAccount: "aa", setupComplete: true };
  });

  it("the lock button locks and returns to sign-in", async () => {
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Lock" }));
    await heading("Alpha");
    expect(bridge.calls.filter((c) => c.cmd === "lock").map((c) => c.args)).toEqual([{ auto: false }]);
  });

  it("the native lock event returns to sign-in without a second lock", async () => {
    render(<App />);
    await screen.findByRole("button", { name: "Lock" });
    await waitFor(() => expect(bridge.listeners.get("session-locked")?.size).toBe(1));
    status = { ...status, unlockedAccount: null };
    act(() => bridge.emit("session-locked"));
    await heading("Alpha");
    expect(bridge.calls.some((c) => c.cmd === "lock")).toBe(false);
  });

  it.each([
    ["saved", "before", () => null, "Backup saved to /media/usb/b.tovarellebackup"],
    ["refused", "before", () => Promise.reject("The disk is full."), "The backup to /media/usb/b.tovarellebackup was not saved: The disk is full."],
    ["saved", "after", () => null, "Backup saved to /media/usb/b.tovarellebackup"],
  ])("a backup %s after a lock took its screen, %s the next sign-in, is told once signed in", async (_, when, outcome, told) => {
    let finish!: () => void;
    bridge.saveFile = () => Promise.resolve("/media/usb/b.tovarellebackup");
    bridge.handlers.export_backup = () => new Promise<void>((resolve) => (finish = resolve)).then(outcome);
    bridge.handlers.get_workspace_name = () => "Alpha";
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Settings" }));
    fireEvent.click(await screen.findByRole("button", { name: "Create backup" }));
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === "export_backup")).toBe(true));
    await waitFor(() => expect(bridge.listeners.get("session-locked")?.size).toBe(1));
    status = { ...status, unlockedAccount: null };
    act(() => bridge.emit("session-locked"));
    await heading("Alpha");
    if (when === "before") await act(async () => finish());
    fireEvent.change(screen.getByLabelText("Password"), { target: { value: "right password" } });
    fireEvent.submit(screen.getByLabelText("Password").closest("form")!);
    if (when === "after") {
      await screen.findByRole("button", { name: "Lock" });
      await act(async () => finish());
    }
    // Shown above the page, and said through the page's announcer.
    const dismiss = await screen.findByRole("button", { name: "Dismiss" });
    expect(dismiss.parentElement!.textContent).toBe(`${told}Dismiss`);
    expect(screen.getByRole("status", { hidden: true }).textContent).toContain(told);
    fireEvent.click(dismiss);
    expect(screen.queryByRole("button", { name: "Dismiss" })).toBeNull();
  });

  it("a failed load shows the band", async () => {
    bridge.handlers.list_clients = () => {
      throw "The app is locked. Log in again.";
    };
    render(<App />);
    expect((await screen.findByRole("alert")).textContent).toBe("The app is locked. Log in again.");
  });

  it("marks new errors and clears the mark on Help", async () => {
    window.localStorage.setItem("tovarelle.errorsSeenAt", "1000");
    bridge.handlers.error_log = () => [{ at: 2000, source: "ui", message: "m" }];
    render(<App />);
    await screen.findByRole("img", { name: "New errors were recorded" });
    expect(screen.getByRole("button", { name: "Dashboard" }).getAttribute("aria-current")).toBe("page");
    bridge.handlers.login_history = () => [];
    bridge.handlers.data_location = () => ({ dataDir: "/d", workspaceDir: "/d/accounts/aa" });
    fireEvent.click(screen.getByRole("button", { name: /^Help/ }));
    await waitFor(() => expect(screen.queryByRole("img", { name: "New errors were recorded" })).toBeNull());
    expect(Number(window.localStorage.getItem("tovarelle.errorsSeenAt"))).toBeGreaterThan(2000);
    // A report logged afterwards marks the entry again at once.
    bridge.handlers.error_log = () => [{ at: Date.now() + 1000, source: "ui", message: "later" }];
    fireEvent.click(screen.getByRole("button", { name: "Dashboard" }));
    act(() => void window.dispatchEvent(new Event("tovarelle:error-logged")));
    await screen.findByRole("img", { name: "New errors were recorded" });
  });

  it("the sidebar remembers being collapsed", async () => {
    render(<App />);
    fireEvent.click(await screen.findByRole("button", { name: "Collapse menu" }));
    expect(window.localStorage.getItem("tovarelle.navCollapsed")).toBe("1");
    expect(screen.getByRole("button", { name: "Expand menu" })).toBeTruthy();
    cleanup();
    render(<App />);
    expect(await screen.findByRole("button", { name: "Expand menu" })).toBeTruthy();
  });

  it("idles into an automatic lock after the loaded minutes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    bridge.handlers.get_settings = () => ({ autoLockMinutes: 2, visitPeriods: [] });
    render(<App />);
    await screen.findByRole("button", { name: "Lock" });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(90_000);
    });
    fireEvent.keyDown(window, { key: "a" });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(90_000);
    });
    expect(bridge.calls.some((c) => c.cmd === "lock")).toBe(false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(31_000);
    });
    await heading("Alpha");
    expect(bridge.calls.filter((c) => c.cmd === "lock").map((c) => c.args)).toEqual([{ auto: true }]);
  });

  it("a native dialog open past the idle time holds the lock until the full time after it closes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    bridge.handlers.get_settings = () => ({ autoLockMinutes: 1, visitPeriods: [] });
    let answer!: (path: string | null) => void;
    bridge.saveFile = () => new Promise((resolve) => (answer = resolve));
    render(<App />);
    await screen.findByRole("button", { name: "Lock" });
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === "get_settings")).toBe(true));
    await act(async () => {});
    fireEvent.click(screen.getByRole("button", { name: "Settings" }));
    fireEvent.click(await screen.findByRole("button", { name: "Create backup" }));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(10 * 60_000);
    });
    expect(bridge.calls.some((c) => c.cmd === "lock")).toBe(false);
    await act(async () => answer(null));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(59_000);
    });
    expect(bridge.calls.some((c) => c.cmd === "lock")).toBe(false);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(2_000);
    });
    await heading("Alpha");
    expect(bridge.calls.filter((c) => c.cmd === "lock").map((c) => c.args)).toEqual([{ auto: true }]);
  });

  it("a failed idle lock keeps the shell, is reported, and the next idle stretch locks", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    bridge.handlers.get_settings = () => ({ autoLockMinutes: 1, visitPeriods: [] });
    bridge.handlers.log_ui_error = () => null;
    const lock = bridge.handlers.lock;
    bridge.handlers.lock = () => {
      bridge.handlers.lock = lock;
      throw "File error: No space left on device";
    };
    render(<App />);
    await screen.findByRole("button", { name: "Lock" });
    await waitFor(() => expect(bridge.calls.some((c) => c.cmd === "get_settings")).toBe(true));
    await act(async () => {}); // the loaded minutes restart the countdown
    await act(async () => {
      await vi.advanceTimersByTimeAsync(61_000);
    });
    expect(bridge.calls.filter((c) => c.cmd === "lock")).toHaveLength(1);
    expect(screen.getByRole("button", { name: "Lock" })).toBeTruthy();
    expect(bridge.calls.find((c) => c.cmd === "log_ui_error")?.args).toEqual({
      message: "File error: No space left on device",
    });
    fireEvent.mouseMove(window);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(61_000);
    });
    await heading("Alpha");
    expect(bridge.calls.filter((c) => c.cmd === "lock").map((c) => c.args)).toEqual([{ auto: true }, { auto: true }]);
  });
});

import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { setValue, valueOf } from "./testFields";
import { ClientDialog, type FormTarget } from "./ClientDialog";
import { setBridge } from "../lib/bridge";
import { fakeBridge, type FakeBridge } from "../lib/testBridge";
import type { Client, ClientVisits, Field, Visit } from "../lib/types";

function field(id: number, kind: Field["kind"], label: string, extra: Partial<Field> = {}): Field {
  return { id, key: `f${id}`, label, kind, required: false, showInList: true, options: [], position: id, archived: false, ...extra };
}

const name = field(1, "text", "Name", { required: true });
const vip = field(2, "boolean", "VIP");
const status = field(3, "select", "Status", { options: [{ value: "Active", color: "green" }] });
const notes = field(4, "longtext", "Notes");
const fields = [name, vip, status, notes];

function client(id: number, values: Partial<Client> = {}): Client {
  return {
    id,
    createdAt: "2024-01-01T09:00:00",
    updatedAt: "2024-01-02T10:00:00",
    lastVisit: null,
    nextVisit: null,
    f1: null,
    f2: null,
    f3: null,
    f4: null,
    ...values,
  };
}

function visit(id: number, at: string, planned: boolean, comment: string | null = null): Visit {
  return { id, clientId: 5, at, planned, comment, createdAt: "", updatedAt: "" };
}

let bridge: FakeBridge;
beforeEach(() => {
  bridge = fakeBridge({
    save_client: (args) => client((args.id as number | undefined) ?? 99, args.values as Partial<Client>),
    plan_visit: (args): ClientVisits => ({
      visits: [visit(1, args.at as string, true)],
      client: client(args.clientId as number, { nextVisit: args.at as string }),
    }),
    list_visits: () => [],
  });
  setBridge(bridge);
});
afterEach(() => {
  cleanup();
  setBridge(null);
});

function open(target: FormTarget, clients: Client[] = []) {
  const props = { target, fields, clients, periods: [{ amount: 1, unit: "years" as const }], onClose: vi.fn(), onSaved: vi.fn(), onDeleted: vi.fn() };
  return { ...render(<ClientDialog {...props} />), props };
}

function commands() {
  return bridge.calls.map((c) => c.cmd);
}

describe("ClientDialog, new client", { timeout: 30_000 }, () => {
  it("sends every field, a yes/no as false, and plans a date-only first visit", async () => {
    const { props } = open({ kind: "new", values: {} });
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: "Anna" } });
    fireEvent.change(screen.getByLabelText("Date"), { target: { value: "2024-05-06" } });
    fireEvent.click(screen.getByRole("button", { name: "Add client" }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(bridge.calls).toEqual([
      { cmd: "save_client", args: { values: { f1: "Anna", f2: false, f3: null, f4: null } } },
      { cmd: "plan_visit", args: { clientId: 99, at: "2024-05-06" } },
    ]);
    expect(props.onSaved).toHaveBeenCalledWith(expect.objectContaining({ id: 99, nextVisit: "2024-05-06" }));
  });

  it("takes the calendar's first visit and plans it with its time", async () => {
    const { props } = open({ kind: "new", values: {}, plannedAt: "2024-05-06T14:30" });
    expect([valueOf("Date"), valueOf("Time (optional)")]).toEqual(["2024-05-06", "14:30"]);
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: "Anna" } });
    fireEvent.keyDown(screen.getByLabelText(/^Name/), { key: "Enter" });
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(bridge.calls[1]).toEqual({ cmd: "plan_visit", args: { clientId: 99, at: "2024-05-06T14:30" } });
  });

  it("sends one save when Save is pressed twice quickly", async () => {
    const { props } = open({ kind: "new", values: {} });
    const add = screen.getByRole("button", { name: "Add client" });
    fireEvent.click(add);
    fireEvent.click(add);
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(commands()).toEqual(["save_client"]);
  });

  it("asks before adding a second client of the same name, and keeps the form on Cancel", async () => {
    const confirm = vi.spyOn(bridge, "confirm").mockResolvedValue(false);
    const { props } = open({ kind: "new", values: {} }, [client(3, { f1: "anna berg" })]);
    fireEvent.change(screen.getByLabelText(/^Name/), { target: { value: "  Anna Berg " } });
    fireEvent.click(screen.getByRole("button", { name: "Add client" }));
    await waitFor(() => expect(confirm).toHaveBeenCalled());
    expect(confirm.mock.calls[0]).toEqual([
      'A client named "Anna Berg" already exists. Add another client with the same name?\n\n' +
        "To change the existing client instead, cancel and open them from the list or calendar.",
      { title: "Client already exists", kind: "warning", okLabel: "Add anyway", cancelLabel: "Cancel" },
    ]);
    await waitFor(() => expect((screen.getByRole("button", { name: "Add client" }) as HTMLButtonElement).disabled).toBe(false));
    expect(commands()).toEqual([]);
    expect(props.onClose).not.toHaveBeenCalled();
    expect((screen.getByLabelText(/^Name/) as HTMLInputElement).value).toBe("  Anna Berg ");
  });

  it("shows the native refusal and keeps what was typed", async () => {
    bridge.handlers.save_client = () => {
      throw "Name is required.";
    };
    const { props } = open({ kind: "new", values: {} });
    fireEvent.change(screen.getByLabelText("Notes"), { target: { value: "first\nsecond" } });
    fireEvent.click(screen.getByRole("button", { name: "Add client" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Name is required.");
    expect((screen.getByLabelText("Notes") as HTMLTextAreaElement).value).toBe("first\nsecond");
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it("closes and tells when the client was added but the visit was not planned", async () => {
    bridge.handlers.plan_visit = () => {
      throw "Enter a valid visit date.";
    };
    const message = vi.spyOn(bridge, "message");
    const { props } = open({ kind: "new", values: {}, plannedAt: "2024-05-06T09:00" });
    fireEvent.click(screen.getByRole("button", { name: "Add client" }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(props.onSaved).toHaveBeenCalledWith(expect.objectContaining({ id: 99 }));
    expect(message.mock.calls[0][0]).toBe(
      "The client was added, but the visit couldn't be planned: Enter a valid visit date.",
    );
  });
});

describe("ClientDialog, existing client", { timeout: 30_000 }, () => {
  it("gives each field kind its own input and sends back what is entered", async () => {
    const kinds = [
      field(1, "text", "Name", { required: true }),
      field(2, "longtext", "Notes"),
      field(3, "phone", "Phone"),
      field(4, "email", "Email"),
      field(5, "number", "Amount"),
      field(6, "date", "Born"),
      field(7, "datetime", "Seen"),
      field(8, "boolean", "VIP"),
      field(9, "select", "Status", { options: [{ value: "Active", color: "green" }, { value: "Paused", color: "gray" }] }),
    ];
    const stored = client(5, { f1: "Anna", f2: "Tea", f3: "0555", f4: "a@b.lv", f5: 2.5, f6: "1990-04-05", f7: null, f8: false, f9: null });
    const props = { target: { kind: "edit", client: stored } as FormTarget, fields: kinds, clients: [], periods: [], onClose: vi.fn(), onSaved: vi.fn(), onDeleted: vi.fn() };
    render(<ClientDialog {...props} />);
    const input = (label: string | RegExp) => screen.getByLabelText(label) as HTMLInputElement;
    const shape = (el: HTMLElement) => {
      const date = el.closest<HTMLElement>("[data-date-field]");
      return [
        date ? "DATE-FIELD" : el.tagName,
        date ? date.dataset.dateField : el.getAttribute("type"),
        el.getAttribute("rows") ?? el.getAttribute("step"),
        el.id,
        el.getAttribute("aria-required"),
        date ? date.dataset.value : (el as HTMLInputElement).value,
      ];
    };
    expect(
      [/^Name/, "Notes", "Phone", "Email", "Amount", "Born", "Seen", "Status"].map((label) => shape(input(label))),
    ).toEqual([
      ["INPUT", "text", null, "field-f1", "true", "Anna"],
      ["TEXTAREA", null, "4", "field-f2", null, "Tea"],
      ["INPUT", "tel", null, "field-f3", null, "0555"],
      ["INPUT", "email", null, "field-f4", null, "a@b.lv"],
      ["INPUT", "number", "any", "field-f5", null, "2.5"],
      ["DATE-FIELD", "date", null, "field-f6", null, "1990-04-05"],
      ["DATE-FIELD", "datetime-local", null, "field-f7", null, ""],
      ["SELECT", null, null, "field-f9", null, ""],
    ]);
    const vipBox = screen.getByRole("checkbox", { name: "VIP" }) as HTMLInputElement;
    expect(vipBox.checked).toBe(false);
    expect([...(input("Status") as unknown as HTMLSelectElement).options].map((o) => [o.value, o.text])).toEqual([
      ["", "—"],
      ["Active", "Active"],
      ["Paused", "Paused"],
    ]);
    const type = setValue;
    type(/^Name/, "Ben");
    type("Notes", "Two\nlines");
    type("Phone", "+371 2000");
    type("Email", "b@c.lv");
    type("Amount", "12");
    type("Born", "");
    type("Seen", "2024-05-06T14:30");
    type("Status", "Paused");
    fireEvent.click(vipBox);
    expect(vipBox.checked).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(bridge.calls.find((c) => c.cmd === "save_client")!.args).toEqual({
      id: 5,
      values: { f1: "Ben", f2: "Two\nlines", f3: "+371 2000", f4: "b@c.lv", f5: "12", f6: "", f7: "2024-05-06T14:30", f8: true, f9: "Paused" },
    });
  });

  it("keeps a drop-down value that is no longer an option", async () => {
    const stray = client(5, { f1: "Anna", f2: true, f3: "Retired" });
    const { props } = open({ kind: "edit", client: stray });
    const select = screen.getByLabelText("Status") as HTMLSelectElement;
    expect([...select.options].map((o) => o.value)).toEqual(["", "Active", "Retired"]);
    expect(select.value).toBe("Retired");
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(bridge.calls.find((c) => c.cmd === "save_client")!.args).toEqual({
      id: 5,
      values: { f1: "Anna", f2: true, f3: "Retired", f4: null },
    });
  });

  it("counts the visits before the History tab is chosen, and shows them", async () => {
    bridge.handlers.list_visits = () => [
      visit(3, "2020-02-01T10:00", true, "Bring\nthe forms"),
      visit(2, "2024-01-05", false),
    ];
    open({ kind: "edit", client: client(5, { f1: "Anna", nextVisit: "2020-02-01T10:00" }) });
    const tab = await screen.findByRole("tab", { name: "History (2)" });
    expect(screen.getByText("Next visit:").parentElement!.className).toContain("text-red-600");
    fireEvent.click(tab);
    expect(screen.getByText("No comment")).toBeTruthy();
    expect(screen.getByText("Bring\nthe forms", { normalizer: (t) => t }).className).toContain("whitespace-pre-wrap");
    expect(screen.getByText(/\(overdue\)/)).toBeTruthy();
  });

  it("moves between its tabs with the arrow keys, one Tab stop for the row", async () => {
    open({ kind: "edit", client: client(5, { f1: "Anna" }) });
    const details = screen.getByRole("tab", { name: "Details" });
    const history = await screen.findByRole("tab", { name: "History (0)" });
    expect([details.tabIndex, history.tabIndex]).toEqual([0, -1]);
    details.focus();
    for (const [key, want] of [
      ["ArrowRight", history],
      ["ArrowRight", details],
      ["End", history],
      ["Home", details],
      ["ArrowLeft", history],
    ] as const) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect(document.activeElement).toBe(want);
      expect(want.getAttribute("aria-selected")).toBe("true");
      expect(want.tabIndex).toBe(0);
    }
    expect(screen.getByRole("tabpanel", { name: "History (0)" })).toBeTruthy();
  });

  it("asks before cancelling the planned visit, and shows the refreshed client", async () => {
    const planned = visit(3, "2030-02-01", true);
    bridge.handlers.list_visits = () => [planned];
    bridge.handlers.delete_visit = (): ClientVisits => ({ visits: [], client: client(5, { f1: "Anna" }) });
    const confirm = vi.spyOn(bridge, "confirm");
    const { props } = open({ kind: "edit", client: client(5, { f1: "Anna", nextVisit: "2030-02-01" }) });
    fireEvent.click(await screen.findByRole("tab", { name: "History (1)" }));
    fireEvent.click(screen.getByRole("button", { name: /^Cancel visit planned for / }));
    await waitFor(() => expect(screen.getByText("No visit planned.")).toBeTruthy());
    expect(confirm.mock.calls[0][0]).toMatch(/^Cancel the visit planned for .+\?$/);
    expect(confirm.mock.calls[0][1]).toEqual({
      title: "Cancel planned visit",
      kind: "warning",
      okLabel: "Cancel visit",
      cancelLabel: "Keep",
    });
    expect(props.onSaved).toHaveBeenCalledWith(expect.objectContaining({ nextVisit: null }));
    expect(screen.getByRole("tab", { name: "History (0)" })).toBeTruthy();
  });

  it("marks a visit done from the footer and loads the history again", async () => {
    bridge.handlers.complete_visit = (args): ClientVisits => ({
      visits: [visit(9, args.nextVisit as string, true), visit(8, args.at as string, false)],
      client: client(5, { f1: "Anna", lastVisit: args.at as string, nextVisit: args.nextVisit as string }),
    });
    open({ kind: "edit", client: client(5, { f1: "Anna" }) });
    await screen.findByRole("tab", { name: "History (0)" });
    fireEvent.click(screen.getByRole("button", { name: "Visit done" }));
    fireEvent.change(screen.getByLabelText("Visit date"), { target: { value: "2024-03-05" } });
    fireEvent.click(screen.getByRole("button", { name: "Mark as done" }));
    await screen.findByRole("tab", { name: "History (2)" });
    expect(bridge.calls.find((c) => c.cmd === "complete_visit")!.args).toEqual({
      clientId: 5,
      at: "2024-03-05",
      nextVisit: "2025-03-05",
    });
    // The history is loaded again after the answer, and the dialog closes: neither is
    // tied to the moment the tab's count changes.
    await waitFor(() => expect(commands().filter((c) => c === "list_visits")).toHaveLength(2));
    await waitFor(() => expect(screen.queryByText("Visit done: Anna")).toBeNull());
  });

  it("drops a late answer once the dialog shows another client", async () => {
    let answer: (c: Client) => void = () => {};
    bridge.handlers.save_client = () => new Promise<Client>((resolve) => (answer = resolve));
    const { props, rerender } = open({ kind: "edit", client: client(5, { f1: "Anna" }) });
    fireEvent.click(screen.getByRole("button", { name: "Save changes" }));
    const other: FormTarget = { kind: "edit", client: client(6, { f1: "Karl" }) };
    rerender(<ClientDialog {...props} target={other} />);
    await act(async () => answer(client(5, { f1: "Anna" })));
    // The saved client still reaches the list; Karl's dialog stays open.
    expect(props.onSaved).toHaveBeenCalledWith(expect.objectContaining({ id: 5 }));
    expect(props.onClose).not.toHaveBeenCalled();
    expect((screen.getByLabelText(/^Name/) as HTMLInputElement).value).toBe("Karl");
  });
});

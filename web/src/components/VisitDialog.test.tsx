import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { setValue, valueOf } from "./testFields";
import { VisitDoneDialog } from "./VisitDialog";
import { ClientDialog } from "./ClientDialog";
import { setBridge } from "../lib/bridge";
import { fakeBridge, type FakeBridge } from "../lib/testBridge";
import type { Client, ClientVisits, Field, Period } from "../lib/types";

function field(id: number, kind: Field["kind"], label: string): Field {
  return { id, key: `f${id}`, label, kind, required: false, showInList: true, options: [], position: id, archived: false };
}

const fields = [field(1, "text", "Name"), field(2, "longtext", "Notes")];

function client(values: Partial<Client> = {}): Client {
  return { id: 5, createdAt: "2024-01-01T09:00:00", updatedAt: "2024-01-01T09:00:00", lastVisit: null, nextVisit: null, f1: "Anna", f2: null, ...values };
}

function isoDate(date: Date): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}`;
}

function dayFromToday(days: number): string {
  const now = new Date();
  return isoDate(new Date(now.getFullYear(), now.getMonth(), now.getDate() + days));
}

/** The same day a year later; 29 February becomes the 28th. */
function yearAfter(date: string): string {
  const [year, month, day] = date.split("-");
  return `${Number(year) + 1}-${month}-${month === "02" && day === "29" ? "28" : day}`;
}

const yearly: Period = { amount: 1, unit: "years" };
const sixWeeks: Period = { amount: 6, unit: "weeks" };

let bridge: FakeBridge;
beforeEach(() => {
  bridge = fakeBridge({
    complete_visit: (): ClientVisits => ({ visits: [], client: client() }),
    save_client: (args) => client(args.values as Partial<Client>),
    list_visits: () => [],
  });
  setBridge(bridge);
});
afterEach(() => {
  cleanup();
  setBridge(null);
});

function openDone(c: Client, periods: Period[]) {
  const props = { client: c, fields, periods, onClose: vi.fn(), onDone: vi.fn() };
  render(<VisitDoneDialog {...props} />);
  return props;
}

const input = (label: string | RegExp) => screen.getByLabelText(label) as HTMLInputElement;
const pressed = () =>
  screen
    .getAllByRole("button", { pressed: true })
    .map((b) => b.textContent);

describe("VisitDoneDialog", { timeout: 30_000 }, () => {
  it("starts from a due planned visit and suggests the next one at its time", () => {
    const yesterday = dayFromToday(-1);
    openDone(client({ nextVisit: `${yesterday}T10:00` }), [yearly, sixWeeks]);
    expect(screen.getByRole("dialog", { name: "Visit done: Anna" })).toBeTruthy();
    expect([valueOf("Visit date"), valueOf("Time (optional)")]).toEqual([yesterday, "10:00"]);
    expect([valueOf("Next visit date"), valueOf("Next visit time")]).toEqual([yearAfter(yesterday), "10:00"]);
    expect(pressed()).toEqual(["+1 year"]);

    fireEvent.click(screen.getByRole("button", { name: "+6 weeks" }));
    expect(valueOf("Next visit date")).toBe(dayFromToday(41));
    expect(pressed()).toEqual(["+6 weeks"]);

    fireEvent.click(screen.getByRole("button", { name: "None" }));
    expect([valueOf("Next visit date"), input("Next visit time").disabled]).toEqual(["", true]);
    expect(pressed()).toEqual(["None"]);
  });

  it("starts from today without a time when the planned visit lies ahead, taking its time for the suggestion", () => {
    openDone(client({ nextVisit: `${dayFromToday(7)}T15:45` }), [yearly]);
    expect([valueOf("Visit date"), valueOf("Time (optional)")]).toEqual([dayFromToday(0), ""]);
    expect([valueOf("Next visit date"), valueOf("Next visit time")]).toEqual([yearAfter(dayFromToday(0)), "15:45"]);
  });

  it("offers only None and suggests nothing without periods", () => {
    openDone(client(), []);
    const group = screen.getByRole("group", { name: "Plan the next visit after this one" });
    expect([...group.querySelectorAll("button")].map((b) => b.textContent)).toEqual(["None"]);
    expect(valueOf("Next visit date")).toBe("");
  });

  it("keeps Enter in the comment as a line break and saves on Enter in a single-line input", async () => {
    const props = openDone(client(), [yearly]);
    const comment = screen.getByLabelText("Comment");
    fireEvent.change(comment, { target: { value: "Changed the filter" } });
    // Not prevented: the box adds its line break, and nothing is sent.
    expect(fireEvent.keyDown(comment, { key: "Enter" })).toBe(true);
    expect(bridge.calls).toEqual([]);

    expect(fireEvent.keyDown(input("Visit date"), { key: "Enter" })).toBe(false);
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(bridge.calls).toEqual([
      {
        cmd: "complete_visit",
        args: { clientId: 5, at: dayFromToday(0), comment: "Changed the filter", nextVisit: yearAfter(dayFromToday(0)) },
      },
    ]);
    expect(props.onDone).toHaveBeenCalledWith({ visits: [], client: client() });
  });

  it("asks for the visit date, and shows a native refusal while staying open for another try", async () => {
    const props = openDone(client(), []);
    setValue("Visit date", "");
    fireEvent.click(screen.getByRole("button", { name: "Mark as done" }));
    expect(screen.getByRole("alert").textContent).toBe("Enter the visit date.");
    expect(bridge.calls).toEqual([]);

    bridge.handlers.complete_visit = () => {
      throw "Comments can be at most 5000 characters.";
    };
    setValue("Visit date", "2024-03-05");
    fireEvent.click(screen.getByRole("button", { name: "Mark as done" }));
    await screen.findByText("Comments can be at most 5000 characters.");
    expect(props.onClose).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Mark as done" }) as HTMLButtonElement).disabled).toBe(false);
  });
});

describe("multi-line boxes", { timeout: 30_000 }, () => {
  it("keep Enter as a line break in the client form, where a single-line input saves", async () => {
    const onClose = vi.fn();
    render(
      <ClientDialog
        target={{ kind: "new", values: {} }}
        fields={fields}
        clients={[]}
        periods={[yearly]}
        onClose={onClose}
        onSaved={vi.fn()}
        onDeleted={vi.fn()}
      />,
    );
    expect(fireEvent.keyDown(screen.getByLabelText("Notes"), { key: "Enter" })).toBe(true);
    expect(bridge.calls).toEqual([]);
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Enter" });
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(bridge.calls.map((c) => c.cmd)).toEqual(["save_client"]);
  });
});

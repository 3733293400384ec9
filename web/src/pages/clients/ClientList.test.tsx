import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { ClientList } from "./ClientList";
import { setBridge } from "../../lib/bridge";
import { calendarLink } from "../../lib/calendarLink";
import { loadFormatPrefs, nextVisitColumn, setFormatPrefs } from "../../lib/format";
import { fakeBridge, type FakeBridge } from "../../lib/testBridge";
import type { Client, Field } from "../../lib/types";

function field(id: number, kind: Field["kind"], label: string, extra: Partial<Field> = {}): Field {
  return { id, key: `f${id}`, label, kind, required: false, showInList: true, options: [], position: id, archived: false, ...extra };
}

const name = field(1, "text", "Name");
const status = field(2, "select", "Status", {
  options: [
    { value: "Active", color: "green" },
    { value: "Paused", color: "amber" },
  ],
});
const fields = [name, status];

function client(id: number, values: Partial<Client> = {}): Client {
  return { id, createdAt: "2024-01-01T09:00:00", updatedAt: "2024-01-01T09:00:00", lastVisit: null, nextVisit: null, ...values };
}

// 120 clients named "Client 120" .. "Client 1", every third one paused.
const many = Array.from({ length: 120 }, (_, i) => {
  const id = 120 - i;
  return client(id, { f1: `Client ${id}`, f2: id % 3 === 0 ? "Paused" : "Active" });
});

let bridge: FakeBridge;
beforeEach(() => {
  bridge = fakeBridge({ delete_clients: (args) => (args.ids as number[]).length });
  setBridge(bridge);
});
afterEach(() => {
  cleanup();
  setBridge(null);
  localStorage.clear();
  setFormatPrefs(loadFormatPrefs());
});

function renderList(clients: Client[], overrides: Partial<Parameters<typeof ClientList>[0]> = {}) {
  const props = {
    fields,
    clients,
    loaded: true,
    openForm: vi.fn(),
    onVisitDone: vi.fn(),
    onDeleted: vi.fn(),
    ...overrides,
  };
  return { ...render(<ClientList {...props} />), props };
}

// Plain queries: role queries over a table of 50 rows are slow in jsdom.
function shownNames(): string[] {
  const table = screen.getByLabelText("Clients", { selector: "table" });
  return [...table.querySelectorAll('button[aria-label^="Open "]')].map((b) => b.getAttribute("aria-label")!.slice(5));
}

describe("ClientList", { timeout: 30_000 }, () => {
  it("shows the header and the empty state, without toolbar or table, when there are no clients", () => {
    const { props } = renderList([]);
    expect(screen.getByRole("heading", { name: "Clients" })).toBeTruthy();
    expect(screen.getByText("0 total")).toBeTruthy();
    expect(screen.getByText("Add your first client")).toBeTruthy();
    expect(screen.getByText("Clients you add are stored encrypted on this computer.")).toBeTruthy();
    expect(screen.queryByLabelText("Search clients")).toBeNull();
    expect(screen.queryByRole("table")).toBeNull();
    // The header's button and the empty state's both start a new client.
    const buttons = screen.getAllByRole("button", { name: "New client" });
    expect(buttons).toHaveLength(2);
    for (const button of buttons) fireEvent.click(button);
    expect(props.openForm).toHaveBeenCalledTimes(2);
    expect(props.openForm).toHaveBeenNthCalledWith(1, { kind: "new", values: {} });
    expect(props.openForm).toHaveBeenNthCalledWith(2, { kind: "new", values: {} });
  });

  it("says the list is loading, not that there are no clients, until the first load answered", () => {
    renderList([], { loaded: false });
    expect(screen.getAllByText("Loading…")).toHaveLength(2);
    expect(screen.queryByText("0 total")).toBeNull();
    expect(screen.queryByText("Add your first client")).toBeNull();
  });

  it("pages through 120 clients by 50", () => {
    renderList(many);
    expect(screen.getByText("120 total")).toBeTruthy();
    expect(screen.getByText("1–50 of 120")).toBeTruthy();
    const previous = screen.getByLabelText("Previous page") as HTMLButtonElement;
    const next = screen.getByLabelText("Next page") as HTMLButtonElement;
    expect(previous.disabled).toBe(true);
    fireEvent.click(next);
    expect(screen.getByText("51–100 of 120")).toBeTruthy();
    fireEvent.click(next);
    expect(screen.getByText("101–120 of 120")).toBeTruthy();
    expect(next.disabled).toBe(true);
    expect(shownNames()).toHaveLength(20);
    // A new search returns to the first page.
    fireEvent.change(screen.getByLabelText("Search clients"), { target: { value: "client 1" } });
    expect(screen.getByText("32 of 120")).toBeTruthy();
    expect(shownNames()).toHaveLength(32);
    expect(shownNames()[0]).toBe("Client 120");
  });

  it("sorts by a header click: ascending, descending, none, the button a new one named by its order each time", () => {
    renderList(many.slice(0, 5)); // Client 120 .. Client 116
    const steps: [string, string, string][] = [
      ["Name", "Name, sorted ascending", "ascending"],
      ["Name, sorted ascending", "Name, sorted descending", "descending"],
      ["Name, sorted descending", "Name", "none"],
    ];
    for (const [before, after, sort] of steps) {
      const old = screen.getByRole("button", { name: before });
      fireEvent.click(old);
      const now = screen.getByRole("button", { name: after });
      // A screen reader keeps a name it read; only a new control is read afresh.
      expect(now).not.toBe(old);
      expect(now.closest("th")!.getAttribute("aria-sort")).toBe(sort);
      if (sort === "ascending") expect(shownNames()).toEqual(["Client 116", "Client 117", "Client 118", "Client 119", "Client 120"]);
      if (sort === "descending") expect(shownNames()[0]).toBe("Client 120");
    }
  });

  it("keeps a row's controls with its client when the order changes", () => {
    renderList(many.slice(0, 3)); // Client 120 .. Client 118
    const open = screen.getByRole("button", { name: "Open Client 120" });
    const select = screen.getByRole("checkbox", { name: "Select Client 120" });
    fireEvent.click(screen.getByRole("button", { name: "Name" }));
    expect(shownNames()).toEqual(["Client 118", "Client 119", "Client 120"]);
    // The same nodes, now in the last row: what was announced is what a key acts on.
    expect(screen.getByRole("button", { name: "Open Client 120" })).toBe(open);
    expect(screen.getByRole("checkbox", { name: "Select Client 120" })).toBe(select);
    expect(open.closest("tr")).toBe(screen.getByRole("table").querySelectorAll("tbody tr")[2]);
  });

  it("redraws the shown dates and searches them anew when the date format changes", () => {
    const born = field(3, "date", "Born");
    const dated = [client(1, { f1: "Ann", f3: "2024-03-05" }), client(2, { f1: "Bob", f3: "2023-11-20" })];
    setFormatPrefs({ date: "iso" });
    renderList(dated, { fields: [name, born] });
    expect(screen.getAllByText("2024-03-05")).toHaveLength(1);
    const search = screen.getByLabelText("Search clients");
    fireEvent.change(search, { target: { value: "05.03" } });
    expect(shownNames()).toEqual([]);
    fireEvent.change(search, { target: { value: "" } });
    act(() => setFormatPrefs({ date: "dmy-dot" }));
    // The row's props are the same; only the format changed.
    expect(screen.getByText("05.03.2024")).toBeTruthy();
    expect(screen.getByText("20.11.2023")).toBeTruthy();
    expect(screen.queryByText("2024-03-05")).toBeNull();
    fireEvent.change(search, { target: { value: "05.03" } });
    expect(shownNames()).toEqual(["Ann"]);
  });

  it("selects every matching client across pages, and a new search clears the selection", () => {
    renderList(many);
    fireEvent.click(screen.getByText("Advanced filters"));
    fireEvent.change(screen.getByLabelText("Filter Status"), { target: { value: "Active" } });
    expect(screen.getByText("80 of 120")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Select all matching clients"));
    expect(screen.getByText("80 selected")).toBeTruthy();
    expect(screen.queryByText(/^Select all \d+$/)).toBeNull();
    fireEvent.click(screen.getByLabelText("Select Client 119"));
    expect(screen.getByText("79 selected")).toBeTruthy();
    expect((screen.getByLabelText("Select all matching clients") as HTMLInputElement).indeterminate).toBe(true);
    fireEvent.click(screen.getByText("Select all 80"));
    expect(screen.getByText("80 selected")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Search clients"), { target: { value: "1" } });
    expect(screen.queryByText(/selected$/)).toBeNull();
  });

  it("clears the selection on a change of a filter and on Clear all, and goes back to page 1", () => {
    renderList(many);
    fireEvent.click(screen.getByLabelText("Next page"));
    fireEvent.click(screen.getByText("Advanced filters"));
    const status = screen.getByLabelText("Filter Status");
    fireEvent.change(status, { target: { value: "Active" } });
    expect(screen.getByText("1–50 of 80")).toBeTruthy();
    const selectAll = () => {
      fireEvent.click(screen.getByLabelText("Select all matching clients"));
      expect(screen.getByText("80 selected")).toBeTruthy();
    };
    // Widening the filter would otherwise leave the 80 selected among the 120 shown.
    selectAll();
    fireEvent.change(status, { target: { value: "" } });
    expect(screen.queryByText(/selected$/)).toBeNull();
    fireEvent.change(status, { target: { value: "Active" } });
    selectAll();
    fireEvent.click(screen.getByRole("button", { name: "Clear all" }));
    expect(screen.getByText("120 total")).toBeTruthy();
    expect(screen.queryByText(/selected$/)).toBeNull();
  });

  it("deletes the selection after the confirmation, counting only existing clients", async () => {
    const confirm = vi.spyOn(bridge, "confirm");
    const clients = many.slice(0, 3);
    const { props, rerender } = renderList(clients);
    fireEvent.click(screen.getByLabelText("Select Client 120"));
    fireEvent.click(screen.getByLabelText("Select Client 118"));
    // Client 118 is deleted elsewhere: it no longer counts.
    rerender(<ClientList {...props} clients={clients.filter((c) => c.id !== 118)} />);
    expect(screen.getByText("1 selected")).toBeTruthy();
    fireEvent.click(screen.getByLabelText("Select Client 119"));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(props.onDeleted).toHaveBeenCalledWith([120, 119]));
    expect(confirm).toHaveBeenCalledWith("Delete 2 clients? This can't be undone.", {
      title: "Delete clients",
      kind: "warning",
      okLabel: "Delete 2",
      cancelLabel: "No",
    });
    expect(bridge.calls).toEqual([{ cmd: "delete_clients", args: { ids: [120, 119] } }]);
    expect(screen.queryByText(/selected$/)).toBeNull();
  });

  it("keeps the selection and reports a failed deletion", async () => {
    bridge.handlers.delete_clients = () => {
      throw "The app is locked. Log in again.";
    };
    const message = vi.spyOn(bridge, "message");
    const { props } = renderList(many.slice(0, 2));
    fireEvent.click(screen.getByLabelText("Select Client 120"));
    fireEvent.click(screen.getByRole("button", { name: "Delete" }));
    await waitFor(() =>
      expect(message).toHaveBeenCalledWith("The app is locked. Log in again.", {
        title: "Couldn't delete clients",
        kind: "error",
      }),
    );
    expect(props.onDeleted).not.toHaveBeenCalled();
    expect(screen.getByText("1 selected")).toBeTruthy();
    await waitFor(() => expect(screen.getByRole("button", { name: "Delete" })).toBeTruthy());
  });

  it("opens a client from its row but not from its check box, and offers Done for a due visit", () => {
    const due = client(7, { f1: "Anna", nextVisit: "2020-01-01" });
    const later = client(8, { f1: "Karl", nextVisit: "2999-01-01" });
    const { props } = renderList([later, due]);
    fireEvent.click(screen.getByLabelText("Select Anna"));
    expect(props.openForm).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole("button", { name: "Open Anna" }));
    expect(props.openForm).toHaveBeenCalledWith({ kind: "edit", client: due });
    const done = screen.getAllByTitle("Visit done");
    expect(done).toHaveLength(1);
    fireEvent.click(done[0]);
    expect(props.onVisitDone).toHaveBeenCalledWith(due);
    expect(props.openForm).toHaveBeenCalledTimes(1);
    expect(screen.getAllByRole("button", { name: /, overdue\. Add to Google Calendar$/ })).toHaveLength(1);
  });

  it("opens a next visit's calendar link in the browser, not the client", () => {
    const open = vi.spyOn(bridge, "openUrl");
    const karl = client(8, { f1: "Karl", nextVisit: "2999-01-01" });
    const { props } = renderList([karl]);
    fireEvent.click(screen.getByRole("button", { name: /Add to Google Calendar$/ }));
    expect(open).toHaveBeenCalledWith(calendarLink(fields, karl, nextVisitColumn));
    expect(open.mock.calls[0][0]).toMatch(/^https:\/\//);
    expect(props.openForm).not.toHaveBeenCalled();
  });

  describe("each field kind", () => {
    const vip = field(3, "boolean", "VIP");
    const notes = field(4, "longtext", "Notes");
    const born = field(5, "date", "Born");
    const kinds = [name, vip, notes, born, status];
    const clients = [
      client(3, { f1: "Anna", f2: "Paused", f3: true, f4: "Likes tea\nand cake", f5: "1990-04-05" }),
      client(2, { f1: "Ben", f2: "Gone", f3: false, f4: "Quiet" }),
      client(1, { f1: "Cid", f2: null }),
    ];
    // Each row's cells by column label (the selection column left out).
    function cells(): Record<string, HTMLTableCellElement>[] {
      const table = screen.getByLabelText("Clients", { selector: "table" });
      const labels = [...table.querySelectorAll("thead tr:first-child th")].slice(1).map((th) => th.textContent);
      return [...table.querySelectorAll("tbody tr")].map((tr) =>
        Object.fromEntries([...tr.querySelectorAll("td")].slice(1).map((td, i) => [labels[i], td])),
      );
    }

    it("shows a badge in its option's colour, the yes/no mark and a long text's first line", () => {
      renderList(clients, { fields: kinds });
      const [anna, ben, cid] = cells();
      const badge = (td: HTMLElement) => td.querySelector("span.rounded-full")?.className ?? "";
      expect([anna.Status.textContent, badge(anna.Status)]).toEqual(["Paused", expect.stringContaining("bg-amber-50")]);
      // A value that is no option is grey.
      expect([ben.Status.textContent, badge(ben.Status)]).toEqual(["Gone", expect.stringContaining("bg-zinc-100")]);
      expect(cid.Status.textContent).toBe("—Empty");
      expect([anna.VIP.textContent, anna.VIP.querySelector("svg") !== null]).toEqual(["Yes", true]);
      expect([ben.VIP.textContent, ben.VIP.querySelector("svg") !== null]).toEqual(["No", false]);
      expect(cid.VIP.textContent).toBe("—Empty");
      expect(anna.Notes.textContent).toBe("Likes tea");
      expect(ben.Notes.textContent).toBe("Quiet");
    });

    it("offers each kind's filter choices and filters by them; Clear all empties search and filters", () => {
      renderList(clients, { fields: kinds });
      fireEvent.click(screen.getByText("Advanced filters"));
      const choices = (label: string) =>
        [...(screen.getByLabelText(`Filter ${label}`) as HTMLSelectElement).options].map((o) => [o.value, o.text]);
      expect(choices("VIP")).toEqual([
        ["", "Any"],
        ["true", "Yes"],
        ["false", "No"],
      ]);
      expect(choices("Status")).toEqual([
        ["", "All"],
        ["Active", "Active"],
        ["Paused", "Paused"],
        ["__empty__", "(Empty)"],
      ]);
      expect(choices("Born")).toEqual([
        ["", "Any"],
        ["past", "Past"],
        ["today", "Today"],
        ["next7", "Next 7 days"],
        ["thisMonth", "This month"],
        ["future", "Upcoming"],
        ["__empty__", "No date"],
      ]);
      const filter = (label: string, value: string) =>
        fireEvent.change(screen.getByLabelText(`Filter ${label}`), { target: { value } });
      filter("VIP", "true");
      expect(shownNames()).toEqual(["Anna"]);
      filter("VIP", "false");
      expect(shownNames()).toEqual(["Ben", "Cid"]);
      filter("Born", "__empty__");
      expect(shownNames()).toEqual(["Ben", "Cid"]);
      filter("Status", "__empty__");
      expect(shownNames()).toEqual(["Cid"]);
      fireEvent.change(screen.getByLabelText("Search clients"), { target: { value: "ci" } });
      expect(screen.getByText("1 of 3")).toBeTruthy();
      fireEvent.click(screen.getByRole("button", { name: "Clear all" }));
      expect(shownNames()).toEqual(["Anna", "Ben", "Cid"]);
      expect((screen.getByLabelText("Search clients") as HTMLInputElement).value).toBe("");
      expect(["VIP", "Born", "Status"].map((l) => (screen.getByLabelText(`Filter ${l}`) as HTMLSelectElement).value)).toEqual([
        "",
        "",
        "",
      ]);
      expect(screen.queryByRole("button", { name: "Clear all" })).toBeNull();
    });
  });

  it("keeps the filter row open across visits through local storage", () => {
    renderList(many.slice(0, 2));
    expect(screen.queryByLabelText("Filter Name")).toBeNull();
    fireEvent.click(screen.getByText("Advanced filters"));
    expect(localStorage.getItem("tovarelle.filtersOpen")).toBe("1");
    cleanup();
    renderList(many.slice(0, 2));
    expect(screen.getByLabelText("Filter Name")).toBeTruthy();
    fireEvent.change(screen.getByLabelText("Filter Name"), { target: { value: "zzz" } });
    expect(screen.getByText("No clients match your search and filters.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear Name filter" }));
    expect(shownNames()).toHaveLength(2);
  });
});

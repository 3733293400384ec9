import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { Client, Field } from "../../lib/types";
import { Dashboard } from "./Dashboard";

const name: Field = { id: 1, key: "f1", label: "Name", kind: "text", required: true, showInList: true, options: [], position: 0, archived: false };

function client(id: number, f1: string, nextVisit: string | null): Client {
  return { id, createdAt: "2024-03-01T09:00:00", updatedAt: "", lastVisit: null, nextVisit, f1 };
}

describe("Dashboard", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2024, 2, 5, 11, 59));
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const props = (clients: Client[], loaded = true) => ({
    organisation: "Acme",
    fields: [name],
    clients,
    loaded,
    openForm: vi.fn(),
    onVisitDone: vi.fn(),
    goTo: vi.fn(),
  });

  it.each([
    ["the list loaded empty: the empty state", true, "Add your first client"],
    ["the list not loaded yet: no claim that there are none", false, "Loading…"],
  ])("shows only the greeting and, without clients, %s", (_what, loaded, shown) => {
    render(<Dashboard {...props([], loaded)} />);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Good morning, Acme");
    expect(screen.getByText(shown)).toBeTruthy();
    expect(screen.queryByText(loaded ? "Loading…" : "Add your first client")).toBeNull();
    expect(screen.queryByText("Next 7 days")).toBeNull();
  });

  it("lists today's visits with their done button and an all-day time", () => {
    const p = props([client(1, "Anna", "2024-03-05"), client(2, "Bert", "2024-03-05T14:30"), client(3, "Cleo", "2024-03-01")]);
    render(<Dashboard {...p} />);
    expect(screen.getByText("All day")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Mark visit of Anna as done" }));
    expect(p.onVisitDone).toHaveBeenCalledWith(p.clients[0]);
    expect(screen.getByText("Overdue (1)")).toBeTruthy();
    fireEvent.click(screen.getByText("Cleo"));
    expect(p.openForm).toHaveBeenCalledWith({ kind: "edit", client: p.clients[2] });
    expect(screen.getByText("3 added this month")).toBeTruthy();
  });
});

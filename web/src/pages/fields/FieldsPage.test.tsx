import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { keepFocus } from "../../components/focus";
import { setBridge } from "../../lib/bridge";
import { fakeBridge } from "../../lib/testBridge";
import type { Field, FieldInput } from "../../lib/types";
import { FieldsPage } from "./FieldsPage";

beforeAll(() => {
  // jsdom lays nothing out; every element counts as shown.
  HTMLElement.prototype.checkVisibility = () => true;
});
afterEach(() => {
  cleanup();
  setBridge(null);
});

const field = (id: number, label: string, changes: Partial<Field> = {}): Field => ({
  id,
  key: `f${id}`,
  label,
  kind: "text",
  required: false,
  showInList: true,
  options: [],
  position: id,
  archived: false,
  ...changes,
});

/** A native side over an in-memory field list with the commands' own rules. */
function nativeSide(initial: Field[]) {
  let fields = initial.map((f) => ({ ...f }));
  const sorted = () => [...fields].sort((a, b) => a.position - b.position || a.id - b.id);
  const bridge = fakeBridge({
    get_fields: (args) => sorted().filter((f) => args.includeArchived || !f.archived),
    set_field_archived: ({ id, archived }) => {
      if (archived && !fields.some((f) => !f.archived && f.id !== id)) throw "You need at least one active field.";
      fields = fields.map((f) => (f.id === id ? { ...f, archived: archived as boolean } : f));
      return null;
    },
    reorder_fields: ({ ids }) => {
      (ids as number[]).forEach((id, position) => {
        fields = fields.map((f) => (f.id === id ? { ...f, position } : f));
      });
      return null;
    },
    add_field: ({ field: input }) => {
      const id = Math.max(...fields.map((f) => f.id)) + 1;
      const added = { ...(input as FieldInput), id, key: `f${id}`, position: Math.max(...fields.map((f) => f.position)) + 1, archived: false };
      fields.push(added);
      return added;
    },
    update_field: ({ id, field: input }) => {
      if (!(input as FieldInput).label.trim()) throw "Enter a field name.";
      fields = fields.map((f) => (f.id === id ? { ...f, label: (input as FieldInput).label } : f));
      return fields.find((f) => f.id === id);
    },
  });
  setBridge(bridge);
  const onChanged = vi.fn();
  render(<FieldsPage onChanged={onChanged} />);
  return { bridge, onChanged };
}

const labels = (list: string) =>
  within(screen.getByRole("list", { name: list }))
    .getAllByRole("listitem")
    .map((li) => li.querySelector(".font-medium")?.textContent);

describe("FieldsPage", () => {
  it("moves the second active field up, sending only the active ids", async () => {
    const { bridge, onChanged } = nativeSide([field(1, "Name"), field(2, "Old", { archived: true }), field(3, "Phone")]);
    await screen.findByText("Phone");
    expect(labels("Archived fields")).toEqual(["Old"]);
    fireEvent.click(screen.getByRole("button", { name: "Move Phone up" }));
    await waitFor(() => expect(labels("Active fields")).toEqual(["Phone", "Name"]));
    expect(bridge.calls.find((c) => c.cmd === "reorder_fields")?.args).toEqual({ ids: [3, 1] });
    expect(onChanged).toHaveBeenCalledOnce();
  });

  it("shows the refusal to archive the only active field and keeps it active", async () => {
    const { onChanged } = nativeSide([field(1, "Name"), field(2, "Old", { archived: true })]);
    await screen.findByText("Name");
    fireEvent.click(screen.getByRole("button", { name: "Archive" }));
    expect((await screen.findByRole("alert")).textContent).toBe("You need at least one active field.");
    expect(labels("Active fields")).toEqual(["Name"]);
    expect(onChanged).not.toHaveBeenCalled();
  });

  it("archives and restores a field to its stored place, the focus moving with it", async () => {
    const stop = keepFocus();
    nativeSide([field(1, "Name"), field(2, "Phone"), field(3, "Email")]);
    await screen.findByText("Phone");
    const archive = screen.getAllByRole("button", { name: "Archive" })[1];
    archive.focus();
    fireEvent.click(archive);
    await waitFor(() => expect(labels("Active fields")).toEqual(["Name", "Email"]));
    await waitFor(() => expect(document.activeElement?.textContent).toBe("Restore"));
    fireEvent.click(screen.getByRole("button", { name: "Restore" }));
    await waitFor(() => expect(labels("Active fields")).toEqual(["Name", "Phone", "Email"]));
    expect(screen.queryByText("Archived")).toBeNull();
    // Phone's own Archive button, in its row again.
    await waitFor(() => expect(document.activeElement).toBe(screen.getAllByRole("button", { name: "Archive" })[1]));
    stop();
  });

  it("adds a field at the end and edits one with its loaded members", async () => {
    const { bridge, onChanged } = nativeSide([field(1, "Name")]);
    await screen.findByText("Name");
    fireEvent.click(screen.getByRole("button", { name: "Add field" }));
    let dialog = screen.getByRole("dialog", { name: "Add field" });
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "Car" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Add field" }));
    await waitFor(() => expect(labels("Active fields")).toEqual(["Name", "Car"]));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(onChanged).toHaveBeenCalledOnce();

    fireEvent.click(screen.getAllByRole("button", { name: "Edit" })[0]);
    dialog = screen.getByRole("dialog", { name: "Edit field" });
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "Client" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Save" }));
    await waitFor(() => expect(labels("Active fields")).toEqual(["Client", "Car"]));
    const update = bridge.calls.find((c) => c.cmd === "update_field");
    expect(update?.args).toMatchObject({ id: 1, field: { label: "Client", kind: "text", key: "f1", position: 1 } });
  });

  it("shows a failed load", async () => {
    setBridge(fakeBridge({ get_fields: () => { throw "The app is locked. Log in again."; } }));
    render(<FieldsPage onChanged={() => {}} />);
    expect((await screen.findByRole("alert")).textContent).toBe("The app is locked. Log in again.");
  });
});

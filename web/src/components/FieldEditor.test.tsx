import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { FieldEditor } from "./FieldEditor";

afterEach(cleanup);

describe("FieldEditor", () => {
  function openEditor(onSave = vi.fn()) {
    const onClose = vi.fn();
    render(<FieldEditor open isNew onClose={onClose} onSave={onSave} />);
    return { onSave, onClose, dialog: screen.getByRole("dialog") };
  }

  it("focuses the name and refuses an empty one", () => {
    const { dialog, onSave } = openEditor();
    expect(document.activeElement).toBe(within(dialog).getByPlaceholderText("Car model"));
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "   " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Add field" }));
    expect(within(dialog).getByRole("alert").textContent).toBe("Enter a field name.");
    expect(onSave).not.toHaveBeenCalled();
  });

  it("adds Active and Inactive once when switching to a dropdown", () => {
    const { dialog } = openEditor();
    const type = within(dialog).getByLabelText("Type");
    fireEvent.change(type, { target: { value: "select" } });
    fireEvent.change(type, { target: { value: "text" } });
    fireEvent.change(type, { target: { value: "select" } });
    const values = within(dialog).getAllByPlaceholderText("Option").map((i) => (i as HTMLInputElement).value);
    expect(values).toEqual(["Active", "Inactive"]);
    expect(within(dialog).getAllByRole("button", { name: "green" })[0].getAttribute("aria-pressed")).toBe("true");
  });

  it("refuses a dropdown whose options are all blank", () => {
    const { dialog, onSave } = openEditor();
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "Level" } });
    fireEvent.change(within(dialog).getByLabelText("Type"), { target: { value: "select" } });
    for (const input of within(dialog).getAllByPlaceholderText("Option")) {
      fireEvent.change(input, { target: { value: " " } });
    }
    fireEvent.click(within(dialog).getByRole("button", { name: "Add field" }));
    expect(within(dialog).getByRole("alert").textContent).toBe("Add at least one option.");
    expect(onSave).not.toHaveBeenCalled();
  });

  it("sends options as typed, hides Required for yes/no, and shows a save failure", async () => {
    const onSave = vi.fn().mockRejectedValue("Add at least one option for Level.");
    const { dialog, onClose } = openEditor(onSave);
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: " Level " } });
    const type = within(dialog).getByLabelText("Type");
    fireEvent.change(type, { target: { value: "boolean" } });
    expect(within(dialog).queryByText("Required")).toBeNull();
    fireEvent.change(type, { target: { value: "select" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Add option" }));
    fireEvent.change(within(dialog).getAllByPlaceholderText("Option")[2], { target: { value: " VIP " } });
    fireEvent.click(within(dialog).getAllByRole("button", { name: "pink" })[2]);
    fireEvent.click(within(dialog).getAllByRole("button", { name: "Remove option" })[0]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Add field" }));
    expect(await within(dialog).findByRole("alert")).toHaveProperty("textContent", "Add at least one option for Level.");
    expect(onSave).toHaveBeenCalledWith({
      label: "Level",
      kind: "select",
      required: false,
      showInList: true,
      options: [
        { value: "Inactive", color: "gray" },
        { value: " VIP ", color: "pink" },
      ],
    });
    expect(onClose).not.toHaveBeenCalled();
  });

  it("edits a copy: Cancel leaves the record untouched", () => {
    const initial = { label: "Status", kind: "select" as const, required: false, showInList: true, options: [{ value: "New", color: "blue" as const }] };
    const onClose = vi.fn();
    render(<FieldEditor open isNew={false} initial={initial} onClose={onClose} onSave={vi.fn()} />);
    const dialog = screen.getByRole("dialog", { name: "Edit field" });
    fireEvent.change(within(dialog).getByPlaceholderText("Option"), { target: { value: "Old" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(onClose).toHaveBeenCalledOnce();
    expect(initial.options).toEqual([{ value: "New", color: "blue" }]);
  });
});

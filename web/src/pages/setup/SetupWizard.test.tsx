import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { setBridge } from "../../lib/bridge";
import { fakeBridge } from "../../lib/testBridge";
import { FieldEditor } from "./FieldEditor";
import { SetupWizard } from "./SetupWizard";
import { fieldTemplates, moveTemplate } from "./templates";

afterEach(() => {
  cleanup();
  setBridge(null);
});

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole("button", { name }));

function startWizard(handlers: Parameters<typeof fakeBridge>[0] = { complete_setup: () => null }) {
  const bridge = fakeBridge(handlers);
  setBridge(bridge);
  const onDone = vi.fn();
  render(<SetupWizard onDone={onDone} />);
  return { bridge, onDone };
}

describe("moveTemplate", () => {
  const labels = (list: ReturnType<typeof fieldTemplates>) => list.filter((t) => t.selected).map((t) => t.label);

  it.each([
    ["down within the selected", 0, 1, ["Phone", "Name", "Email", "Status"]],
    ["up past the first does nothing", 0, -1, ["Name", "Phone", "Email", "Status"]],
    ["down past the last does nothing", 5, 1, ["Name", "Phone", "Email", "Status"]],
    ["skips unselected templates", 5, -1, ["Name", "Phone", "Status", "Email"]],
  ] as const)("%s", (_name, uid, delta, expected) => {
    expect(labels(moveTemplate(fieldTemplates(), uid, delta))).toEqual(expected);
  });

  it("puts the unselected templates after the selected ones", () => {
    const list = moveTemplate(fieldTemplates(), 1, -1);
    expect(list.map((t) => t.label)).toEqual([
      "Phone", "Name", "Email", "Status", "Car", "Plate", "Procedure", "Address", "Notes",
    ]);
  });
});

describe("SetupWizard", () => {
  it("creates Name, Phone, Email and Status when clicked through", async () => {
    const { bridge, onDone } = startWizard();
    click(/Choose fields/);
    click(/Continue with 4 fields/);
    click("Create workspace");
    await waitFor(() => expect(onDone).toHaveBeenCalledOnce());
    expect(bridge.calls).toEqual([
      {
        cmd: "complete_setup",
        args: {
          fields: [
            { label: "Name", kind: "text", required: true, showInList: true, options: [] },
            { label: "Phone", kind: "phone", required: false, showInList: true, options: [] },
            { label: "Email", kind: "email", required: false, showInList: true, options: [] },
            {
              label: "Status",
              kind: "select",
              required: false,
              showInList: true,
              options: [
                { value: "New", color: "blue" },
                { value: "Active", color: "green" },
                { value: "Overdue", color: "amber" },
                { value: "Inactive", color: "gray" },
              ],
            },
          ],
        },
      },
    ]);
  });

  it("disables Continue when nothing is selected", () => {
    startWizard();
    click(/Choose fields/);
    for (const label of ["Name", "Phone", "Email", "Status"]) click(new RegExp(`^${label}`));
    const next = screen.getByRole("button", { name: /Continue with 0 fields/ }) as HTMLButtonElement;
    expect(next.disabled).toBe(true);
    expect(screen.getByRole("button", { name: /^Car/ }).getAttribute("aria-pressed")).toBe("false");
  });

  it("appends a custom field, selected, after the others", async () => {
    const { bridge } = startWizard();
    click(/Choose fields/);
    click("Custom field");
    const dialog = screen.getByRole("dialog", { name: "Add field" });
    fireEvent.change(within(dialog).getByPlaceholderText("Car model"), { target: { value: "  Pet  " } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Add field" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    click(/Continue with 5 fields/);
    expect(screen.getAllByRole("button", { name: /^Edit / })).toHaveLength(5);
    screen.getByRole("button", { name: "Edit Pet" });
    click("Create workspace");
    await waitFor(() => expect(bridge.calls).toHaveLength(1));
    const sent = (bridge.calls[0].args.fields as { label: string }[]).map((f) => f.label);
    expect(sent).toEqual(["Name", "Phone", "Email", "Status", "Pet"]);
  });

  it("edits a template in review with its kind fixed, and moves rows", async () => {
    const { bridge } = startWizard();
    click(/Choose fields/);
    click(/Continue with/);
    fireEvent.click(screen.getByRole("button", { name: "Edit Phone" }));
    const dialog = screen.getByRole("dialog", { name: "Edit field" });
    expect((within(dialog).getByLabelText("Type") as HTMLSelectElement).disabled).toBe(true);
    within(dialog).getByText("The type can't be changed after the field is created.");
    fireEvent.change(within(dialog).getByLabelText("Name"), { target: { value: "Mobile" } });
    fireEvent.keyDown(within(dialog).getByLabelText("Name"), { key: "Enter" });
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    // Each row's buttons name its field, as they name it after an edit.
    fireEvent.click(screen.getByRole("button", { name: "Move Mobile up" }));
    fireEvent.click(screen.getByRole("button", { name: "Remove Status" }));
    click("Create workspace");
    await waitFor(() => expect(bridge.calls).toHaveLength(1));
    const sent = (bridge.calls[0].args.fields as { label: string; kind: string }[]).map((f) => `${f.label}:${f.kind}`);
    expect(sent).toEqual(["Mobile:phone", "Name:text", "Email:email"]);
  });

  it("keeps the choices and shows the native text when setup fails", async () => {
    const { onDone } = startWizard({
      complete_setup: () => {
        throw "Field names can be at most 60 characters.";
      },
    });
    click(/Choose fields/);
    click(/Continue with/);
    click("Create workspace");
    expect(await screen.findByRole("alert")).toHaveProperty("textContent", "Field names can be at most 60 characters.");
    expect(onDone).not.toHaveBeenCalled();
    expect((screen.getByRole("button", { name: "Create workspace" }) as HTMLButtonElement).disabled).toBe(false);
    expect(screen.getAllByRole("button", { name: /^Edit / })).toHaveLength(4);
  });

  it("returns from the CSV import to the start with the templates as they were", () => {
    startWizard();
    click(/Choose fields/);
    click(/^Car/);
    click("Back");
    click(/Import from CSV/);
    screen.getByText("Import clients from a CSV file");
    click("Back");
    click(/Choose fields/);
    screen.getByRole("button", { name: /Continue with 5 fields/ });
  });
});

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

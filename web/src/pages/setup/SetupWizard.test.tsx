import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { setBridge } from "../../lib/bridge";
import { fakeBridge } from "../../lib/testBridge";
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

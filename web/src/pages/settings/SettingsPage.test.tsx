import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { setBridge } from "../../lib/bridge";
import { fakeBridge, type Handler } from "../../lib/testBridge";
import type { Period } from "../../lib/types";
import { SettingsPage } from "./SettingsPage";

afterEach(() => {
  cleanup();
  setBridge(null);
});

function setup(handlers: Record<string, Handler> = {}, periods: Period[] = [{ amount: 1, unit: "years" }]) {
  const fake = fakeBridge(handlers);
  setBridge(fake);
  const props = {
    organisation: "Acme",
    username: "anna",
    periods,
    onPeriodsChanged: vi.fn(),
    autoLockMinutes: 15,
    onAutoLockChanged: vi.fn(),
    onOrganisationChanged: vi.fn(),
    onLocked: vi.fn(),
  };
  render(<SettingsPage {...props} />);
  return { fake, props };
}

describe("SettingsPage", () => {
  it("says what the theme and the date pickers follow on this desktop", () => {
    setup();
    expect(screen.getByText("System follows your desktop setting.")).toBeTruthy();
    expect(
      screen.getByText("The date pickers in the client form follow your desktop's language, not its separate format settings."),
    ).toBeTruthy();
  });

  it("refuses mismatched new passwords without calling the native side", () => {
    const { fake } = setup();
    fireEvent.change(screen.getByLabelText("Current password"), { target: { value: "old one 12345" } });
    fireEvent.change(screen.getByLabelText(/^New password/), { target: { value: "new one 12345" } });
    fireEvent.change(screen.getByLabelText("Confirm new password"), { target: { value: "new one 12346" } });
    fireEvent.click(screen.getByRole("button", { name: "Change password" }));
    expect(screen.getByText("The new passwords don't match.")).toBeTruthy();
    expect(fake.calls).toHaveLength(0);
  });

  it("shows the new recovery key until it is confirmed as saved", async () => {
    setup({ change_password: () => "AAAA-BBBB-CCCC-DDDD-EEEE-FFFF-0000-1111" });
    fireEvent.change(screen.getByLabelText("Current password"), { target: { value: "old one 12345" } });
    fireEvent.change(screen.getByLabelText(/^New password/), { target: { value: "new one 12345" } });
    fireEvent.change(screen.getByLabelText("Confirm new password"), { target: { value: "new one 12345" } });
    fireEvent.click(screen.getByRole("button", { name: "Change password" }));
    expect(await screen.findByText("Save your new recovery key")).toBeTruthy();
    const done = screen.getByRole("button", { name: "Done" }) as HTMLButtonElement;
    expect(done.disabled).toBe(true);
    fireEvent.click(screen.getByLabelText("I've saved my new recovery key somewhere safe"));
    fireEvent.click(done);
    await waitFor(() => expect(screen.queryByText("Save your new recovery key")).toBeNull());
    expect(screen.getByText("Password changed and your data re-encrypted with a new key.")).toBeTruthy();
  });

  it("sends the period list in its new order and hands the stored one on", async () => {
    const periods: Period[] = [
      { amount: 1, unit: "years" },
      { amount: 6, unit: "months" },
      { amount: 2, unit: "years" },
    ];
    const { fake, props } = setup({ set_visit_periods: (args) => args.periods }, periods);
    fireEvent.click(screen.getAllByText("Make default")[1]);
    await waitFor(() => expect(props.onPeriodsChanged).toHaveBeenCalled());
    expect(fake.calls[0].args.periods).toEqual([periods[2], periods[0], periods[1]]);
    expect(screen.queryByLabelText("Remove 1 year")).toBeNull();
    expect(screen.getByLabelText("Remove 6 months")).toBeTruthy();
  });

  it("enables the deletion only with the name, the password and the tick", async () => {
    const { fake, props } = setup({
      delete_workspace: (args) => {
        if (args.password !== "right one 1234") throw "Your password is wrong.";
        return null;
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Delete workspace" }));
    const del = () => screen.getByRole("button", { name: /Delete permanently/ }) as HTMLButtonElement;
    fireEvent.change(screen.getByLabelText(/to confirm/), { target: { value: "  Acme " } });
    fireEvent.change(screen.getByLabelText("Your password"), { target: { value: "wrong one 1234" } });
    expect(del().disabled).toBe(true);
    fireEvent.click(screen.getByLabelText("I understand this can't be undone"));
    expect(del().disabled).toBe(false);
    fireEvent.click(del());
    expect(await screen.findByText("Your password is wrong.")).toBeTruthy();
    expect((screen.getByLabelText("Your password") as HTMLInputElement).value).toBe("");
    expect((screen.getByLabelText(/to confirm/) as HTMLInputElement).value).toBe("  Acme ");
    fireEvent.change(screen.getByLabelText("Your password"), { target: { value: "right one 1234" } });
    fireEvent.click(del());
    await waitFor(() => expect(props.onLocked).toHaveBeenCalled());
    expect(fake.calls.at(-1)).toEqual({ cmd: "delete_workspace", args: { password: "right one 1234", confirmName: "  Acme " } });
  });

  it("restores only after the confirmation and then locks", async () => {
    const { fake, props } = setup({ import_backup: () => null });
    fake.openFile = () => Promise.resolve("/tmp/b.tovarellebackup");
    let asked = "";
    fake.confirm = (text) => {
      asked = text;
      return Promise.resolve(true);
    };
    fireEvent.click(screen.getByRole("button", { name: "Restore from backup" }));
    await waitFor(() => expect(props.onLocked).toHaveBeenCalled());
    expect(asked).toMatch(/^Restoring replaces all clients/);
    expect(fake.calls).toEqual([{ cmd: "import_backup", args: { path: "/tmp/b.tovarellebackup" } }]);
  });
});

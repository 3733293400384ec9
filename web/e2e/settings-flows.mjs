// End-to-end flows of the Settings and Help pages: the built page in Chromium against
// the real native side, the native dialogs answered by the harness.
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";

const kPassword = "correct horse battery";
const kField = { label: "Name", kind: "text", required: true, showInList: true, options: [] };
const kSession = ["app_status", "create_account", "complete_setup", "login", "lock", "get_fields", "list_clients", "get_settings"];

const heading = (w, name) => w.page.getByRole("heading", { name, exact: true });
const button = (w, name) => w.page.getByRole("button", { name, exact: true });
const field = (w, name) => w.page.getByLabel(name, { exact: true });

async function visible(locator, timeout = 15_000) {
  await locator.first().waitFor({ state: "visible", timeout });
}

async function openSettings(w) {
  await w.pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: kPassword });
  await w.pipe.ok("complete_setup", { fields: [kField] });
  await w.goto();
  await visible(button(w, "Dashboard"));
  await button(w, "Settings").click();
  await visible(heading(w, "Settings"));
}

async function signIn(w, password) {
  await visible(heading(w, "Acme Studio"));
  await field(w, "Password").fill(password);
  await button(w, "Log in").click();
  await visible(button(w, "Dashboard"));
}

export const settingsFlows = [
  {
    name: "settings: the auto-lock minutes hold after signing in again",
    needs: [...kSession, "set_auto_lock_minutes"],
    async run(w) {
      await openSettings(w);
      await w.page.getByLabel("Lock after").selectOption({ label: "After 30 minutes" });
      for (let i = 0; i < 50 && w.callsOf("set_auto_lock_minutes").length === 0; i++) await w.page.waitForTimeout(100);
      assert.deepEqual(w.callsOf("set_auto_lock_minutes").map((c) => c.args), [{ minutes: 30 }]);
      await button(w, "Lock").click();
      await signIn(w, kPassword);
      await button(w, "Settings").click();
      assert.equal(await w.page.getByLabel("Lock after").inputValue(), "30");
    },
  },
  {
    name: "settings: a changed password opens the workspace",
    needs: [...kSession, "change_password"],
    async run(w) {
      await openSettings(w);
      await field(w, "Current password").fill(kPassword);
      await w.page.getByLabel("New password (10+ characters)").fill("a brand new password");
      await field(w, "Confirm new password").fill("a brand new password");
      await button(w, "Change password").click();
      await visible(heading(w, "Save your new recovery key"), 30_000);
      await w.page.getByText("I've saved my new recovery key somewhere safe").click();
      await button(w, "Done").click();
      await visible(w.page.getByText("Password changed and your data re-encrypted with a new key."));
      await button(w, "Lock").click();
      await visible(heading(w, "Acme Studio"));
      await field(w, "Password").fill(kPassword);
      await button(w, "Log in").click();
      await visible(w.page.getByRole("alert").filter({ hasText: "Wrong username or password." }));
      await field(w, "Password").fill("a brand new password");
      await button(w, "Log in").click();
      await visible(button(w, "Dashboard"));
    },
  },
  {
    name: "settings: a backup restores the data it holds",
    needs: [...kSession, "export_backup", "import_backup", "save_client"],
    async run(w) {
      await openSettings(w);
      const path = join(w.pipe.home, "acme.tovarellebackup");
      w.dialogs.save = path;
      await button(w, "Create backup").click();
      await visible(w.page.getByText(`Backup saved to ${path}`));
      assert.ok(existsSync(path));

      await w.pipe.ok("save_client", { id: null, values: { f1: "Added after the backup" } });
      w.dialogs.open = path;
      await button(w, "Restore from backup").click();
      await signIn(w, kPassword);
      const clients = await w.pipe.ok("list_clients");
      assert.equal(clients.length, 0, "the client added after the backup is gone");
      const confirm = w.ops.find((o) => o.name === "dialog.confirm");
      assert.equal(confirm.args.title, "Restore backup");
    },
  },
  {
    name: "help: the error log shows a logged page error",
    needs: [...kSession, "log_ui_error", "error_log", "login_history", "data_location"],
    async run(w) {
      await w.pipe.ok("create_account", { organisation: "Acme Studio", username: "anna", password: kPassword });
      await w.pipe.ok("complete_setup", { fields: [kField] });
      await w.pipe.ok("log_ui_error", { message: "Something broke in a test", detail: "at flow.mjs:1" });
      await w.goto();
      await visible(button(w, "Dashboard"));
      await w.page.getByRole("button", { name: /^Help/ }).click();
      await visible(heading(w, "Help"));
      await visible(w.page.getByText("Errors (1)"));
      await w.page.getByText("Something broke in a test").click();
      await visible(w.page.getByText("at flow.mjs:1"));
      await visible(w.page.getByText("Workspace created"));
    },
  },
];

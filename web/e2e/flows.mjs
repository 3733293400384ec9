// The end-to-end flows: the built page in Chromium against the real native side.
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const kPassword = "correct horse battery";
const kField = { label: "Name", kind: "text", required: true, showInList: true, options: [] };
const kKeyForm = /^[0-9A-F]{4}(-[0-9A-F]{4}){7}$/;

const heading = (w, name) => w.page.getByRole("heading", { name, exact: true });
const button = (w, name) => w.page.getByRole("button", { name, exact: true });
const field = (w, name) => w.page.getByLabel(name, { exact: true });

async function visible(locator, timeout = 15_000) {
  await locator.first().waitFor({ state: "visible", timeout });
}

/** A workspace made through the native side, open and (by default) set up. */
async function workspace(w, { organisation = "Acme Studio", setUp = true } = {}) {
  const recoveryKey = await w.pipe.ok("create_account", { organisation, username: "anna", password: kPassword });
  if (setUp) await w.pipe.ok("complete_setup", { fields: [kField] });
  return recoveryKey;
}

/** The main shell has loaded its data (and armed the idle timer from the settings). */
async function shellLoaded(w) {
  for (let i = 0; i < 100 && w.callsOf("get_settings").length === 0; i++) await new Promise((r) => setTimeout(r, 100));
  assert.ok(w.callsOf("get_settings").length > 0, "the shell loads its settings");
  await new Promise((r) => setTimeout(r, 500));
}

/** The workspace's login history, oldest first, read from its file (it needs no open session). */
function history(w) {
  const accounts = join(w.pipe.home, "data", "com.tovarelle.desktop", "accounts");
  const [id] = readdirSync(accounts);
  return readFileSync(join(accounts, id, "logins.jsonl"), "utf8")
    .split("\n")
    .filter(Boolean)
    .map((line) => JSON.parse(line).event);
}

export const flows = [
  {
    name: "the page starts under the content security policy",
    needs: [],
    async run(w) {
      await w.goto();
      await w.page.locator("#root > *").first().waitFor({ timeout: 15_000 });
      assert.equal(await w.page.title(), "Tovarelle");
      const inline = await w.page.evaluate(() => document.querySelectorAll("script:not([src])").length);
      assert.equal(inline, 0, "no inline script in the document");
      // The policy holds: an inline script does not run, an inline style applies.
      const [ran, styled] = await w.page.evaluate(() => {
        const script = document.createElement("script");
        script.textContent = "window.__inlineRan = true";
        document.body.append(script);
        const probe = document.createElement("div");
        probe.setAttribute("style", "width: 37px");
        document.body.append(probe);
        return [window.__inlineRan === true, probe.getBoundingClientRect().width];
      });
      assert.equal(ran, false, "inline script blocked");
      assert.equal(styled, 37, "inline style applied");
      w.failures = w.failures.filter((f) => !f.includes("Content Security Policy"));
    },
  },
  {
    name: "create a workspace and see the recovery key",
    needs: ["app_status", "create_account"],
    async run(w) {
      await w.goto();
      await visible(heading(w, "Welcome to Tovarelle"));
      assert.equal(await button(w, "Back").count(), 0, "the first start has no way back");
      assert.equal(await w.page.title(), "Tovarelle");
      await field(w, "Organisation").fill("Acme Studio");
      await field(w, "Username").fill("anna");
      await w.page.getByLabel("Password (10+ characters)").fill(kPassword);
      await field(w, "Confirm password").fill(kPassword + "x");
      await button(w, "Create account").click();
      await visible(w.page.getByRole("alert").filter({ hasText: "The passwords don't match." }));
      assert.equal(w.callsOf("create_account").length, 0, "nothing is sent when the passwords differ");

      await field(w, "Confirm password").fill(kPassword);
      await field(w, "Confirm password").press("Enter");
      await visible(heading(w, "Save your recovery key"));
      const key = await w.page.getByRole("textbox", { name: "Recovery key" }).inputValue();
      assert.match(key, kKeyForm);
      const cont = button(w, "Continue");
      assert.equal(await cont.isDisabled(), true, "Continue waits for the box");
      await w.page.getByText("I've saved my recovery key somewhere safe").click();
      await cont.click();
      await w.page.waitForFunction(() => !document.body.textContent.includes("Save your recovery key"));
      const status = await w.pipe.ok("app_status");
      assert.equal(status.accounts.length, 1);
      assert.equal(status.unlockedAccount, status.accounts[0].id);
      assert.equal(await w.page.title(), "Tovarelle (Acme Studio)");
    },
  },
  {
    name: "sign out and in",
    needs: ["app_status", "create_account", "complete_setup", "login", "lock", "get_fields", "list_clients", "get_settings"],
    async run(w) {
      await workspace(w);
      await w.goto();
      await visible(button(w, "Dashboard"));
      await button(w, "Lock").click();
      await visible(heading(w, "Acme Studio"));
      assert.deepEqual(w.callsOf("lock").map((c) => c.args), [{ auto: false }]);
      assert.equal(await field(w, "Username").inputValue(), "anna");
      await field(w, "Password").fill(kPassword);
      await button(w, "Log in").click();
      await visible(button(w, "Dashboard"));
      assert.deepEqual(history(w).slice(-2), ["locked", "login"]);
    },
  },
  {
    name: "a wrong password shows the native message",
    needs: ["app_status", "create_account", "login", "lock"],
    async run(w) {
      await workspace(w, { setUp: false });
      await w.pipe.ok("lock", { auto: false });
      await w.goto();
      await visible(heading(w, "Acme Studio"));
      await field(w, "Password").fill("not the password");
      await field(w, "Password").press("Enter");
      await visible(w.page.getByRole("alert").filter({ hasText: "Wrong username or password." }));
      assert.equal(await field(w, "Password").inputValue(), "not the password", "the typed text stays");
      assert.equal(await button(w, "Log in").isDisabled(), false, "the form can be sent again");
    },
  },
  {
    name: "recovery with the key",
    needs: ["app_status", "create_account", "lock", "recover_account"],
    async run(w) {
      const oldKey = await workspace(w, { setUp: false });
      await w.pipe.ok("lock", { auto: false });
      await w.goto();
      await visible(heading(w, "Acme Studio"));
      await button(w, "Forgot your password?").click();
      await visible(heading(w, "Reset your password"));
      await visible(w.page.getByText("when you created the Acme Studio workspace."));
      // Typed back in lower case and without separators.
      await field(w, "Recovery key").fill(oldKey.replaceAll("-", "").toLowerCase());
      await w.page.getByLabel("New password (10+ characters)").fill("a new long password");
      await field(w, "Confirm new password").fill("a new long password");
      await button(w, "Reset password").click();
      await visible(heading(w, "Save your new recovery key"));
      const newKey = await w.page.getByRole("textbox", { name: "Recovery key" }).inputValue();
      assert.match(newKey, kKeyForm);
      assert.notEqual(newKey, oldKey);
      const status = await w.pipe.ok("app_status");
      assert.equal(status.unlockedAccount, status.accounts[0].id, "the workspace is open");
    },
  },
  {
    name: "idle auto-lock with a short setting",
    needs: ["app_status", "create_account", "complete_setup", "lock", "get_fields", "list_clients", "get_settings", "set_auto_lock_minutes"],
    clock: true,
    async run(w) {
      await workspace(w);
      await w.pipe.ok("set_auto_lock_minutes", { minutes: 1 });
      await w.goto();
      await visible(button(w, "Dashboard"));
      await shellLoaded(w);
      await w.page.clock.runFor(45_000);
      await w.page.mouse.move(200, 200);
      await w.page.clock.runFor(45_000);
      assert.equal(w.callsOf("lock").length, 0, "activity keeps the lock away");
      await w.page.clock.runFor(20_000);
      await visible(heading(w, "Acme Studio"));
      assert.deepEqual(w.callsOf("lock").map((c) => c.args), [{ auto: true }]);
      assert.equal(history(w).at(-1), "auto_locked");
    },
  },
  {
    name: "a lock event returns to sign-in",
    needs: ["app_status", "create_account", "complete_setup", "lock", "get_fields", "list_clients", "get_settings"],
    async run(w) {
      await workspace(w);
      await w.goto();
      await visible(button(w, "Dashboard"));
      await shellLoaded(w);
      // What the lock watcher does: end the session, then tell the page.
      await w.pipe.ok("lock", { auto: false });
      await w.emit("session-locked");
      await visible(heading(w, "Acme Studio"));
      assert.equal(w.callsOf("lock").length, 0, "the page does not lock a second time");
    },
  },
];

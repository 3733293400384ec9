import { afterEach, describe, expect, it } from "vitest";
import { api, errorText } from "./api";
import { setBridge } from "./bridge";
import { fakeBridge } from "./testBridge";
import type { FieldInput } from "./types";

describe("api", () => {
  afterEach(() => setBridge(null));

  const field: FieldInput = { label: "Name", kind: "text", required: false, showInList: true, options: [] };
  const cases: [string, () => Promise<unknown>, string, Record<string, unknown>][] = [
    ["appStatus", () => api.appStatus(), "app_status", {}],
    ["createAccount", () => api.createAccount("Org", "ann", "pw"), "create_account", { organisation: "Org", username: "ann", password: "pw" }],
    ["login", () => api.login("ab", "ann", " pw "), "login", { accountId: "ab", username: "ann", password: " pw " }],
    ["recoverAccount", () => api.recoverAccount("ab", "K", "pw"), "recover_account", { accountId: "ab", recoveryKey: "K", newPassword: "pw" }],
    ["lock default", () => api.lock(), "lock", { auto: false }],
    ["lock auto", () => api.lock(true), "lock", { auto: true }],
    ["logUiError without detail", () => api.logUiError("m"), "log_ui_error", { message: "m" }],
    ["logUiError with detail", () => api.logUiError("m", "d"), "log_ui_error", { message: "m", detail: "d" }],
    ["getFields default", () => api.getFields(), "get_fields", { includeArchived: false }],
    ["getFields archived", () => api.getFields(true), "get_fields", { includeArchived: true }],
    ["updateField", () => api.updateField(3.7, field), "update_field", { id: 3, field }],
    ["reorderFields", () => api.reorderFields([2, 1.5]), "reorder_fields", { ids: [2, 1] }],
    ["saveClient new", () => api.saveClient(null, { f1: null }), "save_client", { values: { f1: null } }],
    ["saveClient existing", () => api.saveClient(7, {}), "save_client", { id: 7, values: {} }],
    ["addVisit without comment", () => api.addVisit(1, "2024-03-05"), "add_visit", { clientId: 1, at: "2024-03-05" }],
    ["completeVisit", () => api.completeVisit(1, "2024-03-05", "c", "2024-04-05"), "complete_visit", { clientId: 1, at: "2024-03-05", comment: "c", nextVisit: "2024-04-05" }],
    ["setAutoLockMinutes", () => api.setAutoLockMinutes(5.9), "set_auto_lock_minutes", { minutes: 5 }],
    ["setVisitPeriods", () => api.setVisitPeriods([{ amount: 6.2, unit: "weeks" }]), "set_visit_periods", { periods: [{ amount: 6, unit: "weeks" }] }],
    ["deleteWorkspace", () => api.deleteWorkspace("pw", "Org"), "delete_workspace", { password: "pw", confirmName: "Org" }],
  ];

  it.each(cases)("%s sends its command with exact keys", async (_name, run, cmd, args) => {
    const fake = fakeBridge({ [cmd]: () => null });
    setBridge(fake);
    await run();
    expect(fake.calls).toEqual([{ cmd, args }]);
    expect(Object.keys(fake.calls[0].args)).toEqual(Object.keys(args));
  });

  it("passes a native error text through as the rejection", async () => {
    setBridge(fakeBridge({ login: () => { throw "Wrong username or password."; } }));
    await expect(api.login("a", "b", "c")).rejects.toBe("Wrong username or password.");
  });
});

describe("errorText", () => {
  it.each([
    ["a text", "The app is locked. Log in again.", "The app is locked. Log in again."],
    ["an error", new Error("boom"), "boom"],
    ["a number", 42, "Something went wrong."],
    ["undefined", undefined, "Something went wrong."],
    ["an object", { message: "x" }, "Something went wrong."],
  ])("%s", (_name, failure, expected) => {
    expect(errorText(failure)).toBe(expected);
  });
});

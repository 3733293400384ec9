import { describe, expect, it } from "vitest";
import { errorLogText, failedLoginsText, kWeekMs, loginEventLabel, recentFailedLogins } from "./help";

const now = Date.UTC(2024, 2, 5, 12);
const day = 86_400_000;

describe("failed sign-ins in the last 7 days", () => {
  it.each([
    ["one recent failure", [{ at: now - day, event: "failed" }], 1],
    ["8 days old", [{ at: now - 8 * day, event: "failed" }], 0],
    ["exactly 7 days old", [{ at: now - kWeekMs, event: "failed" }], 0],
    ["other failures", [{ at: now, event: "recovery_failed" }, { at: now, event: "delete_failed" }], 0],
    ["two", [{ at: now, event: "failed" }, { at: now - 1, event: "failed" }, { at: now, event: "login" }], 2],
  ])("%s", (_name, events, count) => {
    expect(recentFailedLogins(events, now)).toBe(count);
  });

  it.each([
    [1, "1 failed login attempt in the last 7 days."],
    [2, "2 failed login attempts in the last 7 days."],
  ])("%i reads %s", (n, text) => {
    expect(failedLoginsText(n)).toBe(text);
  });
});

describe("login event labels", () => {
  it.each([
    ["failed", "Failed login attempt", true],
    ["locked_windows", "Locked because the computer was locked", false],
    ["locked_sleep", "Locked after the computer woke from sleep", false],
    ["delete_failed", "Wrong password when trying to delete the workspace", true],
    ["something_new", "something_new", false],
    ["toString", "toString", false],
  ])("%s", (word, label, warning) => {
    expect(loginEventLabel(word)).toEqual({ label, warning });
  });
});

describe("Copy all", () => {
  it("writes UTC times with milliseconds, the source, and details on their own line", () => {
    expect(
      errorLogText([
        { at: Date.UTC(2024, 2, 5, 13, 30), source: "ui", message: "Boom", detail: "at x.ts:1" },
        { at: Date.UTC(2024, 2, 5, 13, 29, 59, 7), source: "backend", message: "Database error: full" },
      ]),
    ).toBe("2024-03-05T13:30:00.000Z [ui] Boom\nat x.ts:1\n\n2024-03-05T13:29:59.007Z [backend] Database error: full");
  });
});

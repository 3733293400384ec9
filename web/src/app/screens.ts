// The root's screen state and the pure rules that drive it from app_status.
//
// App.tsx holds one Screen. "refresh" below is its refreshStatus: ask
// app_status, then go where screenFor says (to "error" when it fails). Every
// other arrow is a screen's own handler setting the next screen directly.
//
//   loading ──refresh──▶ create(first) | login | setup | main | error
//
//   create ──onCreated──▶ recoveryKey(replaced: false) ──onDone: refresh──▶ setup
//   create(not first) ──onBack: refresh──▶ login
//   login ──onLoggedIn: refresh──▶ main | setup
//   login ──onForgot──▶ recover ──onRecovered──▶ recoveryKey(replaced: true) ──onDone: refresh──▶ (app_status)
//   login ──onCreateAnother──▶ create(first: false)
//   recover ──onBack: refresh──▶ login
//   setup ──onDone: refresh──▶ main
//   main ──onLocked: refresh (the lock, the idle lock, a restore, a deletion)──▶ login | create(first)
//   setup, recoveryKey ──the native lock: refresh──▶ login      (main listens for it itself)
//
// A "refresh" arrow names where it usually ends; any may end elsewhere when
// app_status says so, or on "error" when it fails.
import type { AppStatus } from "../lib/types";

export type Screen =
  | { name: "loading" }
  | { name: "error"; message: string }
  | { name: "create"; first: boolean }
  | { name: "recoveryKey"; code: string; replaced: boolean }
  | { name: "login" }
  | { name: "recover"; accountId: string }
  | { name: "setup" }
  | { name: "main" };

export function screenFor(status: AppStatus): Screen {
  if (status.accounts.length === 0) return { name: "create", first: true };
  if (status.unlockedAccount) return status.setupComplete ? { name: "main" } : { name: "setup" };
  return { name: "login" };
}

/** The open workspace, else the last one used when it still exists, else the first. */
export function selectAccount(status: AppStatus, lastAccount: string | null): string {
  if (status.unlockedAccount) return status.unlockedAccount;
  if (lastAccount && status.accounts.some((a) => a.id === lastAccount)) return lastAccount;
  return status.accounts[0]?.id ?? "";
}

/** The organisation the window title names: the open workspace's, else the selected one's. */
export function titleOrganisation(status: AppStatus | null, selected: string, screen: Screen): string {
  if (!status || screen.name === "create") return "";
  const shown =
    status.accounts.find((a) => a.id === status.unlockedAccount) ?? status.accounts.find((a) => a.id === selected);
  return shown?.organisation ?? "";
}

export function windowTitle(organisation: string): string {
  return organisation ? `Tovarelle (${organisation})` : "Tovarelle";
}

/** The status with the open workspace's organisation replaced (after a rename in Settings). */
export function withOrganisation(status: AppStatus, organisation: string): AppStatus {
  return {
    ...status,
    accounts: status.accounts.map((a) => (a.id === status.unlockedAccount ? { ...a, organisation } : a)),
  };
}
